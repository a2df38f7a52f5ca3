// The catalog cache: a trie cache of every catalog record but views and package records,
// built from one walk of the catalog file, rebuilt after a refresh, and given up for the
// file after repeated failures. While it is built the records of each group of
// applications (same first character) are counted per letter; vdcgetkd gives the maxima.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "catalog_objects.h"
#include "qlbcore/catalog_records.h"
#include "trace.h"

namespace qlbcore::catalog {
namespace {

constexpr uint32_t kCacheErrorLimit = 5;
// The order must match kClassLetters: the number registered for name i is assigned to letter i in
// CreateCatalogCache.
constexpr const char* kClassNames[] = {
    "JQ/DS Application Object ID", "JQ/DS Table Object ID", "JQ/DS Column Object ID",
    "JQ/DS Domain Object ID",      "JQ/DS Join Object ID",  "JQ/DS Parameter Object ID",
    "JQ/DS Index Object ID",       "JQ/DS View Object ID",  "JQ/DS Install Object ID"};

// Letters by frequency, '_', '@', '.', then the digits from position 32.
std::array<uint8_t, 256> KeyCharacters() {
  std::array<uint8_t, 256> set{};
  // 29 bytes are the 26 letters and three signs without the terminating zero. Positions 29 to 31
  // stay zero, and the digit 7, for example, lands at 39.
  std::memcpy(set.data(), "EAIOUSMTNRLDHYPCWVFBGKXJZQ_@.", 29);
  for (int d = 0; d < 10; ++d) set[32 + d] = static_cast<uint8_t>('0' + d);
  return set;
}

// State of one build, handed to ReadNextRecord on each call. The answer points into record and
// keyText, so what it describes lasts only until the next record is read.
struct LoadContext {
  CatalogAnchor* anchor;
  KEY1_Handle cursor{};
  uint8_t record[4096];
  char keyText[256];
  CAM1_ObjectDescriptor answer{};
};

// Closes one group of applications: keeps the larger of the old maximum and this group's count per
// letter, then clears the count. Groups with 12 and then 30 records of a letter leave a maximum of
// 30.
void FoldGroup(CatalogAnchor* anchor) {
  for (const char* letter = kClassLetters; *letter; ++letter) {
    const auto c = static_cast<unsigned char>(*letter);
    anchor->maximumCounts[c] = std::max(anchor->maximumCounts[c], anchor->groupCounts[c]);
    anchor->groupCounts[c] = 0;
  }
}

// Record source for cam11cso: returns the next record that can be cached, or an answer with a
// nonzero status when the walk is over or has failed. Records that cannot be cached are passed
// over inside the loop.
const CAM1_ObjectDescriptor* ReadNextRecord(void* argument) {
  auto* load = static_cast<LoadContext*>(argument);
  CAM1_ObjectDescriptor& answer = load->answer;
  for (;;) {
    int32_t read = 0;
    KEY1_Object* cursor = load->cursor.object;
    // A cursor whose object no longer carries the handle's number is not used; the walk then ends
    // with status 2.
    answer.status = cursor && cursor->number == load->cursor.number
                        ? cursor->table->basic->ReadNext(KEY1_Word(load->cursor), cursor, 0,
                                                         load->record, sizeof load->record, &read)
                        : 2;
    if (answer.status != 0) {
      // Status 5 is the normal end of the file, so it ends the walk without an error message.
      if (answer.status != 5)
        CAT_ERROR("KEY1_ReadNext abnormal return: status = %d", answer.status);
      return &answer;
    }
    if (read <= 0 || load->record[0] == '!') continue;  // package records stay in the file
    const char letter = static_cast<char>(load->record[0]);
    if (RecordTypeOf(letter).recordLength != 0) {
      uint16_t length = static_cast<uint16_t>(read), keyLength = 0;
      uint8_t classNumber = 0;
      // Byte 0 is the record letter and byte 1 the first character of the application name, which
      // selects the counting group. It is taken before PrepareRecord, which gets the buffer
      // writable.
      const char first = read > 1 ? static_cast<char>(load->record[1]) : ' ';
      const int32_t prepared =
          PrepareRecord(load->record, sizeof load->record, load->keyText, sizeof load->keyText,
                        &keyLength, &classNumber, &length);
      // Counted before the result of PrepareRecord is looked at, so a record that fails to convert
      // still raises the group's count.
      CountRecord(load->anchor, letter, first);
      if (prepared == 0) {
        answer = {load->record,
                  load->keyText,
                  0,
                  length,
                  keyLength,
                  load->anchor->letterToClass[static_cast<unsigned char>(letter)]};
        return &answer;
      }
      CAT_ERROR("PrepareRecord failed; record: \"%.40s\" ...",
                reinterpret_cast<char*>(load->record));
      continue;
    }
    CAT_ERROR("Invalid catalog input record: \"%.*s\" ...", read < 40 ? read : 40,
              reinterpret_cast<char*>(load->record));
  }
}

}  // namespace

void CountRecord(CatalogAnchor* anchor, char letter, char first) {
  // Relies on records arriving with equal first characters together. If groups were interleaved, a
  // group would be folded in pieces and its maximum would come out too small.
  if (first != anchor->groupCharacter) {
    anchor->groupCharacter = first;
    FoldGroup(anchor);
  }
  ++anchor->groupCounts[static_cast<unsigned char>(letter)];
}

// Builds the cache from the open catalog file and returns 0 or the status of the step that failed.
// The caller holds cacheLock exclusively and must have opened anchor->file, which stays open
// either way.
int32_t CreateCatalogCache(CatalogAnchor* anchor) {
  static RAS1_EPB trace = {"CreateCatalogCache", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  const std::array<uint8_t, 256> characters = KeyCharacters();
  auto load = std::make_unique<LoadContext>();
  load->anchor = anchor;
  // Common exit of the failing steps. Clearing the cache pointer is what sends later lookups to
  // the file, and EndCursor accepts a cursor that was never started.
  auto fail = [&](int32_t status) {
    EndCursor(&load->cursor);
    if (anchor->cache != nullptr) cam11dc(anchor->cache);
    anchor->cache = nullptr;
    anchor->cacheState = kNoCache;
    CAT_ERROR("JQ/DS Catalog cache build failed, status: %d", status);
    CAT_ERROR("JQ/DS Catalog access will result in file I/O");
    return flow.Exit(__LINE__, status);
  };
  if (int32_t status = cam11cc(&anchor->cache, characters.data())) {
    CAT_ERROR("CAM1_CreateCache abnormal return: status = %d", status);
    return fail(status);
  }
  CAT_TRACE(RAS1_FLOW, "CAM1_CreateCache executed successfully");
  uint8_t numbers[9] = {};
  if (int32_t status = cam11rkc(anchor->cache, 9, kClassNames, 1, numbers)) {
    CAT_ERROR("CAM1_RegisterKeyClass abnormal return: status = %d", status);
    return fail(status);
  }
  CAT_TRACE(RAS1_FLOW, "CAM1_RegisterKeyClass executed successfully");
  for (int i = 0; i < 9; ++i) {
    const auto letter = static_cast<unsigned char>(kClassLetters[i]);
    // The cache hands out the class numbers, so both directions are recorded: lookups go from
    // letter to number, file walks from number back to letter.
    anchor->letterToClass[letter] = numbers[i];
    anchor->classToLetter[numbers[i]] = letter;
  }
  // A browse without a key is not tied to any prefix, so the walk covers the records of the whole
  // file.
  if (int32_t status = SetBrowse(anchor->file, nullptr, 0, &load->cursor)) return fail(status);
  if (int32_t status = cam11cso(anchor->cache, &ReadNextRecord, load.get())) {
    CAT_ERROR("CAM1_CacheSequencedObjects abnormal return: status = %d", status);
    return fail(status);
  }
  CAT_TRACE(RAS1_FLOW, "CAM1_CacheSequencedObjects executed successfully");
  // The last group has no following group to trigger its folding in CountRecord, so it is folded
  // here.
  FoldGroup(anchor);
  EndCursor(&load->cursor);
  return flow.Exit(__LINE__, 0);
}

// Prepares the switch to the catalog file after the cache failed. 0 means the file is open and the
// caller may go on with it; another status means it could not be opened.
int32_t HandleCacheError() {
  static RAS1_EPB trace = {"HandleCacheError", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) return flow.Exit(__LINE__, 8);
  // Callers must have let go of their shared locks first: this function takes fileLock and, at the
  // error limit, cacheLock exclusively, and would wait for its own thread otherwise.
  std::unique_lock<std::shared_mutex> exclusive(anchor->fileLock);
  // An open file means the switch has been made already, so further failures are neither logged
  // nor counted. cacheErrors thus counts openings of the file, not failed lookups.
  if (anchor->file.object != nullptr) return flow.Exit(__LINE__, 0);
  CAT_ERROR("Catalog cache failure ... using catalog dataset");
  int32_t reason = 0;
  if (int32_t status = OpenCatalogFile(anchor, 0, &anchor->file, &reason)) {
    CAT_ERROR("KEY1_OpenFile abnormal return: status = %d reason= %d", status, reason);
    // Lookups take 5 as the answer "no such record", so a failed open with status 5 is passed on
    // as 8 to keep the two apart.
    return flow.Exit(__LINE__, status == 5 ? 8 : status);
  }
  // Errors one to four leave the cache in place for later lookups; the fifth destroys it.
  if (++anchor->cacheErrors >= kCacheErrorLimit) {
    CAT_ERROR("Catalog cache abandoned after error limit of %d",
              static_cast<int>(kCacheErrorLimit));
    std::unique_lock<std::shared_mutex> cacheExclusive(anchor->cacheLock);
    if (anchor->cache != nullptr) {
      if (int32_t status = cam11dc(anchor->cache))
        CAT_ERROR("CAM1_DestroyCache abnormal return: status of %d", status);
    }
    anchor->cache = nullptr;
    anchor->cacheState = kCacheAbandoned;
  }
  return flow.Exit(__LINE__, 0);
}

// Rebuilds the cache while readers move to the file: open the file, wait for cache users to leave,
// build, put the cache in use, wait for file users to leave, close the file. The order keeps one
// source readable throughout.
int32_t RefreshCatalogCache() {
  static RAS1_EPB trace = {"RefreshCatalogCache", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) {
    CAT_ERROR("No JQ/DS Catalog component anchor");
    return flow.Exit(__LINE__, 5);
  }
  {
    // File users may have it open already; a second open would lose their handle.
    std::unique_lock<std::shared_mutex> exclusive(anchor->fileLock);
    if (anchor->file.object == nullptr) {
      int32_t reason = 0;
      if (int32_t status = OpenCatalogFile(anchor, 0, &anchor->file, &reason)) {
        CAT_ERROR("KEY1_OpenFile abnormal return: status = %d, reason = %d", status, reason);
        return flow.Exit(__LINE__, status);
      }
    }
  }
  std::unique_lock<std::mutex> users(anchor->userLock);
  anchor->cacheState = kCacheRebuilding;
  // The cache is reused in place only once no cache user can read it.
  anchor->usersChanged.wait(users, [&] { return anchor->cacheUsers == 0; });
  // The build runs without userLock, so users can come and go during the long walk of the file.
  users.unlock();
  int32_t status = 0;
  {
    std::unique_lock<std::shared_mutex> cacheExclusive(anchor->cacheLock);
    status = CreateCatalogCache(anchor);
  }
  // After a failed build the file is left open on purpose, since it is then the only source of
  // records.
  if (status != 0) return flow.Exit(__LINE__, status);
  users.lock();
  // The state changes before the wait for file users, and the file is closed only when the last of
  // them has gone.
  anchor->cacheState = kCacheInUse;
  anchor->usersChanged.wait(users, [&] { return anchor->fileUsers == 0; });
  users.unlock();
  // The exclusive lock also waits out single reads that still hold fileLock shared.
  std::unique_lock<std::shared_mutex> exclusive(anchor->fileLock);
  CloseFile(&anchor->file);
  return flow.Exit(__LINE__, 0);
}

}  // namespace qlbcore::catalog
