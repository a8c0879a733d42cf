#pragma once
#include "netdetect/NetDetect.h"
