// Line-by-line reading of the brokers' small text files (site and partition
// files). Lines longer than the buffer are cut; the rest of such a line is
// skipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qfn/path.h"
#include "qfn/regular_file.h"

namespace qrp::lb {

inline constexpr size_t kMaxLine = 4096;

// Calls line(text, length, number) for every line; false when the file
// cannot be opened.
template <typename Line>
bool ForEachLine(const char* path, Line line) {
  std::string native = qfn::NativePath(path);
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(native), fclose);
  if (!file) return false;
  char text[kMaxLine];
  uint32_t number = 0;
  while (fgets(text, sizeof text, file.get())) {
    ++number;
    size_t n = strlen(text);
    bool complete = n > 0 && text[n - 1] == '\n';
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    text[n] = '\0';
    if (!complete) {
      int c;
      while ((c = fgetc(file.get())) != EOF && c != '\n') {
      }
    }
    line(static_cast<const char*>(text), n, number);
  }
  return true;
}

}  // namespace qrp::lb
