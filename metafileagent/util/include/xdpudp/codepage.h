// Code pages and text conversion: the built-in ASCII/EBCDIC tables, the conversion
// decision, conversions through ICU and a character search that respects UTF-16 and
// UTF-32 units.
#pragma once

#include <cstdint>

// ASCII to EBCDIC in place; bytes of 0x80 and above become 0x6F ('?') (the first with a
// detail trace).
void QAV0_ConvertDataToNetwork(char* buffer, int length);
void QAV0_ConvertASCIItoEBCDIC(char* buffer, int length);
// EBCDIC to ASCII in place.
void QAV0_ConvertDataToLocal(char* buffer, int length);
void QAV0_ConvertEBCDICtoASCII(char* buffer, int length);

// True when every byte is below 0x80 (and for null data or a length of 0 or less).
bool QAV0_IsSourceASCII(const void* data, int length);
bool QAV0_IsASCIIdata(const void* data, int length);

// 1 when data of the type character ('A' ASCII) and code page name (may be null) must be
// converted to the local code page, else 0.
int QAV0_CheckCodeConversion(char type, const char* codepage_name);
// The console code page for system commands.
uint32_t QAV0_CheckSystemCommandCodepage(uint32_t codepage, uint32_t language_id);

// Opens the process's shared UTF-8 converter (kept to process end) unless it is open.
// The conversions that use it run it once through a once-gate; a call of its own is
// harmless. The argument is unused.
void QAV0_UTF8ConverterInitialization(void* argument);

// The local code page text of buffer (length bytes) to UTF-8 in place, within size
// bytes; the UTF-8 length, 0 on failure (the buffer then unchanged).
int32_t QAV0_ConvertLocalBufferToUTF8(char* buffer, int32_t length, int32_t size);
// A UTF-8 command in the console code page into output, followed by a blank and a
// terminator (output_size must be at least length + 2); its length, 0 when not converted.
int32_t QAV0_ConvertUTF8CommandToDOS(const char* command, int32_t length, char* output,
                                     int32_t output_size);
// UTF-8 text in the default locale's code page into output; the length, 0 on failure.
int32_t QAV0_ConvertUTF8ToNative(const char* text, int32_t length, char* output,
                                 int32_t output_size);

// The data of the code set in UTF-16 in new storage (free with QAV0_FreeStorage);
// returns and stores the unit count, 0 on failure.
int32_t QAV0_ConvertDataToUnicode(const char* codeset, const char* data, int32_t length,
                                  char16_t** result, int32_t* units);
// UTF-16 to UTF-8 into output, zero-terminated; the length, 0 on failure or when it does
// not fit.
int32_t QAV0_ConvertUnicodeToUTF8(const char16_t* text, int32_t units, char* output,
                                  int32_t output_size);
// UTF-16 units of the UTF-8 text; with result given, the converted text in new storage.
int32_t QAV0_GetUTF8CharacterCount(const char* text, int32_t length, char16_t** result);

// The first (forward non-zero) or last unit of buffer equal to the character (its unit's
// bytes), for byte text (type 0) or UTF-16/UTF-32 (type & 6 = 2 or 4); null when none.
const char* QAV0_FindChar(const char* buffer, int32_t length, const char* character, int type,
                          int forward);
