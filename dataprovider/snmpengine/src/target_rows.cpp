// The target address, target parameters, notification and community row lists, and the
// look-ups that notification generation makes in them.
#include "target_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_vacm.h"
#include "owned.h"
#include "qfn/bytes.h"
#include "qfn/safety.h"
#include "row_list.h"

namespace gnxhost {

void AddrDeleter::operator()(snmpTargetAddr* r) const {
  FreeRowText(r->name);
  FreeRowText(r->tag_list);
  FreeRowText(r->params);
  delete r;
}
void ParamsDeleter::operator()(snmpTargetParams* r) const {
  FreeRowText(r->name);
  FreeRowText(r->security_name);
  delete r;
}

void CommunityDeleter::operator()(snmpCommunityRow* r) const {
  for (snmpOctets* o : {&r->index, &r->name, &r->security_name, &r->context_engine_id,
                        &r->context_name, &r->transport_tag})
    FreeRowText(*o);
  delete r;
}

namespace {

constexpr uint32_t kMaxName = 32;
constexpr uint32_t kMaxText = 255;
// A UDP address from a definition counts as the full transport address record: 16
// address octets, the family and the port.
constexpr uint32_t kDefinedUdpTAddressLength = 22;

bool Equal(const snmpOctets& a, uint32_t length, const uint8_t* octets) {
  return a.length == length && (length == 0 || std::memcmp(a.octets, octets, length) == 0);
}
// The order of an implied index: octet by octet, the shorter first when one starts the other.
bool Before(const snmpOctets& a, const snmpOctets& b) {
  return std::lexicographical_compare(a.octets, a.octets + a.length, b.octets, b.octets + b.length);
}

RowList<snmpTargetAddr, AddrDeleter>& Addrs() {
  static RowList<snmpTargetAddr, AddrDeleter> rows;
  return rows;
}
RowList<snmpTargetParams, ParamsDeleter>& Params() {
  static RowList<snmpTargetParams, ParamsDeleter> rows;
  return rows;
}
RowList<snmpCommunityRow, CommunityDeleter>& Communities() {
  static RowList<snmpCommunityRow, CommunityDeleter> rows;
  return rows;
}

uint32_t& Counter(uint32_t n) {
  static uint32_t counters[7] = {};
  return counters[n < 7 ? n : 0];
}

template <typename Row, typename Deleter, typename Key>
Row* Find(RowList<Row, Deleter>& rows, uint32_t length, const uint8_t* name, Key key) {
  for (auto& r : rows)
    if (Equal(key(*r), length, name)) return r.get();
  return nullptr;
}

bool NameFits(uint32_t length, const uint8_t* octets) {
  return octets && length >= 1 && length <= kMaxName;
}

int CompareName(const snmpOctets& a, const snmpOctets& b) {
  return Before(a, b) ? -1 : Before(b, a) ? 1 : 0;
}
bool NameSet(const snmpOctets& o) { return o.length == 0 || o.octets; }

// What each list needs for the shared row operations of row_list.h.
struct AddrTable {
  using Row = snmpTargetAddr;
  static RowList<Row, AddrDeleter>& Rows() { return Addrs(); }
  static int Compare(const Row& a, const Row& b) { return CompareName(a.name, b.name); }
  static bool KeyPresent(const Row& r) { return NameSet(r.name); }
  static bool IndexFits(const Row& r) { return r.name.length >= 1 && r.name.length <= kMaxName; }
  static int32_t& Error() {
    static int32_t code = 0;
    return code;
  }
};
struct ParamsTable {
  using Row = snmpTargetParams;
  static RowList<Row, ParamsDeleter>& Rows() { return Params(); }
  static int Compare(const Row& a, const Row& b) { return CompareName(a.name, b.name); }
  static bool KeyPresent(const Row& r) { return NameSet(r.name); }
  static bool IndexFits(const Row& r) { return r.name.length >= 1 && r.name.length <= kMaxName; }
  static int32_t& Error() {
    static int32_t code = 0;
    return code;
  }
};

// Whether a tag list, words apart by white space, holds the tag as one whole word.
bool ListHoldsTag(const snmpOctets& list, uint32_t length, const uint8_t* tag) {
  auto space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  uint32_t i = 0;
  while (i < list.length) {
    while (i < list.length && space(list.octets[i])) ++i;
    uint32_t start = i;
    while (i < list.length && !space(list.octets[i])) ++i;
    if (i > start && i - start == length && std::memcmp(list.octets + start, tag, length) == 0)
      return true;
  }
  return false;
}

bool UdpDomain(uint32_t d) {
  return d == SNMP_TDOMAIN_UDP || d == SNMP_TDOMAIN_UDP_IPV4 || d == SNMP_TDOMAIN_UDP_IPV6;
}

}  // namespace

snmpTargetAddr* snmp_taddr_new(const snmpTargetAddrConfig* c) {
  int32_t rc = SNMP_RC_OK;
  OwnedAddr row;
  if (!c || !c->name)
    rc = SNMP_RC_NULL_PTR;
  else if (!NameFits(c->name_length, c->name) || c->tag_list_length > kMaxText ||
           c->params_length > kMaxName)
    rc = SNMP_RC_INCORRECT_LENGTH;
  else if (!c->address)
    rc = SNMP_RC_NULL_PTR;
  else if (c->tmask && c->tmask->domain != c->address->domain)
    rc = SNMP_RC_INCONSISTENT_VALUE;
  else if (row.reset(new (std::nothrow) snmpTargetAddr{});
           !row || !CopyRowText(row->name, c->name_length, c->name) ||
           !CopyRowText(row->tag_list, c->tag_list_length, c->tag_list) ||
           !CopyRowText(row->params, c->params_length, c->params))
    rc = SNMP_RC_OUT_OF_MEMORY;
  if (rc != SNMP_RC_OK) return TableBuilt<AddrTable>(rc, std::move(row));
  row->address = *c->address;
  row->timeout = c->timeout;
  row->retry_count = c->retry_count;
  row->storage_type = c->storage_type;
  row->row_status = c->row_status;
  row->mms = c->mms;
  row->taddress_length = c->address->domain == SNMP_TDOMAIN_UDP ? kDefinedUdpTAddressLength : 0;
  if (c->tmask && c->address->domain == SNMP_TDOMAIN_UDP) {
    // The mask record as the row keeps it: family word, 16 address octets, port.
    qfn::StoreBE32(row->tmask, c->tmask->address.family);
    std::memcpy(row->tmask + 4, c->tmask->address.address, 16);
    qfn::StoreBE16(row->tmask + 20, c->tmask->port);
    row->tmask_length = kDefinedUdpTAddressLength;
  }
  row->row_flags = kAddrComplete;
  return TableBuilt<AddrTable>(rc, std::move(row));
}

void snmp_taddr_free(snmpTargetAddr* row) {
  if (row) AddrDeleter()(row);
}

int32_t snmp_taddr_insert(snmpTargetAddr* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableInsert<AddrTable>(row);
}

int32_t snmp_taddr_add(const snmpTargetAddrConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableAdd<AddrTable>(snmp_taddr_new(c), snmp_taddr_free);
}

int32_t snmp_taddr_find(const snmpTargetAddr* key, snmpTargetAddr** match,
                        snmpTargetAddr** preceding) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFind<AddrTable>(key, match, preceding);
}

