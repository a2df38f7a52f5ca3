// The client side of the broker interfaces: inserts, deletes and lookups at a
// local or the global broker, the search for a responsive local broker, the
// batch loop that gathers a broker's answers, and the order of results.
// Every broker call runs in a fault frame, so a call that fails by raising
// becomes a status.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "brokers.h"

using namespace qrp;
using namespace qrp::lb;

namespace {

constexpr uint32_t kLocalBatch = LB_LOCAL_SLOTS;
constexpr uint32_t kGlobalBatch = 300;
constexpr uint32_t kResultRoom = 128;

const char kNoAnnotation[64] = {};

// A result buffer from the pool, returned at the end of its scope.
class Results {
 public:
  Results() : buffer_(QRPL0_UseResults()) {}
  ~Results() {
    if (buffer_) QRPL0_DropResults(buffer_);
  }
  Results(const Results&) = delete;
  Results& operator=(const Results&) = delete;
  ResultBuffer* get() { return buffer_; }

 private:
  ResultBuffer* buffer_;
};

// The batch loop on one binding. local: the local broker's interface.
status__t ClientLookup(bool local, handle_t binding, const uuid__t* object, const uuid__t* type,
                       const uuid__t* interface, const char* annotation, uint32_t* handle,
                       uint32_t maximum, uint32_t* count, lb__entry_t* results) {
  *count = 0;
  Results pool;
  ResultBuffer* buffer = pool.get();
  if (buffer == nullptr) return QRP1_STC_CANT_MALLOC;
  const lb__pid_t* partition = RuntimePartition();
  const QRPIL5__client_epv_t* il = LocalAgentBlock()->stubs;
  const QRPIG5__client_epv_t* ig = GlobalAgentBlock()->stubs;
  const uuid__t& o = object ? *object : uuid__nil;
  const uuid__t& t = type ? *type : uuid__nil;
  const uuid__t& i = interface ? *interface : uuid__nil;
  const char* a = annotation ? annotation : kNoAnnotation;
  uint32_t gathered = 0;
  status__t status = 0;
  status__t fault = PFM1_Run([&] {
    for (;;) {
      uint32_t room = kResultRoom - gathered;
      uint32_t ask = std::min(local ? kLocalBatch : kGlobalBatch, room);
      uint32_t got = 0;
      lb__entry_t* into = buffer->entries + gathered;
      if (local) {
        if (partition)
          il->lookup_partition(binding, partition, &o, &t, &i, a, handle, ask, &got, into, &status);
        else
          il->lookup(binding, &o, &t, &i, a, handle, ask, &got, into, &status);
      } else {
        if (partition)
          ig->lookup_partition(binding, partition, &o, &t, &i, a, handle, ask, &got, into, &status);
        else
          ig->lookup(binding, &o, &t, &i, a, handle, ask, &got, into, &status);
      }
      gathered += got;
      buffer->room = kResultRoom - gathered;
      // A broker that keeps answering "more" without entries would be asked
      // for ever: a round without entries ends the lookup.
      if (*handle == 0 || gathered >= kResultRoom || got == 0) break;
    }
  });
  if (fault != 0) {
    status = QRP1_STC_SERVER_UNAVAILABLE;
  } else {
    if (status == QRP1_STC_NOT_REGISTERED && gathered > 0) status = 0;
    for (uint32_t k = 0; k < gathered; ++k) {
      lb__entry_t& e = buffer->entries[k];
      if (e.saddr_len <= sizeof e.saddr) QTR1_Normalize(e.saddr, e.saddr_len);
    }
    if (gathered > 1) QRPL0_SortEntries(binding, gathered, buffer->entries);
  }
  if (gathered > maximum) {
    *handle = gathered;
    gathered = maximum;
  }
  if (gathered) memcpy(results, buffer->entries, gathered * sizeof(lb__entry_t));
  *count = gathered;
  return status;
}

void LocalUpdate(bool insert, const lb__pid_t* partition, const uint8_t* location, uint32_t length,
                 const lb__entry_t* entry, status__t* status) {
  RAS1_DECLARE("QRP");
  QRPL_pab_t* agent = LocalAgentBlock();
  status__t st = 0;
  handle_t binding = QRPL_GetBinding(location, length, &st);
  if (binding == nullptr) {
    *status = QRP1_STC_SERVER_UNAVAILABLE;
    return;
  }
  const QRPIL5__client_epv_t* il = agent->stubs;
  status__t fault = PFM1_Run([&] {
    if (insert)
      partition ? il->insert_partition(binding, partition, entry, status)
                : il->insert(binding, entry, status);
    else
      partition ? il->delete_partition(binding, partition, entry, status)
                : il->del(binding, entry, status);
  });
  if (fault != 0) {
    agent->is_located = 0;  // the next call locates a broker again
    *status = QRP1_STC_UPDATE_FAILED;
  }
  status__t ignored = 0;
  rpc__free_handle(binding, &ignored);
  uint32_t level = RAS1_Sync(&RAS1__EPB_);
  if (insert ? (level & RAS1_OUTPUT)
             : (level & (RAS1_DETAIL | RAS1_FLOW)) == (RAS1_DETAIL | RAS1_FLOW))
    QRPD0_FormatEntry(&RAS1__EPB_, __LINE__, partition, entry,
                      insert ? "QRPIL5__insert(0x%08lX)\n" : "QRPIL5__delete(0x%08lX)\n",
                      static_cast<unsigned long>(*status));
}

void GlobalUpdate(bool insert, const lb__pid_t* partition, const lb__entry_t* entry,
                  status__t* status) {
  RAS1_DECLARE("QRP");
  QRPG_pab_t* agent = GlobalAgentBlock();
  status__t st = 0;
  if (!QRPG_CheckBinding(&st)) {
    *status = QRP1_STC_SERVER_UNAVAILABLE;
    return;
  }
  handle_t binding = agent->binding->handle;
  const QRPIG5__client_epv_t* ig = agent->stubs;
  status__t fault = PFM1_Run([&] {
    if (insert)
      partition ? ig->insert_partition(binding, partition, entry, status)
                : ig->insert(binding, entry, status);
    else
      partition ? ig->delete_partition(binding, partition, entry, status)
                : ig->del(binding, entry, status);
  });
  if (fault != 0) {
    agent->binding->bound = 0;
    *status = QRP1_STC_UPDATE_FAILED;
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_OUTPUT)
    QRPD0_FormatEntry(&RAS1__EPB_, __LINE__, partition, entry,
                      insert ? "QRPIG5__insert(0x%08lX)\n" : "QRPIG5__delete(0x%08lX)\n",
                      static_cast<unsigned long>(*status));
}

// The host address of the family as a socket address.
bool HostAddress(uint32_t family, uint8_t* address, uint32_t* length) {
  uint8_t net[104];
  uint32_t net_length = 102;
  status__t st = 0;
  socket__inq_my_netaddr(family, net, &net_length, &st);
  if (st != 0) return false;
  memset(address, 0, 104);
  uint16_t code = static_cast<uint16_t>(family);
  address[0] = static_cast<uint8_t>(code);
  address[1] = static_cast<uint8_t>(code >> 8);
  *length = 104;
  socket__set_netaddr(address, length, net, net_length, &st);
  return st == 0;
}

}  // namespace

