// Reading the catalog: one record by key text, and sequential walks of one class under a
// prefix, from the cache for cache users and from the catalog file for file users (or
// once the cache has failed). The catalog file is read into a buffer of the longest
// record the file may hold, so that no record is cut or read past.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "catalog_objects.h"
#include "qlbcore/catalog_records.h"
#include "trace.h"

namespace qlbcore::catalog {
namespace {

constexpr size_t kReadBuffer = 4096;

// Statuses that settle a request: 0 is found, 5 is no such record, and 10 is a result cut to the
// caller's buffer. Anything else counts as a failure of the cache and leads to the file.
bool Answered(int32_t status) { return status == 0 || status == 5 || status == 10; }

// The KEY1 object of a handle whose number still matches, else null (status 2).
KEY1_Object* FileObject(const KEY1_Handle& handle) {
  return handle.object != nullptr && handle.object->number == handle.number ? handle.object
                                                                            : nullptr;
}

// A full record of length bytes blank-padded to its letter's length in buffer.
uint16_t PadRecord(const uint8_t* record, size_t length, uint8_t* buffer, uint16_t size) {
  // record[0] is read, so length must be at least 1. A 60-byte record of a type 100 bytes long
  // becomes 100 bytes with 40 blanks; in an 80-byte buffer it becomes 80 with 20. A letter without
  // a known length keeps one byte.
  const size_t nominal = std::max<size_t>(RecordTypeOf(static_cast<char>(record[0])).recordLength,
                                          std::min<size_t>(length, 1));
  const size_t taken = std::min<size_t>(std::min(length, nominal), size);
  std::memcpy(buffer, record, taken);
  const size_t padded = std::min<size_t>(nominal, size);
  if (padded > taken) std::memset(buffer + taken, ' ', padded - taken);
  return static_cast<uint16_t>(padded);
}

// The part of a file key that a browse has to match: the bytes before the first zero, or the full
// key when it holds none.
uint32_t GenericLength(const uint8_t* key) {
  const void* zero = std::memchr(key, 0, kFileKeyLength);
  return zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - key) : kFileKeyLength;
}

}  // namespace

int32_t OpenCatalogFile(const CatalogAnchor* anchor, int32_t usage, KEY1_Handle* handle,
                        int32_t* reason) {
  *reason = 0;
  return qbskyof(anchor->fileName, static_cast<int32_t>(std::strlen(anchor->fileName)), usage,
                 handle, reason);
}

// The handle is cleared on both paths, whatever the close returns, so it cannot be used again; a
// second close returns 2.
int32_t CloseFile(KEY1_Handle* handle) {
  KEY1_Object* file = FileObject(*handle);
  if (file == nullptr) {
    *handle = {};
    return 2;
  }
  int32_t reason = 0;
  const int32_t status = file->table->basic->CloseFile(KEY1_Word(*handle), file, &reason);
  *handle = {};
  return status;
}

// Positions a new cursor at key. Without a key the length is forced to 0. The caller owns the
// cursor and ends it with EndCursor.
int32_t SetBrowse(const KEY1_Handle& handle, const void* key, int32_t length, KEY1_Handle* cursor) {
  KEY1_Object* file = FileObject(handle);
  if (file == nullptr) return 2;
  const int32_t status =
      file->table->basic->StartBrowse(KEY1_Word(handle), file, key, key ? length : 0, cursor);
  if (status != 0) CAT_ERROR("KEY1_StartBrowse abnormal return: status = %d", status);
  return status;
}

// Unlike CloseFile, a cursor that is not open gives 0, so cleanup code can call this without
// knowing how far it got.
int32_t EndCursor(KEY1_Handle* cursor) {
  KEY1_Object* object = FileObject(*cursor);
  if (object == nullptr) {
    *cursor = {};
    return 0;
  }
  int32_t reason = 0;
  const int32_t status = object->table->basic->EndBrowse(KEY1_Word(*cursor), object, &reason);
  if (status != 0)
    CAT_ERROR("KEY1_EndBrowse abnormal return: status = %d reason = %d", status, reason);
  *cursor = {};
  return status;
}