int32_t snmp_taddr_remove(const snmpTargetAddr* key) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableRemove<AddrTable>(key);
}

void snmp_taddr_remove_config(const snmpTargetAddrConfig* c) {
  if (!c) return;
  snmpTargetAddr key{};
  key.name = {c->name_length, const_cast<uint8_t*>(c->name)};
  snmp_taddr_remove(&key);
}

snmpTargetAddr* snmp_taddr_first() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFirst<AddrTable>();
}

snmpTargetAddr* snmp_taddr_lookup(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Find(Addrs(), length, name,
              [](const snmpTargetAddr& r) -> const snmpOctets& { return r.name; });
}

snmpTargetAddr* snmp_taddr_next_by_tag(const snmpOctets* after, uint32_t tag_length,
                                       const uint8_t* tag) {
  SnmpEngineLock lock(snmp_engine_mutex());
  auto& rows = Addrs();
  size_t i = 0;
  if (after) {
    while (i < rows.size() && !Equal(rows[i]->name, after->length, after->octets)) ++i;
    if (i == rows.size()) return nullptr;
    ++i;
  }
  if (!tag || tag_length == 0) return nullptr;
  for (; i < rows.size(); ++i)
    if (ListHoldsTag(rows[i]->tag_list, tag_length, tag)) return rows[i].get();
  return nullptr;
}

