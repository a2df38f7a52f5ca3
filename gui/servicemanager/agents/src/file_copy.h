// Whole-file copies of the agents' configuration: a regular file read whole under the text
// file cap, and written to its target through a temporary file renamed over it.
#pragma once

#include <sys/types.h>

#include <string>

namespace svcagents {

// A file's bytes and mode for a copy; false for anything but a readable regular file of
// at most the text file cap.
bool ReadWholeFile(const std::string& path, std::string* bytes, mode_t* mode);
// Copies from over to with the source's mode; false (to left as it was) on any failure.
bool CopyWholeFile(const std::string& from, const std::string& to);
// The same for a file of any size (a program): streamed to a temporary file beside to,
// flushed and renamed over it.
bool CopyLargeFile(const std::string& from, const std::string& to);

}  // namespace svcagents
