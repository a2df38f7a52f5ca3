// Performance data blocks built from the catalogue, field by field in the published layout.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdh/pdh.h"
#include "pdh/perf_data.h"
#include "qfn/bytes.h"
#include "qfn/utf8.h"
#include "src/catalogue.h"

namespace qpdh {

namespace {

using namespace perf;

// Returned by RegQueryPerformanceData when a block is too long for the 32-bit length it has to
// report.
constexpr uint32_t kErrorFileNotFound = 2;
// 100-ns units between 1601-01-01 and 1970-01-01, the origin of PerfTime100nSec.
constexpr int64_t kEpoch1601 = 116444736000000000LL;

// Rounds up to the next multiple of eight and leaves exact multiples alone: 65 becomes 72, 64
// stays 64.
size_t Align8(size_t size) { return (size + 7) & ~size_t{7}; }

// One counter definition of the block with its value slot in the counter block.
struct Definition {
  // Name index of the counter; WriteObject gives the help text the index after it.
  uint32_t index;
  uint32_t type;
  // Bytes of the value, 4 or 8, which decide how WriteCounterBlock stores it. The slot itself
  // takes eight bytes either way.
  uint32_t size;
};

// The definitions of one catalogue counter: the counter, and its base for kinds with one.
void AddDefinitions(uint32_t index, CounterType kind, std::vector<Definition>* out) {
  // Each case must push as many entries, in the same order, as the same case in AddValues.
  // WriteCounterBlock pairs the two lists by position alone, so one entry more or less would shift
  // the values of every counter after it.
  switch (kind) {
    case CounterType::kRaw32:
      out->push_back({index, kRawCount, 4});
      break;
    case CounterType::kRaw64:
      out->push_back({index, kLargeRawCount, 8});
      break;
    case CounterType::kPerSecond:
      out->push_back({index, kBulkCount, 8});
      break;
    case CounterType::kTimer100ns:
    case CounterType::kTimer100nsInverse:
      out->push_back({index, kPrecision100nsTimer, 8});
      // The base comes straight after its counter and takes the next name index, so a counter at 6
      // has its base at 7.
      out->push_back({index + 1, kLargeRawBase, 8});
      break;
    case CounterType::kRawFraction:
      out->push_back({index, kRawFraction, 4});
      out->push_back({index + 1, kRawBase, 4});
      break;
  }
}

// The raw values of one catalogue counter, in the order of its definitions. An inverse
// share is written as the share of the rest of its base, which the plain timer formula
// turns into the same figure; a fraction keeps its ratio in 32 bits.
void AddValues(CounterType kind, const RawPair& pair, std::vector<uint64_t>* out) {
  switch (kind) {
    case CounterType::kRaw32:
      // Only the low 32 bits are kept, so 4294967301 is written as 5.
      out->push_back(static_cast<uint32_t>(pair.first));
      break;
    case CounterType::kRaw64:
    case CounterType::kPerSecond:
      out->push_back(static_cast<uint64_t>(pair.first));
      break;
    case CounterType::kTimer100ns:
      out->push_back(static_cast<uint64_t>(pair.first));
      out->push_back(static_cast<uint64_t>(pair.second));
      break;
    case CounterType::kTimer100nsInverse:
      // With 350 idle out of a base of 1400 this writes 1050. Against an earlier sample of 100 out
      // of 400, written as 300, the value grows by 750 while the base grows by 1000, which reads
      // as 75 percent busy.
      out->push_back(static_cast<uint64_t>(pair.second - pair.first));
      out->push_back(static_cast<uint64_t>(pair.second));
      break;
    case CounterType::kRawFraction: {
      // Negative readings count as 0; cast directly to unsigned they would become huge numbers and
      // upset the scaling below.
      uint64_t part = static_cast<uint64_t>(std::max<int64_t>(pair.first, 0));
      uint64_t whole = static_cast<uint64_t>(std::max<int64_t>(pair.second, 0));
      // Both numbers are halved together, so the ratio holds apart from the low bits dropped. A
      // part of 3 * 2^31 in a whole of 2^33 is halved twice to 3 * 2^29 in 2^31, still 75 percent.
      while (part > UINT32_MAX || whole > UINT32_MAX) {
        part >>= 1;
        whole >>= 1;
      }
      out->push_back(part);
      out->push_back(whole);
      break;
    }
  }
}

// A growing byte buffer addressed by offset. Offsets stay valid when the buffer grows, while a
// pointer from At holds only until the next Grow, which may move the bytes.
class BlockWriter {
 public:
  size_t size() const { return bytes_.size(); }
  // Appends zeroed bytes and returns the offset of the first one. Callers rely on the zeros for
  // padding, string terminators and fields they leave unwritten.
  size_t Grow(size_t count) {
    size_t at = bytes_.size();
    bytes_.resize(at + count, 0);
    return at;
  }
  uint8_t* At(size_t offset) { return bytes_.data() + offset; }
  void Put32(size_t offset, uint32_t value) { qfn::StoreLE32(At(offset), value); }
  void Put64(size_t offset, uint64_t value) { qfn::StoreLE64(At(offset), value); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Appends one counter block with a slot for each definition, in definition order.
void WriteCounterBlock(BlockWriter* out, const std::vector<Definition>& definitions,
                       const std::vector<uint64_t>& values) {
  size_t length = kCounterBlockSize + 4 + 8 * definitions.size();
  size_t at = out->Grow(length);
  out->Put32(at + kCounterBlockByteLength, static_cast<uint32_t>(length));
  // Stops at the shorter list. An object without a sample passes no values, and its slots then
  // keep the zeros from Grow.
  for (size_t i = 0; i < definitions.size() && i < values.size(); ++i) {
    // Slots start at byte 8 and are eight bytes apart, so the third is at 24. WriteObject
    // announces the same positions in kCounterOffset, and the two formulas must change together.
    size_t slot = at + 8 + 8 * i;
    if (definitions[i].size == 4)
      out->Put32(slot, static_cast<uint32_t>(values[i]));
    else
      out->Put64(slot, values[i]);
  }
}

// Appends one object: its header, the counter definitions, then the counter data. The header is
// reserved first and filled in last, because its lengths and counts are known only once the rest
// is written.
void WriteObject(BlockWriter* out, const ObjectDefinition& object, const ObjectSample& sample) {
  std::vector<Definition> definitions;
  for (const auto& counter : object.counters)
    AddDefinitions(IndexOfName(counter.name), counter.type, &definitions);
  size_t start = out->Grow(kObjectSize);
  for (size_t i = 0; i < definitions.size(); ++i) {
    size_t at = out->Grow(kCounterDefinitionSize);
    out->Put32(at + kCounterByteLength, kCounterDefinitionSize);
    out->Put32(at + kCounterNameTitleIndex, definitions[i].index);
    out->Put32(at + kCounterHelpTitleIndex, definitions[i].index + 1);
    out->Put32(at + kCounterType, definitions[i].type);
    out->Put32(at + kCounterSize, definitions[i].size);
    // The offset counts from the start of a counter block, not of the object, so one set of
    // definitions serves every instance.
    out->Put32(at + kCounterOffset, static_cast<uint32_t>(8 + 8 * i));
  }
  // Taken before any data is appended, so it covers the object header and the counter definitions
  // only.
  size_t definitionLength = out->size() - start;
  int32_t instances = 0;
  // An object without instances has a single counter block right after its definitions, and
  // kNoInstances in place of a count tells a reader not to look for instance headers.
  if (!object.has_instances) {
    std::vector<uint64_t> values;
    if (!sample.instances.empty())
      for (size_t c = 0; c < object.counters.size(); ++c)
        AddValues(object.counters[c].type, sample.instances[0].values[c], &values);
    WriteCounterBlock(out, definitions, values);
    instances = kNoInstances;
  } else {
    for (const auto& instance : sample.instances) {
      // The name meant for blocks wins where the sample gives one; otherwise the ordinary instance
      // name is used.
      std::u16string name =
          qfn::Utf8ToUtf16(instance.block_name.empty() ? instance.name : instance.block_name);
      // The name length includes the terminator but not the padding that Align8 adds: "twin"
      // counts as 10 bytes.
      size_t nameBytes = (name.size() + 1) * sizeof(char16_t);
      size_t length = Align8(kInstanceSize + nameBytes);
      size_t at = out->Grow(length);
      out->Put32(at + kInstanceByteLength, static_cast<uint32_t>(length));
      // All bits set means that the instance has no unique number, which leaves its name to
      // identify it.
      out->Put32(at + kInstanceUniqueId, UINT32_MAX);
      out->Put32(at + kInstanceNameOffset, kInstanceSize);
      out->Put32(at + kInstanceNameLength, static_cast<uint32_t>(nameBytes));
      // Only the characters are stored; the terminator is already there as zeros from Grow.
      for (size_t i = 0; i < name.size(); ++i)
        qfn::StoreLE16(out->At(at + kInstanceSize + 2 * i), name[i]);
      std::vector<uint64_t> values;
      // The sample must hold one value pair per catalogue counter, in the same order as
      // object.counters.
      for (size_t c = 0; c < object.counters.size(); ++c)
        AddValues(object.counters[c].type, instance.values[c], &values);
      WriteCounterBlock(out, definitions, values);
    }
    instances = static_cast<int32_t>(sample.instances.size());
  }
  out->Put32(start + kObjectTotalByteLength, static_cast<uint32_t>(out->size() - start));
  out->Put32(start + kObjectDefinitionLength, static_cast<uint32_t>(definitionLength));
  out->Put32(start + kObjectHeaderLength, kObjectSize);
  out->Put32(start + kObjectNameTitleIndex, IndexOfName(object.name));
  out->Put32(start + kObjectHelpTitleIndex, IndexOfName(object.name) + 1);
  out->Put32(start + kObjectNumCounters, static_cast<uint32_t>(definitions.size()));
  out->Put32(start + kObjectDefaultCounter, 0);
  out->Put32(start + kObjectNumInstances, static_cast<uint32_t>(instances));
  out->Put64(start + kObjectPerfTime, static_cast<uint64_t>(sample.time_stamp));
  out->Put64(start + kObjectPerfFreq, static_cast<uint64_t>(kPerfFreq));
}

// The objects an item list names, in catalogue order; every object for "Global".
std::vector<const ObjectDefinition*> NamedObjects(const std::string& item) {
  std::vector<const ObjectDefinition*> objects;
  if (item == "Global") {
    for (const auto& object : Objects()) objects.push_back(&object);
    return objects;
  }
  // A set, so repeated numbers in the item and their order make no difference to the block.
  std::set<uint32_t> wanted;
  std::istringstream words(item);
  std::string word;
  while (words >> word) {
    // Words with anything but digits are passed over. At most nine digits are taken, so the
    // largest number is 999999999 and the conversion cannot overflow 32 bits.
    if (word.find_first_not_of("0123456789") == std::string::npos && word.size() < 10)
      wanted.insert(static_cast<uint32_t>(std::stoul(word)));
  }
  for (const auto& object : Objects())
    if (wanted.count(IndexOfName(object.name))) objects.push_back(&object);
  return objects;
}

// Must run on an empty writer, since its field offsets count from byte 0. The total length is left
// for BuildBlock to fill in.
void WriteHeader(BlockWriter* out, size_t objects, int64_t perfTime) {
  out->Grow(kBlockSize);
  const char16_t signature[] = u"PERF";
  for (int i = 0; i < 4; ++i) qfn::StoreLE16(out->At(kBlockSignature + 2 * i), signature[i]);
  out->Put32(kBlockLittleEndian, 1);
  out->Put32(kBlockVersion, 1);
  out->Put32(kBlockRevision, 1);
  out->Put32(kBlockHeaderLength, kBlockSize);
  out->Put32(kBlockNumObjectTypes, static_cast<uint32_t>(objects));
  out->Put32(kBlockDefaultObject, static_cast<uint32_t>(-1));
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  tm utc{};
  gmtime_r(&wall.tv_sec, &utc);
  // The fields go year, month, weekday, day, then the time down to milliseconds. tm counts years
  // from 1900 and months from 0, hence the two additions.
  const uint16_t fields[8] = {
      static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint16_t>(utc.tm_mon + 1),
      static_cast<uint16_t>(utc.tm_wday),        static_cast<uint16_t>(utc.tm_mday),
      static_cast<uint16_t>(utc.tm_hour),        static_cast<uint16_t>(utc.tm_min),
      static_cast<uint16_t>(utc.tm_sec),         static_cast<uint16_t>(wall.tv_nsec / 1000000)};
  for (int i = 0; i < 8; ++i) qfn::StoreLE16(out->At(kBlockSystemTime + 2 * i), fields[i]);
  out->Put64(kBlockPerfTime, static_cast<uint64_t>(perfTime));
  out->Put64(kBlockPerfFreq, static_cast<uint64_t>(kPerfFreq));
  // Uses the same clock reading as the calendar fields, so both tell one moment. One second and
  // 500 ns after 1970 gives 116444736010000005.
  out->Put64(kBlockPerfTime100nSec,
             static_cast<uint64_t>(kEpoch1601 + static_cast<int64_t>(wall.tv_sec) * 10000000 +
                                   wall.tv_nsec / 100));
}

std::vector<uint8_t> BuildBlock(const std::string& item) {
  std::vector<const ObjectDefinition*> objects;
  // A "Costly" item gets a valid header that announces no objects.
  if (item != "Costly") objects = NamedObjects(item);
  BlockWriter out;
  WriteHeader(&out, objects.size(), Now100ns());
  for (const auto* object : objects) {
    ObjectSample sample;
    // A failed sample may be partly filled, so it is emptied. The object is still written, with no
    // instances or with zeroed counters, and the header's object count stays right.
    if (!object->sample(&sample)) sample.instances.clear();
    WriteObject(&out, *object, sample);
  }
  out.Put32(kBlockTotalByteLength, static_cast<uint32_t>(out.size()));
  // bytes() returns a reference, so without the move the whole block would be copied.
  return std::move(out.bytes());
}

}  // namespace

uint32_t RegQueryPerformanceData(const char* item, uint8_t* buffer, uint32_t* bytes) {
  if (!bytes || !item) return 87;
  // The block is sampled anew on each call and can grow between a size query and the read, so a
  // caller must be ready to see kErrorMoreData again.
  std::vector<uint8_t> block = BuildBlock(item);
  if (block.size() > UINT32_MAX) return kErrorFileNotFound;
  if (!buffer || *bytes < block.size()) {
    *bytes = static_cast<uint32_t>(block.size());
    return kErrorMoreData;
  }
  std::memcpy(buffer, block.data(), block.size());
  *bytes = static_cast<uint32_t>(block.size());
  return 0;
}

uint32_t LastCounterIndex() {
  // Looks at every name, so the result does not depend on catalogue order; an empty catalogue
  // gives 0.
  uint32_t last = 0;
  for (const auto& object : Objects()) {
    last = std::max(last, IndexOfName(object.name));
    for (const auto& counter : object.counters) last = std::max(last, IndexOfName(counter.name));
  }
  return last;
}

}  // namespace qpdh
