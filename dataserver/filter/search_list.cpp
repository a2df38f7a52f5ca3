/*
 * Checks that the entries of a search list lie inside the bytes that hold them, and builds a
 * replacement list from the lines of a text file. The builder takes both the file name and the
 * entry layout from the first entry of the element's literal list, so that entry must already have
 * passed the check. It reads the file twice, once to size a single allocation and once to fill
 * entries of equal stride. The filter then owns the bytes and the element points into them.
 */
#include "search_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qfn/bytes.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "sys_seam.h"

namespace qlbsieve {

using namespace layout;

namespace {

constexpr int32_t kPieceSize = 512;      // lines are read in pieces of at most 511 characters
constexpr int32_t kMaxEntries = 0x7FFF;  // the list's entry count is 16 bits
constexpr size_t kMaxPathLength = 255;
constexpr size_t kMaxListBytes = size_t(8) << 20;  // storage of a list read from a file

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// A list file is read only from the configured directory, by a relative
// name without "..".
bool allowedName(const std::string& name, std::string& resolved) {
  if (name.empty() || name.size() > kMaxPathLength) return false;
  if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) return false;
  const std::string dir = sys::setting("QLB_SEARCHLIST_DIR", qfn::HomeDirectory().c_str());
  return qfn::ResolveUnder(qfn::NativePath(name), dir, &resolved);
}

}  // namespace

bool checkSearchList(uint8_t* list, int32_t capacity, std::vector<uint8_t*>* entries) {
  if (!list || capacity < kListHeader) return false;
  const int16_t count = qfn::LoadNative<int16_t>(list + kListCount);
  if (count < 0) return false;
  int64_t off = kListHeader;
  for (int32_t k = 0; k < count; ++k) {
    if (off + kSearchHeader > capacity) return false;
    const uint8_t* en = list + off;
    const int16_t length = qfn::LoadNative<int16_t>(en + kSeLength);
    const int16_t valueLen = qfn::LoadNative<int16_t>(en + kSeValueLength);
    const int16_t cmpOff = qfn::LoadNative<int16_t>(en + kSeCompareOffset);
    const int16_t cmpLen = qfn::LoadNative<int16_t>(en + kSeCompareLength);
    // The compared part must lie inside the value: with a value of 10 bytes, offset 8 and length 3
    // end at 11 and fail.
    if (valueLen < 0 || cmpOff < 0 || cmpLen < 0 || cmpOff + cmpLen > valueLen) return false;
    // An entry may be longer than its header and value, which leaves padding before the next one.
    // Since the length is at least the header's, off moves forward on every turn.
    if (length < kSearchHeader + valueLen || off + kSearchHeader + valueLen > capacity)
      return false;
    // On a false return, entries still holds the ones that came before the bad entry.
    if (entries) entries->push_back(list + off);
    off += length;
  }
  return true;
}

int32_t FLT1_BuildAlternateSearch(Filter& filter, Element& e) {
  uint8_t* literal = e.value2.data;
  uint8_t* first = literal + kListHeader;
  const int16_t valueLen = qfn::LoadNative<int16_t>(first + kSeValueLength);
  const char* value = reinterpret_cast<const char*>(first + kSearchHeader);
  // For "@abc" followed by two blanks, n goes from 5 to 3 and the name becomes the three
  // characters after the "@". An empty value gives n = -1 and so an empty name, which allowedName
  // refuses.
  int32_t n = valueLen - 1;
  while (n > 1 && value[n] == ' ') --n;  // the first character is never removed
  std::string name(value + 1, value + 1 + (n > 0 ? n : 0));
  while (!name.empty() && name.back() == ' ') name.pop_back();

  std::string path;
  File file;
  if (allowedName(name, path)) file.reset(qfn::OpenRegularStream(path));
  if (!file) {
    if (sys::traceOn(sys::kError))
      sys::tracef("Unable to open search list file \"%s\"", name.c_str());
    return 5;
  }

  const int32_t stride = qfn::LoadNative<int16_t>(first + kSeLength);
  // The lower of two limits: what a 16-bit count can hold and what fits into the storage allowed
  // at this stride.
  const int32_t maxLines =
      int32_t(std::min<size_t>(kMaxEntries, (kMaxListBytes - kListHeader) / size_t(stride)));
  char piece[kPieceSize];
  int32_t lines = 0;
  while (lines < maxLines && std::fgets(piece, sizeof piece, file.get())) ++lines;

  const int32_t room = stride - kSearchHeader;  // bytes of each value field
  std::vector<uint8_t> fresh;
  try {
    fresh.assign(size_t(kListHeader) + size_t(lines) * size_t(stride), 0);
  } catch (const std::bad_alloc&) {
    return 0;  // the literal list stays
  }
  std::memcpy(fresh.data(), literal, kListHeader);

  std::rewind(file.get());
  int32_t count = 0;
  // The bound on lines keeps this pass inside the allocation even if the file has grown since it
  // was counted.
  for (int32_t i = 0; i < lines && std::fgets(piece, sizeof piece, file.get()); ++i) {
    if (piece[0] == ' ' || piece[0] == '\n' || piece[0] == 0) continue;
    // A value ends at the first semicolon, blank or newline, so "ABC ;note" gives "ABC" and a line
    // starting with ";" is skipped.
    size_t len = std::strcspn(piece, "; \n");
    if (len == 0) continue;
    // Placed by count, not by i, so that skipped lines leave no gaps.
    uint8_t* en = fresh.data() + kListHeader + size_t(count) * size_t(stride);
    // Every entry inherits the kind, compare offset and lengths of the first one.
    std::memcpy(en, first, kSearchHeader);
    const int32_t width = e.colLen < room ? e.colLen : room;
    if (width > 0) {
      std::memset(en + kSearchHeader, ' ', size_t(width));
      std::memcpy(en + kSearchHeader, piece, len < size_t(width) ? len : size_t(width));
    }
    ++count;
  }
  if (count == 0) {
    if (sys::traceOn(sys::kError))
      sys::tracef("Search list file \"%s\" contains zero valid entries", name.c_str());
    return 5;
  }
  qfn::StoreNative<int16_t>(fresh.data() + kListCount, int16_t(count));
  filter.fileList = std::move(fresh);
  filter.listFromFile = true;
  // The pointer leads into the filter's own vector, so any later change to fileList that
  // reallocates must set it again.
  e.value2.data = filter.fileList.data();
  e.value2.capacity = int32_t(filter.fileList.size());
  return 0;
}

}  // namespace qlbsieve
