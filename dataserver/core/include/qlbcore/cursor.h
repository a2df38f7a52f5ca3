/* Requests of the SQL requester as callers use them, and their cursors: one per
 * statement, each tied to the data manager's rowset of that statement. */
#pragma once

#include <cstdint>

#include "qlbcore/access_plan.h"
#include "qlbcore/path.h"
#include "qlbcore/request.h"
#include "qlbcore/sql1.h"

extern "C" {

/* State flags of a request beyond those of the descriptor areas. */
constexpr uint32_t SQL1_REQ_HAS_SELECT = 0x8000000;
constexpr uint32_t SQL1_REQ_NO_DELIVERY = 0x10000000; /* rows never come with a notification */
constexpr uint32_t SQL1_REQ_SAMPLING = 0x80000000;

constexpr uint32_t SQL1_NLS_ASYNCHRONOUS = 0x10;
constexpr uint32_t SQL1_NLS_SYNCHRONOUS = 0x20;

/* Notification kinds. */
constexpr int32_t SQL1_NOTIFY_NONE = 1;
constexpr int32_t SQL1_NOTIFY_EXIT = 2;
constexpr int32_t SQL1_NOTIFY_EVENT = 3;
constexpr int32_t SQL1_NOTIFY_NAMED = 5;

/* Positions of a notification descriptor (and of the request's block, 117 bytes). */
constexpr int SQL1_NOTIFY_KIND = 0;
constexpr int SQL1_NOTIFY_TARGET = 16;
constexpr int SQL1_NOTIFY_PARAMETER = 32;
constexpr int SQL1_NOTIFY_NAME_LENGTH = 80;
constexpr int SQL1_NOTIFY_NAME = 84;
constexpr int SQL1_NOTIFY_NAME_MAX = 32;

/* Positions in the data manager's request and rowset vectors. */
enum SQL1_DataManagerRequestEntry : int {
  SQL1_DM_DESTROY_REQUEST = 1,
  SQL1_DM_ACCESS_ROWSETS = 2,
  SQL1_DM_RELEASE_ROWSETS = 3,
  SQL1_DM_TAKE_SAMPLE = 4,
};
enum SQL1_DataManagerRowsetEntry : int {
  SQL1_DM_QUERY_ROWSET = 1,
  SQL1_DM_GET_ROW = 2,
  SQL1_DM_ROWSET_READY = 3,
  SQL1_DM_RESET_ROWSET = 13,
  SQL1_DM_SKIP_ROWS = 14,
};
constexpr uint32_t SQL1_SAMPLE_DELIVER_ROWS = 0x20;
constexpr uint32_t SQL1_DELIVERY_VERSION = 130;
/* The server version a path takes when rows arrive with a notification although the
 * server gave version 0. */
constexpr uint32_t SQL1_REDUCTION_VERSION = 141;

/* What the requester reads of the data manager's request and rowset objects: the word
 * after the common header. The request shows whether rows arrived with its last
 * notification, the rowset how many buffers of rows it holds. */
struct SQL1_DataManagerRequest {
  SQL1_ObjectHeader header;
  uint32_t rowsWithNotification;
};
struct SQL1_DataManagerRowset {
  SQL1_ObjectHeader header;
  int32_t bufferCount;
};

/* A cursor ("VCUR"), from the global store's heap; its owner is the request. */
struct SQL1_Cursor {
  SQL1_ObjectHeader header;
  unsigned char statusArea[SQL1_STATUS_AREA_SIZE];
  SQL1_Cursor* next; /* the request's cursor list */
  SQL1_Cursor* previous;
  SQL1_Request* request;
  SQL1_SqldaBlock* output;
  SQL1_HANDLE rowset;
  uint32_t rowsetInfo[5]; /* columns, rows, and three words of the data manager */
  uint8_t fetched;
  uint32_t reserved;
  uint32_t select;
  uint8_t atEnd; /* the last Fetch since Open or Reset answered 514 */
};

/* The data manager's create-request entry (path entry 4). */
using SQL1_CreateRequestEntry = int32_t (*)(uint32_t handleWord, SQL1_ObjectHeader* path,
                                            SQL1_HANDLE* request, uint32_t statementCount,
                                            SQL1_HANDLE* rowsets, uint32_t option,
                                            uint32_t interval, unsigned char* notification,
                                            uint32_t extra, SQL1_BufferDescriptor* first,
                                            SQL1_VariableSet* set, SQL1_BufferDescriptor* rest,
                                            SQL1_AttributeList* list, uint32_t* output);

/* Path entry 5. */
int32_t CreateRequest(uint32_t handleWord, SQL1_Path* path, SQL1_HANDLE* request, uint32_t option,
                      uint32_t interval, const unsigned char* notification, uint32_t extra,
                      uint32_t statementCount, const SQL1_HANDLE* plans, SQL1_HANDLE* cursors,
                      SQL1_AttributeList* list);
/* Request entries 0, 5, 6 and 7. */
int32_t DestroyRequest(uint32_t handleWord, SQL1_Request* request);
int32_t Open(uint32_t handleWord, SQL1_Request* request);
int32_t Close(uint32_t handleWord, SQL1_Request* request);
int32_t sql1geti(uint32_t handleWord, SQL1_Request* request, SQL1_Sqlda** input);
/* A request's attributes (through the common attribute entries). */
int32_t GetReqAttributes(SQL1_Request* request, SQL1_AttributeList* list);
int32_t SetReqAttributes(SQL1_Request* request, SQL1_AttributeList* list, uint32_t word1,
                         uint32_t word2);
/* Cursor entries 5 to 8. */
int32_t Reset(uint32_t handleWord, SQL1_Cursor* cursor);
int32_t Fetch(uint32_t handleWord, SQL1_Cursor* cursor);
int32_t Skip(uint32_t handleWord, SQL1_Cursor* cursor, int32_t rows);
int32_t sql1geto(uint32_t handleWord, SQL1_Cursor* cursor, SQL1_Sqlda** output);

}  // extern "C"

namespace qlbcore {

/* What the data manager reported of a request's variables must fit the arrays it was
 * given before anything is read from them: every count within 255, the input count within
 * the input capacity, and the output places (one at least per statement) within the
 * output capacity. 0, else 1004. */
int32_t CheckVariableCounts(const SQL1_VariableSet& set, uint32_t statements);

/* Destroys every request of a path being destroyed. */
void DestroyRequests(SQL1_Path* path);

/* The entry at a position of a current object's vector, or null. */
template <typename Entry>
Entry ObjectEntry(const SQL1_HANDLE& handle, int position) {
  if (handle.object == nullptr || handle.object->number != handle.number ||
      handle.object->vector == nullptr)
    return nullptr;
  const SQL1_Vector* vector = handle.object->vector->vector;
  if (vector == nullptr || static_cast<uint32_t>(position) >= vector->count) return nullptr;
  return reinterpret_cast<Entry>(vector->entries[position]);
}

}  // namespace qlbcore
