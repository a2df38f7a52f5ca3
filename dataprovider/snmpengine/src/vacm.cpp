// The access decision and the view check over the access-control rows.
#include <cstring>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_vacm.h"
#include "vacm_rows.h"

namespace gnxhost {
namespace {

constexpr uint32_t kBitsPerMaskOctet = 8;

bool MaskDemands(const snmpContainer* mask, uint32_t index) {
  uint8_t octet = snmp_octets(mask)[index / kBitsPerMaskOctet];
  return (octet & (0x80u >> (index % kBitsPerMaskOctet))) != 0;
}

bool SameName(const snmpOctets& name, uint32_t length, const uint8_t* octets) {
  return name.length == length && (length == 0 || std::memcmp(name.octets, octets, length) == 0);
}

}  // namespace

bool SubtreeMatches(const snmpContainer* oid, const snmpContainer* subtree,
                    const snmpContainer* mask) {
  uint32_t n = subtree->size_in_use;
  if (oid->value_rep != SNMP_REP_OID || oid->size_in_use < n) return false;
  const uint32_t* have = snmp_words(oid);
  const uint32_t* want = snmp_words(subtree);
  uint32_t mask_bits = mask ? mask->size_in_use * kBitsPerMaskOctet : 0;
  for (uint32_t i = 0; i < n; ++i) {
    bool demanded = i >= mask_bits || MaskDemands(mask, i);
    if (demanded && have[i] != want[i]) return false;
  }
  return true;
}

int32_t snmp_vacm_family_match(const snmpContainer* oid, const snmpVacmView* view) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!oid || !view || !view->subtree) return SNMP_RC_NULL_PTR;
  return SubtreeMatches(oid, view->subtree, view->mask) ? SNMP_RC_OK : SNMP_RC_NOK;
}

int32_t snmp_vacm_in_view(uint32_t view_name_length, const uint8_t* view_name,
                          const snmpContainer* oid, int next_mode) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (view_name_length == 0 || !view_name || !oid || oid->value_rep != SNMP_REP_OID)
    return SNMP_RC_NOK;
  snmpOctets wanted{view_name_length, const_cast<uint8_t*>(view_name)};
  size_t count = snmp_vacm_view_count();
  size_t i = 0;
  // The first active family whose name is not below the wanted one (length first).
  for (; i < count; ++i) {
    const snmpVacmView* row = snmp_vacm_view_at(i);
    if (row->row_status != SNMP_ROW_ACTIVE) continue;
    if (snmp_compare_octets(&row->view_name, &wanted, 0) >= 0) break;
  }
  if (i == count || !SameName(snmp_vacm_view_at(i)->view_name, view_name_length, view_name))
    return SNMP_RC_NOK;

  uint32_t longest = 0;
  int32_t verdict = SNMP_RC_NOK;
  for (; i < count; ++i) {
    const snmpVacmView* row = snmp_vacm_view_at(i);
    if (row->row_status != SNMP_ROW_ACTIVE) continue;
    if (!SameName(row->view_name, view_name_length, view_name)) break;
    uint32_t length = row->subtree->size_in_use;
    if (next_mode && oid->size_in_use < length) {
      // Something below the OID may lie in this family.
      if (snmp_oid_compare(oid, row->subtree, oid->size_in_use) == 0) return SNMP_RC_OK;
      continue;
    }
    if (snmp_vacm_family_match(oid, row) != SNMP_RC_OK) continue;
    if (length >= longest) {
      longest = length;
      verdict = row->family_type == SNMP_VIEW_INCLUDED ? SNMP_RC_OK : SNMP_RC_NOK;
    }
  }
  return verdict;
}

int32_t snmp_vacm_add_view_text(const char* view_name, const char* subtree,
                                const snmpContainer* mask, uint32_t family_type,
                                uint32_t storage_type) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!view_name || !subtree) return SNMP_RC_NULL_PTR;
  snmpContainer* oid = snmp_create_oid_container(subtree);
  if (!oid) return SNMP_RC_NOK;
  snmpVacmViewConfig config{static_cast<uint32_t>(std::strlen(view_name)),
                            reinterpret_cast<const uint8_t*>(view_name),
                            oid,
                            mask,
                            family_type,
                            storage_type,
                            SNMP_ROW_ACTIVE};
  int32_t rc = snmp_view_add(&config);
  snmp_free_container(oid);
  return rc;
}

int32_t snmp_vacm_add_default_views(int32_t kind) {
  SnmpEngineLock lock(snmp_engine_mutex());
  static const char* const kRestricted[] = {"1.3.6.1.2.1.1", "1.3.6.1.2.1.11", "1.3.6.1.6.3.10.2.1",
                                            "1.3.6.1.6.3.11.2.1", "1.3.6.1.6.3.15.1.1"};
  if (kind == 3) return SNMP_RC_OK;
  if (kind != 1 && kind != 2) return SNMP_RC_NOK;
  int32_t result = SNMP_RC_OK;
  auto add = [&](const char* view, const char* subtree) {
    int32_t rc = snmp_vacm_add_view_text(view, subtree, nullptr, SNMP_VIEW_INCLUDED,
                                         SNMP_STORAGE_NON_VOLATILE);
    if (rc != SNMP_RC_OK) result = rc;
  };
  add("internet", "1.3.6.1");
  if (kind == 1) {
    add("restricted", "1.3.6.1");
  } else {
    for (const char* subtree : kRestricted) add("restricted", subtree);
  }
  return result;
}

const snmpVacmAccess* snmp_vacm_access_for(int32_t security_model, const snmpOctets* security_name,
                                           const snmpOctets* context_name, int32_t security_level) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!security_name || !context_name) return nullptr;
  const snmpVacmGroup* group =
      snmp_group_lookup(security_model, security_name->length, security_name->octets);
  if (!group || group->row_status != SNMP_ROW_ACTIVE) return nullptr;
  // The context is matched whole and the level exactly: a row for a lower level does not
  // serve a higher one.
  const snmpVacmAccess* access =
      snmp_access_lookup(&group->group_name, context_name, security_model, security_level);
  if (!access || access->row_status != SNMP_ROW_ACTIVE) return nullptr;
  return access;
}

const snmpOctets* snmp_vacm_view_of(const snmpVacmAccess* access, SnmpViewKind kind) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!access) return nullptr;
  switch (kind) {
    case SnmpViewKind::kRead:
      return &access->read_view;
    case SnmpViewKind::kWrite:
      return &access->write_view;
    case SnmpViewKind::kNotify:
      return &access->notify_view;
  }
  return nullptr;
}

}  // namespace gnxhost
