// BER (X.690) pieces of the engine's SNMP messages and object identifiers. Every reader
// and writer takes a cursor (address of a byte pointer it advances) and the end of the
// buffer; nothing is read or written at or past the end.
#pragma once

#include <cstdint>

// Type byte of the field at the cursor (0 when it cannot be read whole); *length and
// *value (null for an empty value) describe its content. On failure the cursor is kept.
uint8_t QAV0_ExtractBERfield(uint8_t** cursor, const uint8_t* end, int32_t* length,
                             uint8_t** value);
// 1 when an INTEGER of at most 4 content bytes was read (sign-extended), else 0 with the
// cursor kept.
int QAV0_ExtractBERinteger(uint8_t** cursor, const uint8_t* end, int32_t* result);

// Each writer returns the bytes written, 0 when they would not fit (nothing written).
int QAV0_FormatBERintegerType(uint8_t** cursor, const uint8_t* end, uint8_t type, int32_t value);
// 1 when written; 0 for a length of 0 (nothing written) or no room.
int QAV0_FormatBERlengthField(uint8_t** cursor, const uint8_t* end, uint32_t length);
int QAV0_FormatBERnullType(uint8_t** cursor, const uint8_t* end);
int QAV0_FormatBERoctetstringType(uint8_t** cursor, const uint8_t* end, uint8_t type,
                                  const void* data, int32_t length);

// Encodes dotted text as 06, length, content in new storage (free with QAV0_FreeStorage):
// 1 with *result and *length (the whole field), 0 with null and 0 on error.
int QAV0_FormatOIDfromString(const char* text, uint8_t** result, int32_t* length);
// Decodes the content bytes of an identifier into at most 96 sub-identifiers in new
// storage; null with *count 0 on a bad encoding, an empty array for oversized input.
uint32_t* QAV0_DecodeOIDfromBER(const uint8_t* content, int32_t length, int32_t* count);

// "ASN_INTEGER" ... for the types the provider knows, "UNKNOWN" otherwise.
const char* QAV0_GetASN1typeString(uint8_t type);
// "Applications,Hosts,..." for the SNMP services value, in new 64-byte storage.
char* QAV0_DetermineNodeServiceType(int services);
