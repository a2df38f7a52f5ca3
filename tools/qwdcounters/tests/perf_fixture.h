// Hand-laid performance data blocks for the tests, written byte by byte at the offsets of
// the published 32-bit layout (data block 88 bytes, object type 64, counter definition
// 40, instance definition 24, counter block 4), and a registry that answers with them.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/registry_calls.h"

namespace qwdc::testing {

// A growing little-endian buffer addressed by offsets, which stay valid when Grow moves the
// storage. The setters do not check their range: the bytes must have been grown first.
class Bytes {
 public:
  size_t size() const { return bytes_.size(); }
  // Returns where the new bytes start. They are zero, so a field that is never written reads as 0.
  // After Grow(88), Grow(64) returns 88.
  size_t Grow(size_t count) {
    size_t at = bytes_.size();
    bytes_.resize(at + count, 0);
    return at;
  }
  void U16(size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void U64(size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  uint32_t Get32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[at + i]) << (8 * i);
    return v;
  }
  std::vector<uint8_t>& data() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Each counter takes an 8-byte slot in the counter block, even when its size is 4.
struct FixtureCounter {
  uint32_t index;
  uint32_t type;
  uint32_t size;        // 4 or 8
  uint32_t offset = 0;  // in the counter block; 0: laid out one after another
};

struct FixtureInstance {
  std::u16string name;
  // Matched to the counters by position; missing values stay 0 and surplus ones are ignored.
  std::vector<uint64_t> values;  // one per counter
  uint32_t parentIndex = 0;
  uint32_t parentInstance = 0;
};

struct FixtureObject {
  uint32_t index;
  std::vector<FixtureCounter> counters;
  std::vector<FixtureInstance> instances;  // one unnamed with noInstances
  bool noInstances = false;
  // Takes precedence over noInstances. The instance count is still written, though no instance
  // follows.
  bool noData = false;  // TotalByteLength = DefinitionLength
  int64_t perfTime = 0;
  int64_t perfFreq = 0;
};

struct FixtureBlock {
  std::vector<FixtureObject> objects;
  uint16_t systemTime[8] = {2007, 7, 5, 27, 13, 32, 54, 123};  // UTC
  int64_t perfTime = 0;
  int64_t perfFreq = 10000000;
  int64_t perfTime100ns = 0;
  // Lets the header claim more or fewer objects than really follow; 0 claims none.
  int32_t claimedObjects = -1;  // NumObjectTypes when not -1
  bool asciiSignature = false;
};

// Offsets of the fields written and read back by the tests.
struct FixtureLayout {
  // One entry per object. The two lists below skip objects without a laid instance or without
  // counters, so their positions can differ from the object's.
  std::vector<size_t> objectAt;
  std::vector<size_t> firstInstanceAt;
  std::vector<size_t> firstCounterDefinitionAt;
};

// Lays the header, then each object with its counter definitions and its instances, each instance
// followed by its counter block. Lengths are filled in once the parts they cover are laid. Offsets
// are appended to the layout, so it should come in empty.
inline std::vector<uint8_t> LayBlock(const FixtureBlock& block, FixtureLayout* layout = nullptr) {
  Bytes out;
  out.Grow(88);
  if (block.asciiSignature) {
    std::memcpy(out.data().data(), "PERF", 4);
  } else {
    out.U16(0, 'P');
    out.U16(2, 'E');
    out.U16(4, 'R');
    out.U16(6, 'F');
  }
  out.U32(8, 1);
  out.U32(12, 1);
  out.U32(16, 1);
  out.U32(24, 88);
  out.U32(28, block.claimedObjects >= 0 ? static_cast<uint32_t>(block.claimedObjects)
                                        : static_cast<uint32_t>(block.objects.size()));
  for (int i = 0; i < 8; ++i) out.U16(36 + 2 * i, block.systemTime[i]);
  out.U64(56, static_cast<uint64_t>(block.perfTime));
  out.U64(64, static_cast<uint64_t>(block.perfFreq));
  out.U64(72, static_cast<uint64_t>(block.perfTime100ns));
  for (const auto& object : block.objects) {
    size_t start = out.Grow(64);
    if (layout) layout->objectAt.push_back(start);
    std::vector<uint32_t> offsets;
    // The block starts with its own 4-byte length; starting the values at 8 keeps 64-bit ones
    // aligned.
    uint32_t next = 8;
    for (const auto& counter : object.counters) {
      size_t at = out.Grow(40);
      if (layout && offsets.empty()) layout->firstCounterDefinitionAt.push_back(at);
      // An explicit offset also moves the counters after it: 0, 24, 0 become 8, 24, 32 and the
      // block is 40 bytes long. The last counter alone sets that length, so explicit offsets have
      // to rise.
      uint32_t offset = counter.offset ? counter.offset : next;
      next = offset + 8;
      offsets.push_back(offset);
      out.U32(at + 0, 40);
      out.U32(at + 4, counter.index);
      out.U32(at + 28, counter.type);
      out.U32(at + 32, counter.size);
      out.U32(at + 36, offset);
    }
    size_t definitionLength = out.size() - start;
    uint32_t blockLength = next;
    // Every instance of the object uses the same offsets and block length, as the definitions are
    // shared.
    auto layCounterBlock = [&](const std::vector<uint64_t>& values) {
      size_t at = out.Grow(blockLength);
      out.U32(at, blockLength);
      for (size_t i = 0; i < object.counters.size() && i < values.size(); ++i) {
        if (object.counters[i].size == 4)
          out.U32(at + offsets[i], static_cast<uint32_t>(values[i]));
        else
          out.U64(at + offsets[i], values[i]);
      }
    };
    int32_t instances = 0;
    if (object.noData) {
      instances = static_cast<int32_t>(object.instances.size());
    } else if (object.noInstances) {
      // The counter block directly follows the definitions, with no instance definition between.
      layCounterBlock(object.instances.empty() ? std::vector<uint64_t>{}
                                               : object.instances[0].values);
      instances = 0;  // the walker rewrites 0 to "no instances"
    } else {
      for (const auto& instance : object.instances) {
        size_t nameBytes = (instance.name.size() + 1) * 2;
        // Rounded up to a multiple of 8 so that the counter block after it is aligned. "_Total"
        // takes 14 bytes with its terminator, and 24 + 14 = 38 becomes 40.
        size_t length = (24 + nameBytes + 7) & ~size_t{7};
        size_t at = out.Grow(length);
        if (layout && instances == 0) layout->firstInstanceAt.push_back(at);
        out.U32(at + 0, static_cast<uint32_t>(length));
        out.U32(at + 4, instance.parentIndex);
        out.U32(at + 8, instance.parentInstance);
        out.U32(at + 12, 0xFFFFFFFF);
        out.U32(at + 16, 24);
        out.U32(at + 20, static_cast<uint32_t>(nameBytes));
        for (size_t i = 0; i < instance.name.size(); ++i)
          out.U16(at + 24 + 2 * i, instance.name[i]);
        layCounterBlock(instance.values);
        ++instances;
      }
    }
    // The space was reserved before the counters and instances were laid, so the lengths are known
    // only here. Two counters give a definition length of 64 + 2 * 40 = 144; with noData the total
    // is the same.
    out.U32(start + 0, static_cast<uint32_t>(out.size() - start));
    out.U32(start + 4, static_cast<uint32_t>(definitionLength));
    out.U32(start + 8, 64);
    out.U32(start + 12, object.index);
    out.U32(start + 32, static_cast<uint32_t>(object.counters.size()));
    out.U32(start + 40, static_cast<uint32_t>(instances));
    out.U64(start + 48, static_cast<uint64_t>(object.perfTime));
    out.U64(start + 56, static_cast<uint64_t>(object.perfFreq));
  }
  out.U32(20, static_cast<uint32_t>(out.size()));
  // data() returns a reference to the member, so without the move the whole block would be copied.
  return std::move(out.data());
}

// "Counter 009": pairs of index and name, then an empty string.
inline std::u16string NamesText(const std::vector<std::pair<uint32_t, std::u16string>>& names) {
  // Index 2 named "System" gives "2", NUL, "System", NUL and the closing NUL.
  std::u16string text;
  for (const auto& [index, name] : names) {
    for (char c : std::to_string(index)) text.push_back(static_cast<char16_t>(c));
    text.push_back(u'\0');
    text += name;
    text.push_back(u'\0');
  }
  text.push_back(u'\0');
  return text;
}

// A registry of one machine whose performance data are the blocks queued, each after as
// many ERROR_MORE_DATA answers as asked.
class FixtureRegistry : public RegistryCalls {
 public:
  uint32_t lastCounter = 0;
  uint32_t lastHelp = 0;
  std::u16string names;
  struct Answer {
    std::vector<uint8_t> block;
    int moreData = 0;
  };
  // The front one is current. A test that changes the queue while the sampler runs must hold the
  // mutex, as AnswerAlways does.
  std::deque<Answer> answers;
  bool repeatLast = false;           // the last block answers every further query
  std::mutex mutex;                  // the sampler's thread queries too
  // Size-only and failed queries are recorded too; those for the names and the two last numbers
  // are not.
  std::vector<uint32_t> querySizes;  // buffer sizes the snapshot queries came with
  std::vector<std::string> queriedItems;

