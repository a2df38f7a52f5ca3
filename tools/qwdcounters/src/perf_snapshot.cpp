/*
 * Fetches a block of performance data from the registry into one reusable buffer and checks it
 * before it is handed out. Snapshot queries, enlarges the buffer while the registry reports more
 * data, then passes the number of bytes written to Validate, which sets valid_ and corrects the
 * object count in the block. valid_ is the shared state: size() returns it, the object iterator
 * bounds its steps by it, and 0 means that there is no block. A failed query or check frees the
 * buffer, and a later Snapshot grows it again from nothing.
 */
#include "src/perf_snapshot.h"

#include <cstdio>
#include <new>

#include "pdh/perf_data.h"
#include "qfn/bytes.h"
#include "qfn/utf8.h"
#include "src/perf_views.h"

namespace qwdc {

namespace perf = qpdh::perf;

Perfsnap::Perfsnap(const CPerfName& names, const char* machine, uint32_t initialSize,
                   uint32_t growth, RegistryCalls& registry)
    : names_(names),
      registry_(registry),
      machine_(machine ? std::string(machine).substr(0, 15) : std::string()),
      growth_(growth ? growth : kDefaultGrowth) {
  QREG_HKEY root = nullptr;
  if (registry_.Connect(machine_.empty() ? nullptr : machine_.c_str(), QREG_HKEY_LOCAL_MACHINE,
                        &root) == QREG_SUCCESS)
    machineRoot_ = root;
  buffer_.resize(initialSize ? initialSize : kDefaultInitialSize);
}

// The converted string is a temporary that lives until the delegated constructor returns, by which
// time machine_ holds its own copy.
Perfsnap::Perfsnap(const char16_t* machine, const CPerfName& names, uint32_t initialSize,
                   uint32_t growth, RegistryCalls& registry)
    : Perfsnap(names, machine ? qfn::Utf16ToUtf8(std::u16string_view(machine)).c_str() : nullptr,
               initialSize, growth, registry) {}

Perfsnap::~Perfsnap() {
  if (machineRoot_) registry_.Close(machineRoot_);
}

void Perfsnap::Fail() {
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<uint8_t>().swap(buffer_);
  valid_ = 0;
}

bool Perfsnap::Snapshot(const char* items) {
  if (!items || !*items) {
    std::printf("\nPERFSNAP: pszSnapshotItems are NULL or empty.  <====");
    std::fflush(stdout);
    return false;
  }
  // The old block is gone from here on, while the early return above leaves it usable.
  valid_ = 0;
  for (;;) {
    QREG_HKEY key = nullptr;
    bool opened =
        machineRoot_ && registry_.Open(machineRoot_, kPerflib009Key, &key) == QREG_SUCCESS;
    if (!opened) key = QREG_HKEY_PERFORMANCE_DATA;
    uint32_t type = 0;
    uint32_t length = static_cast<uint32_t>(buffer_.size());
    int32_t status =
        registry_.Query(key, items, &type, buffer_.empty() ? nullptr : buffer_.data(), &length);
    if (opened) registry_.Close(key);
    // Without a buffer (a failed snapshot freed it) the registry only tells the size:
    // that is more data to come.
    if (status == QREG_SUCCESS && buffer_.empty()) status = QREG_MORE_DATA;
    if (status == QREG_MORE_DATA) {
      // The size grows by a fixed step, not by the length the registry returned: with the defaults
      // 32768 becomes 45056, and an emptied buffer starts again at 12288.
      uint64_t size = static_cast<uint64_t>(buffer_.size()) + growth_;
      if (size > kMaxSize) {
        std::fprintf(stderr, "Failed to allocate a block at %llu bytes\n",
                     static_cast<unsigned long long>(size));
        Fail();
        return false;
      }
      // The old contents are not needed, so they are freed first to avoid holding both blocks at
      // once.
      std::vector<uint8_t>().swap(buffer_);
      try {
        buffer_.resize(size);
      } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Failed to allocate a block at %llu bytes\n",
                     static_cast<unsigned long long>(size));
        Fail();
        return false;
      }
      continue;
    }
    if (status != QREG_SUCCESS) {
      std::fprintf(stderr, "Error from RegQueryValueEx=%d\n", status);
      Fail();
      return false;
    }
    if (length > buffer_.size()) length = static_cast<uint32_t>(buffer_.size());
    if (!Validate(length)) {
      Fail();
      return false;
    }
    return true;
  }
}

bool Perfsnap::Validate(uint32_t written) {
  const uint8_t* block = buffer_.data();
  // The signature is accepted either as four 16-bit units or as four single bytes.
  bool wide = written >= 8 && qfn::LoadLE16(block) == 'P' && qfn::LoadLE16(block + 2) == 'E' &&
              qfn::LoadLE16(block + 4) == 'R' && qfn::LoadLE16(block + 6) == 'F';
  bool ascii =
      written >= 4 && block[0] == 'P' && block[1] == 'E' && block[2] == 'R' && block[3] == 'F';
  if (!wide && !ascii) {
    uint16_t units[4] = {};
    for (uint32_t i = 0; i < 4 && 2 * i + 2 <= written; ++i)
      units[i] = qfn::LoadLE16(block + 2 * i);
    std::fprintf(stderr, "Data failed to validate!\nSignature is ---%x %x %x %x---\n", units[0],
                 units[1], units[2], units[3]);
    return false;
  }
  // The header's own fields must be inside what was written before any is believed.
  if (written < perf::kBlockSize) {
    std::fprintf(stderr, "Data failed to validate!\n");
    return false;
  }
  uint32_t total = qfn::LoadLE32(block + perf::kBlockTotalByteLength);
  // This must be set before the iterator below runs, because the iterator reads size(). With 5000
  // bytes claimed and 4096 written it becomes 4096.
  valid_ = total < written ? total : written;
  if (valid_ < perf::kBlockSize) {
    valid_ = 0;
    std::fprintf(stderr, "Data failed to validate!\n");
    return false;
  }
  // Only the objects that begin and end inside the block count.
  uint32_t claimed = qfn::LoadLE32(block + perf::kBlockNumObjectTypes);
  uint32_t fitting = 0;
  PerfObjectIterator objects(*this, claimed);
  for (auto object = objects.First(); object; object = objects.Next()) ++fitting;
  // Storing the lowered count in the block makes ObjectCount agree with what can be walked: 10
  // claimed with 7 fitting becomes 7.
  if (fitting < claimed) qfn::StoreLE32(buffer_.data() + perf::kBlockNumObjectTypes, fitting);
  return true;
}

uint32_t Perfsnap::ObjectCount() const {
  if (valid_ == 0) return 0;
  return qfn::LoadLE32(buffer_.data() + perf::kBlockNumObjectTypes);
}

}  // namespace qwdc
