// Byte-string matching shared by the text routines: the wildcard pattern,
// containment searches and the blank-padded comparison.
#pragma once

#include <cstdint>

namespace qlbsieve {

// 0 when the pattern matches the data ("*" any run, "?" one character, blank
// also matches padding up to the field length), 207 when it does not. The
// pattern is never written to.
int32_t ComparePattern(const uint8_t* data, int32_t dataLen, const uint8_t* pattern,
                       int32_t patternLen, int32_t fieldLen);

// True when a "?" at position i of the pattern acts as "*" because it
// directly follows a "*" (possibly through other such "?").
bool starredQuestion(const uint8_t* pattern, int32_t i);

// 1 when the needle lies wholly inside the haystack, else 0.
int32_t containsBytes(const uint8_t* hay, int32_t hayLen, const uint8_t* needle, int32_t needleLen);

// 1 when the needle occurs in the text deemed padded with pad up to fieldLen.
int32_t containsPadded(const uint8_t* text, int32_t textLen, const uint8_t* needle,
                       int32_t needleLen, int32_t fieldLen, uint8_t pad);

// Three-way compare, the shorter string deemed padded with pad.
int32_t comparePadded(const uint8_t* a, int32_t lenA, const uint8_t* b, int32_t lenB, uint8_t pad);

}  // namespace qlbsieve
