// The readers of monitored files: the next logical record (one line, or a record set of
// several lines with attribute delimiters between them) of a source's open file.
#pragma once

#include <cstdint>

struct SourceEntry;

// The next record of the source's open file (its I/O entry's srcFileFD) in data, which
// holds DataBufferSize bytes and is returned zero-terminated; null when no line was taken.
// Lines are read as stored, at most DataBufferSize - 1 bytes at a time. recordCount rises
// by one per line read. A line longer than the buffer gives one record of its first bytes:
// the reader sets ignoreTrailingData and drops the rest of that line, in this call or the
// next ones. An unfinished record set is waited for at most recordSetMaxWait seconds.
char* QAVP_ReadMonitorFileDataRecord(SourceEntry* source, char* data, int32_t* recordCount,
                                     int32_t* ignoreTrailingData, int32_t recordSetMaxWait);

// The same for files in a Unicode or other non-native encoding: lines of the code page
// (none: as stored) converted to UTF-8, a byte-order mark passed over, lines of blanks
// passed over without being counted.
char* QAVP_ReadMonitorFileUnicodeRecord(SourceEntry* source, char* data, int32_t* recordCount,
                                        int32_t* ignoreTrailingData, int32_t recordSetMaxWait,
                                        const char* codepage, int encodingType);
