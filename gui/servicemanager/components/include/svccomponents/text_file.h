// The service manager's text files (ENV files, descriptors, inventories, version files):
// read whole into lines, changed in memory, written back whole through qfn::ReplaceFile,
// so that a failed rewrite leaves the old file as it was. A file is opened only when it
// is a regular file (a FIFO or device is never waited on).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "qfn/regular_file.h"

namespace svccomponents {

inline constexpr size_t kTextLineCap = 64 * 1024;
inline constexpr size_t kTextFileCap = 16 * 1024 * 1024;

enum class LineEnd { kLf, kCrLf };

struct TextFile {
  std::vector<std::string> lines;  // without their line ends
  // The first line's; a file without a line break keeps the one set before reading.
  LineEnd lineEnd = LineEnd::kLf;
  mode_t mode = 0600;  // the file's, for a file that was read
};

enum class TextRead {
  kRead,
  kMissing,       // no file at the path
  kNotOpened,     // not a regular file, or unreadable
  kLineTooLong,   // a line over the line cap
  kFileTooLarge,  // the file over the file cap
};

// Reads path into file; on any failure file holds no lines. The caps are the line's own
// characters (a "\r" before the break is not one) and the whole file's bytes. With
// qfn::LinkRule::kRefuse a symbolic link at the path is kNotOpened with errno ELOOP.
TextRead ReadTextFile(const std::string& path, TextFile* file, size_t lineCap = kTextLineCap,
                      size_t fileCap = kTextFileCap, qfn::LinkRule links = qfn::LinkRule::kFollow);

// The lines of the file at path (Windows or native form) alone, under the default caps;
// an empty path is missing.
TextRead ReadTextLines(const std::string& path, std::vector<std::string>* lines);

// The lines, each ended by the file's line end.
std::string TextFileBytes(const TextFile& file);
// Replaces path with the lines in the file's mode: 0 or the errno of the failed step, the
// old file then whole. A file that was not read gets the caller's line end and mode 0600.
int WriteTextFile(const std::string& path, const TextFile& file);

}  // namespace svccomponents
