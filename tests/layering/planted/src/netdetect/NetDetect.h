#pragma once
// Planted: one subsystem including another that includes it.
#include "acm/Handler.h"