int32_t snmp_taddr_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Addrs().clear();
  return SNMP_RC_OK;
}

snmpTargetParams* snmp_tparams_new(const snmpTargetParamsConfig* c) {
  int32_t rc = SNMP_RC_OK;
  OwnedParams row;
  if (!c || !c->name || !c->security_name)
    rc = SNMP_RC_NULL_PTR;
  else if (!NameFits(c->name_length, c->name) ||
           !NameFits(c->security_name_length, c->security_name))
    rc = SNMP_RC_INCORRECT_LENGTH;
  else if (row.reset(new (std::nothrow) snmpTargetParams{});
           !row || !CopyRowText(row->name, c->name_length, c->name) ||
           !CopyRowText(row->security_name, c->security_name_length, c->security_name))
    rc = SNMP_RC_OUT_OF_MEMORY;
  if (rc == SNMP_RC_OK) {
    row->mp_model = c->mp_model;
    row->security_model = c->security_model;
    row->security_level = c->security_level;
    row->storage_type = c->storage_type;
    row->row_status = c->row_status;
    row->row_flags = kParamsComplete;
  }
  return TableBuilt<ParamsTable>(rc, std::move(row));
}

void snmp_tparams_free(snmpTargetParams* row) {
  if (row) ParamsDeleter()(row);
}

int32_t snmp_tparams_insert(snmpTargetParams* row) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableInsert<ParamsTable>(row);
}

int32_t snmp_tparams_add(const snmpTargetParamsConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableAdd<ParamsTable>(snmp_tparams_new(c), snmp_tparams_free);
}

int32_t snmp_tparams_find(const snmpTargetParams* key, snmpTargetParams** match,
                          snmpTargetParams** preceding) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFind<ParamsTable>(key, match, preceding);
}

int32_t snmp_tparams_remove(const snmpTargetParams* key) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableRemove<ParamsTable>(key);
}

void snmp_tparams_remove_config(const snmpTargetParamsConfig* c) {
  if (!c) return;
  snmpTargetParams key{};
  key.name = {c->name_length, const_cast<uint8_t*>(c->name)};
  snmp_tparams_remove(&key);
}

snmpTargetParams* snmp_tparams_first() {
  SnmpEngineLock lock(snmp_engine_mutex());
  return TableFirst<ParamsTable>();
}

int32_t snmp_target_table_error(uint32_t table) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return table == 1 ? AddrTable::Error() : table == 2 ? ParamsTable::Error() : SNMP_RC_OK;
}

snmpTargetParams* snmp_tparams_lookup(uint32_t length, const uint8_t* name) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Find(Params(), length, name,
              [](const snmpTargetParams& r) -> const snmpOctets& { return r.name; });
}

int32_t snmp_tparams_clear() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Params().clear();
  return SNMP_RC_OK;
}

int32_t snmp_community_add(const snmpCommunityConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!c || !c->index) return SNMP_RC_NULL_PTR;
  if (!NameFits(c->index_length, c->index) || c->name_length > kMaxText ||
      !NameFits(c->security_name_length, c->security_name) ||
      c->context_engine_id_length > kMaxName || c->context_name_length > kMaxName ||
      c->transport_tag_length > kMaxText)
    return SNMP_RC_INCORRECT_LENGTH;
  std::unique_ptr<snmpCommunityRow, CommunityDeleter> row(new (std::nothrow) snmpCommunityRow{});
  if (!row || !CopyRowText(row->index, c->index_length, c->index) ||
      !CopyRowText(row->name, c->name_length, c->name) ||
      !CopyRowText(row->security_name, c->security_name_length, c->security_name) ||
      !CopyRowText(row->context_engine_id, c->context_engine_id_length, c->context_engine_id) ||
      !CopyRowText(row->context_name, c->context_name_length, c->context_name) ||
      !CopyRowText(row->transport_tag, c->transport_tag_length, c->transport_tag))
    return SNMP_RC_OUT_OF_MEMORY;
  row->storage_type = c->storage_type;
  row->row_status = c->row_status;
  row->row_flags = kCommunityReady;
  return InsertCommunityRow(std::move(row));
}

snmpCommunityRow* snmp_community_find(uint32_t length, const uint8_t* index) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return Find(Communities(), length, index,
              [](const snmpCommunityRow& r) -> const snmpOctets& { return r.index; });
}

