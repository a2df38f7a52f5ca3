// The service's "TRACE" option: every trace line also goes to a file of its own, made
// owner-only, one line per trace line (lines longer than the store's buffer are split).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class JQTraceFileStore {
 public:
  // The store's line buffer holds this many bytes with the NUL.
  static constexpr size_t kLineBuffer = 2048;

  // Opens (creates or empties) the file; false when it cannot be opened.
  bool open(const std::string& path);
  // Hands every trace line to the file from now on.
  void attach();
  // One trace text: in pieces that each fit the buffer with their newline and NUL.
  void write(const char* text, size_t length);
  ~JQTraceFileStore();

 private:
  std::FILE* file_ = nullptr;
};

// The process's store, made once by the first "TRACE" start and kept until the process
// ends; null before.
JQTraceFileStore* TheTraceFileStore();
// Makes it, opens the file and attaches it; false when the file does not open.
bool StartTraceFileStore(const std::string& path);
