// The performance objects known to the provider, with the counter indexes of each, in the
// order they were first seen. The list only grows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/perf_name.h"
#include "src/perf_snapshot.h"

namespace qwdc {

class CPerfObjectList {
 public:
  // New objects one merge takes; a snapshot with more leaves the list as it was.
  static constexpr size_t kMergeLimit = 1024;

  explicit CPerfObjectList(const CPerfName& names) : names_(names) {}

  // Merges every object of the snapshot not yet listed.
  void Build(Perfsnap& snap);

  int PositionOfObject(uint32_t index) const;
  // Selects the object's entry; index 0 keeps the selection. Its number of counters (0
  // when not listed).
  uint32_t SelectObject(uint32_t index);
  // The first entry whose name equals name ignoring case, or 0.
  uint32_t ObjectIndexOfName(const std::u16string& name) const;

  // Cursors: index 0 and no name past the last.
  uint32_t FirstObject(const char16_t** name);
  uint32_t NextObject(const char16_t** name);
  uint32_t FirstCounter(const char16_t** name);
  uint32_t NextCounter(const char16_t** name);

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t index;
    uint32_t numCounters;
    std::vector<uint32_t> counters;
  };
  uint32_t ObjectAt(size_t position, const char16_t** name);
  uint32_t CounterAt(size_t position, const char16_t** name);

  const CPerfName& names_;
  std::vector<Entry> entries_;
  size_t objectCursor_ = 0;
  size_t counterCursor_ = 0;
  int selected_ = -1;
};

// Equal ignoring case (ASCII letters and the Latin-1 range).
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace qwdc