int32_t snmp_community_remove(uint32_t length, const uint8_t* index) {
  SnmpEngineLock lock(snmp_engine_mutex());
  auto& rows = Communities();
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (Equal((*it)->index, length, index)) {
      rows.erase(it);
      return SNMP_RC_OK;
    }
  }
  return SNMP_RC_NOT_FOUND;
}

int32_t snmp_community_delete_all() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Communities().clear();
  return SNMP_RC_OK;
}

namespace {

snmpTDomainAddress Unmapped(const snmpTDomainAddress& a) {
  static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  snmpTDomainAddress out = a;
  if (a.address.family != SNMP_FAMILY_IPV6 ||
      std::memcmp(a.address.address, kMappedPrefix, sizeof kMappedPrefix) != 0)
    return out;
  out.address = {};
  out.address.family = SNMP_FAMILY_IPV4;
  std::memcpy(out.address.address, a.address.address + 12, 4);
  if (out.domain == SNMP_TDOMAIN_UDP_IPV6) out.domain = SNMP_TDOMAIN_UDP_IPV4;
  return out;
}

bool MaskedEqual(const uint8_t* a, const uint8_t* b, const uint8_t* mask, int32_t size) {
  return snmp_address_match_masked(a, b, mask, size) == SNMP_RC_OK;
}

// Whether a community row's transport tag admits an address: an empty tag admits any;
// otherwise an active address row carrying the tag must match it.
// `matched` receives the address row that admitted it (none for an empty tag).
bool TagAdmits(const snmpCommunityRow& row, const snmpTDomainAddress* address, bool masked,
               const snmpTargetAddr** matched = nullptr) {
  if (row.transport_tag.length == 0) return true;
  const snmpTargetAddr* target = nullptr;
  while (address &&
         (target = snmp_taddr_next_by_tag(target ? &target->name : nullptr,
                                          row.transport_tag.length, row.transport_tag.octets)))
    if (target->row_status == SNMP_ROW_ACTIVE && TargetAddressMatches(*target, *address, masked)) {
      if (matched) *matched = target;
      return true;
    }
  return false;
}

}  // namespace

bool TargetAddressMatches(const snmpTargetAddr& row, const snmpTDomainAddress& address,
                          bool masked) {
  if (!UdpDomain(row.address.domain) || !UdpDomain(address.domain)) return false;
  const snmpTDomainAddress t = Unmapped(row.address);
  const snmpTDomainAddress s = Unmapped(address);
  if (t.address.family != s.address.family) return false;
  const bool by_mask = masked && (row.tmask_length == 6 || row.tmask_length == 22);
  if (!by_mask) return snmp_address_equal(&t.address, &s.address) == 1 && t.port == s.port;
  uint8_t target_port[2], source_port[2];
  qfn::StoreBE16(target_port, t.port);
  qfn::StoreBE16(source_port, s.port);
  if (row.tmask_length == 6)
    return t.address.family == SNMP_FAMILY_IPV4 &&
           MaskedEqual(t.address.address, s.address.address, row.tmask, 4) &&
           MaskedEqual(target_port, source_port, row.tmask + 4, 2);
  return MaskedEqual(t.address.address, s.address.address, row.tmask + 4, 16) &&
         MaskedEqual(target_port, source_port, row.tmask + 20, 2);
}

int32_t snmp_community_to_security(const snmpTDomainAddress* source, snmpMessage* m) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!source || !m || (m->community_length && !m->community)) return SNMP_RC_NULL_PTR;
  const snmpCommunityRow* found = nullptr;
  const snmpTargetAddr* target = nullptr;
  for (const auto& row : Communities()) {
    if (row->row_status != SNMP_ROW_ACTIVE || !Equal(row->name, m->community_length, m->community))
      continue;
    if (TagAdmits(*row, source, true, &target)) {
      found = row.get();
      break;
    }
  }
  if (!found) return SNMP_RC_NOT_AUTHENTICATED;
  // The names fit the message's buffers: every row's names are at most 32 octets.
  auto fill = [](const snmpOctets& from, uint8_t* buffer, uint8_t** field, uint32_t* length) {
    if (from.length) std::memcpy(buffer, from.octets, from.length);
    *field = buffer;
    *length = from.length;
  };
  fill(found->security_name, m->user_name_buffer, &m->user_name, &m->user_name_length);
  fill(found->context_engine_id, m->context_engine_id_buffer, &m->context_engine_id,
       &m->context_engine_id_length);
  fill(found->context_name, m->context_name_buffer, &m->context_name, &m->context_name_length);
  if (target && target->mms) m->msg_max_size = static_cast<int32_t>(target->mms);
  switch (m->pdu_type) {
    case SNMP_PDU_GET:
    case SNMP_PDU_GETNEXT:
    case SNMP_PDU_GETBULK:
    case SNMP_PDU_SET: {
      uint32_t local_length = 0;
      const uint8_t* local = snmp_local_engine_id(&local_length);
      if (!Equal(found->context_engine_id, local_length, local))
        return SNMP_RC_MPD_UNKNOWN_PDU_HANDLER;
      if (!snmp_context_lookup(found->context_name.length, found->context_name.octets))
        return SNMP_RC_APPL_UNKNOWN_CONTEXT;
      break;
    }
    case SNMP_PDU_RESPONSE:
    case SNMP_PDU_TRAP_V1:
    case SNMP_PDU_INFORM:
    case SNMP_PDU_TRAP_V2:
    case SNMP_PDU_REPORT:
      break;
    default:
      return SNMP_RC_NOK;
  }
  return SNMP_RC_OK;
}

