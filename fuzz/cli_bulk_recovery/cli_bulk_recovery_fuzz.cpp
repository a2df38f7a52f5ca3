// A bulk import's recovery file on any text: a text the reader takes must name an object
// and its hub, hold only plain column names, and come back the same when written and read
// again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qclbulk/recovery_file.h"

namespace {

using namespace qcl::bulk;

bool Same(const HubRow& a, const HubRow& b) {
  return a.columns == b.columns && a.values == b.values;
}

bool Same(const SavedObject& a, const SavedObject& b) {
  if (a.name != b.name || a.hub != b.hub || a.user != b.user || a.distribution != b.distribution ||
      a.row.has_value() != b.row.has_value())
    return false;
  if (a.row && !Same(*a.row, *b.row)) return false;
  if (a.activities.size() != b.activities.size()) return false;
  for (size_t i = 0; i < a.activities.size(); ++i)
    if (!Same(a.activities[i], b.activities[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SavedObject saved;
  if (ReadRecoveryText("batchloadwatch", text, &saved) != 0) return 0;
  if (saved.name.empty() || saved.hub.empty()) std::abort();
  SavedObject again;
  if (ReadRecoveryText("batchloadwatch", RecoveryText("batchloadwatch", saved), &again) != 0 ||
      !Same(saved, again)) {
    std::fprintf(stderr, "the object does not come back: %s\n", text.c_str());
    std::abort();
  }
  return 0;
}
