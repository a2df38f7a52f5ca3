// Creating a request: the data manager makes it at the server and describes its
// variables; the requester builds the descriptor areas and one cursor per statement.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qfn/ras1.h"
#include "qlbcore/cursor.h"

namespace {

constexpr uint32_t kNoSocket = 0x40000000;
constexpr uint32_t kSnaPeer = 0x10000000;

int32_t InvalidHandle(RAS1_EPB* trace) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "The supplied object handle is not valid");
  return SQL1_INVALID_HANDLE;
}

class PathBusy {
 public:
  PathBusy(SQL1_Path* path, uint32_t handleWord) : path_(path) {
    std::lock_guard<std::mutex> guard(path->lock);
    valid_ = static_cast<int16_t>(handleWord & 0xFFFF) == path->header.number &&
             path->header.number != -1;
    if (valid_) ++path->busy;
  }
  ~PathBusy() {
    if (!valid_) return;
    std::lock_guard<std::mutex> guard(path_->lock);
    --path_->busy;
    path_->idle.notify_all();
  }
  PathBusy(const PathBusy&) = delete;
  PathBusy& operator=(const PathBusy&) = delete;
  bool valid() const { return valid_; }

 private:
  SQL1_Path* path_;
  bool valid_ = false;
};

int16_t NextNumber(SQL1_GlobalStore* store) {
  std::lock_guard<std::mutex> guard(store->lock);
  store->counter = static_cast<int16_t>(static_cast<uint16_t>(store->counter) + 1U);
  if (store->counter == -1 || store->counter == 0) store->counter = 1;
  return store->counter;
}

struct Noted {
  int32_t codePage = 0;
  int32_t languageId = 0;
  bool codePageGiven = false;
  bool languageGiven = false;
};

int32_t CheckAttributes(RAS1_EPB* trace, const SQL1_Path* path, const SQL1_AttributeList* list,
                        Noted* noted) {
  if (list == nullptr) return 0;
  const uint32_t level = qfn::RAS1_Level(trace);
  if (list->count > SQL1_MAX_ATTRIBUTES || list->count < 0) {
    if (level & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__,
                  "Invalid Attribute Count: %d  Exceeds maximum of %d or is negative.\n",
                  list->count, SQL1_MAX_ATTRIBUTES);
    return SQL1_BAD_ATTRIBUTE_COUNT;
  }
  for (int32_t i = 0; i < list->count; ++i) {
    const SQL1_AttributePair& pair = list->pairs[i];
    if (level & RAS1_INPUT)
      RAS1_Printf(trace, __LINE__, "Attribute[%d/%d] = %d - %d(%#08X)", i, list->count, pair.code,
                  pair.value, static_cast<unsigned>(pair.value));
    if (pair.code == 9 || pair.code == 10) {
      if (!(path->attributeFlags & SQL1_NLS_REQUESTER_SUPPORT)) {
        if (level & RAS1_ERROR)
          RAS1_Printf(trace, __LINE__,
                      "DS Requester National Language Support is not Enabled. %d NLS "
                      "Attribute is invalid.",
                      pair.code);
        return SQL1_BAD_ATTRIBUTE;
      }
      if ((path->attributeFlags & 0x3) != 0x3) {
        if (level & RAS1_ERROR)
          RAS1_Printf(trace, __LINE__,
                      "DS Server National Language Support is not Available. %d NLS "
                      "Attribute is invalid.",
                      pair.code);
        return SQL1_BAD_ATTRIBUTE;
      }
      if (pair.code == 9) {
        noted->codePage = pair.value;
        noted->codePageGiven = true;
      } else {
        noted->languageId = pair.value;
        noted->languageGiven = true;
      }
    } else if (pair.code > 98) {
      if (level & RAS1_ERROR)
        RAS1_Printf(trace, __LINE__, "Invalid Request Attribute - %d", pair.code);
      return SQL1_BAD_ATTRIBUTE;
    }
  }
  return 0;
}

void FillNotification(SQL1_Request* request, const unsigned char* given) {
  unsigned char* block = request->notification;
  int32_t kind = SQL1_NOTIFY_NONE;
  if (given != nullptr) {
    std::memcpy(&kind, given + SQL1_NOTIFY_KIND, 4);
    std::memcpy(block + SQL1_NOTIFY_TARGET, given + SQL1_NOTIFY_TARGET, sizeof(void*));
    std::memcpy(block + SQL1_NOTIFY_PARAMETER, given + SQL1_NOTIFY_PARAMETER, sizeof(void*));
  }
  std::memcpy(block + SQL1_NOTIFY_KIND, &kind, 4);
  char name[SQL1_NOTIFY_NAME_MAX + 1] = {};
  uint32_t length = 0;
  if (kind == SQL1_NOTIFY_NAMED) {
    std::memcpy(&length, given + SQL1_NOTIFY_NAME_LENGTH, 4);
    if (length > SQL1_NOTIFY_NAME_MAX) length = SQL1_NOTIFY_NAME_MAX;  // the block's room
    std::memcpy(name, given + SQL1_NOTIFY_NAME, length);
  } else {
    length = static_cast<uint32_t>(
        std::snprintf(name, sizeof name, "%.01lX",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(request))));
  }
  std::memcpy(block + SQL1_NOTIFY_NAME_LENGTH, &length, 4);
  std::memcpy(block + SQL1_NOTIFY_NAME, name, length);
  block[SQL1_NOTIFY_NAME + length] = 0;
}

