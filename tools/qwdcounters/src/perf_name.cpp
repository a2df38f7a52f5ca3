/*
 * Loads a machine's index-to-name table once, in the constructor, and afterwards answers lookups
 * from memory. Load reads the last counter and help indexes to size index_, ReadNames fetches the
 * multi-string into names_, and ParseNames points the entries of index_ into that buffer, so
 * names_ must not be resized or replaced once it is parsed. A failed registry call is reported
 * rather than thrown and leaves the table empty or without names, which HasNames tells the owner.
 */
#include "src/perf_name.h"

#include <algorithm>
#include <cstring>

#include "qfn/utf8.h"
#include "src/report.h"

namespace qwdc {

namespace {

constexpr char kSource[] = "CPerfName";
// Far above any machine's counter count, and a table of it still fits in memory.
constexpr uint32_t kMaxIndex = 1u << 24;

// Closes a key at the end of a scope.
class KeyCloser {
 public:
  KeyCloser(RegistryCalls& registry, QREG_HKEY key) : registry_(registry), key_(key) {}
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;
  ~KeyCloser() {
    if (key_) registry_.Close(key_);
  }

 private:
  RegistryCalls& registry_;
  QREG_HKEY key_;
};

// The value is zeroed first, so a failed query that writes nothing leaves the caller's field at 0.
int32_t ReadDword(RegistryCalls& registry, QREG_HKEY key, const char* name, uint32_t* value) {
  uint32_t type = 0;
  uint32_t length = sizeof(*value);
  *value = 0;
  return registry.Query(key, name, &type, value, &length);
}

// Decimal digits of a wide text; other text reads as what its digits before it give.
uint64_t ParseIndex(const char16_t* text) {
  uint64_t value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - u'0');
    // Stopping at the first value past 32 bits keeps the multiplication from wrapping. UINT64_MAX
    // is above any lastCounter_, so ParseNames rejects the entry: 4294967296 is refused here,
    // while 4294967295 still parses.
    if (value > UINT32_MAX) return UINT64_MAX;
  }
  return value;
}

}  // namespace

CPerfName::CPerfName(const char16_t* machine, RegistryCalls& registry) {
  if (machine && *machine) machine_ = machine;
  Load(registry);
}

void CPerfName::Load(RegistryCalls& registry) {
  std::string machine = qfn::Utf16ToUtf8(machine_);
  QREG_HKEY machineRoot = QREG_HKEY_LOCAL_MACHINE;
  if (!machine_.empty()) {
    int32_t status = registry.Connect(machine.c_str(), QREG_HKEY_LOCAL_MACHINE, &machineRoot);
    if (status != QREG_SUCCESS) {
      Report(kSource, "Unable to connect with remote registry.", status);
      return;
    }
  }
  // The predefined local root was not opened here, so the closer gets null for it and closes just
  // a connected remote root.
  KeyCloser closeRoot(registry, machine_.empty() ? nullptr : machineRoot);
  QREG_HKEY perflib = nullptr;
  int32_t status = registry.Open(machineRoot, kPerflibKey, &perflib);
  if (status != QREG_SUCCESS) {
    Report(kSource, "Error opening perflib", status);
    return;
  }
  {
    KeyCloser closePerflib(registry, perflib);
    status = ReadDword(registry, perflib, "Last Counter", &lastCounter_);
    if (status != QREG_SUCCESS) {
      Report(kSource, "Error retrieving last index:", status);
      return;
    }
    status = ReadDword(registry, perflib, "Last Help", &lastHelp_);
    if (status != QREG_SUCCESS) {
      Report(kSource, "Error retrieving perflib value", status);
      return;
    }
  }
  // The table covers the larger of the two indexes plus slot 0: 100 and 101 give 102 slots, though
  // ParseNames takes names just up to lastCounter_, here 100.
  uint32_t last = std::max(lastCounter_, lastHelp_);
  if (last == 0) {
    Report(kSource, "Last index was zero.\n", 0);
    return;
  }
  // The table is sized by the machine's own figure: one it cannot hold is no table.
  if (last > kMaxIndex) {
    Report(kSource, "Out of memory.\n", 0);
    return;
  }
  try {
    index_.assign(static_cast<size_t>(last) + 1, nullptr);
  } catch (const std::bad_alloc&) {
    Report(kSource, "Out of memory.\n", 0);
    return;
  }
  if (lastCounter_ == 0) {
    Report(kSource, "Last Index is zero", 0);
    return;
  }
  QREG_HKEY performance = QREG_HKEY_PERFORMANCE_DATA;
  if (!machine_.empty()) {
    status = registry.Connect(machine.c_str(), QREG_HKEY_PERFORMANCE_DATA, &performance);
    if (status != QREG_SUCCESS) {
      Report(kSource, "Unable to connect to remote registry performance data.", status);
      return;
    }
  }
  // A failed second read can leave the buffer allocated, so it is cleared; ParseNames then does
  // nothing and HasNames returns false.
  if (!ReadNames(registry, performance)) names_.clear();
  if (!machine_.empty() && registry.Close(performance) != QREG_SUCCESS)
    Report(kSource, "Unable to close remote registry", 0);
  ParseNames();
}

