// What the trap source reads from a received notification: the enterprise, generic and
// specific numbers of an SNMPv2 trap or inform, whether an identifier list names the
// notification, and the readable text of its bindings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gnxhost/snmp_values.h"

namespace gnxhost {

struct NotificationIds {
  std::optional<std::string> enterprise;  // none for a standard trap with two bindings
  int32_t generic = 6;
  int32_t specific = 0;
};

// From the bindings of an SNMPv2 trap or inform (sysUpTime.0, snmpTrapOID.0, ...); none
// with fewer than two bindings or a second that is no identifier.
std::optional<NotificationIds> decodeV2Notification(const snmpBinding* bindings, uint32_t count);

// True when a comma-separated identifier list names the notification: "*", the
// enterprise, "enterprise-specific", "generic-enterprise-specific", "generic" or
// "generic-enterprise".
bool matchEventClassOID(const char* enterprise, int32_t generic, int32_t specific,
                        const char* list);

// The type name of an ASN.1 tag, or null for a class without names.
const char* get_snmp_type(uint8_t tag);

// "{oid[type]=value}" per binding, joined; none when the text cannot be made.
std::optional<std::string> getVarBindsString(const snmpBinding* bindings, uint32_t count);

// The value text of one binding as the trap rows show it (empty for unsupported types).
std::string notificationValueText(const snmpContainer* value);

}  // namespace gnxhost
