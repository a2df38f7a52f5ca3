/*
 * Turns the driver's operations into indirect calls through an object's operation table. A wrapper
 * names a table position and the function type of that entry; Call looks the entry up, puts the
 * pair's number and object pointer in front of the wrapper's arguments and hands the entry's
 * status back unchanged. Nothing is kept between calls. Position and function type must agree,
 * because the compiler cannot check one against the other.
 */
#include "sql1_calls.h"

#include "qlbcore/cursor.h"

namespace qlbtool {

namespace {

// Table positions (slot k of the tables is entry k - 1).
enum : int {
  // The same number means different operations on different objects: 6 is prepare on a path, close
  // on a request and fetch on a cursor. Slot 7 is therefore entry 6.
  kDrop = 0,
  kGetAttributes = 4,
  kPathCreateRequest = 5,
  kPathPrepare = 6,
  kRequestOpen = 5,
  kRequestClose = 6,
  kRequestInput = 7,
  kCursorFetch = 6,
  kCursorOutput = 8,
};

template <typename Entry, typename... Args>
int32_t Call(const SQL1_HANDLE& pair, int position, Args... args) {
  // The lookup comes before any use of pair.object as an argument; a null entry ends here with 2
  // and leaves the output arguments untouched.
  const Entry entry = qlbcore::ObjectEntry<Entry>(pair, position);
  if (entry == nullptr) return kStalePair;
  return entry(SQL1_HandleWord(pair), pair.object, args...);
}

using Plain = int32_t (*)(uint32_t, SQL1_ObjectHeader*);

}  // namespace

int32_t DropObject(const SQL1_HANDLE& object) { return Call<Plain>(object, kDrop); }

int32_t GetPathAttributes(const SQL1_HANDLE& path, SQL1_AttributeList* list) {
  using Entry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_AttributeList*, uint32_t, uint32_t);
  return Call<Entry>(path, kGetAttributes, list, 0u, 0u);
}

int32_t PreparePlan(const SQL1_HANDLE& path, const char* statement, SQL1_HANDLE* plan) {
  using Entry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, const char*, SQL1_HANDLE*);
  return Call<Entry>(path, kPathPrepare, statement, plan);
}

int32_t CreateRequest(const SQL1_HANDLE& path, SQL1_HANDLE* request, uint32_t interval,
                      const unsigned char* notification, uint32_t plans,
                      const SQL1_HANDLE* planPairs, SQL1_HANDLE* cursors,
                      SQL1_AttributeList* attributes) {
  using Entry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_HANDLE*, uint32_t, uint32_t,
                            const unsigned char*, uint32_t, uint32_t, const SQL1_HANDLE*,
                            SQL1_HANDLE*, SQL1_AttributeList*);
  // The zeros fill the fourth and seventh parameters of the entry. Several neighbours share the
  // type uint32_t, so two swapped arguments would still compile.
  return Call<Entry>(path, kPathCreateRequest, request, 0u, interval, notification, 0u, plans,
                     planPairs, cursors, attributes);
}

int32_t GetInputSqlda(const SQL1_HANDLE& request, SQL1_Sqlda** input) {
  using Entry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_Sqlda**);
  return Call<Entry>(request, kRequestInput, input);
}

int32_t OpenRequest(const SQL1_HANDLE& request) { return Call<Plain>(request, kRequestOpen); }

int32_t CloseRequest(const SQL1_HANDLE& request) { return Call<Plain>(request, kRequestClose); }

int32_t GetOutputSqlda(const SQL1_HANDLE& cursor, SQL1_Sqlda** output) {
  using Entry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_Sqlda**);
  return Call<Entry>(cursor, kCursorOutput, output);
}

int32_t FetchRow(const SQL1_HANDLE& cursor) { return Call<Plain>(cursor, kCursorFetch); }

}  // namespace qlbtool
