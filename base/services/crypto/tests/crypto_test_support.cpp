#include "crypto_test_support.h"

#include "qfn/ras1.h"

namespace cry_test {

TraceCapture::TraceCapture() {
  RAS1_SetWriter(&TraceCapture::write, this);
  RAS1_Configure("ALL");
}

TraceCapture::~TraceCapture() {
  RAS1_SetWriter(nullptr, nullptr);
  RAS1_Configure("ERROR");
}

void TraceCapture::write(void* self, const char* line, std::size_t length) {
  static_cast<TraceCapture*>(self)->lines_.emplace_back(line, length);
}

bool TraceCapture::contains(const std::string& text) const {
  for (const std::string& line : lines_)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

int TraceCapture::count(const std::string& text) const {
  int n = 0;
  for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
  return n;
}

std::string to_hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::vector<unsigned char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace cry_test
