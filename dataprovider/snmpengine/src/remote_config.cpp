// The access-control rows turned into their definition records for the change list.
#include "remote_config.h"

#include "gnxhost/snmp_dynconf.h"

namespace gnxhost {

// Turns an access-control row into a definition record on the stack and passes it, with the
// caller's phase, to that table's reporter, whose result is returned unchanged.
int32_t remote_group_set(const snmpVacmGroup* r, uint32_t phase) {
  // Initialised by position, so the order here must follow the record's field order.
  snmpVacmGroupConfig c{r->security_model,    r->security_name.length, r->security_name.octets,
                        r->group_name.length, r->group_name.octets,    r->storage_type,
                        r->row_status};
  return remote_snmp_vacm_group_set(phase, &c);
}

// Each length stands directly before its octets; swapping two pairs of the same types would still
// compile and mix up the read, write and notify views.
int32_t remote_access_set(const snmpVacmAccess* r, uint32_t phase) {
  snmpVacmAccessConfig c{r->group_name.length,     r->group_name.octets, r->context_prefix.length,
                         r->context_prefix.octets, r->security_model,    r->security_level,
                         r->context_match,         r->read_view.length,  r->read_view.octets,
                         r->write_view.length,     r->write_view.octets, r->notify_view.length,
                         r->notify_view.octets,    r->storage_type,      r->row_status};
  return remote_snmp_vacm_access_set(phase, &c);
}

// The record ends with the call, so its address must not be kept.
int32_t remote_view_set(const snmpVacmView* r, uint32_t phase) {
  snmpVacmViewConfig c{r->view_name.length, r->view_name.octets, r->subtree,   r->mask,
                       r->family_type,      r->storage_type,     r->row_status};
  return remote_snmp_vacm_view_set(phase, &c);
}

}  // namespace gnxhost