void SetLanguageSources(SQL1_Request* request, SQL1_Path* path, const Noted& noted) {
  // The path's language as one set of its attributes left it.
  uint32_t flags = 0;
  int32_t codePage = 0;
  int32_t languageId = 0;
  {
    std::lock_guard<std::mutex> guard(path->lock);
    flags = path->attributeFlags;
    codePage = path->codePage;
    languageId = path->languageId;
  }
  const bool pathNls = (flags & 0x10001) == 0x10001;
  if (noted.codePageGiven) {
    request->codePage = noted.codePage;
    request->nlsFlags |= SQL1_NLS_CODE_PAGE_SET;
  } else if (pathNls && (flags & SQL1_NLS_CODE_PAGE_SET)) {
    request->codePage = codePage;
    request->nlsFlags |= SQL1_NLS_CODE_PAGE_FROM_PATH;
  } else {
    request->nlsFlags |= SQL1_NLS_CODE_PAGE_NONE;
  }
  if (noted.languageGiven) {
    request->languageId = noted.languageId;
    request->nlsFlags |= SQL1_NLS_LANGUAGE_SET;
  } else if (pathNls && (flags & SQL1_NLS_LANGUAGE_SET)) {
    request->languageId = languageId;
    request->nlsFlags |= SQL1_NLS_LANGUAGE_FROM_PATH;
  } else {
    request->nlsFlags |= SQL1_NLS_LANGUAGE_NONE;
  }
}

void FreeCursors(SQL1_GlobalStore* store, SQL1_Request* request) {
  auto* cursor = static_cast<SQL1_Cursor*>(request->firstCursor);
  while (cursor != nullptr) {
    SQL1_Cursor* next = cursor->next;
    cursor->header.number = -1;
    std::memset(cursor->header.eyeCatcher, 0, 4);
    GMM1_FreeStorage(store->heap, cursor);
    cursor = next;
  }
  request->firstCursor = request->lastCursor = nullptr;
}

int32_t MakeCursors(SQL1_GlobalStore* store, SQL1_Request* request, const SQL1_HANDLE* plans,
                    SQL1_HANDLE* places) {
  SQL1_SqldaBlock* output = request->firstOutput;
  for (uint32_t i = 0; i < request->statementCount; ++i) {
    void* storage = nullptr;
    if (int32_t status = GMM1_AllocateStorage(store->heap, sizeof(SQL1_Cursor), &storage)) {
      FreeCursors(store, request);
      return status;
    }
    std::memset(storage, 0, sizeof(SQL1_Cursor));
    auto* cursor = new (storage) SQL1_Cursor{};
    std::memcpy(cursor->header.eyeCatcher, "VCUR", 4);
    cursor->header.owner = request;
    cursor->header.statusArea = cursor->statusArea;
    cursor->header.vector = &SQL1_CursorVectorDescriptor;
    cursor->header.number = NextNumber(store);
    cursor->request = request;
    cursor->output = output;
    cursor->rowset = request->dataManagerCursors[i];
    const auto* plan = reinterpret_cast<const SQL1_AccessPlan*>(plans[i].object);
    if (!(request->stateFlags & SQL1_REQ_NO_DELIVERY) && plan->kind == SQL1_STMT_SELECT) {
      cursor->select = 1;
      request->stateFlags |= SQL1_REQ_HAS_SELECT;
    }
    cursor->previous = static_cast<SQL1_Cursor*>(request->lastCursor);
    (cursor->previous != nullptr ? cursor->previous->next
                                 : *reinterpret_cast<SQL1_Cursor**>(&request->firstCursor)) =
        cursor;
    request->lastCursor = cursor;
    if (places != nullptr)
      places[i] = SQL1_HANDLE{cursor->header.number, cursor->header.version, &cursor->header};
    if (output != nullptr) output = output->next;
  }
  return 0;
}

bool ValidPlans(uint32_t count, const SQL1_HANDLE* plans) {
  for (uint32_t i = 0; i < count; ++i)
    if (plans[i].object == nullptr || plans[i].object->number != plans[i].number ||
        std::memcmp(plans[i].object->eyeCatcher, "VPRP", 4) != 0)
      return false;
  return true;
}

