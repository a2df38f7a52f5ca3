// File paths of FILE sources: the decoding of a //SOURCE FILE path text into
// its FileSpecControlBlock, the test of one file name against its brace patterns, and the
// directory scan that chooses the file monitored now.
#pragma once

#include <cstdint>

struct SourceEntry;
struct FileSpecControlBlock;
struct FilePatternInfo;

// The size of a FileNameSubstring buffer of QAVP_CheckFilePattern, terminator included.
enum { QAVP_FILE_NAME_SUBSTRING_SIZE = 260 };
// The longest full path (directory part and file name) a scan takes; longer ones are
// passed over.
enum { QAVP_MAX_MONITOR_PATH = 259 };

namespace xdpudp {

// Decodes the source's pSourceString ("REGEX=" already removed when UsingFileRegExPattern
// is set) into a new block attached to source->pFSCB: 1, or 0 for an invalid
// path text (validation message 79) with pFSCB left empty. The model reaches it as
// QAVP_InitializeFileSpecControl through the runtime table.
int InitializeFileSpecControl(SourceEntry* source);

}  // namespace xdpudp

// A new pattern record with its offsets 0 and PatternOffset -1, appended to the block's
// chain; null when storage ran out.
FilePatternInfo* QAVP_AllocateFilePatternInfo(FileSpecControlBlock* block);

// 1 when fileName fits every brace pattern of the block, else 0. *testName is replaced by
// a fresh copy of fileName (the previous copy freed unless it is keepName), which is freed
// again on 0. On 1 substring (QAVP_FILE_NAME_SUBSTRING_SIZE bytes) holds the text of the
// last pattern examined and *value that pattern's value (0 without numeric positions); a
// date pattern's value holds the date fields of the earlier date patterns as well.
int QAVP_CheckFilePattern(FileSpecControlBlock* block, const char* fileName, const char* keepName,
                          char* substring, char** testName, int64_t* value);

// Chooses the block's CurrentSpecFileName: the next queued file, or the best match of a
// scan of the path text's directory (in process-all mode every match, queued). May
// wait on the block's process entry for a directory or a file to appear. *fileJustCreated
// is set to 1 when the call waited and then found a file; never cleared here.
void QAVP_DetermineCurrentMonitorFileName(FileSpecControlBlock* block, int constructList,
                                          int32_t* fileJustCreated);

namespace xdpudp {

// Frees the block's CurrentSpecFileName (leaving none) and clears its FileCheckSum.
void ReleaseCurrentSpecFileName(FileSpecControlBlock* block);

}  // namespace xdpudp
