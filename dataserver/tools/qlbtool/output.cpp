#include "output.h"

#include <cstdio>

namespace qlbtool {

namespace {

void Emit(DriverContext& ctx, char* buffer, size_t size, const char* format, va_list args) {
  std::vsnprintf(buffer, size, format, args);
  if (!ctx.noprint.load()) std::fprintf(ctx.out, "%s \n \n", buffer);
}

}  // namespace

void Message(DriverContext& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(ctx, ctx.message, sizeof ctx.message, format, args);
  va_end(args);
}

void MessageInto(DriverContext& ctx, char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(ctx, buffer, size, format, args);
  va_end(args);
}

void Print(DriverContext& ctx, const char* format, ...) {
  if (ctx.noprint.load()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(ctx.out, format, args);
  va_end(args);
}

void PrintAlways(DriverContext& ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(ctx.out, format, args);
  va_end(args);
}

}  // namespace qlbtool
