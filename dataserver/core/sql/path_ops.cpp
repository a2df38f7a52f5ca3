// What a live path offers: destruction, ping, transactions and its attributes.
#include <cstring>

#include "qfn/ras1.h"
#include "qlbcore/cursor.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/path.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/request.h"
#include "qlbcore/requester.h"
#include "qlbcore/sqlda.h"

namespace {

constexpr uint32_t kTransactionArea = 10216;  // an empty packed area of 255 entries
// The area's room: a data manager may fill it as a column set of 256 entries of 40 bytes
// after a 16-byte head, which its header's 255 entries describe to it.
constexpr uint32_t kTransactionRoom = 16 + 256 * 40;
constexpr int32_t kSnaPeerBit = 0x10000000;

bool Current(const SQL1_HANDLE& handle) {
  return handle.object != nullptr && handle.object->number == handle.number;
}

template <typename Entry>
Entry DataManagerEntry(const SQL1_Path* path, int position) {
  if (!Current(path->dataManagerPath) || path->dataManagerPath.object->vector == nullptr)
    return nullptr;
  const SQL1_Vector* vector = path->dataManagerPath.object->vector->vector;
  if (vector == nullptr || static_cast<uint32_t>(position) >= vector->count) return nullptr;
  return reinterpret_cast<Entry>(vector->entries[position]);
}

uint32_t DataManagerWord(const SQL1_Path* path) { return SQL1_HandleWord(path->dataManagerPath); }

int32_t InvalidHandle(RAS1_EPB* trace) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "The supplied object handle is not valid");
  return SQL1_INVALID_HANDLE;
}

// Operations that use the path without holding its lock count themselves busy.
class Busy {
 public:
  explicit Busy(SQL1_Path* path, uint32_t handleWord) : path_(path) {
    std::lock_guard<std::mutex> guard(path->lock);
    valid_ = static_cast<int16_t>(handleWord & 0xFFFF) == path->header.number;
    if (valid_) ++path->busy;
  }
  ~Busy() {
    if (!valid_) return;
    std::lock_guard<std::mutex> guard(path_->lock);
    --path_->busy;
    path_->idle.notify_all();
  }
  bool valid() const { return valid_; }

 private:
  SQL1_Path* path_;
  bool valid_ = false;
};

using DestroyEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*);
using GetAttributesEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_AttributeList*, uint32_t*,
                                       uint32_t);
using SetAttributesEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_AttributeList*, uint32_t,
                                       uint32_t);
using TransactionEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, uint32_t, uint32_t, uintptr_t,
                                     uintptr_t, SQL1_AttributeList*, unsigned char*, uintptr_t,
                                     uintptr_t, uintptr_t);

bool BothSidesNls(const SQL1_Path* path) {
  return (path->requesterInfo.features & 0x110) == 0x110 &&
         (path->serverInfo.features & 0x110) == 0x110;
}

int32_t Feature(uint32_t features, uint32_t gate, uint32_t bit) {
  if ((features & gate) == 0) return 2;
  return (features & bit) != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int32_t DestroyPath(uint32_t handleWord, SQL1_Path* path) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (path == nullptr) return flow.Exit(__LINE__, InvalidHandle(&trace));
  {
    std::unique_lock<std::mutex> lock(path->lock);
    if (static_cast<int16_t>(handleWord & 0xFFFF) != path->header.number ||
        path->header.number == -1)
      return flow.Exit(__LINE__, InvalidHandle(&trace));
    path->idle.wait(lock, [path] { return path->busy == 0; });
    path->header.number = -1;
  }
  qlbcore::DestroyRequests(path);
  int32_t status = SQL1_STALE_HELD_HANDLE;
  if (auto destroy = DataManagerEntry<DestroyEntry>(path, SQL1_DM_DESTROY_PATH))
    status = destroy(DataManagerWord(path), path->dataManagerPath.object);
  if (status != 0) return flow.Exit(__LINE__, status);  // the path stays, numbered -1
  SQL1_GlobalStore* store = path->store;
  {
    std::lock_guard<std::mutex> guard(store->lock);
    (path->previous != nullptr ? path->previous->next
                               : *reinterpret_cast<SQL1_Path**>(&store->firstPath)) = path->next;
    (path->next != nullptr ? path->next->previous
                           : *reinterpret_cast<SQL1_Path**>(&store->lastPath)) = path->previous;
    --store->pathCount;
  }
  SQL1_HANDLE binding = path->binding;
  path->~SQL1_Path();
  GMM1_FreeStorage(store->heap, path);
  status = SQL1_STALE_HELD_HANDLE;
  if (Current(binding)) {
    auto* interface = reinterpret_cast<SQL1_Interface*>(binding.object);
    status = ReleaseInterface(SQL1_HandleWord(binding), interface);
  }
  sql1term();
  if (flow.Level() & RAS1_FLOW)
    RAS1_Printf(&trace, __LINE__, "path %.01X status %d",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(path)), status);
  return flow.Exit(__LINE__, status);
}

