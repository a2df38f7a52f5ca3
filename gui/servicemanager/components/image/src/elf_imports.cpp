/*
 * Extracts from an ELF image's bytes the names of the libraries it needs and its library search
 * path. ReadElfImports collects the segments from the program headers, then gathers the values of
 * the dynamic entries, and resolves them as string offsets only afterwards, since the entry that
 * locates the string table may follow those that use it. Reader's loads check nothing themselves,
 * so a range must be proved to lie in the file before it is read. The results are copies and do
 * not depend on the bytes afterwards.
 */
#include "svcimage/elf_imports.h"

#include <cstring>

#include "qfn/bytes.h"

namespace svcimage {

namespace {

constexpr uint32_t kLoad = 1;
constexpr uint32_t kDynamic = 2;
constexpr int64_t kNeeded = 1;
constexpr int64_t kStringTable = 5;
constexpr int64_t kStringTableSize = 10;
constexpr int64_t kRunPathOld = 15;
constexpr int64_t kRunPath = 29;
// Bounds the walk of a dynamic section that has no null entry, however large it claims to be.
constexpr std::size_t kMaxEntries = 65536;

// Bounds-checked field reads over the file in its class and byte order.
struct Reader {
  const uint8_t* data;
  uint64_t size;
  bool big;
  bool wide;