// Reads one record, from the cache first unless the caller is a file user. The result is compact
// data from the cache or a padded full record from the file. keyText must end in a zero besides
// having its length passed, because the trace and the key conversion read it as a string.
int32_t RetrieveCatalogRecord(const char* keyText, uint16_t length, uint8_t classNumber,
                              uint8_t* buffer, uint16_t size, uint16_t* recordLength,
                              bool usesFile) {
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) return 5;
  CAT_TRACE(RAS1_FLOW, "Lookup key ... \"%s\" ", keyText);
  // 8 is not an answer, so when there is no cache to ask the code falls through to the file.
  int32_t status = 8;
  if (!usesFile) {
    bool cached = false;
    {
      // The shared lock is confined to this block because HandleCacheError below may need
      // cacheLock exclusively.
      std::shared_lock<std::shared_mutex> reading(anchor->cacheLock);
      if (anchor->cache != nullptr) {
        cached = true;
        // got goes in as the buffer's size and comes back as the record's length.
        uint16_t got = size;
        status = cam11ro(anchor->cache, keyText, length, classNumber, buffer, &got);
        *recordLength = got;
      }
    }
    if (cached && !Answered(status))
      if (int32_t handled = HandleCacheError()) status = handled;
  }
  if (Answered(status)) return status;
  uint8_t fileKey[kFileKeyLength];
  // The file is keyed by fixed-width fields, so the dotted cache key is taken apart before the
  // read.
  if (DecomposeCacheKey(keyText, classNumber, fileKey) != 0) return 1;
  uint8_t record[kReadBuffer];
  int32_t read = 0;
  {
    std::shared_lock<std::shared_mutex> reading(anchor->fileLock);
    KEY1_Object* file = FileObject(anchor->file);
    status = file ? file->table->basic->ReadByKey(KEY1_Word(anchor->file), file, fileKey,
                                                  kFileKeyLength, record, sizeof record, &read)
                  : 2;
  }
  if (status != 0) {
    *recordLength = 0;
    // A missing record is an ordinary result and is returned without a message.
    if (status != 5) CAT_ERROR("KEY1_ReadByKey abnormal return: status = %d   ", status);
    return status;
  }
  *recordLength = read > 0 ? PadRecord(record, static_cast<size_t>(read), buffer, size) : 0;
  return 0;
}

// Begins a walk of one class under a prefix. The cache lists its matches at once into the context;
// the file only gets a cursor, and records are found one by one in RetrieveNextRecord.
int32_t StartSequentialRead(const char* prefix, uint32_t length, uint8_t classNumber,
                            ReadContext* context, bool usesFile) {
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) return 5;
  // Leaves room for the terminating zero. The prefix is kept in the context because the walk may
  // have to move to the file later on.
  if (length >= sizeof context->prefix) return 1;
  CAT_TRACE(RAS1_FLOW, "Lookup key ... \"%s\" ", prefix);
  std::memcpy(context->prefix, prefix, length);
  context->prefix[length] = '\0';
  context->prefixLength = length;
  context->classNumber = classNumber;
  int32_t status = 8;
  if (!usesFile) {
    bool cached = false;
    {
      std::shared_lock<std::shared_mutex> reading(anchor->cacheLock);
      if (anchor->cache != nullptr) {
        cached = true;
        context->fileMode = false;
        context->position = -1;
        // found goes in as the number of entries the arrays can take and comes back as the number
        // listed.
        context->found = context->capacity;
        const uint32_t areaSize = context->capacity * context->keyCapacity;
        // The first four bytes of the key area tell the cache how large it is, for example 256
        // entries x 31 bytes = 7936.
        std::memcpy(context->keyArea, &areaSize, 4);
        status = cam11fo(anchor->cache, prefix, static_cast<uint16_t>(length), classNumber, nullptr,
                         &context->found, context->addresses, context->offsets, context->keyArea);
        // No match still counts as a started walk; the first RetrieveNextRecord then returns 5.
        if (status == 5) context->found = 0;
      }
    }
    if (cached && !Answered(status)) {
      if (int32_t handled = HandleCacheError()) status = handled;
    }
    // A walk the cache answers lists what it found; more than the context holds is cut.
    if (Answered(status)) return 0;
  }
  // A context holds one file cursor at a time. Starting over it would lose the open one, so 3 is
  // returned until EndSequentialRead has run.
  if (FileObject(context->cursor) != nullptr) return 3;
  context->fileMode = true;
  // The converted prefix stays in the context, where it decides for later reads whether a record
  // still belongs to the walk.
  if (DecomposeCacheKey(context->prefix, classNumber, context->fileKey) != 0) return 1;
  context->fileKeyLength = GenericLength(context->fileKey);
  std::shared_lock<std::shared_mutex> reading(anchor->fileLock);
  return SetBrowse(anchor->file, context->fileKey, static_cast<int32_t>(context->fileKeyLength),
                   &context->cursor);
}

