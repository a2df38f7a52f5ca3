// Reading text files one record (line) at a time: single-byte and UTF-8 text, and UTF-16
// and UTF-32 in either byte order, optionally converted to UTF-8.
#pragma once

#include <cstdio>

// fgets that removes a UTF-8 byte-order mark from the record and refuses (null) a
// record that starts with any other Unicode signature.
char* QAV0_fgets(char* buffer, int size, FILE* file);
// The encoding named by the file's byte-order mark ("UTF-8", "UTF-16LE", ...), or null
// (no file, empty, no mark). *bom_length gets the mark's length, bom (4 bytes, cleared
// first) its first bytes.
const char* QAV0_NLS2_GetFileEncoding(const char* path, int* bom_length, char* bom);
// Type code of an encoding name: 2 UTF-16, 18 UTF-16BE, 10 UTF-16LE, 4 UTF-32, 20 UTF-32BE,
// 12 UTF-32LE, 0 for any other name.
int QAV0_NLS2_GetFileEncodingType(const char* name);
// One record of the stream *io_entry (file is the same stream) into buffer: the bytes up
// to and including the newline of the type code's unit width (type 0: a line of bytes).
// *record_length gets the bytes read. With to_utf8 set and an encoding other than
// "UTF-8", the record is converted to zero-terminated UTF-8. Null at the end of the file
// or when the conversion fails.
char* QAV0_Fgets(char* buffer, int buffer_size, FILE* file, int* record_length,
                 const char* encoding, int type_code, int to_utf8, FILE** io_entry);
