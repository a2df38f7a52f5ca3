// First-failure reports: trace what went wrong, then raise it as a fault.
#pragma once

#include <cstdint>

inline constexpr uint32_t VEXO_STATUS_INVARIANT = 0x21020000;   // an invariant does not hold
inline constexpr uint32_t VEXO_STATUS_NO_STORAGE = 0x21020002;  // storage exhausted

// Writes the report and raises status in the calling thread's fault frame.
[[noreturn]] void vexo_ras_throw_sa(int status, const char* file, int line);
// Writes the report and returns.
void vexo_ras_no_throw_sa(int status, const char* file, int line);
// Reports the violated invariant and raises VEXO_STATUS_INVARIANT.
[[noreturn]] void vexo_throw_invariant(const char* expression, const char* file, int line);

#define VEXO_THROW(status) vexo_ras_throw_sa((int)(status), __FILE__, __LINE__)
#define VEXO_INVARIANT(expression) \
  do {                             \
    if (!(expression)) vexo_throw_invariant(#expression, __FILE__, __LINE__); \
  } while (0)
