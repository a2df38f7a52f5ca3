// Test helpers: the hand-written byte fixtures of tests/fixtures/agent and an EBCDIC
// table for the characters they use.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture {

// EBCDIC (code page 037) of the characters the fixtures use.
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
    case '_': return 0x6D;
    case ',': return 0x6B;
    case ':': return 0x7A;
    case '\0': return 0x00;
    default: throw std::runtime_error(std::string("no EBCDIC for ") + c);
  }
}

// EBCDIC to ASCII over the characters above; everything else becomes '?'.
struct EbcdicTables {
  uint8_t toAscii[256];
  uint8_t toEbcdic[256];
  EbcdicTables() {
    memset(toAscii, '?', sizeof toAscii);
    memset(toEbcdic, '?', sizeof toEbcdic);
    const char* known = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .()_,:";
    for (const char* p = known; *p != '\0'; ++p) {
      toAscii[Ebcdic(*p)] = static_cast<uint8_t>(*p);
      toEbcdic[static_cast<uint8_t>(*p)] = Ebcdic(*p);
    }
    toAscii[0] = 0;
    toEbcdic[0] = 0;
  }
};

inline std::string Path(const std::string& name) {
  const char* root = getenv("QUENDAL_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/fixtures/agent/" + name;
}

inline int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::runtime_error(std::string("bad hex digit ") + c);
}

// Parses the fixture notation (see the fixtures' README).
inline std::vector<uint8_t> Parse(const std::string& text) {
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
      while (i < text.size() && text[i] != '"') {
        bytes.push_back(ebcdic ? Ebcdic(text[i]) : static_cast<uint8_t>(text[i]));
        ++i;
      }
      ++i;
    } else {
      if (i + 1 >= text.size()) throw std::runtime_error("odd hex digit");
      uint8_t b = static_cast<uint8_t>(Hex(text[i]) * 16 + Hex(text[i + 1]));
      i += 2;
      size_t repeat = 1;
      if (i < text.size() && text[i] == '*') {
        ++i;
        size_t start = i;
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i;
        repeat = std::stoul(text.substr(start, i - start));
      }
      bytes.insert(bytes.end(), repeat, b);
    }
  }
  return bytes;
}

inline std::vector<uint8_t> Load(const std::string& name) {
  std::ifstream in(Path(name));
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

// A call handle: the data offset first.
struct Handle {
  uint16_t dataOffset;
  uint16_t family = 2;
  uint32_t magic = 0;
};

// A packet: data offset bytes of header, then the stub data.
inline std::vector<uint8_t> Packet(const std::vector<uint8_t>& data, uint16_t offset) {
  std::vector<uint8_t> packet(offset, 0xEE);
  packet.insert(packet.end(), data.begin(), data.end());
  return packet;
}

}  // namespace fixture
