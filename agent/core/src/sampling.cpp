// One sampling pass of a request, its row buffer and the send of its sample.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/dispatch.h"
#include "qgn/oplog.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/request.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"

// Runs one sampling pass of a request, gathers its rows in a growing buffer and sends them on.
// DriveDataCollection calls TakeSample between the predicate's BeginSample and EndSample and turns
// the request's state into a status. InsertRow appends to buffer_, whose block ReserveRowBytes
// enlarges, and CheckForException judges a row by the distribution list first and the predicate
// second. Sample sends what buffer_ holds and, under an autonomous manager, can put saved rows
// with it or save the rows of a failed send.
int vexo::DriveDataCollection() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "%s.%s, <%u,%u> %s expired.", ApplicationName(), TableName(),
             context_.proxyRequestId, handle_, detail_.situationName);
  uint32_t status = 0;
  uint32_t fault = 0;
  try {
    fault = PFM1_Run([&] {
      // A redriven pass carries on with the predicate as the earlier pass left it, so BeginSample
      // is left out. The flag must still be set at this point, which is why it is cleared only on
      // the next line.
      if (predicate_ != nullptr && !QueryState(VEXO_STATE_REDRIVE)) predicate_->BeginSample(0);
      // Cleared before TakeSample, so that a redrive flag found after it was raised during this
      // pass.
      if (QueryState(VEXO_STATE_REDRIVE)) ClearState(VEXO_STATE_REDRIVE);
      if (QueryState(VEXO_STATE_ALLNODES) && dispatch_ != nullptr)
        dispatch_->SetSubnodeListToGlobal();
      TakeSample();
      if (predicate_ != nullptr && !Deferred()) predicate_->EndSample(this);
      // The order sets the precedence: a request both stopped and deferred reports stopped.
      if (QueryState(VEXO_STATE_STOPPED)) {
        RAS1_TRACE(RAS1_DETAIL, "Request Stopped: %s <%u,%u> for %s.%s.", detail_.situationName,
                   context_.proxyRequestId, handle_, ApplicationName(), TableName());
        status = VEXO_ST_STOPPED;
      } else if (Deferred()) {
        RAS1_TRACE(RAS1_DETAIL, "Deferring %s <%u,%u> for %s.%s.", detail_.situationName,
                   context_.proxyRequestId, handle_, ApplicationName(), TableName());
        status = VEXO_ST_DEFERRED;
      } else if (QueryState(VEXO_STATE_REDRIVE)) {
        status = VEXO_ST_DEFERRED;
      }
    });
  } catch (const std::exception&) {
    fault = 1;  // the table's code failed in another way: same outcome
  }
  // A fault overrides any status the pass had set: the request is logged, stopped through Stopped
  // and reported as stopped. A failure of Stopped is traced but does not change the result.
  if (fault != 0) {
    char text[256];
    snprintf(text, sizeof(text), "TakeSample call abended for %s <%u,%u> on %s.%s, stopping request.",
             detail_.situationName, context_.proxyRequestId, handle_, ApplicationName(),
             TableName());
    RAS1_TRACE(RAS1_ERROR, "%s", text);
    Vexo_insert_log("QGNNOVEM003", text, "Dispatch");
    status = VEXO_ST_STOPPED;
    int stopped = Stopped(VEXO_ST_STOPPED);
    if (stopped != 0) RAS1_TRACE(RAS1_ERROR, "Stopped request failed, status = %x", stopped);
  }
  return static_cast<int>(status);
}

int vexo::Dispatch() { return dispatch_ != nullptr ? dispatch_->Dispatch(this) : 0; }

