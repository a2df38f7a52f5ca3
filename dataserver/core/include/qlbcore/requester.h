/* Initialising and ending the SQL requester of a process, and what its build says of it. */
#pragma once

#include <cstdint>
#include <string>

#include "qlbcore/global_store.h"

extern "C" {

/* The caller's routines: the data manager's set-up, given the global store (a status),
 * and its tear-down. */
using SQL1_InitRoutine = int32_t (*)(SQL1_GlobalStore* store);
using SQL1_TermRoutine = void (*)(SQL1_GlobalStore* store);

/* Makes the context block and the global store on the first call, counts every call. */
int32_t qlbsqini(uint32_t word, SQL1_InitRoutine initialise, SQL1_TermRoutine terminate);
/* Counts a call of qlbsqini off; the last one tears the global store down. */
int32_t sql1term(void);

/* The build-information record the build writes into the library. */
struct QLB_BuildInfo {
  const char* date; /* "Mmm dd yyyy" */
  const char* time; /* "hh:mm:ss" */
  const char* level;
  const char* component; /* "qlb" */
  const char* buildNumber;
  const char* label; /* comma-separated: product code first, driver text third */
};
const QLB_BuildInfo* QLB_BuildInformation(void);

}  // extern "C"

namespace qlbcore {

struct BuildIdentity {
  uint32_t build = 0;
  std::string driver;      /* lower case, at most 6 characters */
  std::string description; /* "build info: ..." or "build date: ..." and its reason */
};

/* The requester's build number and description from a record (null: this library's own
 * compile date, with the reason "info: null"). */
BuildIdentity IdentifyBuild(const QLB_BuildInfo* record);

/* The default client node identity, "subsystem:system:type", each part at most 10
 * characters, from the settings QLB_SUBSYSTEM_ID, QLB_SYSTEM_ID and QLB_NODE_TYPE, or
 * else from this machine (its node name up to the first dot for the system part). */
std::string DefaultNodeIdentity();
/* The QLB_NODEID setting, or null. */
const char* ClientNodeSetting();

}  // namespace qlbcore