int32_t sql1ping(uint32_t handleWord, SQL1_Path* path) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (path == nullptr) return flow.Exit(__LINE__, InvalidHandle(&trace));
  try {
    Busy busy(path, handleWord);
    if (!busy.valid()) return flow.Exit(__LINE__, InvalidHandle(&trace));
    int32_t status = SQL1_STALE_HELD_HANDLE;
    uint32_t length = 0;
    if (auto get = DataManagerEntry<GetAttributesEntry>(path, SQL1_DM_GET_PATH_ATTRIBUTES))
      status = get(DataManagerWord(path), path->dataManagerPath.object, nullptr, &length, 0);
    return flow.Exit(__LINE__, status == 0 || status == SQL1_INVALID_HANDLE ? 0 : 155);
  } catch (...) {
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

int32_t ExecuteTransaction(uint32_t, SQL1_Path* path, uint32_t word1, uint32_t word2,
                           uintptr_t word3, uintptr_t word4, SQL1_AttributeList* list, uint32_t,
                           uintptr_t last) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (path == nullptr) return flow.Exit(__LINE__, InvalidHandle(&trace));
  if (list != nullptr && (list->count > SQL1_MAX_ATTRIBUTES || list->count < 0)) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__,
                  "Invalid Attribute Count: %d  Exceeds maximum of %d or is negative.\n",
                  list->count, SQL1_MAX_ATTRIBUTES);
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ATTRIBUTE_COUNT));
  }
  try {
    auto* area = static_cast<unsigned char*>(qlbdsmal(kTransactionRoom, __FILE__, __LINE__));
    if (area == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_NO_STORAGE));
    std::memset(area, 0, kTransactionRoom);
    std::memcpy(area, SQL1_SQLDA_ID, 8);
    const SQL1_SqldaHeader header{{}, kTransactionArea, 255, 0};
    std::memcpy(area + 8, &header.sqldabc, 4);
    std::memcpy(area + 12, &header.sqln, 2);
    std::memcpy(area + 14, &header.sqld, 2);
    int32_t status = SQL1_STALE_HELD_HANDLE;
    if (auto transaction = DataManagerEntry<TransactionEntry>(path, SQL1_DM_TRANSACTION))
      status = transaction(DataManagerWord(path), path->dataManagerPath.object, word1, word2, word3,
                           word4, list, area, 0, 0, last);
    qlbdsfre(area, __FILE__, __LINE__);
    return flow.Exit(__LINE__, status);
  } catch (...) {
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_INVALID_HANDLE));
  }
}

int32_t GetPathAttributes(SQL1_Path* path, SQL1_AttributeList* list) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (path == nullptr || list == nullptr) return SQL1_BAD_ARGUMENT;
  const uint32_t level = qfn::RAS1_Level(&trace);
  int32_t result = 0;
  const SQL1_InfoBlock& server = path->serverInfo;
  const SQL1_InfoBlock& requester = path->requesterInfo;
  for (int32_t i = 0; i < list->count; ++i) {
    SQL1_AttributePair& pair = list->pairs[i];
    bool known = true;
    switch (pair.code) {
      case 9:
      case 10:
        if (!BothSidesNls(path)) {
          if (level & RAS1_ERROR)
            RAS1_Printf(&trace, __LINE__,
                        pair.code == 9 ? "NLS is not enabled, Invalid CodePage Attribute - %d"
                                       : "NLS is not enabled, Invalid LanguageId Attribute - %d",
                        pair.code);
          result = SQL1_BAD_ATTRIBUTE;
          continue;
        }
        {
          std::lock_guard<std::mutex> guard(path->lock);
          pair.value = pair.code == 9 ? path->codePage : path->languageId;
        }
        break;
      case 11:
        pair.value = (server.features & 0x110) == 0x110 ? 1 : 0;
        break;
      case 12:
        pair.value = (requester.features & 0x110) == 0x110 ? 1 : 0;
        break;
      case 100:
        pair.value = static_cast<int32_t>(server.version);
        break;
      case 101:
        pair.value = static_cast<int32_t>(server.hostType);
        break;
      case 102:
        pair.value = static_cast<int32_t>(server.hostLevel);
        break;
      case 103:
        pair.value = static_cast<int32_t>(requester.version);
        break;
      case 104:
        pair.value = static_cast<int32_t>(requester.hostType);
        break;
      case 105:
        pair.value = static_cast<int32_t>(requester.hostLevel);
        break;
      case 108:
        pair.value = (server.features & 0x80000000U) != 0 ? 1 : 0;
        break;
      case 109:
        pair.value = static_cast<int32_t>(server.extra);
        break;
      case 110:
        pair.value = static_cast<int32_t>(server.build);
        break;
      case 111:
        pair.value = static_cast<int32_t>(requester.build);
        break;
      case 112:
        pair.value = Feature(server.features, 0x1000000, 0x10000000);
        break;
      case 113:
        pair.value = Feature(server.features, 0x800000, 0x400000);
        break;
      case 114:
        pair.value = Feature(server.features, 0x800000, 0x200000);
        break;
      default:
        known = false;
        if (level & RAS1_ERROR)
          RAS1_Printf(&trace, __LINE__, "Invalid Path Attribute - %d", pair.code);
        result = SQL1_BAD_ATTRIBUTE;
    }
    if (known && (level & RAS1_INPUT))
      RAS1_Printf(&trace, __LINE__, "Path Attribute[%d/%d] = %d - %d(%#08X)", i + 1, list->count,
                  pair.code, pair.value, static_cast<unsigned>(pair.value));
  }
  return result;
}

