// The target address, target parameters, notification and community row lists, and the
// look-ups that notification generation makes in them.
#include "target_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_targets.h"
#include "owned.h"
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

struct CommunityDeleter {
  void operator()(snmpCommunityRow* r) const {
    for (snmpOctets* o : {&r->index, &r->name, &r->security_name, &r->context_engine_id,
                          &r->context_name, &r->transport_tag})
      FreeRowText(*o);
    delete r;
  }
};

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

// Inserts a row at its place by a key; SNMP_RC_DUPLICATE when the key is there.
template <typename Row, typename Deleter, typename Key>
int32_t Insert(RowList<Row, Deleter>& rows, std::unique_ptr<Row, Deleter> row, Key key) {
  auto at = std::find_if(rows.begin(), rows.end(),
                         [&](const auto& r) { return !Before(key(*r), key(*row)); });
  if (at != rows.end() && !Before(key(*row), key(**at))) return SNMP_RC_DUPLICATE;
  rows.insert(at, std::move(row));
  return SNMP_RC_OK;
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

int32_t snmp_taddr_add(const snmpTargetAddrConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!c || !c->name || !c->address) return SNMP_RC_NULL_PTR;
  if (!NameFits(c->name_length, c->name) || c->tag_list_length > kMaxText ||
      c->params_length > kMaxName)
    return SNMP_RC_INCORRECT_LENGTH;
  std::unique_ptr<snmpTargetAddr, AddrDeleter> row(new (std::nothrow) snmpTargetAddr{});
  if (!row || !CopyRowText(row->name, c->name_length, c->name) ||
      !CopyRowText(row->tag_list, c->tag_list_length, c->tag_list) ||
      !CopyRowText(row->params, c->params_length, c->params))
    return SNMP_RC_OUT_OF_MEMORY;
  row->address = *c->address;
  row->timeout = c->timeout;
  row->retry_count = c->retry_count;
  row->storage_type = c->storage_type;
  row->row_status = c->row_status;
  row->mms = c->mms;
  row->taddress_length = c->address->domain == SNMP_TDOMAIN_UDP ? kDefinedUdpTAddressLength : 0;
  row->row_flags = kAddrComplete;
  return Insert(Addrs(), std::move(row),
                [](const snmpTargetAddr& r) -> const snmpOctets& { return r.name; });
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

int32_t snmp_tparams_add(const snmpTargetParamsConfig* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!c || !c->name || !c->security_name) return SNMP_RC_NULL_PTR;
  if (!NameFits(c->name_length, c->name) || !NameFits(c->security_name_length, c->security_name))
    return SNMP_RC_INCORRECT_LENGTH;
  std::unique_ptr<snmpTargetParams, ParamsDeleter> row(new (std::nothrow) snmpTargetParams{});
  if (!row || !CopyRowText(row->name, c->name_length, c->name) ||
      !CopyRowText(row->security_name, c->security_name_length, c->security_name))
    return SNMP_RC_OUT_OF_MEMORY;
  row->mp_model = c->mp_model;
  row->security_model = c->security_model;
  row->security_level = c->security_level;
  row->storage_type = c->storage_type;
  row->row_status = c->row_status;
  row->row_flags = kParamsComplete;
  return Insert(Params(), std::move(row),
                [](const snmpTargetParams& r) -> const snmpOctets& { return r.name; });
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
  return Insert(Communities(), std::move(row),
                [](const snmpCommunityRow& r) -> const snmpOctets& { return r.index; });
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
    bool matches = row->transport_tag.length == 0;
    const snmpTargetAddr* target = nullptr;
    while (
        !matches && pdu->address &&
        (target = snmp_taddr_next_by_tag(target ? &target->name : nullptr,
                                         row->transport_tag.length, row->transport_tag.octets))) {
      matches = target->row_status == 1 && UdpDomain(target->address.domain) &&
                snmp_address_equal(&target->address.address, &pdu->address->address) == 1 &&
                target->address.port == pdu->address->port;
    }
    if (!matches) continue;
    std::free(pdu->community);
    pdu->community =
        row->name.length ? snmp_dup_bytes(row->name.octets, row->name.length) : nullptr;
    pdu->community_length = pdu->community ? row->name.length : 0;
    return SNMP_RC_OK;
  }
  return SNMP_RC_NOT_FOUND;
}

void snmp_target_increment(uint32_t counter) { Counter(counter)++; }
uint32_t snmp_target_counter(uint32_t counter) {
  return counter >= 1 && counter <= 6 ? Counter(counter) : 0;
}
void snmp_target_reset_counters() {
  for (uint32_t i = 1; i <= 6; ++i) Counter(i) = 0;
}

namespace {

bool CopyText(snmpOctets& target, const snmpOctets& source) {
  return CopyRowText(target, source.length, source.octets);
}

}  // namespace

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
  return Insert(Addrs(), std::move(row),
                [](const snmpTargetAddr& r) -> const snmpOctets& { return r.name; });
}
int32_t InsertTargetRow(OwnedParams row) {
  return Insert(Params(), std::move(row),
                [](const snmpTargetParams& r) -> const snmpOctets& { return r.name; });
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
    // The rows keep no TMask, so its hexadecimal text is empty.
    snmp_print_text("    MMS: %ld TMask: %s\n", static_cast<long>(r->mms), "");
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
