// Operations every requester object offers: status area, error words and attributes.
#include <cstring>

#include "qfn/ras1.h"
#include "qlbcore/cursor.h"
#include "qlbcore/path.h"
#include "qlbcore/request_use.h"
#include "qlbcore/sql1.h"

namespace {

bool isKind(const SQL1_ObjectHeader* object, const char* eyeCatcher) {
  return std::memcmp(object->eyeCatcher, eyeCatcher, 4) == 0;
}

bool handleMatches(uint32_t handleWord, const SQL1_ObjectHeader* object) {
  return object != nullptr && static_cast<int16_t>(handleWord & 0xFFFFU) == object->number;
}

int32_t checkCount(RAS1_EPB* trace, const SQL1_AttributeList* list, int32_t limit) {
  if (list != nullptr && (list->count > limit || list->count < 0)) {
    if (qfn::RAS1_Level(trace) & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__,
                  "Invalid Attribute Count: %d  Exceeds maximum of %d or is negative.\n",
                  list->count, limit);
    return SQL1_BAD_ATTRIBUTE_COUNT;
  }
  return SQL1_OK;
}

// The object's status area: a live request or cursor is held as a call on its request
// while it is read, so that its end waits for the read; other objects go by their header.
bool StatusAreaOf(uint32_t handleWord, SQL1_ObjectHeader* object, unsigned char** area) {
  {
    qlbcore::RequestUse use(handleWord, reinterpret_cast<const SQL1_Request*>(object));
    if (use.request() != nullptr) {
      *area = use.request()->header.statusArea;
      return true;
    }
  }
  {
    qlbcore::RequestUse use(handleWord, reinterpret_cast<const SQL1_Cursor*>(object));
    if (use.request() != nullptr) {
      *area = object->statusArea;
      return true;
    }
  }
  // Requests and cursors are reached only as live ones.
  if (object == nullptr || isKind(object, "VREQ") || isKind(object, "VCUR")) return false;
  if (!handleMatches(handleWord, object)) return false;
  *area = object->statusArea;
  return true;
}

int32_t invalidHandle(RAS1_EPB* trace) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "The supplied object handle is not valid");
  return SQL1_INVALID_HANDLE;
}

}  // namespace

extern "C" {

uint32_t SQL1_HandleWord(SQL1_HANDLE handle) {
  return static_cast<uint32_t>(static_cast<uint16_t>(handle.number)) |
         (static_cast<uint32_t>(handle.version) << 16);
}

int32_t sql1gets(uint32_t handleWord, SQL1_ObjectHeader* object, unsigned char** statusArea) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  unsigned char* area = nullptr;
  if (!StatusAreaOf(handleWord, object, &area)) return invalidHandle(&trace);
  if (statusArea != nullptr) *statusArea = area;
  return SQL1_OK;
}

int32_t sql1gete(uint32_t handleWord, SQL1_ObjectHeader* object, uint32_t* first,
                 uint32_t* second) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  unsigned char* area = nullptr;
  if (!StatusAreaOf(handleWord, object, &area)) return invalidHandle(&trace);
  if (first != nullptr) *first = 0;
  if (second != nullptr) *second = 0;
  return SQL1_OK;
}

// The attribute operations go by the eye-catcher; a request's are a call on the live
// request its handle names, under the request's lock.
int32_t SetAttributes(uint32_t handleWord, SQL1_ObjectHeader* object, SQL1_AttributeList* list,
                      uint32_t word1, uint32_t word2) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (object == nullptr) return SQL1_BAD_ARGUMENT;
  if (int32_t status = checkCount(&trace, list, SQL1_MAX_ATTRIBUTES)) return status;
  {
    qlbcore::RequestUse use(handleWord, reinterpret_cast<const SQL1_Request*>(object));
    if (SQL1_Request* request = use.request()) {
      if (list == nullptr) return SQL1_BAD_ARGUMENT;
      std::lock_guard<std::mutex> lock(request->lock);
      return SetReqAttributes(request, list, word1, word2);
    }
  }
  if (isKind(object, "VPTH")) {
    if (int32_t status = checkCount(&trace, list, SQL1_MAX_PATH_ATTRIBUTES)) return status;
    if (list == nullptr) return SQL1_BAD_ARGUMENT;
    return SetPathAttributes(reinterpret_cast<SQL1_Path*>(object), list, word1, word2);
  }
  // A request its handle does not name as live is never used.
  if (isKind(object, "VREQ")) return list == nullptr ? SQL1_BAD_ARGUMENT : invalidHandle(&trace);
  return SQL1_NOT_SUPPORTED;
}

int32_t GetAttributes(uint32_t handleWord, SQL1_ObjectHeader* object, SQL1_AttributeList* list,
                      uint32_t, uint32_t) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (object == nullptr || list == nullptr) return SQL1_BAD_ARGUMENT;
  if (int32_t status = checkCount(&trace, list, SQL1_MAX_ATTRIBUTES)) return status;
  {
    qlbcore::RequestUse use(handleWord, reinterpret_cast<const SQL1_Request*>(object));
    if (SQL1_Request* request = use.request()) {
      if (int32_t status = checkCount(&trace, list, SQL1_MAX_REQUEST_ATTRIBUTES)) return status;
      std::lock_guard<std::mutex> lock(request->lock);
      return GetReqAttributes(request, list);
    }
  }
  if (isKind(object, "VPTH")) {
    if (int32_t status = checkCount(&trace, list, SQL1_MAX_PATH_ATTRIBUTES)) return status;
    return GetPathAttributes(reinterpret_cast<SQL1_Path*>(object), list);
  }
  if (isKind(object, "VREQ")) {
    if (int32_t status = checkCount(&trace, list, SQL1_MAX_REQUEST_ATTRIBUTES)) return status;
    return invalidHandle(&trace);
  }
  // A cursor's attributes come from its rowset; no rowset handle is current here.
  if (isKind(object, "VCUR")) return SQL1_STALE_HELD_HANDLE;
  return SQL1_NOT_SUPPORTED;
}

}  // extern "C"
