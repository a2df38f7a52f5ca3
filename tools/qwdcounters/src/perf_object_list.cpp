/*
 * Keeps a growing list of performance objects and their counter indexes, merged from snapshots,
 * and walks it through two cursors. Build collects new objects aside and appends them after the
 * whole snapshot has been read, so existing positions stay valid. SelectObject picks the entry
 * that FirstCounter and NextCounter walk, so it must come before them. Names are looked up in the
 * name table on each call and are not stored here.
 */
#include "src/perf_object_list.h"

#include <cstdio>
#include <new>

#include "src/perf_views.h"

namespace qwdc {

namespace {

char16_t Fold(char16_t c) {
  // Capitals in both ranges lie 32 below their small letters, as 0xC4 and 0xE4 do; 0xD7 is the
  // multiplication sign and has no case.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  return c;
}

}  // namespace

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

void CPerfObjectList::Build(Perfsnap& snap) {
  std::vector<Entry> stack;
  try {
    PerfObjectIterator objects(snap);
    for (auto object = objects.First(); object; object = objects.Next()) {
      uint32_t index = object->index();
      if (PositionOfObject(index) >= 0) continue;
      bool stacked = false;
      for (const auto& entry : stack) stacked = stacked || entry.index == index;
      if (stacked) continue;
      // The limit and a failed allocation leave by the same path, so a 1025th new object drops the
      // whole merge.
      if (stack.size() == kMergeLimit) throw std::bad_alloc();
      Entry entry{index, object->numCounters(), {}};
      PerfInstanceView definitions = object->Counters();
      for (auto counter = definitions.FirstCounter(); counter;
           counter = definitions.NextCounter(*counter))
        entry.counters.push_back(counter->index());
      // The number of definitions actually walked replaces the header's figure, so numCounters
      // matches the stored vector.
      entry.numCounters = static_cast<uint32_t>(entry.counters.size());
      stack.push_back(std::move(entry));
    }
    // Reserving inside the try means that the appends below need no allocation and cannot stop
    // halfway.
    entries_.reserve(entries_.size() + stack.size());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception Thrown. %s\n", error.what());
    return;
  }
  // Taking from the back appends one merge in reverse: objects found as 2, 4, 6 are listed as 6,
  // 4, 2.
  while (!stack.empty()) {
    entries_.push_back(std::move(stack.back()));
    stack.pop_back();
  }
}

int CPerfObjectList::PositionOfObject(uint32_t index) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].index == index) return static_cast<int>(i);
  return -1;
}

uint32_t CPerfObjectList::SelectObject(uint32_t index) {
  if (index != 0) {
    selected_ = PositionOfObject(index);
    counterCursor_ = 0;
  }
  return selected_ < 0 ? 0 : entries_[selected_].numCounters;
}

uint32_t CPerfObjectList::ObjectIndexOfName(const std::u16string& name) const {
  for (const auto& entry : entries_) {
    const char16_t* listed = names_.NameOfIndex(entry.index);
    if (listed && SameNameIgnoringCase(listed, name)) return entry.index;
  }
  return 0;
}

uint32_t CPerfObjectList::ObjectAt(size_t position, const char16_t** name) {
  if (position >= entries_.size()) {
    // Callers must stop at 0: the cursor is back at the start, so a further NextObject would
    // return the entry at position 1.
    objectCursor_ = 0;
    if (name) *name = nullptr;
    return 0;
  }
  objectCursor_ = position;
  if (name) *name = names_.NameOfIndex(entries_[position].index);
  return entries_[position].index;
}

uint32_t CPerfObjectList::FirstObject(const char16_t** name) { return ObjectAt(0, name); }
uint32_t CPerfObjectList::NextObject(const char16_t** name) {
  return ObjectAt(objectCursor_ + 1, name);
}

uint32_t CPerfObjectList::CounterAt(size_t position, const char16_t** name) {
  if (selected_ < 0 || position >= entries_[selected_].counters.size()) {
    counterCursor_ = 0;
    if (name) *name = nullptr;
    return 0;
  }
  counterCursor_ = position;
  uint32_t index = entries_[selected_].counters[position];
  if (name) *name = names_.NameOfIndex(index);
  return index;
}

uint32_t CPerfObjectList::FirstCounter(const char16_t** name) { return CounterAt(0, name); }
uint32_t CPerfObjectList::NextCounter(const char16_t** name) {
  return CounterAt(counterCursor_ + 1, name);
}

}  // namespace qwdc
