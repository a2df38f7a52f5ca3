// One instance of a sample's object: its name and a counter per counter of the sample.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "src/counter.h"

namespace qwdc {

class CInstance {
 public:
  CInstance(const std::vector<CounterSpec>& specs, std::u16string name);

  const std::u16string& name() const { return name_; }
  bool inUse() const { return inUse_; }
  void setInUse(bool inUse) { inUse_ = inUse; }
  const CCounter& counter(size_t i) const { return counters_[i]; }

  void Process(const PerfInstanceView& instance, const SnapshotTimes& times,
               const std::string& objectName);
  void Write(uint8_t* row) const;

 private:
  std::u16string name_;
  std::string asciiName_;  // for the trigger log
  bool inUse_ = false;
  std::vector<CCounter> counters_;
};

}  // namespace qwdc
