// The deploy library's trace component.
#pragma once

#include "qfn/ras1.h"

#define QPL_TRACE_DECLARE() RAS1_DECLARE("QPL")
