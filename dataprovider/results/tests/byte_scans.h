// The bytes the C library's string and memory routines look at in this test program, for
// tests that check how much work a piece of code does rather than how long it takes. The
// program is linked with the routines wrapped (--wrap), so every call made while counting
// adds the bytes it reads.
#pragma once

#include <cstddef>

namespace bytescan {

// Counts from zero until Stop, which returns the bytes read meanwhile.
void Start();
size_t Stop();

}  // namespace bytescan
