// String scrambler: hides short texts from casual reading by a fixed
// character substitution, in place. Two schemes (1 and 2).
#pragma once

#include <cstdint>

extern "C" {

// 0; 1 for a null buffer, a length of 0 or an unknown scheme (buffer unchanged).
int32_t EGG1_Scramble(char* buffer, uint32_t length, int32_t scheme);
int32_t EGG1_UnScramble(char* buffer, uint32_t length, int32_t scheme);

}  // extern "C"
