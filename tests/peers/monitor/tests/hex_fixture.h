// The double's hand-written byte fixtures, read from the directory that
// MONITOR_FIXTURES names (the notation is described in qtest/hex_fixture.h).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qtest/hex_fixture.h"

namespace fixture {

// The bytes of fixtures/<name>.
inline std::vector<uint8_t> Load(const std::string& name) {
  const char* dir = getenv("MONITOR_FIXTURES");
  return qtest::LoadFixture(std::string(dir ? dir : ".") + "/" + name);
}

}  // namespace fixture