// Gives the walk's next record and its key. keyCapacity goes in as the size of keyText and comes
// back as the key's length without the zero. Returns 5 at the end. Keys from the cache have dots
// between their parts; keys from the file are the fixed-width fields with trailing blanks removed.
int32_t RetrieveNextRecord(ReadContext* context, uint8_t* buffer, uint16_t size,
                           uint16_t* recordLength, char* keyText, uint16_t* keyCapacity,
                           bool usesFile) {
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) return 5;
  int32_t status = 8;
  if (!usesFile && !context->fileMode) {
    // position starts at -1, so the first call uses entry 0. The end is reached when position
    // equals found.
    if (++context->position >= static_cast<int32_t>(context->found)) return 5;
    const uint32_t at = static_cast<uint32_t>(context->position);
    {
      std::shared_lock<std::shared_mutex> reading(anchor->cacheLock);
      uint16_t got = size;
      uint8_t keyClass = 0;
      status = anchor->cache
                   ? cam11rfo(anchor->cache, context->addresses[at], buffer, &got, &keyClass)
                   : 8;
      *recordLength = got;
    }
    const uint32_t areaSize = context->capacity * context->keyCapacity;
    const uint32_t offset = context->offsets[at];
    // Clamping the offset and using strnlen keep the key inside the area even when an offset is
    // out of range or a terminating zero is absent.
    const char* key = reinterpret_cast<const char*>(context->keyArea) + std::min(offset, areaSize);
    const size_t keyLength = strnlen(key, areaSize - std::min(offset, areaSize));
    if (status == 0 || status == 10) {
      // A key of 30 characters needs a capacity of 31. When it does not fit, the copied piece has
      // no terminating zero and keyCapacity is left as it was.
      if (keyLength + 1 > *keyCapacity) {
        std::memcpy(keyText, key, *keyCapacity);
        return 10;
      }
      std::memcpy(keyText, key, keyLength + 1);
      *keyCapacity = static_cast<uint16_t>(keyLength);
      return status;
    }
    // The shared cacheLock was released above, as HandleCacheError requires. If the file cannot be
    // opened, the cache's own status goes back to the caller.
    if (HandleCacheError() != 0) return status;
    // Go on in the file from the same record.
    context->fileMode = true;
    // Two keys are converted: the current record's full key, where the browse resumes so that the
    // record the cache failed to deliver is read again, and the prefix, which still marks the end
    // of the walk.
    std::string current(key, keyLength);
    uint8_t fileKey[kFileKeyLength];
    if (DecomposeCacheKey(current.c_str(), context->classNumber, fileKey) != 0 ||
        DecomposeCacheKey(context->prefix, context->classNumber, context->fileKey) != 0)
      return 1;
    context->fileKeyLength = GenericLength(context->fileKey);
    std::shared_lock<std::shared_mutex> reading(anchor->fileLock);
    if (int32_t started = SetBrowse(anchor->file, fileKey, kFileKeyLength, &context->cursor))
      return started;
  }
  const char letter = static_cast<char>(anchor->classToLetter[context->classNumber]);
  uint8_t record[kReadBuffer];
  for (;;) {
    int32_t read = 0;
    {
      // fileLock is taken for one read at a time, so a long walk does not keep out a thread that
      // needs it exclusively.
      std::shared_lock<std::shared_mutex> reading(anchor->fileLock);
      KEY1_Object* cursor = FileObject(context->cursor);
      status = cursor ? cursor->table->basic->ReadNext(KEY1_Word(context->cursor), cursor, 0,
                                                       record, sizeof record, &read)
                      : 2;
    }
    if (status != 0) return status;
    // The length is tested first so that the comparison stays within the bytes read. A record
    // outside the prefix ends the walk with 5, as the end of the file does.
    if (read < static_cast<int32_t>(kFileKeyOffset + context->fileKeyLength) ||
        std::memcmp(record + kFileKeyOffset, context->fileKey, context->fileKeyLength) != 0)
      return 5;
    // Records of other types can share the prefix; they are passed over without ending the walk.
    if (static_cast<char>(record[0]) != letter) continue;
    *recordLength = PadRecord(record, static_cast<size_t>(read), buffer, size);
    const size_t keyBytes = std::min<size_t>(kFileKeyLength, static_cast<size_t>(read) - 1);
    size_t keyLength = keyBytes;
    while (keyLength > 0 && record[kFileKeyOffset + keyLength - 1] == ' ') --keyLength;
    // Same rule as for the cache: the text and its zero must both fit, or the key is cut and 10
    // returned.
    if (keyLength + 1 > *keyCapacity) {
      std::memcpy(keyText, record + kFileKeyOffset, *keyCapacity);
      return 10;
    }
    std::memcpy(keyText, record + kFileKeyOffset, keyLength);
    keyText[keyLength] = '\0';
    *keyCapacity = static_cast<uint16_t>(keyLength);
    return 0;
  }
}

// Ends the file cursor if there is one and resets the position, so the context can start another
// walk. It does not free the context, and calling it again returns 0.
int32_t EndSequentialRead(ReadContext* context) {
  int32_t status = 0;
  if (context->cursor.object != nullptr) {
    CatalogAnchor* anchor = Anchor();
    if (anchor) {
      std::shared_lock<std::shared_mutex> reading(anchor->fileLock);
      status = EndCursor(&context->cursor);
    } else {
      // Without the anchor there is no fileLock to take, so the cursor is forgotten, not ended.
      context->cursor = {};
    }
  }
  context->found = 0;
  context->position = -1;
  context->fileMode = false;
  return status;
}

}  // namespace qlbcore::catalog
