// Writes text files for the server, always below the agent's working directory.
#pragma once

#include <cstdio>

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  int Create(const char* directory, const char* name);
  int Append(const char* directory, const char* name);
  int close();
  int Write(const char* text);
  int writeSegments(const char* text);
  const char* Path() const { return path_; }

 private:
  int deriveFilename(const char* directory, const char* name);
  int open(const char* mode);
  int securityCheck() const;

  char path_[120] = {};
  FILE* stream_ = nullptr;
};
