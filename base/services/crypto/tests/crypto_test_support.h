// Helpers shared by the cipher service's tests.
#pragma once

#include <string>
#include <vector>

namespace cry_test {

// Collects every trace line written while it lives, with all levels on.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  const std::vector<std::string>& lines() const { return lines_; }
  bool contains(const std::string& text) const;
  int count(const std::string& text) const;

 private:
  static void write(void* self, const char* line, std::size_t length);
  std::vector<std::string> lines_;
};

std::string to_hex(const std::string& bytes);
std::vector<unsigned char> bytes_of(const std::string& text);

}  // namespace cry_test
