// The counter-name table of one machine: the English name of every object and counter
// index, read from the perflib key and the performance root's "Counter 009" value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/registry_calls.h"

namespace qwdc {

class CPerfName {
 public:
  // machine: null or empty for this machine.
  explicit CPerfName(const char16_t* machine, RegistryCalls& registry = SystemRegistry());
  CPerfName(const CPerfName&) = delete;
  CPerfName& operator=(const CPerfName&) = delete;

  // The name of an index, or null (an index past the table is traced).
  const char16_t* NameOfIndex(uint32_t index) const;
  // False when the names could not be read: the owner treats that as no table.
  bool HasNames() const { return !names_.empty(); }
  uint32_t lastCounter() const { return lastCounter_; }
  uint32_t lastHelp() const { return lastHelp_; }
  const std::u16string& machine() const { return machine_; }

 private:
  void Load(RegistryCalls& registry);
  bool ReadNames(RegistryCalls& registry, QREG_HKEY root);
  void ParseNames();

  uint32_t lastCounter_ = 0;
  uint32_t lastHelp_ = 0;
  std::vector<const char16_t*> index_;
  std::vector<char16_t> names_;  // the multi-string, NUL-terminated past its end
  std::u16string machine_;
};

}  // namespace qwdc