bool CPerfName::ReadNames(RegistryCalls& registry, QREG_HKEY root) {
  static const char kValue[] = "Counter 009";
  uint32_t type = 0;
  uint32_t size = 0;
  int32_t status = registry.Query(root, kValue, &type, nullptr, &size);
  if (status == QREG_SUCCESS || status == QREG_MORE_DATA) {
    // Twice the size asked for leaves room for names added between the two reads; one
    // more unit of zeros ends the last string whatever the value holds.
    uint64_t room = 2 * static_cast<uint64_t>(size);
    if (room > UINT32_MAX - 4) room = UINT32_MAX - 4;
    uint32_t length = static_cast<uint32_t>(room);
    // For a reported size of 101 bytes, 202 are offered to the query and 103 units are allocated,
    // which leaves two units past what it may write.
    names_.assign(length / sizeof(char16_t) + 2, u'\0');
    status = registry.Query(root, kValue, &type, names_.data(), &length);
    if (status == QREG_SUCCESS && length == 0) status = QREG_FILE_NOT_FOUND;
    if (status == QREG_SUCCESS) {
      // What follows the last whole unit is zeroed, including an odd trailing byte, so the string
      // scans in ParseNames stop inside the buffer.
      std::fill(names_.begin() + length / sizeof(char16_t), names_.end(), u'\0');
      return true;
    }
  }
  Report(kSource, std::string("Error reading registry for key: ") + kValue, status);
  return false;
}

void CPerfName::ParseNames() {
  if (names_.empty()) return;
  const char16_t* at = names_.data();
  const char16_t* end = names_.data() + names_.size() - 1;  // the final zero unit
  while (at < end && *at != u'\0') {
    // Strings come in pairs, number then name: "2" and "System" set index_[2]. A number without a
    // name ends the parse, and a repeated index keeps its last name.
    const char16_t* number = at;
    at += std::char_traits<char16_t>::length(at) + 1;
    if (at >= end) break;
    const char16_t* name = at;
    at += std::char_traits<char16_t>::length(at) + 1;
    uint64_t index = ParseIndex(number);
    if (index > lastCounter_) {
      Report(kSource, "Out of range index encountered", static_cast<int64_t>(index & UINT32_MAX));
      break;
    }
    index_[index] = name;
  }
}

// Null also comes back, without a report, for an index inside the table that has no name. The
// pointer stays valid as long as this object lives.
const char16_t* CPerfName::NameOfIndex(uint32_t index) const {
  if (index >= index_.size()) {
    Report(kSource, "Out of range index encountered.", index);
    return nullptr;
  }
  return index_[index];
}

}  // namespace qwdc
