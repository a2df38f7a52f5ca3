// Private to the location brokers: the process blocks (site lists, global
// binding, agent anchors, partition table), the agents that reach brokers over
// RPC, and the brokers that run in this process.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "database.h"
#include "internal.h"
#include "qrp/lbif.h"

namespace qrp::lb {

// One listed broker site.
struct QRPL_server_t {
  handle_t handle;       // bound to the address before each use
  uint32_t environment;  // from the site's query, 0 until asked
  uint32_t port;
  uint32_t name_length;
  char name[101];  // numeric host text
  uint32_t address_length;
  uint8_t address[104];  // family field reduced to its low seven bits
  lb__query_t query;
};

// One address of a partition.
struct QRPL_peb_t {
  uint32_t length;
  uint8_t address[104];
};

// One partition: its name (length 0 for the null partition) and addresses.
struct QRPL_pnb_t {
  uint32_t name_length;
  char name[32];
  std::vector<QRPL_peb_t> addresses;
};

// The server-list block: one per process, never freed.
struct QRPL_sdb_t {
  BSS1_Lock lock;                      // broker creation
  std::vector<QRPL_server_t*> local;   // local brokers, grouped by protocol
  std::vector<QRPL_server_t*> global;  // global sites, then every local broker
  QRPD_db_t* local_db;
  QRPD_db_t* global_db;
  std::atomic<const QRPIG5__mgr_epv_t*> global_mgr;  // set: the global broker runs here
  std::atomic<const QRPIL5__mgr_epv_t*> local_mgr;   // set: the local broker runs here
  int32_t partition_gate;
  std::vector<QRPL_pnb_t> partitions;
};
QRPL_sdb_t* Sites();

// The binding to the global broker.
struct QRPG_sdb_t {
  BSS1_Lock lock;
  uuid__t object;
  uuid__t type;
  std::atomic<uint8_t> bound;
  handle_t handle;
  char name[101];
  uint32_t name_length;
  lb__entry_t results[128];
};
QRPG_sdb_t* GlobalBlock();

// A buffer gathering one lookup's results.
struct ResultBuffer {
  ResultBuffer* next;
  lb__entry_t entries[128];
  uint32_t room;
};

struct QRPL_pab_t {
  QRPL_sdb_t* sites;
  std::atomic<uint32_t> short_timeout;
  BSS1_Lock locate_lock;
  std::atomic<QRPL_server_t*> located;
  std::atomic<uint8_t> is_located;
  const QRPIL5__client_epv_t* stubs;
  BSS1_Lock pool_lock;
  ResultBuffer* pool;
};
QRPL_pab_t* LocalAgentBlock();

struct QRPG_pab_t {
  QRPG_sdb_t* binding;
  std::atomic<uint32_t> short_timeout;
  const QRPIG5__client_epv_t* stubs;
};
QRPG_pab_t* GlobalAgentBlock();

// The runtime's partition, or null.
const lb__pid_t* RuntimePartition();
// The family code of a socket address (its first 16 bits).
uint16_t FamilyOf(const uint8_t* address);
// Whether the caller of a manager routine is on this host: a direct call (no
// handle), a loopback peer or one of this host's interface addresses.
bool CallerIsLocal(handle_t h);
// Whether the caller of a manager routine may insert into or delete from the
// global broker: a direct call always; else, when allowed (a list of hosts
// separated by blanks, "," or ";") is given, a caller on one of those hosts;
// without it, a caller on this host or on a host of the broker lists.
bool CallerMayUpdateGlobal(handle_t h, const char* allowed);

// Site-list pieces, open for tests.
enum class Mode { kHost, kExact };
// Builds the lists from the settings' texts (null: unset) and files.
void BuildLists(QRPL_sdb_t* sites);

// The partition table, built once by read_partition_file.
void EnsurePartitions(QRPL_sdb_t* sites);
// Whether the table has been built; until then nobody may read it.
bool PartitionsBuilt(const QRPL_sdb_t* sites);
void read_partition_file(QRPL_sdb_t* sites, const char* path);

// The manager tables of the two brokers.
extern const QRPIG5__mgr_epv_t kGlobalManagers;
extern const QRPIL5__mgr_epv_t kLocalManagers;

}  // namespace qrp::lb

// Site lists and bindings.
bool QRPG_CheckBinding(status__t* status);
status__t QRPG_Bind(const uint8_t* address, uint32_t length);
handle_t QRPL_GetBinding(const uint8_t* location, uint32_t length, status__t* status);

// Agents.
void QRPL0_AgentInsert(const lb__pid_t* partition, const uint8_t* location, uint32_t length,
                       const lb__entry_t* entry, status__t* status);
void QRPL0_AgentDelete(const lb__pid_t* partition, const uint8_t* location, uint32_t length,
                       const lb__entry_t* entry, status__t* status);
void QRPG0_AgentInsert(const lb__pid_t* partition, const lb__entry_t* entry, status__t* status);
void QRPG0_AgentDelete(const lb__pid_t* partition, const lb__entry_t* entry, status__t* status);
void QRPL0_AgentLookup(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                       const char* annotation, const uint8_t* location, uint32_t length,
                       uint32_t* handle, uint32_t maximum, uint32_t* count, lb__entry_t* results,
                       status__t* status);
void QRPG0_AgentLookup(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                       const char* annotation, uint32_t* handle, uint32_t maximum, uint32_t* count,
                       lb__entry_t* results, status__t* status);
status__t QRPL0_ClientLookup(handle_t binding, const uuid__t* object, const uuid__t* type,
                             const uuid__t* interface, const char* annotation, uint32_t* handle,
                             uint32_t maximum, uint32_t* count, lb__entry_t* results);
status__t QRPG0_ClientLookup(handle_t binding, const uuid__t* object, const uuid__t* type,
                             const uuid__t* interface, const char* annotation, uint32_t* handle,
                             uint32_t maximum, uint32_t* count, lb__entry_t* results);
status__t QRPL0_LocateLLB(qrp::lb::QRPL_server_t** server, const uuid__t* object,
                          const uuid__t* type, const uuid__t* interface, uint32_t local_list);
status__t QRPL0_LocalBinding(uint32_t family, qrp::lb::QRPL_server_t** server);
void QRPL0_SortEntries(handle_t handle, uint32_t count, lb__entry_t* entries);
qrp::lb::ResultBuffer* QRPL0_UseResults();
void QRPL0_DropResults(qrp::lb::ResultBuffer* buffer);
uint32_t QRPL0_AgentSetShortTimeout(uint32_t flag);
uint32_t QRPG0_AgentSetShortTimeout(uint32_t flag);
void QRPG0_AgentInqBinding(uint8_t* address, uint32_t* length, status__t* status);
void QRPG0_AgentSetBinding(const uint8_t* address, uint32_t length, status__t* status);
void QRPG0_ExtractUUID(uuid__t* object, uuid__t* type);
void QRPL0_ProcessArgs(int count, char** arguments, const char* version);