void QRPL0_AgentInsert(const lb__pid_t* partition, const uint8_t* location, uint32_t length,
                       const lb__entry_t* entry, status__t* status) {
  LocalUpdate(true, partition, location, length, entry, status);
}

void QRPL0_AgentDelete(const lb__pid_t* partition, const uint8_t* location, uint32_t length,
                       const lb__entry_t* entry, status__t* status) {
  LocalUpdate(false, partition, location, length, entry, status);
}

void QRPG0_AgentInsert(const lb__pid_t* partition, const lb__entry_t* entry, status__t* status) {
  GlobalUpdate(true, partition, entry, status);
}

void QRPG0_AgentDelete(const lb__pid_t* partition, const lb__entry_t* entry, status__t* status) {
  GlobalUpdate(false, partition, entry, status);
}

void QRPL0_AgentLookup(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                       const char* annotation, const uint8_t* location, uint32_t length,
                       uint32_t* handle, uint32_t maximum, uint32_t* count, lb__entry_t* results,
                       status__t* status) {
  QRPL_pab_t* agent = LocalAgentBlock();
  *count = 0;
  if (*handle == LB_HANDLE_RESTART) agent->is_located = 0;
  if (!agent->is_located && length == 0) *handle = 0;
  handle_t binding = QRPL_GetBinding(location, length, status);
  if (binding == nullptr) {
    *status = QRP1_STC_SERVER_UNAVAILABLE;
    return;
  }
  *status = QRPL0_ClientLookup(binding, object, type, interface, annotation, handle, maximum, count,
                               results);
  if (*status != 0) agent->is_located = 0;
  status__t ignored = 0;
  rpc__free_handle(binding, &ignored);
}

