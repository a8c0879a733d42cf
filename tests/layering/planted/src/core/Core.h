#pragma once
// Planted: the module reaching around the build graph into the Win32 backend.
#include "../../platform/win32/WinApi.h"
