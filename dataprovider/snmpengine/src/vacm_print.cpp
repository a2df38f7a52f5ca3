// Diagnostic printers of the access-control definitions, for hosts that want to show what
// they are about to add; the names are written as text on the print output.
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_vacm.h"

namespace gnxhost {
namespace {

void PrintField(const char* label, uint32_t length, const uint8_t* octets) {
  snmpOctets field{length, const_cast<uint8_t*>(octets)};
  snmp_print_named_octets(&field, label);
}

}  // namespace

void snmp_vacm_print_group_config(const snmpVacmGroupConfig* config) {
  if (!config) return;
  PrintField("securityName", config->security_name_length, config->security_name);
  PrintField("groupName", config->group_name_length, config->group_name);
}

void snmp_vacm_print_access_config(const snmpVacmAccessConfig* config) {
  if (!config) return;
  PrintField("groupName", config->group_name_length, config->group_name);
  PrintField("contextPrefix", config->context_prefix_length, config->context_prefix);
}

void snmp_vacm_print_view_config(const snmpVacmViewConfig* config) {
  if (!config) return;
  PrintField("viewName", config->view_name_length, config->view_name);
}

// The tables have no dump of their own yet; the entry point stays for hosts that call it.
void snmp_vacm_dump() {}

}  // namespace gnxhost
