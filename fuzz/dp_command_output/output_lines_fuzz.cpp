// Fuzz entry of the command output line reader: a mutated output is handed over as a
// command's output and read back line by line through a buffer of a mutated length.
// Whatever the output, every line is non-empty, fits the buffer, holds no newline, and the
// lines together are the output without its newlines.
//
// Input: one byte for the buffer length (1 to 64), then the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gnxhost_commands/command_with_timeout.h"

namespace {

class GivenOutput : public gnxhost::CommandOwner {
 public:
  explicit GivenOutput(std::string text) : text_(std::move(text)) {}
  int32_t executeScript(gnxhost::StringBuffer&, char** output) override {
    *output = strdup(text_.c_str());
    return 0;
  }

 private:
  std::string text_;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int32_t length = 1 + data[0] % 64;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // the output ends at its first NUL
  GivenOutput owner(text);
  gnxhost::CommandWithTimeout command(&owner, "fuzz", 10);
  Check(command.runCommand() == 0);

  std::string expected;
  for (char c : text)
    if (c != '\n') expected += c;
  std::string joined;
  char buffer[64];
  size_t lines = 0;
  while (const char* line = command.getNextOutputLine(buffer, length)) {
    size_t n = std::strlen(line);
    Check(n > 0 && n <= static_cast<size_t>(length - 1) && std::strchr(line, '\n') == nullptr);
    joined += line;
    Check(++lines <= text.size());
  }
  Check(length == 1 || joined == expected);
  Check(command.getNextOutputLine(buffer, length) == nullptr);
  return 0;
}
