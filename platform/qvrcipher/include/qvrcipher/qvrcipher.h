// The cipher library of stored passwords: UTF-16 texts in and out, enciphered as the
// cipher service's tags ("AES256" with the key file), so that whatever reads its values
// with CRY_Decrypt can read what this library wrote. The service manager loads it by its
// full path and links the two entries by name.
#pragma once

#include <cstdint>

// The output buffer of both entries: 1,024 characters, the text and its terminator.
inline constexpr int32_t kQvrTextChars = 1024;
inline constexpr int32_t kQvrTextBytes = kQvrTextChars * 2;

extern "C" {

// Enciphers the terminated plain text into out (outBytes bytes, at most 2048 used). 0, or
// the CRY_* status: CRY_EMPTY_PLAIN_TEXT for a null or empty text, CRY_NO_MEMORY for an
// input or output over 1,023 characters or a buffer too small. On failure out is left
// holding an empty text when it can hold one.
int32_t QvrEnCryptW(const char16_t* plain, char16_t* out, int32_t outBytes);
// Deciphers the terminated tag into out, the same way; a text that is no tag of the cipher
// service gives its CRY_* status (CRY_BAD_TAG).
int32_t QvrDeCryptW(const char16_t* text, char16_t* out, int32_t outBytes);

using QvrCipherEntry = int32_t (*)(const char16_t*, char16_t*, int32_t);

}  // extern "C"
