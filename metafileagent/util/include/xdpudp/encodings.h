// Small shared encodings: Base64, the 16-bit check sum, byte reversal and record
// scrambling.
#pragma once

#include <cstddef>
#include <cstdint>

// Base64 of text into out (out_size bytes, terminator included): 1, or 0 for an empty
// text or when the result would not fit. Neither text nor result is ever traced.
int QAV0_EncodeBase64(const char* text, char* out, size_t out_size);
// Decodes Base64 text (at most 511 bytes) into out as a zero-terminated string: 1, or 0
// for an empty text or when the result would not fit.
int QAV0_DecodeBase64(const char* text, char* out, size_t out_size);

// 16-bit check sum of size bytes, of their EBCDIC form unless no_conversion is set;
// 0 for a size of 0 or less.
uint16_t QAV0_ComputeCheckSum(const void* data, int size, int no_conversion);

void QAV0_ConvertShortEndian(uint16_t* value);
void QAV0_ConvertLongEndian(uint32_t* value);
// Reverses a value of size 2 or 4; other sizes are left alone.
void QAV0_CheckIntegerEndian(int size, void* value);

// Restore and scramble a zero-terminated record in place with a per-record seed; the two
// are inverse for the same seed. Characters outside the scramble alphabet pass unchanged.
char* QAV0_DecipherMetaRecord(char* record, int32_t seed);
char* QAV0_EncipherRecord(char* record, int32_t seed);

// Placeholder kept for callers; always false.
bool QAV0_ExtractXMLfield();
