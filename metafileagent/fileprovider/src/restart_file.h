// The restart file of a TailRestart source: which file it monitored and how large that
// file was, so that a restarted agent delivers what was appended while it was down, or
// notices that the file was replaced meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_status.h"

namespace xdpudp {

struct FileDPworkarea;

// One restart record: "name;creation;modification;size;\n".
struct RestartRecord {
  std::string FileName;  // at most 511 characters
  int64_t CreationTime = 0;
  int64_t ModificationTime = 0;
  int64_t FileSize = -1;
};

// The record's line; the size is written as a 64-bit decimal.
std::string FormatRestartRecord(const std::string& fileName, const file::FileStatus& status);
// The record of one line, or nothing when the name or a later field is missing.
std::optional<RestartRecord> ParseRestartRecord(const char* line);

// "<appl>_<table>_<source>.rst" with every path separator of the three names turned into
// "_", so the file stays in its directory.
std::string RestartFileBaseName(const char* application, const char* table, const char* source);

// Reads the record of RestartFileName into SavedFileName and the Restart* fields; true only
// when all four fields were present.
bool RetrieveRestartRecord(FileDPworkarea& w);
// Writes the record from MonitorFileName and FileStatistics, through a temporary file that
// is synced and renamed over the restart file.
bool UpdateRestartFileWithStats(FileDPworkarea& w);
// Takes the present status of MonitorFileName into FileStatistics, then writes the record.
bool UpdateRestartFile(FileDPworkarea& w);
// The restart decision at the first tail sample; the open file is at its end and CurrEOFpos
// holds it. May move the file position, CurrEOFpos, LastEOFpos and LastRecPos.
void DoFileTailRestart(FileDPworkarea& w);

}  // namespace xdpudp