void QRPG0_AgentLookup(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                       const char* annotation, uint32_t* handle, uint32_t maximum, uint32_t* count,
                       lb__entry_t* results, status__t* status) {
  QRPG_pab_t* agent = GlobalAgentBlock();
  *count = 0;
  if (*handle == LB_HANDLE_RESTART) agent->binding->bound = 0;
  if (!agent->binding->bound) *handle = 0;
  if (QRPG_CheckBinding(status)) {
    *status = QRPG0_ClientLookup(agent->binding->handle, object, type, interface, annotation,
                                 handle, maximum, count, results);
    if (*status == QRP1_STC_SERVER_UNAVAILABLE) agent->binding->bound = 0;
  }
}

status__t QRPL0_ClientLookup(handle_t binding, const uuid__t* object, const uuid__t* type,
                             const uuid__t* interface, const char* annotation, uint32_t* handle,
                             uint32_t maximum, uint32_t* count, lb__entry_t* results) {
  return ClientLookup(true, binding, object, type, interface, annotation, handle, maximum, count,
                      results);
}

status__t QRPG0_ClientLookup(handle_t binding, const uuid__t* object, const uuid__t* type,
                             const uuid__t* interface, const char* annotation, uint32_t* handle,
                             uint32_t maximum, uint32_t* count, lb__entry_t* results) {
  return ClientLookup(false, binding, object, type, interface, annotation, handle, maximum, count,
                      results);
}

status__t QRPL0_LocateLLB(QRPL_server_t** server, const uuid__t* object, const uuid__t* type,
                          const uuid__t* interface, uint32_t local_list) {
  RAS1_DECLARE("QRP");
  QRPL_pab_t* agent = LocalAgentBlock();
  bool specific = object || type || interface;
  const std::vector<QRPL_server_t*>& list = local_list ? agent->sites->local : agent->sites->global;
  status__t status = QRP1_STC_SERVER_UNAVAILABLE;
  BSS1_GetLock(&agent->locate_lock);
  for (QRPL_server_t* site : list) {
    RAS1_TRACE(RAS1_FLOW, "Trying LLB @ %.*s[%ld]\n", static_cast<int>(site->name_length),
               site->name, static_cast<long>(site->port));
    status__t st = 0;
    rpc__set_binding(site->handle, site->address, site->address_length, &st);
    if (uint32_t flag = agent->short_timeout.load())
      rpc__set_short_timeout(site->handle, flag, &st);
    uint32_t handle = 0;
    uint32_t count = 0;
    lb__entry_t found{};
    status = QRPL0_ClientLookup(site->handle, object, type, interface, kNoAnnotation, &handle, 1,
                                &count, &found);
    if (!specific && status == QRP1_STC_NOT_REGISTERED) status = 0;
    if (status != 0) continue;
    if (const lb__pid_t* partition = RuntimePartition()) {
      status__t query_status = 0;
      uint32_t word = 0;
      lb__query_t record{};
      status__t fault = PFM1_Run(
          [&] { agent->stubs->query(site->handle, partition, &word, &record, &query_status); });
      if (fault != 0) {
        site->environment = 0;
        site->query = lb__query_t{};
      } else {
        site->environment = word;
        site->query = record;
        if (query_status == 0)
          RAS1_TRACE(RAS1_FLOW, "%.*s, MAC1_ENV=%04lX, Driver=%.128s\n",
                     static_cast<int>(site->name_length), site->name,
                     static_cast<unsigned long>(record.code), record.driver);
      }
    }
    *server = site;
    break;
  }
  BSS1_ReleaseLock(&agent->locate_lock);
  return status;
}

status__t QRPL0_LocalBinding(uint32_t family, QRPL_server_t** server) {
  RAS1_DECLARE("QRP");
  uint8_t host[104];
  uint32_t host_length = 0;
  if (!HostAddress(family, host, &host_length)) {
    uint8_t net[104];
    uint32_t net_length = 102;
    status__t st = 0;
    socket__inq_my_netaddr(family, net, &net_length, &st);
    return st != 0 ? st : QRP1_STC_SERVER_UNAVAILABLE;
  }
  for (QRPL_server_t* s : LocalAgentBlock()->sites->local) {
    RAS1_TRACE(RAS1_DETAIL, "checking 0x%02X against 0x%02X\n", FamilyOf(s->address) & 0x7F,
               family & 0x7F);
    status__t st = 0;
    if ((FamilyOf(s->address) & 0x7F) == (family & 0x7F) &&
        socket__equal(s->address, s->address_length, host, host_length, 0x02, &st)) {
      *server = s;
      return 0;
    }
  }
  return QRP1_STC_SERVER_UNAVAILABLE;
}