  // Subtracts instead of adding, because at + length could wrap around; the first test keeps size
  // - at from going below zero.
  bool Has(uint64_t at, uint64_t length) const { return at <= size && size - at >= length; }
  uint64_t Word(uint64_t at) const {
    return wide ? qfn::Load64(data + at, big) : qfn::Load32(data + at, big);
  }
  uint32_t Half32(uint64_t at) const { return qfn::Load32(data + at, big); }
  uint16_t Half16(uint64_t at) const { return qfn::Load16(data + at, big); }
};

struct Segment {
  uint64_t offset;
  uint64_t address;
  uint64_t fileSize;
};

// The file offset of a virtual address held in a loaded segment's file bytes.
bool AddressToOffset(const std::vector<Segment>& loads, uint64_t address, uint64_t* offset) {
  for (const Segment& s : loads) {
    // Only file bytes count, as memory past them has no offset. A segment at address 0x1000,
    // offset 0x200, with 0x300 file bytes maps 0x1010 to 0x210 and does not hold 0x1300.
    if (address >= s.address && address - s.address < s.fileSize) {
      *offset = s.offset + (address - s.address);
      return true;
    }
  }
  return false;
}

// Empty parts are dropped: "/a::/b:" gives "/a" and "/b".
void SplitPath(const std::string& text, std::vector<std::string>* out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out->push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// The magic is split into two literals because the E would otherwise be read as another digit of
// the hex escape.
bool IsElf(const uint8_t* data, uint64_t size) {
  return size >= 4 && std::memcmp(data,
                                  "\x7f"
                                  "ELF",
                                  4) == 0;
}

bool ReadElfImports(const uint8_t* data, uint64_t size, ElfImports* imports) {
  *imports = ElfImports();
  // 52 and 64 are the sizes of the 32-bit and 64-bit ELF headers, so the header fields below can
  // be read without further checks.
  if (!IsElf(data, size) || size < 52) return false;
  const uint8_t elfClass = data[4];
  const uint8_t order = data[5];
  if ((elfClass != 1 && elfClass != 2) || (order != 1 && order != 2)) return false;
  Reader r{data, size, order == 2, elfClass == 2};
  if (r.wide && size < 64) return false;
  const uint64_t phoff = r.wide ? r.Word(32) : r.Word(28);
  const uint16_t phentsize = r.Half16(r.wide ? 54 : 42);
  const uint16_t phnum = r.Half16(r.wide ? 56 : 44);
  const uint64_t minimum = r.wide ? 56 : 32;
  // Entries may be larger than the minimum, so phentsize is the stride; smaller ones would let the
  // field reads below leave the checked table.
  if (phentsize < minimum || !r.Has(phoff, uint64_t{phnum} * phentsize)) return false;

  std::vector<Segment> loads;
  uint64_t dynamicAt = 0;
  uint64_t dynamicSize = 0;
  bool haveDynamic = false;
  for (uint16_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + uint64_t{i} * phentsize;
    const uint32_t type = r.Half32(at);
    Segment s{};
    if (r.wide) {
      s.offset = r.Word(at + 8);
      s.address = r.Word(at + 16);
      s.fileSize = r.Word(at + 32);
    } else {
      s.offset = r.Word(at + 4);
      s.address = r.Word(at + 8);
      s.fileSize = r.Word(at + 16);
    }
    // A loaded segment that does not lie in the file is left out, not treated as an error; only
    // addresses inside it then fail to resolve.
    if (type == kLoad && r.Has(s.offset, s.fileSize)) loads.push_back(s);
    if (type == kDynamic && !haveDynamic) {
      if (!r.Has(s.offset, s.fileSize)) return false;
      dynamicAt = s.offset;
      dynamicSize = s.fileSize;
      haveDynamic = true;
    }
  }
  imports->is64 = r.wide;
  if (!haveDynamic) return true;  // a static program needs nothing

  const uint64_t entry = r.wide ? 16 : 8;
  const uint64_t half = entry / 2;
  std::vector<uint64_t> needed;
  uint64_t stringsAddress = 0;
  uint64_t stringsSize = 0;
  bool haveStrings = false;
  bool haveRunPath = false;
  bool haveOldRunPath = false;
  uint64_t runPath = 0;
  uint64_t oldRunPath = 0;
  for (uint64_t n = 0; n < kMaxEntries && (n + 1) * entry <= dynamicSize; ++n) {
    const uint64_t at = dynamicAt + n * entry;
    const int64_t tag = static_cast<int64_t>(r.Word(at));
    const uint64_t value = r.Word(at + half);
    if (tag == 0) break;
    // Names past the limit are dropped but the walk goes on, since the string table's entry may
    // still follow.
    if (tag == kNeeded && needed.size() < kMaxNeeded) needed.push_back(value);
    if (tag == kStringTable) stringsAddress = value, haveStrings = true;
    if (tag == kStringTableSize) stringsSize = value;
    if (tag == kRunPath) runPath = value, haveRunPath = true;
    if (tag == kRunPathOld) oldRunPath = value, haveOldRunPath = true;
  }
  if (!haveStrings) return needed.empty();
  uint64_t stringsAt = 0;
  if (!AddressToOffset(loads, stringsAddress, &stringsAt)) return false;
  // The table ends at its stated size, at its segment's file bytes and at the file's end.
  uint64_t stringsEnd = size;
  if (stringsSize != 0 && stringsSize < size - stringsAt) stringsEnd = stringsAt + stringsSize;
  auto text = [&](uint64_t index, std::string* out) {
    if (index >= stringsEnd - stringsAt) return false;
    const uint8_t* start = data + stringsAt + index;
    // The terminator must be found before the table's end, because the assignment below copies up
    // to the first zero byte.
    const void* nul = std::memchr(start, 0, stringsEnd - stringsAt - index);
    if (nul == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(start));
    return true;
  };
  for (uint64_t index : needed) {
    std::string name;
    if (!text(index, &name)) break;
    imports->needed.push_back(name);
  }
  std::string path;
  // A DT_RUNPATH whose text cannot be read falls back to DT_RPATH and leaves usesRunPath false,
  // which changes where the caller searches it.
  if (haveRunPath && text(runPath, &path)) {
    imports->usesRunPath = true;
    SplitPath(path, &imports->runPath);
  } else if (haveOldRunPath && text(oldRunPath, &path)) {
    SplitPath(path, &imports->runPath);
  }
  return true;
}

// The list must not be empty: the import walker takes an empty directory list to mean a PE
// importer.
std::vector<std::string> LoaderDirectories(bool is64) {
  if (is64) {
    return {"/lib/x86_64-linux-gnu",
            "/usr/lib/x86_64-linux-gnu",
            "/lib64",
            "/usr/lib64",
            "/lib",
            "/usr/lib",
            "/usr/local/lib"};
  }
  return {
      "/lib/i386-linux-gnu", "/usr/lib/i386-linux-gnu", "/lib32", "/usr/lib32", "/lib", "/usr/lib"};
}

}  // namespace svcimage
