// Test helpers: the hand-written byte fixtures of tests/fixtures/agent (notation in
// qtest/hex_fixture.h), EBCDIC tables for the characters they use, and call packets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qtest/hex_fixture.h"

namespace fixture {

using qtest::Ebcdic;

// EBCDIC to ASCII and back over the characters listed here; everything else becomes '?'.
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

inline std::vector<uint8_t> Parse(const std::string& text) { return qtest::ParseFixture(text); }

inline std::vector<uint8_t> Load(const std::string& name) { return qtest::LoadFixture(Path(name)); }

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
