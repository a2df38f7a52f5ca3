// The catalog manager's life: vdcinit and vdcterm with the anchor in slot 64, catalog
// users (vdcopen, CloseCatalog), table objects and the key data of vdcgetkd.
#include <cstdio>
#include <cstring>
#include <new>

#include "catalog_objects.h"
#include "qlbcore/catalog_records.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sql1.h"
#include "trace.h"

namespace qlbcore::catalog {

int32_t LockSourceCatalog(VDC_Handle* updater);
int32_t RefreshCatalogData(uint32_t word, void* anchor);
int32_t UnlockSourceCatalog(uint32_t word, void* anchor);
int32_t CloseCatalog(uint32_t word, void* user);
extern const VDC_Group1 kLookups;

namespace {

const VDC_Group2 kUpdaters = {3, &LockSourceCatalog, &RefreshCatalogData, &UnlockSourceCatalog};

template <typename T>
T* NewOnHeap() {
  void* storage = qlbdsmal(sizeof(T), __FILE__, __LINE__);
  return storage ? new (storage) T() : nullptr;
}

template <typename T>
void FreeOnHeap(T* object) {
  if (object == nullptr) return;
  object->~T();
  qlbdsfre(object, __FILE__, __LINE__);
}

void** ContextBlock() { return _ctx1ab && *_ctx1ab ? static_cast<void**>(*_ctx1ab) : nullptr; }

void FillHeader(VDC_ObjectHeader* header, const char* eyeCatcher, int16_t number, void* parent) {
  std::memcpy(header->eyeCatcher, eyeCatcher, 4);
  header->number = number;
  header->version = VDC_VERSION;
  header->descriptor = &kCatalogDescriptor;
  header->parent = parent;
  header->self = header;
  header->reserved = 0;
}

void CopyName(char (&field)[64], const char* text) {
  std::memset(field, 0, sizeof field);
  if (text) std::strncpy(field, text, sizeof field - 1);
}

// What vdcinit made, undone in reverse.
void Dismantle(CatalogAnchor* anchor) {
  if (anchor->cache != nullptr) cam11dc(anchor->cache);
  anchor->cache = nullptr;
  CloseFile(&anchor->file);
  if (void** block = ContextBlock()) block[SQL1_SLOT_CATALOG_MANAGER] = nullptr;
  FreeOnHeap(anchor);
}

}  // namespace

const VDC_Descriptor kCatalogDescriptor = {2, &kLookups, &kUpdaters};

CatalogAnchor* Anchor() {
  void** block = ContextBlock();
  auto* anchor = block ? static_cast<CatalogAnchor*>(block[SQL1_SLOT_CATALOG_MANAGER]) : nullptr;
  return anchor && std::memcmp(anchor->header.eyeCatcher, "VDC", 4) == 0 ? anchor : nullptr;
}

template <typename T>
T* Checked(uint32_t word, void* object, const char* eyeCatcher) {
  auto* checked = static_cast<T*>(object);
  if (checked == nullptr || std::memcmp(checked->header.eyeCatcher, eyeCatcher, 4) != 0 ||
      static_cast<uint16_t>(checked->header.number) != (word & 0xFFFF))
    return nullptr;
  return checked;
}
template CatalogUser* Checked<CatalogUser>(uint32_t, void*, const char*);
template CatalogTable* Checked<CatalogTable>(uint32_t, void*, const char*);
template CatalogAnchor* Checked<CatalogAnchor>(uint32_t, void*, const char*);

uint8_t ClassOf(const CatalogAnchor* anchor, char letter) {
  return anchor->letterToClass[static_cast<unsigned char>(letter)];
}

ReadContext* NewReadContext(uint32_t capacity, uint16_t keyCapacity) {
  ReadContext* context = NewOnHeap<ReadContext>();
  if (context == nullptr) return nullptr;
  context->capacity = capacity;
  context->keyCapacity = keyCapacity;
  context->addresses = static_cast<uint32_t*>(qlbdsmal(capacity * 4, __FILE__, __LINE__));
  context->offsets = static_cast<uint16_t*>(qlbdsmal(capacity * 2, __FILE__, __LINE__));
  context->keyArea = static_cast<uint8_t*>(qlbdsmal(capacity * keyCapacity, __FILE__, __LINE__));
  if (!context->addresses || !context->offsets || !context->keyArea) {
    FreeReadContext(context);
    return nullptr;
  }
  return context;
}

void FreeReadContext(ReadContext* context) {
  if (context == nullptr) return;
  if (context->addresses) qlbdsfre(context->addresses, __FILE__, __LINE__);
  if (context->offsets) qlbdsfre(context->offsets, __FILE__, __LINE__);
  if (context->keyArea) qlbdsfre(context->keyArea, __FILE__, __LINE__);
  FreeOnHeap(context);
}

int32_t DestroyTable(CatalogTable* table) {
  int32_t status = 0;
  for (ReadContext** context : {&table->columnRead, &table->indexRead}) {
    if (*context == nullptr) continue;
    if (int32_t ended = EndSequentialRead(*context)) status = ended;
    FreeReadContext(*context);
    *context = nullptr;
  }
  auto* user = static_cast<CatalogUser*>(table->header.parent);
  (table->previous ? table->previous->next : user->firstTable) = table->next;
  (table->next ? table->next->previous : user->lastTable) = table->previous;
  --user->tableCounter;
  FreeOnHeap(table);
  return status;
}

CatalogTable* NewTable(CatalogUser* user, const char* keyText) {
  CatalogTable* table = NewOnHeap<CatalogTable>();
  if (table == nullptr) return nullptr;
  ++user->tableCounter;
  FillHeader(&table->header, "VDCT", static_cast<int16_t>(user->tableCounter), user);
  table->previous = user->lastTable;
  (user->lastTable ? user->lastTable->next : user->firstTable) = table;
  user->lastTable = table;
  std::strncpy(table->keyText, keyText, sizeof table->keyText - 1);
  return table;
}

int32_t CloseCatalog(uint32_t word, void* object) {
  static RAS1_EPB trace = {"CloseCatalog", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogUser* user = Checked<CatalogUser>(word, object, "VDCI");
  if (user == nullptr) return flow.Exit(__LINE__, 2);
  auto* anchor = static_cast<CatalogAnchor*>(user->header.parent);
  int32_t status = 0;
  while (user->firstTable != nullptr) {
    if (int32_t destroyed = DestroyTable(user->firstTable)) {
      CAT_ERROR("VDC_DestroyTable abnormal return: status = %d", destroyed);
      status = 10;
    }
  }
  {
    std::lock_guard<std::mutex> hold(anchor->userLock);
    --(user->usesFile ? anchor->fileUsers : anchor->cacheUsers);
    (user->previous ? user->previous->next : anchor->firstUser) = user->next;
    (user->next ? user->next->previous : anchor->lastUser) = user->previous;
  }
  anchor->usersChanged.notify_all();
  if (user->installRead) {
    EndSequentialRead(user->installRead);
    FreeReadContext(user->installRead);
  }
  FreeOnHeap(user);
  return flow.Exit(__LINE__, status);
}

}  // namespace qlbcore::catalog

using namespace qlbcore::catalog;

extern "C" int32_t vdcinit(void) {
  static RAS1_EPB trace = {"Initialize", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  if (Anchor() != nullptr) return flow.Exit(__LINE__, 0);
  void** block = ContextBlock();
  if (block == nullptr) return flow.Exit(__LINE__, 8);
  CatalogAnchor* anchor = NewOnHeap<CatalogAnchor>();
  if (anchor == nullptr) {
    CAT_ERROR("JQ/DS Catalog object storage cannot be allocated");
    return flow.Exit(__LINE__, 7);
  }
  FillHeader(&anchor->header, "VDC", 0, nullptr);
  for (uint8_t c = 1; c <= sizeof kClassLetters - 1; ++c) {
    anchor->letterToClass[static_cast<unsigned char>(kClassLetters[c - 1])] = c;
    anchor->classToLetter[c] = static_cast<uint8_t>(kClassLetters[c - 1]);
  }
  CopyName(anchor->fileName, qlbcore::HostNumberedSetting(3));
  CopyName(anchor->libraryName, qlbcore::HostNumberedSetting(9));
  block[SQL1_SLOT_CATALOG_MANAGER] = anchor;

  if (int32_t status = UpdateCatalog(anchor)) {
    CAT_ERROR("JQ/DS Catalog dataset could not be (re)installed");
    Dismantle(anchor);
    return flow.Exit(__LINE__, status);
  }
  int32_t reason = 0;
  if (int32_t status = OpenCatalogFile(anchor, 0, &anchor->file, &reason)) {
    CAT_ERROR("KEY1_OpenFile abnormal return: status = %d reason = %d", status, reason);
    Dismantle(anchor);
    return flow.Exit(__LINE__, status);
  }
  const int32_t query = anchor->file.object->table->basic->QueryKeyAttributes(
      KEY1_Word(anchor->file), anchor->file.object, &anchor->keyOffset, &anchor->keyLength);
  if (query == KEY1_NO_KEY || (query == 0 && anchor->keyLength == 0)) {
    anchor->keyOffset = 1;
    anchor->keyLength = 56;
  } else if (query != 0) {
    CAT_ERROR("KEY1_QueryKeyAttributes abnormal return: status = %d", query);
    Dismantle(anchor);
    return flow.Exit(__LINE__, query);
  }
  const char* caching = nullptr;
  if (qlbcore::HostEnvironment("CATALOGCACHE", &caching) == 0 && caching && caching[0] == 'N') {
    anchor->cacheState = kCachingOff;
    CAT_ERROR("Catalog caching bypassed as specified in Config file");
  }
  if (anchor->cacheState != kCachingOff && CreateCatalogCache(anchor) == 0) {
    anchor->cacheState = kCacheInUse;
    std::unique_lock<std::shared_mutex> exclusive(anchor->fileLock);
    CloseFile(&anchor->file);
  }
  if (int32_t status =
          qlbcore::HostServerInformation(anchor->operatorToken, &anchor->operatorInformation)) {
    CAT_ERROR("OPER_QueryInfo abnormal return: status = %d", status);
    Dismantle(anchor);
    return flow.Exit(__LINE__, status);
  }
  return flow.Exit(__LINE__, 0);
}

extern "C" int32_t vdcterm(void) {
  static RAS1_EPB trace = {"Terminate", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) return flow.Exit(__LINE__, 0);
  while (anchor->firstUser != nullptr)
    CloseCatalog(VDC_Word(anchor->firstUser->handle), anchor->firstUser);
  if (anchor->cache != nullptr) {
    if (int32_t status = cam11dc(anchor->cache))
      CAT_ERROR("CAM1_DestroyCache abnormal return: status = %d", status);
    anchor->cache = nullptr;
  }
  Dismantle(anchor);
  return flow.Exit(__LINE__, 0);
}

extern "C" int32_t vdcopen(VDC_Handle* handle) {
  static RAS1_EPB trace = {"OpenCatalog", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr || handle == nullptr) return flow.Exit(__LINE__, 5);
  CatalogUser* user = NewOnHeap<CatalogUser>();
  if (user == nullptr) {
    CAT_ERROR("Catalog user object storage cannot be allocated");
    return flow.Exit(__LINE__, 7);
  }
  int16_t number = 0;
  {
    std::lock_guard<std::mutex> hold(anchor->userLock);
    number = static_cast<int16_t>(anchor->cacheUsers + anchor->fileUsers);
    // The way to the data is fixed for the user's life: a user opened during a rebuild
    // or without a cache reads the file.
    user->usesFile = anchor->cacheState != kCacheInUse;
    ++(user->usesFile ? anchor->fileUsers : anchor->cacheUsers);
    user->previous = anchor->lastUser;
    (anchor->lastUser ? anchor->lastUser->next : anchor->firstUser) = user;
    anchor->lastUser = user;
  }
  FillHeader(&user->header, "VDCI", number, anchor);
  user->handle = {number, VDC_VERSION, user};
  *handle = user->handle;
  return flow.Exit(__LINE__, 0);
}

extern "C" int32_t vdcgetkd(char letter, uint8_t* classNumber, uint16_t* keyTextCapacity,
                            uint32_t* maximumCount) {
  static RAS1_EPB trace = {"GetKeyData", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  const CatalogAnchor* anchor = Anchor();
  const auto index = static_cast<unsigned char>(letter);
  if (classNumber)
    *classNumber = anchor ? anchor->letterToClass[index].load() : RecordTypeOf(letter).classNumber;
  if (maximumCount) *maximumCount = anchor ? anchor->maximumCounts[index] : 0;
  uint16_t capacity = 0;
  switch (letter) {
    case 'A':
    case 'C':
    case 'W':
    case 'D':
    case 'H':
    case 'T':
    case 'V':
    case 'I':
    case 'J':
    case 'P':
    case 'Z':
      capacity = RecordTypeOf(letter).keyTextCapacity;
      break;
    default:
      return flow.Exit(__LINE__, 1);
  }
  if (keyTextCapacity) *keyTextCapacity = capacity;
  return flow.Exit(__LINE__, 0);
}

extern "C" int32_t vdcrefc(void) {
  std::printf("Function vdcrefc is no longer supported.\n");
  std::fflush(stdout);
  return 6;
}