  int32_t Connect(const char* machine, QREG_HKEY root, QREG_HKEY* key) override {
    // A null or empty name means this machine, as "here" does; on failure the key is left alone.
    if (machine && *machine && std::string(machine) != "here") return QREG_BAD_NETPATH;
    *key = root;
    return QREG_SUCCESS;
  }
  int32_t Open(QREG_HKEY parent, const char* path, QREG_HKEY* key) override {
    if (parent != QREG_HKEY_LOCAL_MACHINE) return QREG_FILE_NOT_FOUND;
    std::string p = path;
    if (p == kPerflibKey)
      *key = Perflib();
    else if (p == kPerflib009Key)
      *key = Perflib009();
    else
      return QREG_FILE_NOT_FOUND;
    return QREG_SUCCESS;
  }
  // The block every further snapshot gets, from another thread than the sampler's.
  void AnswerAlways(std::vector<uint8_t> block) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.clear();
    answers.push_back({std::move(block), 0});
    repeatLast = true;
  }
  int32_t Query(QREG_HKEY key, const char* name, uint32_t* type, void* data,
                uint32_t* length) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::string value = name;
    if (key == Perflib()) {
      uint32_t number = value == "Last Counter" ? lastCounter : value == "Last Help" ? lastHelp : 0;
      if (value != "Last Counter" && value != "Last Help") return QREG_FILE_NOT_FOUND;
      return Copy(&number, 4, type, data, length);
    }
    if (key == QREG_HKEY_PERFORMANCE_DATA && value == "Counter 009")
      return Copy(names.data(), names.size() * 2, type, data, length);
    if (key != Perflib009() && key != QREG_HKEY_PERFORMANCE_DATA) return QREG_FILE_NOT_FOUND;
    querySizes.push_back(*length);
    queriedItems.push_back(value);
    if (answers.empty()) return QREG_FILE_NOT_FOUND;
    Answer& answer = answers.front();
    // The length is left as it came, so the caller learns no needed size here and has to enlarge
    // its buffer by its own rule. With moreData at 2, the third query is the first that can get
    // the block.
    if (answer.moreData > 0) {
      --answer.moreData;
      return QREG_MORE_DATA;
    }
    int32_t status = Copy(answer.block.data(), answer.block.size(), type, data, length);
    // Only a delivered block is used up: a size query or a short buffer leaves it for the retry.
    // With repeatLast, earlier blocks are still removed one by one and the last one stays.
    if (status == QREG_SUCCESS && data && !(repeatLast && answers.size() == 1)) answers.pop_front();
    return status;
  }
  int32_t Close(QREG_HKEY) override { return QREG_SUCCESS; }

 private:
  // Made-up handles that are only compared, never followed.
  static QREG_HKEY Perflib() { return reinterpret_cast<QREG_HKEY>(uintptr_t{0x1000}); }
  static QREG_HKEY Perflib009() { return reinterpret_cast<QREG_HKEY>(uintptr_t{0x1008}); }
  static int32_t Copy(const void* bytes, size_t size, uint32_t* type, void* data,
                      uint32_t* length) {
    if (type) *type = 3;
    // Read before it is overwritten with the full size, which the caller gets in every case. A
    // 100-byte value asked for with 64 bytes copies nothing and reports 100.
    uint32_t have = *length;
    *length = static_cast<uint32_t>(size);
    if (!data) return QREG_SUCCESS;
    if (have < size) return QREG_MORE_DATA;
    std::memcpy(data, bytes, size);
    return QREG_SUCCESS;
  }
};

}  // namespace qwdc::testing
