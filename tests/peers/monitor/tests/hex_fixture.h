// Reads the hand-written byte fixtures of fixtures/: hexadecimal byte pairs,
// XX*N for N copies of a byte, "text" for ASCII and e"text" for EBCDIC
// characters (no NUL added), "#" to the end of the line a comment.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fixture {

// EBCDIC of the characters the fixtures use, written out here rather than
// taken from the runtime's tables.
inline uint8_t Ebcdic(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<uint8_t>(0xA2 + (c - 's'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  switch (c) {
    case ' ': return 0x40;
    case '.': return 0x4B;
    case '(': return 0x4D;
    case ')': return 0x5D;
    case '*': return 0x5C;
    case ';': return 0x5E;
    case '-': return 0x60;
    case ',': return 0x6B;
    case '%': return 0x6C;
    case '_': return 0x6D;
    case ':': return 0x7A;
  }
  ADD_FAILURE() << "no EBCDIC code for '" << c << "' in the fixture reader";
  return 0x3F;
}

inline std::vector<uint8_t> Parse(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"' || (c == 'e' && i + 1 < text.size() && text[i + 1] == '"')) {
      bool ebcdic = c == 'e';
      i += ebcdic ? 2 : 1;
      while (i < text.size() && text[i] != '"') {
        bytes.push_back(ebcdic ? Ebcdic(text[i]) : static_cast<uint8_t>(text[i]));
        ++i;
      }
      ++i;
    } else if (isxdigit(static_cast<unsigned char>(c))) {
      uint8_t b = static_cast<uint8_t>(strtoul(text.substr(i, 2).c_str(), nullptr, 16));
      i += 2;
      size_t n = 1;
      if (i < text.size() && text[i] == '*') {
        size_t end = ++i;
        while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
        n = strtoul(text.substr(i, end - i).c_str(), nullptr, 10);
        i = end;
      }
      bytes.insert(bytes.end(), n, b);
    } else {
      ++i;
    }
  }
  return bytes;
}

// The bytes of fixtures/<name>.
inline std::vector<uint8_t> Load(const std::string& name) {
  const char* dir = getenv("MONITOR_FIXTURES");
  std::ifstream in(std::string(dir ? dir : ".") + "/" + name);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  std::stringstream s;
  s << in.rdbuf();
  return Parse(s.str());
}

}  // namespace fixture
