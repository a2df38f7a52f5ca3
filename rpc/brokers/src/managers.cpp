// The brokers' manager routines (what the server stubs call, and what this
// process calls directly when a broker runs here) and broker creation.
#include <cstring>
#include <string>

#include "brokers.h"
#include "qfn/settings.h"

using namespace qrp;
using namespace qrp::lb;

namespace {

// Passed by the operations without a partition argument; the database reads an empty partition as
// none.
const lb__pid_t kNoPartition = {};

// CreateLocal fills this pointer before it publishes or registers kLocalManagers, so a routine
// reached by either route finds the database in place.
QRPD_db_t* LocalDb() { return Sites()->local_db; }
QRPD_db_t* GlobalDb() { return Sites()->global_db; }

// The local broker serves the servers of its own host: updates from any
// other host are refused.
bool MayUpdateLocal(handle_t h, status__t* status) {
  // The status is written only on refusal; after a true result it is left for the database call to
  // fill in.
  if (CallerIsLocal(h)) return true;
  *status = QRP1_STC_NOT_AUTHENTICATED;
  return false;
}

// Shared by both manager tables; it reads neither the handle nor the partition.
void common_query(handle_t, const lb__pid_t*, uint32_t* word, lb__query_t* record,
                  status__t* status) {
  *word = 0;
  // Cleared first because the copy writes just the text's own bytes. A text that fills the field
  // leaves no terminating zero, so readers must go by the field's size.
  memset(record->driver, 0, sizeof record->driver);
  const char* driver = DefaultsBlock()->build->texts[17];
  if (driver) memcpy(record->driver, driver, strnlen(driver, sizeof record->driver));
  record->code = LB_QUERY_CODE;
  *status = 0;
}

// ---- Local broker ------------------------------------------------------------------------

void LocalInsert(handle_t h, lb__entry_t* entry, status__t* status) {
  if (MayUpdateLocal(h, status)) QRPD0_Insert(h, LocalDb(), entry, &kNoPartition, status);
}
void LocalDelete(handle_t h, lb__entry_t* entry, status__t* status) {
  if (MayUpdateLocal(h, status)) QRPD0_Delete(h, LocalDb(), entry, &kNoPartition, status);
}
void LocalLookup(handle_t h, const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                 const char* annotation, uint32_t* handle, uint32_t maximum, uint32_t* number,
                 lb__entry_t* results, status__t* status) {
  // Lookups, unlike updates, are not limited to callers on this host. The 1 after the maximum is
  // the strict argument.
  QRPD0_Lookup(h, LocalDb(), object, type, interface, annotation, handle, maximum, 1, number,
               results, &kNoPartition, status);
}
void LocalInsertPartition(handle_t h, const lb__pid_t* partition, lb__entry_t* entry,
                          status__t* status) {
  // The caller's handle serves the host check alone; the database gets a null handle here, while
  // LocalInsert passes its own on.
  if (MayUpdateLocal(h, status)) QRPD0_Insert(nullptr, LocalDb(), entry, partition, status);
}
void LocalDeletePartition(handle_t h, const lb__pid_t* partition, lb__entry_t* entry,
                          status__t* status) {
  if (MayUpdateLocal(h, status)) QRPD0_Delete(nullptr, LocalDb(), entry, partition, status);
}
void LocalLookupPartition(handle_t, const lb__pid_t* partition, const uuid__t* object,
                          const uuid__t* type, const uuid__t* interface, const char* annotation,
                          uint32_t* handle, uint32_t maximum, uint32_t* number,
                          lb__entry_t* results, status__t* status) {
  QRPD0_Lookup(nullptr, LocalDb(), object, type, interface, annotation, handle, maximum, 1, number,
               results, partition, status);
}

// ---- Global broker -----------------------------------------------------------------------

constexpr qfn::TextSetting kGlobalUpdateHosts{
    "QRPG_UPDATE_HOSTS", nullptr,
    "hosts whose servers may insert into and delete from the global broker (default: this "
    "host and the hosts of the broker lists)"};

// Anyone may look servers up; only the hosts the setting allows may change them.
bool MayUpdateGlobal(handle_t h, status__t* status) {
  // A null setting selects the built-in rule of CallerMayUpdateGlobal. A non-null one replaces
  // that rule altogether, so this host's own servers must then be named in it too if they call
  // with a handle.
  if (CallerMayUpdateGlobal(h, qfn::ReadSetting(kGlobalUpdateHosts))) return true;
  *status = QRP1_STC_NOT_AUTHENTICATED;
  return false;
}

void GlobalInsert(handle_t h, lb__entry_t* entry, status__t* status) {
  if (MayUpdateGlobal(h, status)) QRPD0_Insert(h, GlobalDb(), entry, &kNoPartition, status);
}
void GlobalDelete(handle_t h, lb__entry_t* entry, status__t* status) {
  if (MayUpdateGlobal(h, status)) QRPD0_Delete(h, GlobalDb(), entry, &kNoPartition, status);
}
void GlobalLookup(handle_t h, const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                  const char* annotation, uint32_t* handle, uint32_t maximum, uint32_t* number,
                  lb__entry_t* results, status__t* status) {
  QRPD0_Lookup(h, GlobalDb(), object, type, interface, annotation, handle, maximum, 1, number,
               results, &kNoPartition, status);
}
// Leaves a trace line and nothing else; the operation has no result to hand back.
void GlobalFindServer(handle_t) {
  RAS1_DECLARE("QRP");
  RAS1_TRACE(RAS1_FLOW, "find_server\n");
}
void GlobalInsertPartition(handle_t h, const lb__pid_t* partition, lb__entry_t* entry,
                           status__t* status) {
  if (MayUpdateGlobal(h, status)) QRPD0_Insert(nullptr, GlobalDb(), entry, partition, status);
}
void GlobalDeletePartition(handle_t h, const lb__pid_t* partition, lb__entry_t* entry,
                           status__t* status) {
  if (MayUpdateGlobal(h, status)) QRPD0_Delete(nullptr, GlobalDb(), entry, partition, status);
}
void GlobalLookupPartition(handle_t, const lb__pid_t* partition, const uuid__t* object,
                           const uuid__t* type, const uuid__t* interface, const char* annotation,
                           uint32_t* handle, uint32_t maximum, uint32_t* number,
                           lb__entry_t* results, status__t* status) {
  QRPD0_Lookup(nullptr, GlobalDb(), object, type, interface, annotation, handle, maximum, 1, number,
               results, partition, status);
}

// Records a listening address unless it is recorded already or there is no room.
struct AddressList {
  // Zero means that the caller wants no addresses: Add then returns before it touches the null
  // pointers below.
  uint32_t capacity = 0;
  uint32_t* count = nullptr;
  uint32_t* lengths = nullptr;
  uint8_t (*addresses)[104] = nullptr;

