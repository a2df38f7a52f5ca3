// Stream wrappers and work-file paths. The stream wrappers take the address of a
// record's first member, the open stream (any record that starts with the stream: the
// engine's I/O entries, restart-file and log records); a null address or null stream
// counts as a failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include "xdpudp/exports.h"

// 0 when the stream opened and is stored in *entry, else -1.
int QAV0_DynamicOpenFile(FILE** entry, const char* path, const char* mode);
// The close result; 0 when there was no stream. *entry is left for the caller to clear.
int QAV0_FileClose(FILE** entry);
// Closes *stream and sets it to null.
void QAV0_CloseFile(FILE** stream);
// The next line (line end kept) or null; *end_of_file (may be null) becomes 1 at the end.
char* QAV0_ReadFileData(FILE** entry, char* buffer, int size, int* end_of_file);
// Items read; *end_of_file becomes 1 only when data was read and the end was reached.
size_t QAV0_ReadFileBlockData(FILE** entry, void* buffer, size_t item_size, size_t count,
                              int* end_of_file);
// 0 when the zero-terminated text was written, else -1 (length serves the dump trace).
int QAV0_WriteFileData(FILE** entry, const char* text, int length);
int QAV0_FileSeek(FILE** entry, long offset, int origin);
void QAV0_FileRewind(FILE** entry);
int QAV0_GetFilePosition(FILE** entry, fpos_t* position);
int QAV0_SetFilePosition(FILE** entry, const fpos_t* position);
// 0 when equal, -1 when the first lies before the second, 1 when after.
int QAV0_CompareFilePosition(uint32_t low1, int32_t high1, uint32_t low2, int32_t high2);
void QAV0_fflush(FILE* stream);
// Placeholders kept for callers.
int QAV0_FileOpen(FILE** entry);
int QAV0_DynamicFileAllocation();
void QAV0_ResetFilePosition(FILE** entry);
void QAV0_UpdateFilePosition(FILE** entry);

// The path (trailing blanks removed in place, in native form) ending in "/": the same
// text when it already is so, else new storage (free with QAV0_FreeStorage).
char* QAV0_CheckPathSpec(char* path);
// The full name of a work file in new storage of 513 bytes (free with QAV0_FreeStorage):
// the path text, or the work directory (setting QAV_WORK_PATH, default
// "./work/"), then the name. Null for a null name or a full name over 511 characters.
char* QAV0_ConstructFullyQualifiedName(const char* path_spec, const char* name);
// True when the name carries its own directory ("/", "\" or a drive ":").
XDPUDP_EXPORT bool QAV0_IsThisFullyQualifiedName(const char* name);
