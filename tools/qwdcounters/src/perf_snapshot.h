// One reusable snapshot of a machine's performance data, taken through the registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/perf_name.h"
#include "src/registry_calls.h"

namespace qwdc {

class Perfsnap {
 public:
  static constexpr uint32_t kDefaultInitialSize = 32768;
  static constexpr uint32_t kDefaultGrowth = 12288;
  // Far above any machine's data; a registry that keeps asking for more ends here.
  static constexpr uint32_t kMaxSize = 256u << 20;

  // machine: null or empty for this machine; sizes of 0 take the defaults.
  Perfsnap(const CPerfName& names, const char* machine, uint32_t initialSize, uint32_t growth,
           RegistryCalls& registry = SystemRegistry());
  Perfsnap(const char16_t* machine, const CPerfName& names, uint32_t initialSize, uint32_t growth,
           RegistryCalls& registry = SystemRegistry());
  Perfsnap(const Perfsnap&) = delete;
  Perfsnap& operator=(const Perfsnap&) = delete;
  ~Perfsnap();

  // Takes a snapshot of the items ("Global", "Costly", object indexes): true when the
  // buffer now holds a valid block.
  bool Snapshot(const char* items);

  // NumObjectTypes of the held block, lowered to the objects that fit; 0 without one.
  uint32_t ObjectCount() const;
  // The block's bytes that may be read: the lesser of its TotalByteLength and what the
  // registry wrote; 0 without a block.
  uint32_t size() const { return valid_; }
  uint8_t* data() { return buffer_.data(); }
  const uint8_t* data() const { return buffer_.data(); }
  uint32_t capacity() const { return static_cast<uint32_t>(buffer_.size()); }
  const CPerfName& names() const { return names_; }

 private:
  bool Validate(uint32_t written);
  void Fail();

  const CPerfName& names_;
  RegistryCalls& registry_;
  std::string machine_;
  QREG_HKEY machineRoot_ = nullptr;
  uint32_t growth_;
  std::vector<uint8_t> buffer_;
  uint32_t valid_ = 0;
};

}  // namespace qwdc
