#pragma once
// The record lives with the analysis primitives that draw it (tools/cliplinerecord.h).
#include "tools/cliplinerecord.h"
