// How the translator reports: an error goes to standard error as "Error line(<n>): " and
// the message, and the same message (without the prefix) to the error trace with that
// line; <n> is the source line that reports it.
#pragma once

#include "qfn/ras1.h"

#define QPLRUNNER_TRACE_DECLARE() RAS1_DECLARE("QPLRUNNER")

// Inside a function that declared its trace block.
#define QPLRUNNER_ERROR(...) ::qplrunner::ReportError(&RAS1__EPB_, __LINE__, __VA_ARGS__)

namespace qplrunner {

void ReportError(RAS1_EPB* block, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace qplrunner
