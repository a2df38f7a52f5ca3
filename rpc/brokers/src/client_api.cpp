// The location-broker API: registration (multiplied over the partition table
// when the server registers this host's primary address), removal and the
// lookups. A broker that runs in this process is called directly; others are
// reached through the agents.
#include <cstring>

#include "brokers.h"

using namespace qrp;
using namespace qrp::lb;

namespace {

const char kNoAnnotation[64] = {};

const uuid__t& OrNil(const uuid__t* u) { return u ? *u : uuid__nil; }

bool SameHost(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) {
  return QTR1_AddressCompare(a, a_length, b, b_length, QTR1_COMPARE_HOST) == 0;
}

// Whether the address is this process's primary address of its family: the
// first interface address of the family in the runtime's table.
bool IsPrimary(const uint8_t* address, uint32_t length, uint16_t family) {
  const Defaults* d = DefaultsBlock();
  for (uint32_t i = 0; i < d->interface_count; ++i) {
    const InterfaceRecord& iface = d->interfaces[i];
    if ((FamilyOf(iface.address) & 0x7F) != family) continue;
    return SameHost(iface.address, iface.address_length, address, length);
  }
  return false;
}

// Whether the location is, byte for byte, one of this process's interface addresses.
bool IsOwnInterface(const uint8_t* location, uint32_t length) {
  const Defaults* d = DefaultsBlock();
  for (uint32_t i = 0; i < d->interface_count; ++i) {
    const InterfaceRecord& iface = d->interfaces[i];
    if (iface.address_length == length && memcmp(iface.address, location, length) == 0) return true;
  }
  return false;
}

// The address's port, or a failure status.
status__t PortOf(const uint8_t* address, uint32_t length, uint32_t* port) {
  RAS1_DECLARE("QRP");
  return QRP0_StatusQTR(&RAS1__EPB_, __LINE__, QTR1_ExtractEndpoint(address, length, port));
}

// Families that are never registered: 128 and above, or not in use here.
bool Registrable(uint16_t family) {
  return (family & ~0x7Fu) == 0 && DefaultsBlock()->weight[family] != 0;
}

status__t set_address(lb__entry_t* entry, const uint8_t* address, uint32_t length, uint32_t port) {
  RAS1_DECLARE("QRP");
  if (length > sizeof entry->saddr) return QRP1_STC_BAD_ENTRY;
  memset(entry->saddr, 0, sizeof entry->saddr);
  memcpy(entry->saddr, address, length);
  status__t st =
      QRP0_StatusQTR(&RAS1__EPB_, __LINE__, QTR1_SetEndpoint(entry->saddr, &length, port));
  if (st != 0) return st;
  entry->saddr_len = length;
  return QRP0_StatusQTR(&RAS1__EPB_, __LINE__, QTR1_Normalize(entry->saddr, length));
}

const lb__pid_t* PartitionId(const QRPL_pnb_t& p, lb__pid_t* id) {
  if (p.name_length == 0) return nullptr;
  memset(id, 0, sizeof *id);
  memcpy(id->name, p.name, p.name_length);
  return id;
}

status__t register_entry(const lb__entry_t& entry, const lb__pid_t* partition) {
  RAS1_DECLARE("QRP");
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    QRPD0_FormatEntry(&RAS1__EPB_, __LINE__, partition, &entry, "new registration entity\n");
  QRPL_sdb_t* sites = Sites();
  status__t st = 0;
  if (const QRPIL5__mgr_epv_t* mgr = sites->local_mgr) {
    lb__entry_t copy = entry;
    partition ? mgr->insert_partition(nullptr, partition, &copy, &st)
              : mgr->insert(nullptr, &copy, &st);
  } else {
    QRPL0_AgentInsert(partition, nullptr, 0, &entry, &st);
  }
  if (st != 0 || (entry.flags & LB_FLAG_LOCAL_ONLY)) return st;
  if (const QRPIG5__mgr_epv_t* mgr = sites->global_mgr) {
    lb__entry_t copy = entry;
    partition ? mgr->insert_partition(nullptr, partition, &copy, &st)
              : mgr->insert(nullptr, &copy, &st);
  } else {
    QRPG0_AgentInsert(partition, &entry, &st);
  }
  return st;
}

status__t unregister_entry(lb__entry_t entry, const uint8_t* address, uint32_t length,
                           uint32_t port, const lb__pid_t* partition) {
  RAS1_DECLARE("QRP");
  if (address) {
    status__t st = set_address(&entry, address, length, port);
    if (st != 0) return st;
  }
  if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_DETAIL | RAS1_FLOW)) == (RAS1_DETAIL | RAS1_FLOW))
    RAS1_Dump(&RAS1__EPB_, __LINE__, &entry, sizeof entry, "old registration entity");
  QRPL_sdb_t* sites = Sites();
  status__t st = 0;
  if (const QRPIL5__mgr_epv_t* mgr = sites->local_mgr) {
    lb__entry_t copy = entry;
    partition ? mgr->delete_partition(nullptr, partition, &copy, &st)
              : mgr->del(nullptr, &copy, &st);
  } else {
    QRPL0_AgentDelete(partition, nullptr, 0, &entry, &st);
  }
  if (st != 0 || (entry.flags & LB_FLAG_LOCAL_ONLY)) return st;
  if (const QRPIG5__mgr_epv_t* mgr = sites->global_mgr) {
    lb__entry_t copy = entry;
    partition ? mgr->delete_partition(nullptr, partition, &copy, &st)
              : mgr->del(nullptr, &copy, &st);
  } else {
    QRPG0_AgentDelete(partition, &entry, &st);
  }
  return st;
}