int32_t snmp_community_for_target(snmpPdu* pdu) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!pdu) return SNMP_RC_NULL_PTR;
  auto length = [](int32_t n) { return static_cast<uint32_t>(n > 0 ? n : 0); };
  for (const auto& row : Communities()) {
    if (row->row_status != 1 ||
        !Equal(row->security_name, length(pdu->security_name_length), pdu->security_name) ||
        !Equal(row->context_engine_id, length(pdu->context_engine_id_length),
               pdu->context_engine_id) ||
        !Equal(row->context_name, length(pdu->context_name_length), pdu->context_name))
      continue;
    if (!TagAdmits(*row, pdu->address, false)) continue;
    std::free(pdu->community);
    pdu->community =
        row->name.length ? snmp_dup_bytes(row->name.octets, row->name.length) : nullptr;
    pdu->community_length = pdu->community ? row->name.length : 0;
    return SNMP_RC_OK;
  }
  return SNMP_RC_NOT_FOUND;
}

// The receiver thread counts while the host's threads read and reset.
void snmp_target_increment(uint32_t counter) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Counter(counter)++;
}
uint32_t snmp_target_counter(uint32_t counter) {
  SnmpEngineLock lock(snmp_engine_mutex());
  return counter >= 1 && counter <= 6 ? Counter(counter) : 0;
}
void snmp_target_reset_counters() {
  SnmpEngineLock lock(snmp_engine_mutex());
  for (uint32_t i = 1; i <= 6; ++i) Counter(i) = 0;
}

namespace {

bool CopyText(snmpOctets& target, const snmpOctets& source) {
  return CopyRowText(target, source.length, source.octets);
}

}  // namespace

std::vector<snmpCommunityRow*> CommunityRows() { return Snapshot(Communities()); }
bool RemoveCommunityRow(const snmpCommunityRow* row) { return RemoveRow(Communities(), row); }
OwnedCommunity CloneCommunityRow(const snmpCommunityRow& row) {
  OwnedCommunity copy(new (std::nothrow) snmpCommunityRow(row));
  if (!copy) return nullptr;
  snmpOctets* fields[] = {&copy->index,         &copy->name,
                          &copy->security_name, &copy->context_engine_id,
                          &copy->context_name,  &copy->transport_tag};
  for (snmpOctets* f : fields) *f = {};
  const snmpOctets* sources[] = {&row.index,         &row.name,
                                 &row.security_name, &row.context_engine_id,
                                 &row.context_name,  &row.transport_tag};
  for (size_t i = 0; i < 6; ++i)
    if (!CopyText(*fields[i], *sources[i])) return nullptr;
  return copy;
}
int32_t InsertCommunityRow(OwnedCommunity row) {
  return InsertOrdered(Communities(), std::move(row),
                       [](const snmpCommunityRow& a, const snmpCommunityRow& b) {
                         return snmp_compare_octets(&a.index, &b.index, 1);
                       });
}

std::vector<snmpTargetAddr*> TargetAddrRows() { return Snapshot(Addrs()); }
std::vector<snmpTargetParams*> TargetParamsRows() { return Snapshot(Params()); }
bool RemoveTargetRow(const snmpTargetAddr* row) { return RemoveRow(Addrs(), row); }
bool RemoveTargetRow(const snmpTargetParams* row) { return RemoveRow(Params(), row); }

