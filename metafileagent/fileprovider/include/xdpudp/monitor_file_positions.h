// Counting the records of a monitored file and finding where its last N records begin.
// A record is what the readers deliver: for bytes as stored (no code page) a line with more
// than its line end, for an encoded file a line with more than blanks. Every count here
// skips the other lines alike, so a count taken at one sample positions the next one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

namespace xdpudp {

// Records from the file's present position to its end in the encoding (codepage may be
// null: bytes as stored), read in lines of at most bufferSize - 1 bytes; a line longer
// than that counts once. *endPosition (may be null) receives the position after them.
// stopped (may be empty) is asked before each line: once it holds, the count so far.
int32_t CountMonitorFileRecords(FILE* file, const char* codepage, int encodingType,
                                int32_t bufferSize, int64_t* endPosition,
                                const std::function<bool()>& stopped = {});

// Passes over count records from the present position; the number passed over.
int32_t SkipMonitorFileRecords(FILE* file, const char* codepage, int encodingType,
                               int32_t bufferSize, int32_t count,
                               const std::function<bool()>& stopped = {});

// The offset of the first of the last count records of the open file of fileSize bytes,
// found by reading backwards in blocks of 4096 bytes; 0 when the file holds fewer. False
// when the file cannot be read.
bool GetTailByCountPosition(FILE* file, int64_t fileSize, int encodingType, const char* codepage,
                            int32_t count, int64_t* position);

}  // namespace xdpudp