// A lookup at a broker of this process, called directly.
template <typename Epv>
void DirectLookup(const Epv* mgr, const uuid__t* object, const uuid__t* type,
                  const uuid__t* interface, const char* annotation, uint32_t* handle,
                  uint32_t maximum, uint32_t* count, lb__entry_t* results, status__t* status) {
  if (*handle == LB_HANDLE_RESTART) *handle = 0;
  if (const lb__pid_t* partition = RuntimePartition())
    mgr->lookup_partition(nullptr, partition, object, type, interface, annotation, handle, maximum,
                          count, results, status);
  else
    mgr->lookup(nullptr, object, type, interface, annotation, handle, maximum, count, results,
                status);
  if (*count > 1) QRPL0_SortEntries(nullptr, *count, results);
}

}  // namespace

extern "C" void lb__register(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                             uint32_t flags, const char* annotation, const uint8_t* saddr,
                             uint32_t saddr_len, lb__entry_t* entry_out, status__t* status) {
  status__t local_status = 0;
  if (status == nullptr) status = &local_status;
  lb__entry_t entry{};
  entry.object = OrNil(object);
  entry.type = OrNil(type);
  entry.interface = OrNil(interface);
  entry.flags = flags;
  if (annotation) strncpy(entry.annotation, annotation, sizeof entry.annotation);
  entry.annotation[sizeof entry.annotation - 1] = '\0';
  *status = 0;

  // Families that cannot be registered are skipped quietly, before the
  // transport is asked about an address it may not know.
  if (saddr == nullptr || saddr_len < 2 || saddr_len > 104) {
    *status = QRP1_STC_BAD_ENTRY;
    return;
  }
  uint16_t family = FamilyOf(saddr);
  if (!Registrable(family)) return;
  uint32_t port = 0;
  if ((*status = PortOf(saddr, saddr_len, &port)) != 0) return;
  if ((*status = set_address(&entry, saddr, saddr_len, port)) != 0) return;
  if (entry_out) *entry_out = entry;

  if (!IsPrimary(saddr, saddr_len, family)) {
    *status = register_entry(entry, RuntimePartition());
    return;
  }
  QRPL_sdb_t* sites = Sites();
  EnsurePartitions(sites);
  for (const QRPL_pnb_t& p : sites->partitions) {
    lb__pid_t id;
    const lb__pid_t* partition = PartitionId(p, &id);
    for (const QRPL_peb_t& a : p.addresses) {
      if ((FamilyOf(a.address) & 0x7F) != family) continue;
      lb__entry_t copy = entry;
      if ((*status = set_address(&copy, a.address, a.length, port)) != 0) return;
      if ((*status = register_entry(copy, partition)) != 0) return;
    }
  }
}

extern "C" void lb__unregister(const lb__entry_t* entry, status__t* status) {
  status__t local_status = 0;
  if (status == nullptr) status = &local_status;
  *status = 0;
  if (entry->saddr_len < 2 || entry->saddr_len > sizeof entry->saddr) {
    *status = QRP1_STC_BAD_ENTRY;
    return;
  }
  uint16_t family = FamilyOf(entry->saddr);
  if (!Registrable(family)) return;
  uint32_t port = 0;
  if ((*status = PortOf(entry->saddr, entry->saddr_len, &port)) != 0) return;
  if (!IsPrimary(entry->saddr, entry->saddr_len, family)) {
    *status = unregister_entry(*entry, nullptr, 0, 0, RuntimePartition());
    return;
  }
  // The table as lb__register built it; never built here.
  QRPL_sdb_t* sites = Sites();
  if (!PartitionsBuilt(sites)) return;
  for (const QRPL_pnb_t& p : sites->partitions) {
    lb__pid_t id;
    const lb__pid_t* partition = PartitionId(p, &id);
    for (const QRPL_peb_t& a : p.addresses) {
      if ((FamilyOf(a.address) & 0x7F) != family) continue;
      if ((*status = unregister_entry(*entry, a.address, a.length, port, partition)) != 0) return;
    }
  }
}

