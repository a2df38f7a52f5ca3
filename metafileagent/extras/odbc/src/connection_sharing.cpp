// Connections that sources of one application share: a source takes over the logged-on
// connection of another source of the same data source, user, password and database;
// copies of a handle are cleared when it goes; a source's handle is replaced or given up.
#include "connection_sharing.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "odbc_trace.h"
#include "password_in_clear.h"
#include "qfn/bss1.h"
#include "shared_handle_locks.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"

namespace {

using qavengine::odbc::Debug;

RAS1_EPB sharing_trace = {"odbc_connection_sharing", __FILE__, "QAVENGINE", 0, 0};

const char* Text(const char* text) { return text != nullptr ? text : ""; }

bool SameOrBothMissing(const char* a, const char* b) {
  bool hasA = a != nullptr && a[0] != '\0';
  bool hasB = b != nullptr && b[0] != '\0';
  if (hasA != hasB) return false;
  return !hasA || strcasecmp(a, b) == 0;
}

// Equal passwords in clear (cipher tags deciphered); two missing ones are equal.
bool SamePassword(const SourceEntry* a, const SourceEntry* b) {
  qavengine::odbc::PasswordInClear first(a);
  qavengine::odbc::PasswordInClear second(b);
  if (!first.ok() || !second.ok()) return false;
  return first.text() == second.text();
}

// The sources of the source's application, table by table, each table's sources up to
// the first without data source name or the source itself.
template <typename Visit>
void ForEachCandidate(SourceEntry* source, Visit visit) {
  TableEntry* own = source->pOwnTable;
  ApplicationEntry* application = own != nullptr ? own->pAE : nullptr;
  if (application == nullptr) return;
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
    for (SourceEntry* other = table->pSE; other != nullptr; other = other->pNext) {
      if (other->pSourceString == nullptr || other == source) break;
      if (visit(other)) return;
    }
}

}  // namespace

int QAVP_CheckForReusableConnectionHandle(DP_Anchor* anchor, SourceEntry* source) {
  if (anchor == nullptr || anchor->ODBCmanagementBlock == nullptr || source == nullptr ||
      source->ODBCmonitorEntry == nullptr)
    return 0;
  const char* reuse = QAV0_GetEnv("QAVP_ODBC_REUSE_CONNECTIONS", "Y");
  if (reuse == nullptr || (reuse[0] != 'Y' && reuse[0] != 'y')) {
    ODBC_TRACE(sharing_trace, RAS1_DETAIL, Debug(anchor),
               "Skipping check for reusable connection handle per QAVP_ODBC_REUSE_CONNECTIONS "
               "setting");
    return 0;
  }
  ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
  int taken = 0;
  ForEachCandidate(source, [&](SourceEntry* other) {
    ODBCmonitorEntry* candidate = other->ODBCmonitorEntry;
    if (candidate == nullptr || candidate->ConnectionValid != 1 ||
        strcasecmp(other->pSourceString, Text(source->pSourceString)) != 0 ||
        !SameOrBothMissing(other->Userid, source->Userid) ||
        !SameOrBothMissing(candidate->pDatabase, entry->pDatabase) || !SamePassword(other, source))
      return false;
    ++candidate->reuseCount;
    entry->SharedHandle = 1;
    entry->connectionHandle = static_cast<void*>(candidate->connectionHandle);
    entry->ConnectionValid = 1;
    candidate->SharedHandle = 1;
    ODBC_TRACE(sharing_trace, RAS1_DETAIL, Debug(anchor),
               "Source <%s> of table <%s> shares connection handle @%p of table <%s>",
               Text(source->pSourceString), source->pOwnTable->TableName,
               static_cast<void*>(candidate->connectionHandle),
               other->pOwnTable != nullptr ? other->pOwnTable->TableName : "");
    taken = 1;
    return true;
  });
  return taken;
}

void QAVP_ClearDuplicateConnectionHandles(DP_Anchor* anchor, SourceEntry* source) {
  if (anchor == nullptr || anchor->ODBCmanagementBlock == nullptr || source == nullptr ||
      source->ODBCmonitorEntry == nullptr)
    return;
  void* handle = source->ODBCmonitorEntry->connectionHandle;
  if (handle == nullptr) {
    ODBC_TRACE(sharing_trace, RAS1_DETAIL, Debug(anchor),
               "Note: no connection handle to clear for source <%s>", Text(source->pSourceString));
    return;
  }
  ForEachCandidate(source, [&](SourceEntry* other) {
    ODBCmonitorEntry* copy = other->ODBCmonitorEntry;
    if (copy != nullptr && copy->connectionHandle == handle &&
        strcasecmp(other->pSourceString, Text(source->pSourceString)) == 0) {
      copy->ConnectionValid = 0;
      copy->SharedHandle = 0;
      copy->ConnectionError = 0;
      copy->connectionHandle = nullptr;
    }
    return false;
  });
}

int QAVP_ReallocateConnectionHandle(DP_Anchor* anchor, SourceEntry* source) {
  if (source == nullptr || source->ODBCmonitorEntry == nullptr) return 0;
  if (source->ODBCmonitorEntry->connectionHandle != nullptr) QAVP_SQLFreeConnect(anchor, source);
  if (QAVP_SQLAllocConnect(anchor, source) == 0) return 1;
  const char* table = source->pOwnTable != nullptr ? source->pOwnTable->TableName : "";
  ODBC_TRACE(sharing_trace, RAS1_ERROR, Debug(anchor),
             "*** Failed to allocate ODBC connection handle, unable to monitor ODBC source <%s> "
             "table <%s>",
             Text(source->pSourceString), table);
  const char* state = source->ODBCmonitorEntry->lastSQLstate;
  QAVP_SendDPlogMessage(anchor, 122, Text(source->pSourceString), table,
                        state[0] != '\0' ? state : "Unknown", nullptr, source);
  return 0;
}

namespace qavengine::odbc {

// The copies cleared, then the handle disconnected and freed, under the application's
// table lock, so that two sources of one shared handle that end together cannot clear
// each other's copy before either frees it; and under the handle's lock, so that it does
// not go while another source collects on it.
void GiveUpConnection(DP_Anchor* anchor, SourceEntry* source) {
  ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
  ApplicationEntry* application = source->pOwnTable != nullptr ? source->pOwnTable->pAE : nullptr;
  if (application != nullptr) BSS1_GetLock(&application->ApplTableLock);
  std::unique_lock<std::mutex> shared;
  ODBCmanagementBlock* block = anchor->ODBCmanagementBlock;
  if (entry->connectionHandle != nullptr && block->handleLocks != nullptr)
    shared = std::unique_lock<std::mutex>(block->handleLocks->Of(entry->connectionHandle));
  QAVP_ClearDuplicateConnectionHandles(anchor, source);
  QAVP_SQLDisconnect(anchor, source);
  QAVP_SQLFreeConnect(anchor, source);
  if (shared.owns_lock()) shared.unlock();
  if (application != nullptr) BSS1_ReleaseLock(&application->ApplTableLock);
}

}  // namespace qavengine::odbc

int QAVP_ODBCcleanup(DP_Anchor* anchor, SourceEntry* source) {
  if (anchor == nullptr || anchor->ODBCmanagementBlock == nullptr || source == nullptr ||
      source->ODBCmonitorEntry == nullptr)
    return 0;
  qavengine::odbc::GiveUpConnection(anchor, source);
  // The wait pairs stay: they are made once by the task and go with the monitor entry,
  // since the stop and the action worker may signal them at any time.
  return 1;
}
