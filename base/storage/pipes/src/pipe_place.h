// Where a pipe lives: its path (for traces and bounds) and its socket file in the user's
// private pipe directory.
#pragma once

#include <cstdint>
#include <string>

namespace qbsmem {

struct PipePlace {
  int32_t status = 0;  // 0, 1 (name or path too long), 8 (no private directory), see error
  int error = 0;       // the error number behind a status 8
  std::string path;    // "\\.\PIPE\<current directory>\<name>"
  std::string socket;  // <directory>/<hexadecimal SHA-256 of path>
};

// The pipe directory, made 0700 when missing; empty (and error set) when it exists but is
// a symbolic link, not a directory, another user's or open to others.
std::string PrivatePipeDirectory(int* error);

PipePlace PlaceOf(const char* name);

// The socket file of the pipe path in directory.
std::string SocketFile(const std::string& directory, const std::string& path);

}  // namespace qbsmem
