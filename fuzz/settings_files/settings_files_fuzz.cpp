// Fuzz entry of the basic services' setting files: environment files line by
// line, and parameter files read one line per call into buffers of the sizes
// callers give.
//
// Input: a mode byte (bit 0: parameter file; bits 1-7 pick the line buffer's
// size), then the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "qfn/crf1.h"

namespace {

const std::string& path() {
  static const std::string name = [] {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/settings_files_fuzz." + std::to_string(getpid());
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) {
    FILE* file = fopen(path().c_str(), "wb");
    if (file == nullptr) abort();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    PRM1_File* params = nullptr;
    if (PRM1_OpenFile(&params, path().c_str()) != 0) abort();
    const size_t room = 1 + (mode >> 1);
    std::vector<char> line(room + 8, '\x5A');
    for (int lines = 0; PRM1_ReadFile(params, line.data(), room) == 0; ++lines) {
      if (strnlen(line.data(), room) >= room) abort();  // the line lost its terminator
      for (size_t i = room; i < line.size(); ++i)
        if (line[i] != '\x5A') abort();  // written past the caller's buffer
    }
    PRM1_CloseFile(params);
    unlink(path().c_str());
  } else {
    std::istringstream in(text);
    std::string line, name, value;
    while (std::getline(in, line)) {
      if (qfn::detail::ParseEnvironmentLine(line, &name, &value)) {
        if (name.empty() || name.find_first_of(" \t") == 0 || value.size() > line.size()) abort();
      }
    }
  }
  return 0;
}
