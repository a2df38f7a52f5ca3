// Fuzz entry of broker entry lists: the first byte picks the lookup's options, the second
// the length of its annotation (255: none), then the annotation; the rest is the broker's
// entries, 224 bytes each (a short last one is padded with zeros). The entries answer both
// the general and the type lookup of this program, so they go through the matching and
// the address texts of SQL1_LbLookup and of SQL1_LbLookupHub. No entry may crash either.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qlbcore/global_store.h"
#include "qlbreq/lookup.h"
#include "qlbreq/requester.h"
#include "qrp/lb.h"

namespace {

std::vector<lb__entry_t>& Entries() {
  static std::vector<lb__entry_t> entries;
  return entries;
}

void Answer(uint32_t maximum, uint32_t* count, lb__entry_t* results, status__t* status) {
  const std::vector<lb__entry_t>& entries = Entries();
  const size_t n = std::min<size_t>(entries.size(), maximum);
  std::copy_n(entries.begin(), n, results);
  *count = static_cast<uint32_t>(n);
  *status = 0;
}

}  // namespace

extern "C" void lb__lookup_range(const uuid__t*, const uuid__t*, const uuid__t*, const char*,
                                 const uint8_t*, uint32_t, uint32_t* handle, uint32_t maximum,
                                 uint32_t* count, lb__entry_t* results, status__t* status) {
  *handle = static_cast<uint32_t>(Entries().size());
  Answer(maximum, count, results, status);
}

extern "C" void lb__lookup_type(const uuid__t*, uint32_t* handle, uint32_t maximum, uint32_t* count,
                                lb__entry_t* results, status__t* status) {
  *handle = 0;
  Answer(maximum, count, results, status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = sql1init(0) == 0 && qlbcore::GlobalStore() != nullptr;
  if (!started) __builtin_trap();  // without a requester nothing would be looked up
  if (size < 2) return 0;
  static const uint32_t kOptions[] = {0, SQL1_LB_PARTIAL, SQL1_LB_HUB, SQL1_LB_EIB,
                                      SQL1_LB_PARTIAL | SQL1_LB_HUB};
  const uint32_t options = kOptions[data[0] % 5];
  size_t at = 2;
  std::string annotation;
  const bool given = data[1] != 255;
  if (given) {
    const size_t length = std::min<size_t>(data[1], size - at);
    annotation.assign(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  std::vector<lb__entry_t>& entries = Entries();
  entries.clear();
  while (at < size && entries.size() < 40) {
    lb__entry_t entry{};
    const size_t n = std::min(sizeof entry, size - at);
    std::memcpy(&entry, data + at, n);
    entries.push_back(entry);
    at += n;
  }
  char* addresses = nullptr;
  char* annotations = nullptr;
  int32_t count = 0;
  SQL1_LB_HANDLE handle{};
  if (SQL1_LbLookup(options, nullptr, given ? annotation.c_str() : nullptr, nullptr, nullptr,
                    nullptr, &annotations, &addresses, &count, &handle) == 0) {
    for (int32_t i = 0; i < count; ++i) {
      if (std::strlen(addresses + i * SQL1_LB_SLOT_SIZE) >= SQL1_LB_SLOT_SIZE ||
          std::strlen(annotations + i * SQL1_LB_SLOT_SIZE) >= SQL1_LB_SLOT_SIZE)
        __builtin_trap();
    }
  }
  SQL1_DestroyLbLookup(handle.sequence, handle.list);
  char buffers[4][SQL1_LB_SLOT_SIZE];
  char* names[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
  int32_t room = 4;
  SQL1_LbLookupHub(&room, names);
  return 0;
}
