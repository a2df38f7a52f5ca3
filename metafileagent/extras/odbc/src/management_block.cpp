// The management block of a provider anchor and its ODBC 2 environment.
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "odbc_settings.h"
#include "odbc_trace.h"
#include "shared_handle_locks.h"
#include "xdpudp/storage.h"

namespace {

// Every trace in this unit goes through this one control block; ODBC_TRACE takes its address, so
// it has to be an object with static storage and not a temporary.
RAS1_EPB block_trace = {"odbc_management_block", __FILE__, "QAVENGINE", 0, 0};

// "Y" or "y" first: on.
bool YesSetting(const char* name) {
  const char* value = QAV0_GetEnv(name, "N");
  return value != nullptr && (value[0] == 'Y' || value[0] == 'y');
}

}  // namespace

ODBCmanagementBlock* QAVP_InitializeOMB(DP_Anchor* anchor) {
  if (anchor == nullptr) return nullptr;
  // A second call hands back the block already attached, so an anchor keeps one block and one
  // environment however often this runs.
  if (anchor->ODBCmanagementBlock != nullptr) return anchor->ODBCmanagementBlock;
  auto* block = static_cast<ODBCmanagementBlock*>(QAV0_GetStorage(sizeof(ODBCmanagementBlock)));
  if (block == nullptr) {
    ODBC_TRACE(block_trace, RAS1_ERROR, false,
               "****Error: Unable to allocate ODBCmanagementBlock for length %d bytes",
               static_cast<int>(sizeof(ODBCmanagementBlock)));
    return nullptr;
  }
  block->handleLocks = new qavengine::odbc::SharedHandleLocks();
  block->ODBCdebug = YesSetting("QAVP_ODBC_DEBUG") ? 1 : 0;
  // The table's bounds apply: a text of "0" or "abc" gives 100, the default. A source whose own
  // limit is 0 takes this value when it goes online.
  block->maxRows =
      static_cast<int32_t>(qavengine::odbc::settings::Read(qavengine::odbc::settings::kMaxRows));
  if (block->ODBCdebug != 0)
    ODBC_TRACE(block_trace, RAS1_DETAIL, true, "ODBC DP component debug is active");
  // Attached before the environment is allocated, because QAVP_SQLAllocEnv finds the block through
  // the anchor and returns SQL_ERROR without it.
  anchor->ODBCmanagementBlock = block;
  if (QAVP_SQLAllocEnv(anchor) != SQL_SUCCESS) {
    ODBC_TRACE(block_trace, RAS1_ERROR, block->ODBCdebug != 0,
               "****Error: Unable to allocate ODBC environment handle");
    // The release also takes the block off the anchor, so a later call starts afresh and does not
    // find a freed block.
    QAVP_ReleaseOMB(anchor, block);
    return nullptr;
  }
  QAVP_SQLListDataSources(anchor);
  return block;
}

// Accepts a null anchor or block. The anchor is cleared only if it still points at this very
// block. QAVP_SQLFreeEnv reaches the environment handle through the anchor, so it has to run
// before this call.
void QAVP_ReleaseOMB(DP_Anchor* anchor, ODBCmanagementBlock* block) {
  if (anchor != nullptr && anchor->ODBCmanagementBlock == block)
    anchor->ODBCmanagementBlock = nullptr;
  if (block != nullptr) delete block->handleLocks;
  QAV0_FreeStorage(&block);
}

int16_t QAVP_SQLAllocEnv(DP_Anchor* anchor) {
  ODBCmanagementBlock* block = anchor != nullptr ? anchor->ODBCmanagementBlock : nullptr;
  if (block == nullptr) {
    ODBC_TRACE(block_trace, RAS1_ERROR, false,
               "****Error: ODBCmanagementBlock not allocated for %s DP",
               anchor != nullptr ? anchor->DPtypeName : "");
    return SQL_ERROR;
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLRETURN rc = SQLAllocEnv(&env);
  // A success with information counts as success and is returned as plain SQL_SUCCESS, since
  // QAVP_InitializeOMB takes any other value as a failure.
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    QAVP_DisplayEnvError(env, "QAVP_SQLAllocEnv");
    return static_cast<int16_t>(rc);
  }
  block->envHandle = env;
  ODBC_TRACE(block_trace, RAS1_REPORT, block->ODBCdebug != 0, "Allocated environment handle @%p",
             env);
  return SQL_SUCCESS;
}

int QAVP_SQLFreeEnv(DP_Anchor* anchor) {
  ODBCmanagementBlock* block = anchor != nullptr ? anchor->ODBCmanagementBlock : nullptr;
  if (block == nullptr) return SQL_ERROR;
  SQLHENV env = block->envHandle;
  if (env == nullptr) return SQL_SUCCESS;
  // Cleared before the driver call, so a second call finds null and returns SQL_SUCCESS; a handle
  // that failed to be freed is not tried again.
  block->envHandle = nullptr;
  SQLRETURN rc = SQLFreeEnv(env);
  if (rc != SQL_SUCCESS)
    ODBC_TRACE(block_trace, RAS1_ERROR, block->ODBCdebug != 0,
               "****Error: Unable to free environment handle @%p, status %d", env,
               static_cast<int>(rc));
  return rc;
}