void QRPL0_SortEntries(handle_t handle, uint32_t count, lb__entry_t* entries) {
  RAS1_DECLARE("QRP");
  const Defaults* d = DefaultsBlock();
  struct Weighted {
    uint32_t weight;
    lb__entry_t entry;
  };
  std::vector<Weighted> weighted;
  try {
    weighted.reserve(count);
  } catch (const std::bad_alloc&) {
    return;  // the entries stay as they are
  }
  uint16_t bound_family = handle ? static_cast<const QRP_handle_head_t*>(handle)->family : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const lb__entry_t& e = entries[i];
    uint16_t family = FamilyOf(e.saddr) & 0x7F;
    uint32_t weight = 2 * d->weight[family];
    if (weight != 0) {
      uint8_t reference[104];
      uint32_t reference_length = 0;
      bool have = false;
      if (handle && family == (bound_family & 0x7F)) {
        weight += 128;
        status__t st = 0;
        reference_length = sizeof reference;
        rpc__inq_binding(handle, reference, &reference_length, &st);
        have = st == 0;
      }
      if (!have) have = HostAddress(family, reference, &reference_length);
      status__t st = 0;
      if (have && e.saddr_len <= sizeof e.saddr &&
          socket__equal(reference, reference_length, e.saddr, e.saddr_len, 0x02, &st))
        weight += 1;
    }
    weighted.push_back(Weighted{weight, e});
  }
  std::stable_sort(weighted.begin(), weighted.end(),
                   [](const Weighted& a, const Weighted& b) { return a.weight > b.weight; });
  for (uint32_t i = 0; i < count; ++i) entries[i] = weighted[i].entry;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_OUTPUT)
    for (uint32_t i = 0; i < count; ++i)
      QRPD0_FormatEntry(&RAS1__EPB_, __LINE__, nullptr, &entries[i], "lb_entry #%d\n",
                        static_cast<int>(i + 1));
}

ResultBuffer* QRPL0_UseResults() {
  QRPL_pab_t* agent = LocalAgentBlock();
  BSS1_GetLock(&agent->pool_lock);
  ResultBuffer* buffer = agent->pool;
  if (buffer) agent->pool = buffer->next;
  BSS1_ReleaseLock(&agent->pool_lock);
  if (buffer == nullptr) buffer = new (std::nothrow) ResultBuffer;
  if (buffer) {
    buffer->next = nullptr;
    buffer->room = kResultRoom;
  }
  return buffer;
}

void QRPL0_DropResults(ResultBuffer* buffer) {
  QRPL_pab_t* agent = LocalAgentBlock();
  BSS1_GetLock(&agent->pool_lock);
  buffer->next = agent->pool;
  agent->pool = buffer;
  BSS1_ReleaseLock(&agent->pool_lock);
}

uint32_t QRPL0_AgentSetShortTimeout(uint32_t flag) {
  return LocalAgentBlock()->short_timeout.exchange(flag);
}

uint32_t QRPG0_AgentSetShortTimeout(uint32_t flag) {
  return GlobalAgentBlock()->short_timeout.exchange(flag);
}

void QRPG0_AgentInqBinding(uint8_t* address, uint32_t* length, status__t* status) {
  *status = 0;
  if (QRPG_CheckBinding(status))
    rpc__inq_binding(GlobalAgentBlock()->binding->handle, address, length, status);
}

void QRPG0_AgentSetBinding(const uint8_t* address, uint32_t length, status__t* status) {
  QRPG_sdb_t* b = GlobalBlock();
  BSS1_GetLock(&b->lock);
  *status = QRPG_Bind(address, length);
  BSS1_ReleaseLock(&b->lock);
}

void QRPG0_ExtractUUID(uuid__t* object, uuid__t* type) {
  QRPG_sdb_t* b = GlobalBlock();
  if (object) *object = b->object;
  if (type) *type = b->type;
}

void QRPL0_ProcessArgs(int count, char** arguments, const char* version) {
  for (int i = 1; i < count; ++i) {
    if (arguments[i] && strncmp(arguments[i], "-v", 2) == 0) {
      printf("%s\n", version);
      fflush(stdout);
      exit(0);
    }
  }
}