// Everything from the request's storage on; the request is linked to the path on success.
int32_t Build(RAS1_EPB* trace, SQL1_Path* path, SQL1_Request* request, const Noted& noted,
              uint32_t option, uint32_t interval, const unsigned char* notification, uint32_t extra,
              uint32_t count, const SQL1_HANDLE* plans, SQL1_HANDLE* places,
              SQL1_AttributeList* list) {
  SQL1_GlobalStore* store = path->store;
  request->dataManagerCursors = reinterpret_cast<SQL1_HANDLE*>(request + 1);
  int32_t kind = SQL1_NOTIFY_NONE;
  if (notification != nullptr) std::memcpy(&kind, notification, 4);
  request->nlsFlags = path->attributeFlags |
                      (kind == SQL1_NOTIFY_NONE ? SQL1_NLS_SYNCHRONOUS : SQL1_NLS_ASYNCHRONOUS);
  request->nlsFlags &= ~(0xE000u | 0xE00u);
  SetLanguageSources(request, path, noted);
  request->statements = count;

  SQL1_VariableSet set{};
  auto* counts = static_cast<uint32_t*>(std::calloc(count + 1, 4));
  if (counts == nullptr) return SQL1_NO_STORAGE;
  set.outputCounts = set.outputCountsMade = counts;
  SQL1_BufferDescriptor descriptors[SQL1_BUILD_DESCRIPTORS] = {};
  int32_t status = sql1cp(count, plans, &set, descriptors);
  if (status != 0) {
    std::free(counts);
    return status;
  }
  std::memcpy(request->header.eyeCatcher, "VREQ", 4);
  FillNotification(request, notification);

  bool madeAtServer = false;
  status = SQL1_STALE_HELD_HANDLE;
  if (auto create = qlbcore::ObjectEntry<SQL1_CreateRequestEntry>(path->dataManagerPath,
                                                                  SQL1_DM_CREATE_REQUEST)) {
    uint32_t output = 0;
    status =
        create(SQL1_HandleWord(path->dataManagerPath), path->dataManagerPath.object,
               &request->dataManagerRequest, count, request->dataManagerCursors, option, interval,
               request->notification, extra, descriptors, &set, descriptors + 2, list, &output);
    madeAtServer = status == 0;
  }
  if (status == 0) {
    set.outputCounts = set.outputCountsMade;
    set.inputDescriptions = set.inputDescriptionsMade;
    set.outputDescriptions = set.outputDescriptionsMade;
    request->statementCount = count;
    status = qlbcore::CheckVariableCounts(set, count);
    if (status == 0) status = sql1cda(request, &set);
    if (status == 0 && (request->nlsFlags & 0x10081) == 0x10081)
      status = SetNLSConversion(request, 1, request->codePage, request->languageId);
  }
  DestroyPool(descriptors, &set);
  std::free(counts);
  if (status != 0) {
    sql1dda(request);
    using Destroy = int32_t (*)(uint32_t, SQL1_ObjectHeader*);
    if (madeAtServer)
      if (auto destroy =
              qlbcore::ObjectEntry<Destroy>(request->dataManagerRequest, SQL1_DM_DESTROY_REQUEST))
        destroy(SQL1_HandleWord(request->dataManagerRequest), request->dataManagerRequest.object);
    if (request->locale != nullptr) NLS2_ReleaseLocale(request->locale);
    if (request->releaseLocale != nullptr) NLS2_ReleaseLocale(request->releaseLocale);
    return status == SQL1_TOO_MANY_VARIABLES ? status : SQL1_ABEND;
  }
  request->header.owner = path;
  request->header.statusArea = request->statusArea;
  request->header.number = NextNumber(store);
  request->header.vector = &SQL1_RequestVectorDescriptor;
  request->samplingInterval = interval;
  request->extraWord = extra;
  request->options = option;
  request->path = path;
  uint32_t serverVersion = 0;
  {
    // Close of another request may correct a version-0 server's version meanwhile.
    std::lock_guard<std::mutex> guard(path->lock);
    serverVersion = path->serverInfo.version;
  }
  if (serverVersion < SQL1_DELIVERY_VERSION || (path->attributeFlags & kNoSocket) ||
      (path->attributeFlags & kSnaPeer))
    request->stateFlags |= SQL1_REQ_NO_DELIVERY;
  if (int32_t cursorStatus = MakeCursors(store, request, plans, places)) {
    // The server's request goes too: nothing would ever destroy it.
    sql1dda(request);
    using Destroy = int32_t (*)(uint32_t, SQL1_ObjectHeader*);
    if (auto destroy =
            qlbcore::ObjectEntry<Destroy>(request->dataManagerRequest, SQL1_DM_DESTROY_REQUEST))
      destroy(SQL1_HandleWord(request->dataManagerRequest), request->dataManagerRequest.object);
    if (request->locale != nullptr) NLS2_ReleaseLocale(request->locale);
    if (request->releaseLocale != nullptr) NLS2_ReleaseLocale(request->releaseLocale);
    return cursorStatus;
  }
  {
    std::lock_guard<std::mutex> guard(path->lock);
    request->previous = static_cast<SQL1_Request*>(path->lastRequest);
    (request->previous != nullptr ? request->previous->next
                                  : *reinterpret_cast<SQL1_Request**>(&path->firstRequest)) =
        request;
    path->lastRequest = request;
    ++path->requestCount;
  }
  (void)trace;
  return 0;
}

}  // namespace