// Returns 0 when the row was copied and 1 when it was not. The caller keeps ownership of row,
// which must hold at least rowSize bytes.
int vexo::InsertRow(char* row) {
  RAS1_DECLARE("QGN");
  if (sample_.rowSize == 0) return 1;
  // With 10 rows allocated, a default of 5 and 200-byte rows, the eleventh row asks for 15 rows or
  // 3000 bytes. A default of 0 grows by one row, since growing by none would leave no room for the
  // copy below.
  if (sample_.rowCount == allocated_) {
    uint32_t grow = allocDefault_ > 0 ? allocDefault_ : 1;
    uint64_t rows = static_cast<uint64_t>(allocated_) + grow;
    uint64_t bytes = rows * sample_.rowSize;
    // The product is formed in 64 bits, so it is compared before it can wrap. As rowSize is at
    // least 1 here, a byte count within the limit also means that the row count fits the 32 bits
    // of allocated_.
    if (bytes > 0x7FFFFFFF || !ReserveRowBytes(bytes)) {
      RAS1_TRACE(RAS1_ERROR, "Can't allocate %d bytes for sample data, %s <%u,%u> on %s.%s!",
                 static_cast<int>(bytes), detail_.situationName, context_.proxyRequestId, handle_,
                 ApplicationName(), TableName());
      return 1;
    }
    allocated_ = static_cast<uint32_t>(rows);
  }
  memcpy(buffer_ + static_cast<size_t>(sample_.rowCount) * sample_.rowSize, row, sample_.rowSize);
  ++sample_.rowCount;
  return 0;
}