int32_t SetPathAttributes(SQL1_Path* path, SQL1_AttributeList* list, uint32_t word1,
                          uint32_t word2) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (path == nullptr || list == nullptr) return SQL1_BAD_ARGUMENT;
  if (list->count == 0) return 0;
  const uint32_t level = qfn::RAS1_Level(&trace);
  // Other requests on a shared path set them too, under its lock.
  int32_t codePage = 0;
  int32_t language = 0;
  {
    std::lock_guard<std::mutex> guard(path->lock);
    codePage = path->codePage;
    language = path->languageId;
  }
  bool codePageGiven = false, languageGiven = false;
  for (int32_t i = 0; i < list->count; ++i) {
    const SQL1_AttributePair& pair = list->pairs[i];
    if (level & RAS1_INPUT)
      RAS1_Printf(&trace, __LINE__, "Attribute[%d/%d] = %d - %d(%#08X)", i + 1, list->count,
                  pair.code, pair.value, static_cast<unsigned>(pair.value));
    if (pair.code != 9 && pair.code != 10) {
      if (level & RAS1_ERROR)
        RAS1_Printf(&trace, __LINE__, "Invalid Set Path Attribute - %d", pair.code);
      return SQL1_BAD_ATTRIBUTE;
    }
    if ((path->requesterInfo.features & 0x110) != 0x110) {
      if (level & RAS1_ERROR)
        RAS1_Printf(
            &trace, __LINE__,
            "DS Requester National Language Support is not Enabled. %d NLS Attribute is invalid.",
            pair.code);
      return SQL1_BAD_ATTRIBUTE;
    }
    if ((path->serverInfo.features & 0x110) != 0x110) {
      if (level & RAS1_ERROR)
        RAS1_Printf(
            &trace, __LINE__,
            "DS Server National Language Support is not Available. %d NLS Attribute is invalid.",
            pair.code);
      return SQL1_BAD_ATTRIBUTE;
    }
    if (pair.code == 9) {
      codePage = pair.value;
      codePageGiven = true;
    } else {
      language = pair.value;
      languageGiven = true;
    }
  }
  if ((path->serverInfo.features & 0x10) == 0 || (path->requesterInfo.flags & kSnaPeerBit) != 0)
    return SQL1_INVALID_HANDLE;
  if (int32_t status = ValidateNLSAttr(path, SQL1_KIND_PATH, codePage, language)) return status;
  int32_t status = SQL1_STALE_HELD_HANDLE;
  if (auto set = DataManagerEntry<SetAttributesEntry>(path, SQL1_DM_SET_PATH_ATTRIBUTES))
    status = set(DataManagerWord(path), path->dataManagerPath.object, list, word1, word2);
  if (status != 0) {
    if (level & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "VDM1 Set Path Attribute error. %d", status);
    return status;
  }
  std::lock_guard<std::mutex> guard(path->lock);
  if (codePageGiven) {
    path->codePage = codePage;
    path->attributeFlags = (path->attributeFlags & ~0xe000U) | SQL1_NLS_CODE_PAGE_SET;
  }
  if (languageGiven) {
    path->languageId = language;
    path->attributeFlags = (path->attributeFlags & ~0xe00U) | SQL1_NLS_LANGUAGE_SET;
  }
  return 0;
}

}  // extern "C"
