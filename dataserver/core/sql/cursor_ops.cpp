// Cursors: the rows of one statement, read from the data manager's rowset under the
// lock of the cursor's live request.
#include <cstring>

#include "qfn/ras1.h"
#include "qlbcore/cursor.h"
#include "qlbcore/request_use.h"

namespace {

using RowsetEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*);
using QueryEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, uint32_t*);
using GetRowEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_Request*, SQL1_Sqlda*);
using SkipEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, int32_t);

// Shared by the entry points below, which return its result directly.
int32_t InvalidHandle(RAS1_EPB* trace) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "The supplied object handle is not valid");
  return SQL1_INVALID_HANDLE;
}

// A call on the cursor's live request, under the request's lock: a cursor of a destroyed
// request answers 1001 and is never read.
class CursorLock {
 public:
  // The request is looked up from the handle word and the cursor first; its lock is taken only if
  // one was found, so callers must ask valid() before touching the cursor.
  CursorLock(uint32_t handleWord, const SQL1_Cursor* cursor) : use_(handleWord, cursor) {
    if (use_.request() != nullptr) lock_ = std::unique_lock<std::mutex>(use_.request()->lock);
  }
  bool valid() const { return use_.request() != nullptr; }

 private:
  qlbcore::RequestUse use_;  // released after the lock
  std::unique_lock<std::mutex> lock_;
};

// Looks up an entry of the rowset's object by position and gives it the signature named by the
// caller, which must fit that position. Callers test for null and answer SQL1_STALE_HELD_HANDLE.
template <typename Entry>
Entry Rowset(const SQL1_Cursor* cursor, int position) {
  return qlbcore::ObjectEntry<Entry>(cursor->rowset, position);
}
uint32_t RowsetWord(const SQL1_Cursor* cursor) { return SQL1_HandleWord(cursor->rowset); }

// Makes the rowset ready and then reads its counts into rowsetInfo, where Fetch takes element 0 as
// columns and element 1 as rows.
int32_t ReadyAndQuery(RAS1_EPB* trace, SQL1_Cursor* cursor) {
  auto ready = Rowset<RowsetEntry>(cursor, SQL1_DM_ROWSET_READY);
  if (ready == nullptr) return SQL1_STALE_HELD_HANDLE;
  int32_t status = ready(RowsetWord(cursor), cursor->rowset.object);
  if (status != 0) {
    if (qfn::RAS1_Level(trace) & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__, "RowsetReady error. status %d", status);
    return status;
  }
  auto query = Rowset<QueryEntry>(cursor, SQL1_DM_QUERY_ROWSET);
  if (query == nullptr) return SQL1_STALE_HELD_HANDLE;
  status = query(RowsetWord(cursor), cursor->rowset.object, cursor->rowsetInfo);
  if (status != 0) {
    if (qfn::RAS1_Level(trace) & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__, "QueryRowset error. status %d", status);
    return status;
  }
  // Set only when both calls have succeeded, so after a failure the next Fetch goes through them
  // again.
  cursor->fetched = 1;
  return 0;
}

}  // namespace

