// The trace block of the program.
#pragma once

#include "qfn/ras1.h"

#define VLX_TRACE_BLOCK() RAS1_DECLARE("VLX")
#define VLX_TRACE(bits, ...) RAS1_TRACE(bits, __VA_ARGS__)
