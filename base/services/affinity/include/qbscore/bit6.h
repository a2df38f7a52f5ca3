// Six-bit bit strings: runs of characters over the 64-letter affinity
// alphabet, each character carrying six bits. Operations work on exactly the
// length given and never write a terminator.
#pragma once
#include <cstdint>

// The alphabet, in value order 0 to 63.
inline constexpr char kBit6Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz*#";

// Value of one character, -1 when it is not in the alphabet.
int BIT6_Value(char c);
// Character of a value 0 to 63.
char BIT6_Char(unsigned value);

uint32_t BIT6_ToU32(const char* text, uint32_t length);
void BIT6_FromU32(uint32_t value, char* out, uint32_t length);
uint32_t BIT6_Union(char* target, const char* source, uint32_t length);
int BIT6_IsSubset(const char* set, const char* candidate, uint32_t length);
int BIT6_HasIntersection(const char* first, const char* second, uint32_t length);
uint32_t BIT6_ToBitNumber(const char* text, uint32_t length);
void BIT6_FromBitNumber(uint32_t bit, char* out, uint32_t length);
