// How the driver writes: plain text, and messages (the text, " \n", then a line of one
// blank), both silent while noprint is on unless told otherwise.
#pragma once

#include <cstdarg>

#include "driver_context.h"

namespace qlbtool {

// Formats into the context's message buffer (main thread only) and prints it as a
// message unless noprint is on.
void Message(DriverContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into buffer (a buffer of the caller's) and prints it as a message unless noprint
// is on; for threads other than the main one.
void MessageInto(DriverContext& ctx, char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Prints unless noprint is on.
void Print(DriverContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints whatever noprint says.
void PrintAlways(DriverContext& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qlbtool
