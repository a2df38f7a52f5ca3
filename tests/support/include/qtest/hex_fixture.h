// Reads hand-written byte fixtures: pairs of hexadecimal digits, XX*N for N
// copies of a byte, "text" for ASCII and e"text" for EBCDIC characters (no NUL
// added), "#" to the end of the line a comment, white space anywhere between.
// Anything else is a mistake in the fixture and throws, so that a typo cannot
// quietly shift the bytes that follow it.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qtest {

// EBCDIC (code page 037) of the characters fixtures use, written out here
// rather than taken from the code under test.
inline uint8_t Ebcdic(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<uint8_t>(0xA2 + (c - 's'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  switch (c) {
    case '\0': return 0x00;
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
  throw std::runtime_error(std::string("no EBCDIC code for '") + c + "' in the fixture reader");
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::runtime_error(std::string("bad hex digit '") + c + "' in fixture");
}

inline std::vector<uint8_t> ParseFixture(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '"' || (c == 'e' && i + 1 < text.size() && text[i + 1] == '"')) {
      bool ebcdic = c == 'e';
      i += ebcdic ? 2 : 1;
      size_t end = text.find('"', i);
      if (end == std::string::npos) throw std::runtime_error("unterminated text in fixture");
      for (; i < end; ++i) bytes.push_back(ebcdic ? Ebcdic(text[i]) : static_cast<uint8_t>(text[i]));
      ++i;
    } else {
      if (i + 1 >= text.size()) throw std::runtime_error("odd hex digit at the end of fixture");
      uint8_t b = static_cast<uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
      i += 2;
      size_t repeat = 1;
      if (i < text.size() && text[i] == '*') {
        size_t start = ++i;
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == start) throw std::runtime_error("repeat without a count in fixture");
        repeat = std::stoul(text.substr(start, i - start));
      }
      bytes.insert(bytes.end(), repeat, b);
    }
  }
  return bytes;
}

// The bytes of the fixture file at path; throws when it cannot be read.
inline std::vector<uint8_t> LoadFixture(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::stringstream text;
  text << in.rdbuf();
  return ParseFixture(text.str());
}

}  // namespace qtest