OwnedAddr CloneTargetRow(const snmpTargetAddr& row) {
  OwnedAddr copy(new snmpTargetAddr(row));
  copy->name = copy->tag_list = copy->params = {};
  if (!CopyText(copy->name, row.name) || !CopyText(copy->tag_list, row.tag_list) ||
      !CopyText(copy->params, row.params))
    return nullptr;
  return copy;
}
OwnedParams CloneTargetRow(const snmpTargetParams& row) {
  OwnedParams copy(new snmpTargetParams(row));
  copy->name = copy->security_name = {};
  if (!CopyText(copy->name, row.name) || !CopyText(copy->security_name, row.security_name))
    return nullptr;
  return copy;
}

int32_t InsertTargetRow(OwnedAddr row) {
  return InsertOrdered(Addrs(), std::move(row), AddrTable::Compare);
}
int32_t InsertTargetRow(OwnedParams row) {
  return InsertOrdered(Params(), std::move(row), ParamsTable::Compare);
}

void snmp_taddr_print_name(const snmpTargetAddrConfig* config) {
  if (!config) return;
  snmpOctets name{config->name_length, const_cast<uint8_t*>(config->name)};
  snmp_print_named_octets(&name, "addrName");
}
void snmp_tparams_print_name(const snmpTargetParamsConfig* config) {
  if (!config) return;
  snmpOctets name{config->name_length, const_cast<uint8_t*>(config->name)};
  snmp_print_named_octets(&name, "paramsName");
}

void snmp_target_dump() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_print_text("Current snmpTargetAddrTable:\n");
  for (const auto& r : Addrs()) {
    snmp_print_text("  entry: %s\n", snmp_octets_text(&r->name));
    snmp_print_text("    TDomain/TAddress: %s\n", snmp_tdomain_address_to_string(&r->address));
    snmp_print_text("    Timeout: %lu, RetryCount: %ld, Params: %s\n",
                    static_cast<unsigned long>(r->timeout), static_cast<long>(r->retry_count),
                    snmp_octets_text(&r->params));
    snmp_print_text("    TagList: %s\n", snmp_octets_text(&r->tag_list));
    std::string mask;
    char pair[3];
    for (uint32_t i = 0; i < r->tmask_length; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", r->tmask[i]);
      mask += pair;
    }
    snmp_print_text("    MMS: %ld TMask: %s\n", static_cast<long>(r->mms), mask.c_str());
  }
  snmp_print_text("Current snmpTargetParamsTable:\n");
  for (const auto& r : Params()) {
    snmp_print_text("  entry: %s\n", snmp_octets_text(&r->name));
    snmp_print_text("   mpModel=%ld, SecModel=%ld, SecLevel=%ld, SecName=%s\n",
                    static_cast<long>(r->mp_model), static_cast<long>(r->security_model),
                    static_cast<long>(r->security_level), snmp_octets_text(&r->security_name));
  }
}

}  // namespace gnxhost

namespace gnxhost {

void snmp_community_dump() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmp_print_text("Current snmpCommunityTable:\n");
  for (const auto& r : Communities()) {
    std::string engine_id;
    char pair[3];
    for (uint32_t i = 0; i < r->context_engine_id.length && i < 128; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", r->context_engine_id.octets[i]);
      engine_id += pair;
    }
    // A community is a password: its name is shown masked.
    const std::string name = qfn::MaskSecret(
        std::string_view(reinterpret_cast<const char*>(r->name.octets), r->name.length));
    snmp_print_text("  entry: %s\n", snmp_octets_text(&r->index));
    snmp_print_text("    CommunityName:   %s\n", name.c_str());
    snmp_print_text("    SecurtyName:     %s\n", snmp_octets_text(&r->security_name));
    snmp_print_text("    ContextEngineID: %s\n", engine_id.c_str());
    snmp_print_text("    ContextName:     %s\n", snmp_octets_text(&r->context_name));
    snmp_print_text("    Tag:             %s\n", snmp_octets_text(&r->transport_tag));
  }
}

void snmp_community_print_index(const snmpCommunityConfig* config) {
  if (!config) return;
  snmpOctets index{config->index_length, const_cast<uint8_t*>(config->index)};
  snmp_print_named_octets(&index, "communityIndex");
}

}  // namespace gnxhost
