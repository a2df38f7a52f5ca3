// The listings' decoders on any input: the input as a version text, as a RESERVED value
// through the levels and their display, and, split at line feeds, as names through the
// batch builder, whose batches must name each one once, in order, as a hub literal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qclcore/statement.h"
#include "qplcli/listing.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckShown(const std::string& version) {
  const std::string shown = qplcli::formatComponentVersion(version);
  if (version.size() != 8) {
    Check(shown == version);
    return;
  }
  Check(shown.size() == 11 && shown[2] == '.' && shown[5] == '.' && shown[8] == '.');
}

void CheckBatches(const std::string& input) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= input.size()) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    names.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  const auto batches = qplcli::NameBatches(names, 3, 2);
  std::string expected;
  bool literals = true;
  for (const std::string& name : names) {
    const auto literal = qcl::HubLiteral(name, false);
    if (!literal) {
      literals = false;
      break;
    }
    expected += (expected.empty() ? "NODE=" : " OR NODE=") + *literal;
  }
  Check(batches.has_value() == literals);
  if (!batches) return;
  std::string joined;
  for (const std::string& batch : *batches) {
    Check(batch.rfind("NODE=", 0) == 0);
    joined += (joined.empty() ? "" : " OR ") + batch;
  }
  Check(joined == expected);
  const size_t full = names.size() <= 3 ? 1 : 1 + (names.size() - 3 + 1) / 2;
  Check(batches->size() == full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Check(qplcli::NormaliseVersion(input).size() <= qplcli::kVersionLength);
  const auto levels = qplcli::ReadReserved(input);
  CheckShown(levels.frameworkVersion);
  CheckShown(levels.commonVersion);
  CheckShown(input);
  CheckBatches(input);
  return 0;
}
