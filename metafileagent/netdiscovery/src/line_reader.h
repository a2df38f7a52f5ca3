// The bounded line reader of discovery's text files: one line at a time, never more than
// its limit kept, a longer line read to its end and reported as such.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace qavsnmp {

enum class Record { kLine, kOverLong, kEnd };

// The next line of at most limit characters without its line end (CR LF or LF) into
// line. A longer line is read to its end and reported as over-long.
Record ReadRecord(FILE* file, size_t limit, std::string& line);

}  // namespace qavsnmp