extern "C" {

int32_t CreateRequest(uint32_t handleWord, SQL1_Path* path, SQL1_HANDLE* handle, uint32_t option,
                      uint32_t interval, const unsigned char* notification, uint32_t extra,
                      uint32_t count, const SQL1_HANDLE* plans, SQL1_HANDLE* cursors,
                      SQL1_AttributeList* list) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (path == nullptr) return flow.Exit(__LINE__, InvalidHandle(&trace));
  PathBusy busy(path, handleWord);
  if (!busy.valid()) return flow.Exit(__LINE__, InvalidHandle(&trace));
  if (handle == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  int32_t status = 0;
  try {
    if (notification != nullptr) {
      int32_t kind = 0;
      std::memcpy(&kind, notification, 4);
      if (kind <= 0 || kind > 10)
        return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_NOTIFY_KIND));
    }
    Noted noted;
    status = CheckAttributes(&trace, path, list, &noted);
    if (status == 0 && (noted.codePageGiven || noted.languageGiven))
      status = ValidateNLSAttr(nullptr, SQL1_KIND_REQUEST, noted.codePage, noted.languageId);
    if (status == 0 && (count == 0 || count > SQL1_MAX_PLANS || plans == nullptr))
      status = SQL1_BAD_ARGUMENT;
    if (status == 0 && !ValidPlans(count, plans)) status = SQL1_INVALID_HANDLE;
    if (status != 0) return flow.Exit(__LINE__, status);
    SQL1_GlobalStore* store = path->store;
    void* storage = nullptr;
    status = GMM1_AllocateStorage(store->heap, sizeof(SQL1_Request) + count * sizeof(SQL1_HANDLE),
                                  &storage);
    if (status == 0) {
      std::memset(storage, 0, sizeof(SQL1_Request) + count * sizeof(SQL1_HANDLE));
      auto* request = new (storage) SQL1_Request{};
      try {
        status = Build(&trace, path, request, noted, option, interval, notification, extra, count,
                       plans, cursors, list);
      } catch (...) {
        status = SQL1_ABEND;
      }
      if (status == 0) {
        *handle = SQL1_HANDLE{request->header.number, request->header.version, &request->header};
        if (flow.Level() & RAS1_FLOW) {
          int32_t kind = 0;
          std::memcpy(&kind, request->notification, 4);
          RAS1_Printf(&trace, __LINE__,
                      "sql %.01X prp1 %.01X vdm %.01X ntype %d flags %-#2.2x curs %d int %d "
                      "path %.01X",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(request)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(plans[0].object)),
                      static_cast<unsigned>(
                          reinterpret_cast<uintptr_t>(request->dataManagerRequest.object)),
                      kind, request->stateFlags, static_cast<int>(count),
                      static_cast<int>(interval),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(path)));
        }
        return flow.Exit(__LINE__, 0);
      }
      request->~SQL1_Request();
      GMM1_FreeStorage(store->heap, storage);
    }
  } catch (...) {
    status = SQL1_ABEND;
  }
  if (flow.Level() & RAS1_ERROR)
    RAS1_Printf(&trace, __LINE__, "Create Request Failure. status %d path %.01X", status,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(path)));
  return flow.Exit(__LINE__, status);
}

}  // extern "C"

namespace qlbcore {

int32_t CheckVariableCounts(const SQL1_VariableSet& set, uint32_t statements) {
  if (set.inputCount > SQL1_MAX_VARIABLES || set.inputCount > set.inputCapacity)
    return SQL1_TOO_MANY_VARIABLES;
  uint64_t places = 0;
  for (uint32_t s = 0; s < statements; ++s) {
    if (set.outputCounts[s] > SQL1_MAX_VARIABLES) return SQL1_TOO_MANY_VARIABLES;
    places += set.outputCounts[s] > 0 ? set.outputCounts[s] : 1;
  }
  return places > set.outputCapacity ? SQL1_TOO_MANY_VARIABLES : 0;
}

}  // namespace qlbcore
