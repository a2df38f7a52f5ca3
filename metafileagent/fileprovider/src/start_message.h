// The provider-log message that announces the monitoring of a file, and the file
// organisation a monitored file's name implies.
#pragma once

#include <string>

struct SourceEntry;
struct IOEntry;

namespace xdpudp {

struct FileDPworkarea;

// The delimiter insert of the start message: "NONE" without delimiters, the second
// delimiter alone (or "Space" when it begins with a blank) when only it is given, else
// both joined by " , ".
std::string StartMessageDelimiters(const SourceEntry& source);

// Message 16 with its five inserts: file, table and type, frequency, mode, delimiters.
// Nothing when no file is being monitored yet.
void OutputFileStartLogMessage(FileDPworkarea& w);

// A name holding both "(" and ")" names a member of a partitioned file: the I/O entry's
// organisation becomes 'P'.
void MarkPartitionedFileName(IOEntry& io, const char* name);

}  // namespace xdpudp