extern "C" void lb__lookup_range(const uuid__t* object, const uuid__t* type,
                                 const uuid__t* interface, const char* annotation,
                                 const uint8_t* location, uint32_t location_len, uint32_t* handle,
                                 uint32_t maximum, uint32_t* count, lb__entry_t* results,
                                 status__t* status) {
  status__t local_status = 0;
  uint32_t local_count = 0;
  uint32_t local_handle = 0;
  if (status == nullptr) status = &local_status;
  if (count == nullptr) count = &local_count;
  if (handle == nullptr) handle = &local_handle;
  if (results == nullptr) maximum = 0;
  const uuid__t& o = OrNil(object);
  const uuid__t& t = OrNil(type);
  const uuid__t& i = OrNil(interface);
  const char* a = annotation ? annotation : kNoAnnotation;
  for (uint32_t k = 0; k < maximum; ++k) results[k].saddr_len = sizeof results[k].saddr;
  *count = 0;
  *status = 0;
  QRPL_sdb_t* sites = Sites();
  if (location_len == 0) {
    if (const QRPIG5__mgr_epv_t* mgr = sites->global_mgr)
      DirectLookup(mgr, &o, &t, &i, a, handle, maximum, count, results, status);
    else
      QRPG0_AgentLookup(&o, &t, &i, a, handle, maximum, count, results, status);
    return;
  }
  const QRPIL5__mgr_epv_t* mgr = sites->local_mgr;
  if (mgr && location && IsOwnInterface(location, location_len))
    DirectLookup(mgr, &o, &t, &i, a, handle, maximum, count, results, status);
  else
    QRPL0_AgentLookup(&o, &t, &i, a, location, location_len, handle, maximum, count, results,
                      status);
}

extern "C" void lb__lookup_object(const uuid__t* object, uint32_t* handle, uint32_t maximum,
                                  uint32_t* count, lb__entry_t* results, status__t* status) {
  lb__lookup_range(object, nullptr, nullptr, nullptr, nullptr, 0, handle, maximum, count, results,
                   status);
}

extern "C" void lb__lookup_type(const uuid__t* type, uint32_t* handle, uint32_t maximum,
                                uint32_t* count, lb__entry_t* results, status__t* status) {
  lb__lookup_range(nullptr, type, nullptr, nullptr, nullptr, 0, handle, maximum, count, results,
                   status);
}

extern "C" void lb__lookup_interface(const uuid__t* interface, uint32_t* handle, uint32_t maximum,
                                     uint32_t* count, lb__entry_t* results, status__t* status) {
  lb__lookup_range(nullptr, nullptr, interface, nullptr, nullptr, 0, handle, maximum, count,
                   results, status);
}

extern "C" void lb__lookup_annotation(const char* annotation, uint32_t* handle, uint32_t maximum,
                                      uint32_t* count, lb__entry_t* results, status__t* status) {
  size_t length = annotation ? strnlen(annotation, 64) : 0;
  if (length >= 64) {
    if (status) *status = QRP1_STC_BAD_ENTRY;
    return;
  }
  char field[64] = {};
  if (length) memcpy(field, annotation, length);
  lb__lookup_range(nullptr, nullptr, nullptr, field, nullptr, 0, handle, maximum, count, results,
                   status);
}

extern "C" void lb__lookup_object_local(const uuid__t* object, const uint8_t* location,
                                        uint32_t location_len, uint32_t* handle, uint32_t maximum,
                                        uint32_t* count, lb__entry_t* results, status__t* status) {
  status__t local_status = 0;
  if (status == nullptr) status = &local_status;
  uint8_t located[104];
  if (location_len == 0) {
    handle_t binding = QRPL_GetBinding(nullptr, 0, status);
    if (binding == nullptr) return;
    location_len = sizeof located;
    rpc__inq_binding(binding, located, &location_len, status);
    status__t ignored = 0;
    rpc__free_handle(binding, &ignored);
    if (*status != 0) return;
    location = located;
  }
  lb__lookup_range(object, nullptr, nullptr, nullptr, location, location_len, handle, maximum,
                   count, results, status);
}

extern "C" void lb__use_short_timeouts(uint32_t flag) {
  QRPL0_AgentSetShortTimeout(flag);
  QRPG0_AgentSetShortTimeout(flag);
}