extern "C" {

// The first fetch prepares the rowset; every fetch that finds rows then checks the output area and
// has the data manager write the next row into it. The request's lock is held throughout,
// including in the exception handler.
int32_t Fetch(uint32_t handleWord, SQL1_Cursor* cursor) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  CursorLock lock(handleWord, cursor);
  if (!lock.valid()) return flow.Exit(__LINE__, InvalidHandle(&trace));
  try {
    int32_t status = 0;
    if (!cursor->fetched) status = ReadyAndQuery(&trace, cursor);
    // An empty rowset ends here, without a look at the output area or a call for a row.
    if (status == 0 && cursor->rowsetInfo[1] == 0) status = SQL1_NO_MORE_DATA;
    if (status == 0) {
      SQL1_Sqlda* area = cursor->output != nullptr ? cursor->output->area : nullptr;
      const uint32_t inUse = area != nullptr ? area->header.sqld : 0;
      // The row is written into the area column by column count, so the two counts must agree. A
      // cursor without an output area fails here even if the rowset reports 0 columns.
      if (area == nullptr || inUse != cursor->rowsetInfo[0]) {
        if (flow.Level() & RAS1_ERROR)
          RAS1_Printf(&trace, __LINE__,
                      "Column counts do not match. Rowset columns: %d SQLDA columns %d\n",
                      static_cast<int>(cursor->rowsetInfo[0]), static_cast<int>(inUse));
        // Leaves before atEnd is updated, so the mark keeps the value of the fetch before.
        return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
      }
      auto get = Rowset<GetRowEntry>(cursor, SQL1_DM_GET_ROW);
      status = get == nullptr
                   ? SQL1_STALE_HELD_HANDLE
                   : get(RowsetWord(cursor), cursor->rowset.object, cursor->request, area);
    }
    // Rewritten after success and failure alike: an error other than the end of data clears the
    // mark.
    cursor->atEnd = status == SQL1_NO_MORE_DATA ? 1 : 0;
    // Reaching the end is normal and shows only in the flow trace; other nonzero statuses go to
    // the error trace.
    if (status == SQL1_NO_MORE_DATA && (flow.Level() & RAS1_FLOW))
      RAS1_Printf(&trace, __LINE__, "EOD     sql %p rows %d cur %p",
                  static_cast<void*>(cursor->request), static_cast<int>(cursor->rowsetInfo[1]),
                  static_cast<void*>(cursor));
    else if (status != 0 && (flow.Level() & RAS1_ERROR))
      RAS1_Printf(&trace, __LINE__, "Fetch Request %p cursor %p status %d",
                  static_cast<void*>(cursor->request), static_cast<void*>(cursor), status);
    return flow.Exit(__LINE__, status);
  } catch (...) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "SQL1_Fetch program exception. state=%08x.", 0x2000);
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

// Rewinds the rowset but leaves fetched and rowsetInfo alone, so the next Fetch asks for a row at
// once and uses the counts already read. The end mark is cleared only if the rowset accepted the
// reset.
int32_t Reset(uint32_t handleWord, SQL1_Cursor* cursor) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  CursorLock lock(handleWord, cursor);
  if (!lock.valid()) return InvalidHandle(&trace);
  auto reset = Rowset<RowsetEntry>(cursor, SQL1_DM_RESET_ROWSET);
  if (reset == nullptr) return SQL1_STALE_HELD_HANDLE;
  const int32_t status = reset(RowsetWord(cursor), cursor->rowset.object);
  if (status == 0) cursor->atEnd = 0;
  return status;
}

// The handle is tested before the row count. A negative count is refused, and 0 succeeds without
// calling the rowset; atEnd and fetched are not changed in any case.
int32_t Skip(uint32_t handleWord, SQL1_Cursor* cursor, int32_t rows) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  CursorLock lock(handleWord, cursor);
  if (!lock.valid()) return InvalidHandle(&trace);
  if (rows < 0) return SQL1_BAD_ARGUMENT;
  if (rows == 0) return 0;
  auto skip = Rowset<SkipEntry>(cursor, SQL1_DM_SKIP_ROWS);
  return skip == nullptr ? SQL1_STALE_HELD_HANDLE
                         : skip(RowsetWord(cursor), cursor->rowset.object, rows);
}

// Hands out the address of the cursor's own output area, not a copy, and the lock ends with the
// call. A null output is answered like a bad handle; a cursor without an area gives a null pointer
// and SQL1_NO_MORE_DATA.
int32_t sql1geto(uint32_t handleWord, SQL1_Cursor* cursor, SQL1_Sqlda** output) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  CursorLock lock(handleWord, cursor);
  if (!lock.valid() || output == nullptr) return InvalidHandle(&trace);
  *output = cursor->output != nullptr ? cursor->output->area : nullptr;
  return *output != nullptr ? 0 : SQL1_NO_MORE_DATA;
}

}  // extern "C"
