/*
 * Walks a raw performance block as objects, instances and counters, checking lengths as it follows
 * them. PerfObjectIterator yields objects, an object yields its instances, and an instance pairs
 * the object's counter definitions with its own counter block. Views hold a snapshot pointer and
 * byte offsets, not copies, so another Snapshot call makes them stale. An offset of 0 stands for
 * no instance or no counter block, as the block's header lies there. A step that fails its checks
 * returns nullopt, so malformed data ends a walk early instead of raising an error.
 */
#include "src/perf_views.h"

#include <algorithm>
#include <cstring>

#include "pdh/perf_data.h"
#include "qfn/bytes.h"

namespace qwdc {

namespace perf = qpdh::perf;

namespace {

// Neither loader checks bounds; the caller must already know that the bytes lie inside the
// snapshot.
uint32_t Load32(const Perfsnap& snap, uint32_t offset) {
  return qfn::LoadLE32(snap.data() + offset);
}
int64_t Load64(const Perfsnap& snap, uint32_t offset) {
  return static_cast<int64_t>(qfn::LoadLE64(snap.data() + offset));
}

// Whether [offset, offset + length) lies below end.
bool Fits(uint64_t offset, uint64_t length, uint64_t end) { return offset + length <= end; }

}  // namespace

// ---- PerfCounterValue ----

bool PerfCounterValue::Read(void* destination, uint32_t size, uint32_t* type) const {
  if (type) *type = type_;
  // Without a value nothing is copied and the result still speaks just of the size, so a caller
  // needs present() to tell this from a full read.
  if (!present()) return size >= size_;
  // A short buffer gets the low-order bytes: an 8-byte counter read into 4 bytes copies 4 and
  // returns false. A larger buffer keeps its remaining bytes as they were.
  std::memcpy(destination, snap_->data() + value_, std::min(size_, size));
  return size >= size_;
}

// ---- PerfInstanceView ----

std::u16string PerfInstanceView::Name() const {
  std::u16string name;
  if (!instance_) return name;
  uint32_t length = Load32(*snap_, instance_ + perf::kInstanceByteLength);
  uint32_t nameOffset = Load32(*snap_, instance_ + perf::kInstanceNameOffset);
  uint32_t nameLength = Load32(*snap_, instance_ + perf::kInstanceNameLength);
  if (nameOffset >= length) return name;
  // The name is cut at the end of the instance record: offset 64, record length 80 and name length
  // 40 leave 16 bytes, or 8 units. A zero unit ends it sooner.
  uint64_t end = static_cast<uint64_t>(instance_) + nameOffset +
                 std::min<uint64_t>(nameLength, length - nameOffset);
  for (uint64_t at = static_cast<uint64_t>(instance_) + nameOffset; at + 2 <= end; at += 2) {
    char16_t unit = qfn::LoadLE16(snap_->data() + at);
    if (unit == u'\0') break;
    name.push_back(unit);
  }
  return name;
}

// Gives "parent/own", or nullopt when there is no parent, the own name is empty or the parent
// cannot be found. A parent without a name gives "/own".
std::optional<std::u16string> PerfInstanceView::ParentQualifiedName() const {
  if (!instance_) return std::nullopt;
  uint32_t parentIndex = Load32(*snap_, instance_ + perf::kInstanceParentObjectTitleIndex);
  if (parentIndex == 0) return std::nullopt;
  std::u16string own = Name();
  if (own.empty()) return std::nullopt;
  // The cast is needed because the iterator takes a mutable snapshot, into which FirstInstance may
  // write. Using a separate iterator keeps the caller's own walk in place.
  PerfObjectIterator objects(*const_cast<Perfsnap*>(snap_));
  auto parent = objects.Find(parentIndex);
  if (!parent) return std::nullopt;
  auto parentInstance =
      parent->InstanceNumber(Load32(*snap_, instance_ + perf::kInstanceParentObjectInstance));
  if (!parentInstance) return std::nullopt;
  return parentInstance->Name() + u"/" + own;
}

// Builds a view once the ordinal is below the object's counter count and the definition is known
// to lie within the object's definitions. A value that does not fit its counter block still yields
// a view, one without a value, so the walk can go on to the next definition.
std::optional<PerfCounterValue> PerfInstanceView::CounterAt(uint32_t definition,
                                                            uint32_t ordinal) const {
  uint32_t headerEnd = object_ + Load32(*snap_, object_ + perf::kObjectDefinitionLength);
  if (ordinal >= Load32(*snap_, object_ + perf::kObjectNumCounters)) return std::nullopt;
  if (!Fits(definition, perf::kCounterDefinitionSize, headerEnd)) return std::nullopt;
  if (Load32(*snap_, definition + perf::kCounterByteLength) < perf::kCounterDefinitionSize)
    return std::nullopt;
  PerfCounterValue value;
  value.snap_ = snap_;
  value.definition_ = definition;
  value.ordinal_ = ordinal;
  value.index_ = Load32(*snap_, definition + perf::kCounterNameTitleIndex);
  value.type_ = Load32(*snap_, definition + perf::kCounterType);
  value.size_ = Load32(*snap_, definition + perf::kCounterSize);
  if (counterBlock_) {
    uint32_t blockLength = Load32(*snap_, counterBlock_ + perf::kCounterBlockByteLength);
    uint32_t offset = Load32(*snap_, definition + perf::kCounterOffset);
    if (Fits(offset, value.size_, blockLength)) value.value_ = counterBlock_ + offset;
  }
  return value;
}

std::optional<PerfCounterValue> PerfInstanceView::FirstCounter() const {
  return CounterAt(object_ + Load32(*snap_, object_ + perf::kObjectHeaderLength), 0);
}

std::optional<PerfCounterValue> PerfInstanceView::NextCounter(
    const PerfCounterValue& counter) const {
  // The sum is made in 64 bits, so a huge byte length cannot wrap round to an earlier offset.
  uint64_t next = static_cast<uint64_t>(counter.definition_) +
                  Load32(*snap_, counter.definition_ + perf::kCounterByteLength);
  if (next > snap_->size()) return std::nullopt;
  return CounterAt(static_cast<uint32_t>(next), counter.ordinal_ + 1);
}

// When there is no next definition, the counter stays on the one it had.
bool PerfInstanceView::Advance(PerfCounterValue* counter) const {
  auto next = NextCounter(*counter);
  if (!next) return false;
  *counter = *next;
  return true;
}

// Counts from 0 and walks from the first definition; past the last one it returns 0.
uint32_t PerfInstanceView::IndexOfCounter(uint32_t n) const {
  auto counter = FirstCounter();
  for (uint32_t i = 0; counter && i < n; ++i) counter = NextCounter(*counter);
  return counter ? counter->index() : 0;
}

// ---- PerfObjectView ----

uint32_t PerfObjectView::index() const {
  return Load32(*snap_, object_ + perf::kObjectNameTitleIndex);
}
uint32_t PerfObjectView::numCounters() const {
  return Load32(*snap_, object_ + perf::kObjectNumCounters);
}
int32_t PerfObjectView::numInstances() const {
  return static_cast<int32_t>(Load32(*snap_, object_ + perf::kObjectNumInstances));
}
int64_t PerfObjectView::perfTime() const { return Load64(*snap_, object_ + perf::kObjectPerfTime); }
int64_t PerfObjectView::perfFreq() const { return Load64(*snap_, object_ + perf::kObjectPerfFreq); }
uint32_t PerfObjectView::end() const {
  return object_ + Load32(*snap_, object_ + perf::kObjectTotalByteLength);
}

// This view gets no instance and no counter block, so its counters carry an index, type and size
// but no value.
PerfInstanceView PerfObjectView::Counters() const {
  PerfInstanceView view;
  view.snap_ = snap_;
  view.object_ = object_;
  return view;
}

std::optional<PerfInstanceView> PerfObjectView::InstanceAt(uint32_t offset,
                                                           uint32_t ordinal) const {
  // The comparison is signed, so a negative instance count refuses even ordinal 0.
  if (static_cast<int64_t>(ordinal) >= numInstances()) return std::nullopt;
  uint32_t objectEnd = end();
  if (!Fits(offset, perf::kInstanceSize, objectEnd)) return std::nullopt;
  uint32_t length = Load32(*snap_, offset + perf::kInstanceByteLength);
  // The counter block directly follows the instance record, so its header must fit before its
  // length is read: a record at 1000 with length 80 puts the block at 1080.
  if (length < perf::kInstanceSize ||
      !Fits(offset, uint64_t{length} + perf::kCounterBlockSize, objectEnd))
    return std::nullopt;
  uint32_t block = offset + length;
  uint32_t blockLength = Load32(*snap_, block + perf::kCounterBlockByteLength);
  if (blockLength < perf::kCounterBlockSize || !Fits(block, blockLength, objectEnd))
    return std::nullopt;
  PerfInstanceView view = Counters();
  view.instance_ = offset;
  view.counterBlock_ = block;
  view.ordinal_ = ordinal;
  return view;
}

std::optional<PerfInstanceView> PerfObjectView::FirstInstance() const {
  uint32_t total = Load32(*snap_, object_ + perf::kObjectTotalByteLength);
  uint32_t definitionLength = Load32(*snap_, object_ + perf::kObjectDefinitionLength);
  // Equal lengths mean that nothing follows the definitions, so there is neither an instance nor a
  // counter block to return.
  if (total == definitionLength || definitionLength > total) return std::nullopt;
  // Data follows the definitions although the count is 0, so the object is treated as one without
  // instances. The mark is written into the snapshot itself, and later numInstances() calls return
  // it.
  if (numInstances() == 0)
    qfn::StoreLE32(snap_->data() + object_ + perf::kObjectNumInstances,
                   static_cast<uint32_t>(perf::kNoInstances));
  uint32_t first = object_ + definitionLength;
  if (numInstances() != perf::kNoInstances) return InstanceAt(first, 0);
  uint32_t objectEnd = end();
  if (!Fits(first, perf::kCounterBlockSize, objectEnd)) return std::nullopt;
  uint32_t blockLength = Load32(*snap_, first + perf::kCounterBlockByteLength);
  if (blockLength < perf::kCounterBlockSize || !Fits(first, blockLength, objectEnd))
    return std::nullopt;
  PerfInstanceView view = Counters();
  view.counterBlock_ = first;
  view.noInstances_ = true;
  return view;
}

std::optional<PerfInstanceView> PerfObjectView::NextInstance(
    const PerfInstanceView& instance) const {
  if (instance.noInstances_ || !instance.instance_) return std::nullopt;
  uint32_t blockLength = Load32(*snap_, instance.counterBlock_ + perf::kCounterBlockByteLength);
  // With a counter block at 1080 of length 48, the next instance record is looked for at 1128.
  return InstanceAt(instance.counterBlock_ + blockLength, instance.ordinal_ + 1);
}

std::optional<PerfInstanceView> PerfObjectView::InstanceNumber(uint32_t n) const {
  auto instance = FirstInstance();
  // The lone counter block of an object without instances has no number, so even n = 0 finds
  // nothing.
  if (instance && instance->noInstances()) return std::nullopt;
  for (uint32_t i = 0; instance && i < n; ++i) instance = NextInstance(*instance);
  return instance;
}

// ---- PerfObjectIterator ----

std::optional<PerfObjectView> PerfObjectIterator::At(uint32_t offset, uint32_t ordinal) {
  // Clearing the position first means that a failed step ends the walk: Next then returns nullopt
  // until First succeeds again.
  current_.reset();
  if (ordinal >= limit_ || snap_.size() == 0) return std::nullopt;
  uint32_t end = snap_.size();
  if (!Fits(offset, perf::kObjectSize, end)) return std::nullopt;
  uint32_t total = Load32(snap_, offset + perf::kObjectTotalByteLength);
  // The lower limit on the length also makes each step move forward; a length of 0 would return to
  // the same object.
  if (total < perf::kObjectSize || !Fits(offset, total, end)) return std::nullopt;
  // Definitions past the object's own length would be read as another's data.
  uint32_t definitionLength = Load32(snap_, offset + perf::kObjectDefinitionLength);
  if (definitionLength > total) return std::nullopt;
  PerfObjectView view;
  view.snap_ = &snap_;
  view.object_ = offset;
  view.ordinal_ = ordinal;
  current_ = view;
  return current_;
}

std::optional<PerfObjectView> PerfObjectIterator::First() {
  if (snap_.size() == 0) return std::nullopt;
  return At(Load32(snap_, perf::kBlockHeaderLength), 0);
}

std::optional<PerfObjectView> PerfObjectIterator::Next() {
  if (!current_) return std::nullopt;
  uint64_t next =
      uint64_t{current_->object_} + Load32(snap_, current_->object_ + perf::kObjectTotalByteLength);
  if (next >= snap_.size()) {
    current_.reset();
    return std::nullopt;
  }
  // The ordinal is passed by value, so it is computed before At resets current_.
  return At(static_cast<uint32_t>(next), current_->ordinal_ + 1);
}

// Restarts the walk from the first object and, on success, leaves the iterator on the match, so
// Next goes on from there.
std::optional<PerfObjectView> PerfObjectIterator::Find(uint32_t index) {
  for (auto object = First(); object; object = Next())
    if (object->index() == index) return object;
  return std::nullopt;
}

}  // namespace qwdc