  // The list lives in the caller's arrays, and the count is advanced in place. With a capacity of
  // 2, a third distinct address is dropped silently and the count stays at 2.
  void Add(const uint8_t* address, uint32_t length) {
    if (capacity == 0 || length > 104) return;
    for (uint32_t i = 0; i < *count; ++i)
      if (lengths[i] == length && memcmp(addresses[i], address, length) == 0) return;
    if (*count >= capacity) return;
    lengths[*count] = length;
    memcpy(addresses[*count], address, length);
    ++*count;
  }
};

// Holds the lock for the length of a scope, so that each early return of QRPL1_CreateBrokers
// releases it. Copying is barred because a second owner would release the lock twice.
class Locked {
 public:
  explicit Locked(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~Locked() { BSS1_ReleaseLock(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  BSS1_Lock* lock_;
};

// Opens the local broker's address in each family, then makes the database, then registers the
// managers. The caller must hold the sites lock, since the test and creation of the database are
// not guarded here. The first failing step ends the work with its status.
status__t CreateLocal(QRPL_sdb_t* sites, const uint16_t* families, uint32_t family_count,
                      AddressList* out) {
  for (uint32_t i = 0; i < family_count; ++i) {
    QRPL_server_t* site = nullptr;
    status__t st = QRPL0_LocalBinding(families[i], &site);
    if (st != 0) return st;
    uint8_t address[104];
    uint32_t length = site->address_length;
    // The call below works on a copy, so whatever it does to the address or length stays out of
    // the shared site record.
    memcpy(address, site->address, length);
    rpc__use_family_wk(families[i], nullptr, address, &length, &st);
    if (st != 0) return st;
    out->Add(address, length);
  }
  // A repeated creation keeps the existing database and its entries. The manager table is
  // published only once the database has been set up.
  if (sites->local_db == nullptr) {
    status__t st = 0;
    QRPD0_Init(&sites->local_db, &st);
    if (st != 0) return st;
    sites->local_mgr = &kLocalManagers;
  }
  status__t st = 0;
  // Registration comes last because incoming calls can reach the managers from here on, and these
  // use the database without a null test.
  rpc__register_mgr(&uuid__nil, &QRPIL5__if_spec, QRPIL5__inq_server_epv(), &kLocalManagers, &st);
  return st;
}

// Follows the pattern of CreateLocal under the same lock, but takes the addresses that the runtime
// hands out instead of a site's known one, and therefore has to announce each of them through
// lb__register.
status__t CreateGlobal(QRPL_sdb_t* sites, const uint16_t* families, uint32_t family_count,
                       AddressList* out) {
  uuid__t object{};
  uuid__t type{};
  QRPG0_ExtractUUID(&object, &type);
  for (uint32_t i = 0; i < family_count; ++i) {
    uint8_t address[104];
    // Goes in as the buffer's size and comes back as the address's length, hence the fresh value
    // for each family.
    uint32_t length = sizeof address;
    status__t st = 0;
    rpc__use_family(families[i], address, &length, &st);
    if (st != 0) return st;
    lb__register(&object, &type, &QRPIG5__if_spec.id, LB_FLAG_LOCAL_ONLY, "non-replicated GLB",
                 address, length, nullptr, &st);
    if (st != 0) return st;
    out->Add(address, length);
  }
  if (sites->global_db == nullptr) {
    status__t st = 0;
    QRPD0_Init(&sites->global_db, &st);
    if (st != 0) return st;
    sites->global_mgr = &kGlobalManagers;
  }
  status__t st = 0;
  rpc__register_mgr(&uuid__nil, &QRPIG5__if_spec, QRPIG5__inq_server_epv(), &kGlobalManagers, &st);
  return st;
}

}  // namespace

namespace qrp::lb {

// Filled by position, so the order must follow the members of the table type. Insert and delete
// have the same signature: swapping them would still compile.
const QRPIG5__mgr_epv_t kGlobalManagers = {
    GlobalInsert, GlobalDelete,          GlobalLookup,          GlobalFindServer,
    common_query, GlobalInsertPartition, GlobalDeletePartition, GlobalLookupPartition};
// The local interface has no find_server, so the query routine stands fourth here and fifth in the
// global table.
const QRPIL5__mgr_epv_t kLocalManagers = {
    LocalInsert,          LocalDelete,          LocalLookup,         common_query,
    LocalInsertPartition, LocalDeletePartition, LocalLookupPartition};

// A null handle marks a direct call from within this process. Otherwise the caller's address must
// be a loopback address or equal one of this host's recorded interfaces.
bool CallerIsLocal(handle_t h) {
  if (h == nullptr) return true;
  uint8_t address[104];
  uint32_t length = 0;
  QRPS0_GetCallersAddr(h, address, &length);
  // An address that could not be determined counts as foreign.
  if (length == 0) return false;
  if (IsLoopback(address, length)) return true;
  const Defaults* d = DefaultsBlock();
  for (uint32_t i = 0; i < d->interface_count; ++i) {
    status__t st = 0;
    const InterfaceRecord& iface = d->interfaces[i];
    if (socket__equal(iface.address, iface.address_length, address, length, 0x02, &st)) return true;
  }
  return false;
}

bool CallerMayUpdateGlobal(handle_t h, const char* allowed) {
  if (h == nullptr) return true;
  uint8_t address[104];
  uint32_t length = 0;
  QRPS0_GetCallersAddr(h, address, &length);
  if (length == 0) return false;
  status__t st = 0;
  // The built-in rule admits this host first, then the hosts of both broker lists, whose slots may
  // be null.
  if (allowed == nullptr) {
    if (CallerIsLocal(h)) return true;
    QRPL_sdb_t* sites = Sites();
    for (const std::vector<QRPL_server_t*>* list : {&sites->local, &sites->global})
      for (const QRPL_server_t* site : *list)
        if (site && socket__equal(site->address, site->address_length, address, length, 0x02, &st))
          return true;
    return false;
  }
  std::string hosts(allowed);
  size_t at = 0;
  // Runs of separators yield empty names, which are skipped. For "a, ip.udp:b" the passes give
  // "a", an empty name between comma and space, then "ip.udp:b"; the position ends at 12, past the
  // size of 11.
  while (at < hosts.size()) {
    size_t end = hosts.find_first_of(" \t,;", at);
    if (end == std::string::npos) end = hosts.size();
    std::string host = hosts.substr(at, end - at);
    at = end + 1;
    if (host.empty()) continue;
    uint8_t named[104];
    uint32_t named_length = sizeof named;
    // A bare host is taken in the caller's family; "ip.udp:host" names its own.
    uint32_t family = host.find(':') == std::string::npos ? FamilyOf(address) : 0;
    socket__from_name(family, host.c_str(), static_cast<uint32_t>(host.size()), 0, named,
                      &named_length, &st);
    // A name that does not resolve is passed over, so one bad name does not shut out the hosts
    // after it.
    if (st == 0 && socket__equal(named, named_length, address, length, 0x02, &st)) return true;
  }
  return false;
}

}  // namespace qrp::lb

// Creates the brokers whose bits are set in which, holding the sites lock throughout. The
// listening addresses are reported only if all three output pointers are given; otherwise the
// count is left untouched.
extern "C" status__t QRPL1_CreateBrokers(uint32_t which, uint32_t* count, uint32_t* lengths,
                                         uint8_t (*addresses)[104]) {
  RAS1_DECLARE("QRP");
  QRPL_sdb_t* sites = Sites();
  Locked hold(&sites->lock);
  AddressList out;
  if (count && lengths && addresses) {
    // The count brings in the capacity of the arrays and takes out the number recorded, so it must
    // be read before it is reset.
    out.capacity = *count;
    out.count = count;
    out.lengths = lengths;
    out.addresses = addresses;
    *count = 0;
  }
  uint16_t families[128];
  uint32_t family_count = 128;
  status__t st = 0;
  socket__valid_families(&family_count, families, &st);
  // More than 128 families is not an error: the brokers are then created for those that fitted.
  if (st != 0 && st != QRP1_STC_BUFF_TOO_SMALL) return QRP0_Code(&RAS1__EPB_, __LINE__, st);
  // Without a family there is nothing to listen on, and the loops below would report success
  // having opened no address.
  if (family_count == 0) return QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_INTERNAL_ERROR);
  if (which & QRPL_LOCAL_BROKER) {
    st = CreateLocal(sites, families, family_count, &out);
    if (st != 0) return QRP0_Code(&RAS1__EPB_, __LINE__, st);
  }
  // A failure here does not undo a local broker created just above.
  if (which & QRPL_GLOBAL_BROKER) {
    st = CreateGlobal(sites, families, family_count, &out);
    if (st != 0) return QRP0_Code(&RAS1__EPB_, __LINE__, st);
  }
  return 0;
}
