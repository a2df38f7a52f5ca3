// Writes message base files for tests, field by field (written apart from
// the service's reader so that a layout mistake cannot pass both).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msg_test {

struct Definition {
  std::string id;  // up to 9 characters
  uint32_t severity;
  uint32_t parameters;
  std::u16string text;
  std::u16string explanation;
  std::string formats;
};

// One 4,788-byte record.
std::string record(const Definition& d);
// The language record, then every definition.
void write_base(const std::string& path, const std::vector<Definition>& definitions, uint32_t language = 1);
// The base services' own messages used by the security exits.
std::vector<Definition> security_messages();

std::string utf8(const std::u16string& text);
std::string slurp(const std::string& path);

}  // namespace msg_test
