// The catalog's objects: the anchor in slot 64, catalog users, table objects and the
// sequential read contexts, and the calls the catalog's files share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "qbsfiles/qbsky.h"
#include "qlbcore/cam1.h"
#include "qlbcore/catalog.h"
#include "qlbcore/host.h"

namespace qlbcore::catalog {

enum CacheState : int32_t {
  kCacheInUse = 0,
  kNoCache = 1,
  kCacheAbandoned = 2,
  kCachingOff = 3,
  kCacheRebuilding = 4,
};

struct CatalogUser;

// A sequential walk over the records of one class under a key-text prefix, through the
// cache or a browse cursor of the catalog file.
struct ReadContext {
  KEY1_Handle cursor{};
  uint32_t prefixLength = 0;
  char prefix[64] = {};      // the key text
  uint8_t fileKey[56] = {};  // the generic file key once the walk is in the file
  uint32_t fileKeyLength = 0;
  uint8_t classNumber = 0;
  bool fileMode = false;
  uint32_t capacity = 0;
  uint16_t keyCapacity = 0;
  uint32_t found = 0;
  int32_t position = -1;
  uint32_t* addresses = nullptr;
  uint16_t* offsets = nullptr;
  uint8_t* keyArea = nullptr;
};

struct CatalogAnchor {
  VDC_ObjectHeader header;  // "VDC\0"
  // The open users, in opening order, and their counters, under userLock; a rebuild
  // waits on usersChanged for the cache users to go.
  std::mutex userLock;
  std::condition_variable usersChanged;
  CatalogUser* firstUser = nullptr;
  CatalogUser* lastUser = nullptr;
  uint32_t cacheUsers = 0;
  uint32_t fileUsers = 0;
  // Source-catalog updaters: tickets and turns under refreshLock, waited for on
  // turnChanged.
  std::mutex refreshLock;
  std::condition_variable turnChanged;
  uint32_t ticketsIssued = 0;
  uint32_t ticketsServed = 0;
  uint32_t refreshState = 0;
  int32_t refreshResult = 0;
  uint32_t reportFlag = 0;
  uint16_t holderTicket = 0;
  // The class tables of this catalog; a rebuild writes them again while file users read
  // them, hence single atomic bytes (a fresh cache gives the same numbers).
  std::atomic<uint8_t> letterToClass[256] = {};
  std::atomic<uint8_t> classToLetter[256] = {};
  // The catalog file while it is open. File users hold fileLock shared while they read
  // through the handle; whoever closes or opens it holds it exclusively.
  std::shared_mutex fileLock;
  KEY1_Handle file{};
  int32_t keyOffset = 1;
  int32_t keyLength = 56;
  char fileName[64] = {};
  char libraryName[64] = {};
  // The cache; its state is read by vdcopen under userLock. Cache readers hold cacheLock
  // shared; giving the cache up after errors holds it exclusively.
  std::shared_mutex cacheLock;
  void* cache = nullptr;
  std::atomic<int32_t> cacheState{kNoCache};
  std::atomic<uint32_t> cacheErrors{0};
  char operatorToken[4] = {'O', 'P', 'R', '\0'};
  SQL1_HostServerInfo* operatorInformation = nullptr;
  // Per-letter counts of the current group of applications and their maxima.
  uint32_t groupCounts[256] = {};
  uint32_t maximumCounts[256] = {};
  char groupCharacter = ' ';
};

struct CatalogUser {
  VDC_ObjectHeader header;  // "VDCI"
  CatalogUser* next = nullptr;
  CatalogUser* previous = nullptr;
  struct CatalogTable* firstTable = nullptr;
  struct CatalogTable* lastTable = nullptr;
  uint32_t tableCounter = 0;
  VDC_Handle handle{};
  ReadContext* installRead = nullptr;
  char viewText[141] = {};
  bool usesFile = false;
};

struct CatalogTable {
  VDC_ObjectHeader header;  // "VDCT"
  CatalogTable* next = nullptr;
  CatalogTable* previous = nullptr;
  char keyText[640] = {};
  ReadContext* columnRead = nullptr;
  ReadContext* indexRead = nullptr;
};

extern const VDC_Descriptor kCatalogDescriptor;

// The anchor of slot 64, or null.
CatalogAnchor* Anchor();
// A catalog object of the given eye-catcher behind a handle's word and pointer, or null.
template <typename T>
T* Checked(uint32_t word, void* object, const char* eyeCatcher);

// The class of a letter and the letter of a class in this catalog.
uint8_t ClassOf(const CatalogAnchor* anchor, char letter);

// Opens the catalog file (usage 0 reads, 3 updates) into handle. KEY1 status.
int32_t OpenCatalogFile(const CatalogAnchor* anchor, int32_t usage, KEY1_Handle* handle,
                        int32_t* reason);
// Closes the file a handle names and clears the handle; 2 when none was open.
int32_t CloseFile(KEY1_Handle* handle);
// A browse cursor at key (null: the whole file). KEY1 status, traced on failure.
int32_t SetBrowse(const KEY1_Handle& file, const void* key, int32_t length, KEY1_Handle* cursor);
int32_t EndCursor(KEY1_Handle* cursor);

// One record under a key text and class, compact from the cache or full from the file.
int32_t RetrieveCatalogRecord(const char* keyText, uint16_t length, uint8_t classNumber,
                              uint8_t* buffer, uint16_t size, uint16_t* recordLength,
                              bool usesFile);
int32_t StartSequentialRead(const char* prefix, uint32_t length, uint8_t classNumber,
                            ReadContext* context, bool usesFile);
int32_t RetrieveNextRecord(ReadContext* context, uint8_t* buffer, uint16_t size,
                           uint16_t* recordLength, char* keyText, uint16_t* keyCapacity,
                           bool usesFile);
int32_t EndSequentialRead(ReadContext* context);
// A read context with its arrays, from the requester heap; null when there is no storage.
ReadContext* NewReadContext(uint32_t capacity, uint16_t keyCapacity);
void FreeReadContext(ReadContext* context);

// The catalog cache: build (the anchor's cache pointer and state), rebuild after a
// refresh, and the fall-back to the file when a cache operation fails.
int32_t CreateCatalogCache(CatalogAnchor* anchor);
int32_t RefreshCatalogCache();
int32_t HandleCacheError();
// Counts a record of a letter in its group of applications.
void CountRecord(CatalogAnchor* anchor, char letter, char firstApplicationCharacter);

// Applies the install library to the catalog file.
int32_t UpdateCatalog(CatalogAnchor* anchor);

int32_t DestroyTable(CatalogTable* table);

}  // namespace qlbcore::catalog
