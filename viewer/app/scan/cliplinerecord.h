#pragma once
// The record lives with the analysis primitives that draw it (core/measure/cliplinerecord.h).
#include "core/measure/cliplinerecord.h"