namespace {

// A block of many rows is faulted in 2 MB pages where the system allows it: a large
// sample otherwise pays one page fault per 4 KB of rows it writes.
void AskForLargePages(char* block, uint64_t bytes) {
  constexpr uintptr_t kLargePage = 2u << 20;
  if (bytes < 2 * kLargePage) return;
  // Rounds the start up and the end down, so that the advice covers only whole large pages inside
  // the block. A 6 MB block at address 3 MB gives 4 MB to 8 MB.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargePage - 1);
  // The result is ignored because this is a hint: the block holds the rows with pages of either
  // size.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

// The capacity in rows grows by the allocation default, as callers see it, but the block
// under it at least doubles: growing the block by a few rows at a time would copy every
// row collected so far once per few rows, quadratic in a large sample.
bool vexo::ReserveRowBytes(uint64_t bytes) {
  // Earlier doubling may already cover the request. After a growth from 2000 to 4000 bytes for
  // 3000 wanted, a later call for 4000 returns here without copying. Callers must not ask for more
  // than kMostBytes, as the cap below would then give less than they asked for.
  if (bytes <= reservedBytes_) return true;
  constexpr uint64_t kMostBytes = 0x7FFFFFFF;
  uint64_t wanted = std::min(std::max(bytes, reservedBytes_ * 2), kMostBytes);
  char* fresh = new (std::nothrow) char[wanted];
  // If the doubled size cannot be had, the exact size is tried before giving up. Until a block is
  // obtained nothing is changed, so a failure leaves the collected rows in place.
  if (fresh == nullptr && wanted > bytes) {
    wanted = bytes;
    fresh = new (std::nothrow) char[wanted];
  }
  if (fresh == nullptr) return false;
  // Done before the copy, while the rows have not yet touched the new pages.
  AskForLargePages(fresh, wanted);
  if (buffer_ != nullptr)
    memcpy(fresh, buffer_, static_cast<size_t>(sample_.rowCount) * sample_.rowSize);
  delete[] buffer_;
  buffer_ = fresh;
  reservedBytes_ = wanted;
  // sample_.rows points into the same block as buffer_, so it has to follow each move or it would
  // point to freed memory.
  sample_.rows = reinterpret_cast<const uint8_t*>(buffer_);
  return true;
}

// Returns 0 for a row outside the distribution list without asking the predicate. Without a
// predicate, a row that passes the list counts.
int vexo::CheckForException(char* row) {
  if (CheckDistributionList(row) == 0) return 0;
  if (predicate_ == nullptr) return 1;
  // Bound before the first compare, so that the filter's compare traces mask the
  // table's secret columns.
  if (auto* array = dynamic_cast<Novem_PredicateArray*>(predicate_.get()))
    array->BindRequest(this);
  else if (auto* filter = dynamic_cast<Novem_PredicateFilter*>(predicate_.get()))
    filter->BindRequest(this);
  return predicate_->CheckForException(this, row);
}

// True when CheckForException would accept any row unseen. The second condition repeats the first
// test of CheckDistributionList, so the two have to change together.
bool vexo::PassesEveryRow() const {
  return predicate_ == nullptr &&
         (detail_.sampleType != IntfEvent || QueryState(VEXO_STATE_HIST_ALLNODES));
}

int vexo::CheckDistributionList(char* row) {
  RAS1_DECLARE("QGN");
  if (detail_.sampleType != IntfEvent || QueryState(VEXO_STATE_HIST_ALLNODES)) return 1;
  // The subnode walk keeps its position between calls, so it is restarted for each row.
  ResetGetSubnode();
  char* name = GetSubnode();
  if (name == nullptr || name[0] == '\0') return 1;
  ColumnInfo column{};
  // A table without this column cannot be matched against the list, so its rows are kept.
  if (GetColumnInfoByName(&column, "ORIGINNODE") != 0) return 1;
  const char* origin = row + column.offset;
  size_t length = 0;
  // The column may be padded with blanks and need not be terminated, so the scan is bounded by its
  // length. "NODE1" followed by blanks gives 5, which matches a listed "NODE1" but not "NODE10".
  while (length < static_cast<size_t>(column.length) && origin[length] != ' ' &&
         origin[length] != '\0')
    ++length;
  for (; name != nullptr && name[0] != '\0'; name = GetSubnode()) {
    if (strlen(name) == length && memcmp(name, origin, length) == 0) return 1;
  }
  RAS1_TRACE(RAS1_DETAIL,
             "No match - ORIGINNODE %.*s not present in the distribution list of situation %s.",
             static_cast<int>(length), origin, detail_.situationName);
  return 0;
}

int vexo::Sample() {
  RAS1_DECLARE("QGN");
  AgentServices* services = Novem_AgentServices();
  const bool autonomous = services->AutonomousManager();
  RemoteManager* remote = RemoteManager::GetManager();
  // A copy, so that pointing it at the merged rows below leaves sample_ describing this pass
  // alone.
  DataSample sample = sample_;
  sample.rows = reinterpret_cast<const uint8_t*>(buffer_);
  sample.reserved = 0;
  char* grouped = nullptr;
  const size_t present = static_cast<size_t>(sample_.rowSize) * sample_.rowCount;
  if (autonomous && remote->CurrentServer() != nullptr && !services->NoSituationSaved()) {
    uint32_t saved = 0, offset = 0, size = 0;
    grouped = services->GroupSituationRows(this, static_cast<uint32_t>(present), &saved, &offset, &size);
    // The present rows are copied in only if they fit. With 3 rows of 100 bytes, an offset of 500
    // and a size of 800, 500 + 300 just fits, and with 5 saved rows the count sent is 8.
    if (grouped != nullptr && saved > 0 && static_cast<size_t>(offset) + present <= size) {
      if (present > 0) memcpy(grouped + offset, buffer_, present);
      sample.rows = reinterpret_cast<const uint8_t*>(grouped);
      sample.rowCount = saved + sample_.rowCount;
      RAS1_TRACE(RAS1_DETAIL, "*INFO: Now sending %d rows for %s %s.%s, <%u,%u>.", sample.rowCount,
                 detail_.situationName, ApplicationName(), TableName(), context_.proxyRequestId,
                 handle_);
    } else {
      delete[] grouped;
      grouped = nullptr;
    }
  }
  int status;
  // The dispatcher's manager is preferred to the request's own. With neither, nothing is sent and
  // the status says so.
  if (dispatch_ != nullptr && dispatch_->SendtoManager() != nullptr)
    status = dispatch_->SendtoManager()->Sample(&sample, &context_);
  else if (manager_ != nullptr)
    status = manager_->Sample(&sample, &context_);
  else
    status = static_cast<int>(VEXO_ST_NOT_CONNECTED);
  if (autonomous) {
    if (status == 0) {
      if (!services->NoSituationSaved()) {
        services->RemoveSavedRows(this);
        services->RemoveSavedEntry(this);
      }
    } else {
      if (grouped != nullptr) services->ResetGroupSituationRows(this);
      // Saves the rows of this pass from buffer_, not the merged block, which would add the
      // earlier saved rows a second time.
      services->AddSituationRowData(this, sample_.rowSize, sample_.rowCount, buffer_);
    }
  }
  delete[] grouped;
  return status;
}
