// Notifications as the trap source reads them: SNMPv2 trap identifiers split into
// enterprise, generic and specific numbers, identifier lists, and binding texts.
#include "gnxhost_snmp_traps/snmp_notification.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gnxhost_runtime/trace.h"

namespace gnxhost {
namespace {

// Turns the raw parts of a received notification into forms the trap source can match and store.
// For an SNMPv2 notification, decodeV2Notification supplies the enterprise, generic and specific
// numbers that an SNMPv1 trap carries itself, so matchEventClassOID can test both kinds against
// the same lists. For the event row, getVarBindsString joins the bindings into one text, taking
// type names from get_snmp_type and values from notificationValueText. The functions keep no state
// between calls, and a null container or identifier comes out as empty text.
std::string Dotted(const snmpContainer* oid) {
  char* text = oid ? snmp_oid_to_string(oid) : nullptr;
  std::string out = text ? text : "";
  snmp_free_text(text);
  return out;
}

bool Begins(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Ends in a dot so that StandardTrap can append the last number and compare the result as a
// prefix.
constexpr const char* kStandardTraps = "1.3.6.1.6.3.1.1.5.";

// 0 to 5 for the standard notifications .1 to .6, else none.
std::optional<int32_t> StandardTrap(const std::string& id) {
  for (int32_t n = 1; n <= 6; ++n) {
    // The generic number is one less than the last part of the identifier: "1.3.6.1.6.3.1.1.5.3"
    // (linkDown) gives 2.
    if (Begins(id, kStandardTraps + std::to_string(n))) return n - 1;
  }
  return std::nullopt;
}

}  // namespace

// Goes by position, not by the names of the bindings: an SNMPv2 notification starts with sysUpTime
// and then snmpTrapOID, so the identifier is the value of the second one. Returns nothing when
// there are fewer than two bindings or the second value is not an object identifier; ProcessInform
// then drops the notification.
std::optional<NotificationIds> decodeV2Notification(const snmpBinding* bindings, uint32_t count) {
  GNX_TRACE_BLOCK();
  if (!bindings || count < 2) {
    GNX_TRACE(trace::kError, "We need at least two varbinds to process the trap");
    return std::nullopt;
  }
  const snmpContainer* trapOid = bindings[1].value;
  if (!trapOid || trapOid->value_rep != SNMP_REP_OID) return std::nullopt;
  const std::string id = Dotted(trapOid);
  NotificationIds ids;
  if (const std::optional<int32_t> standard = StandardTrap(id)) {
    ids.generic = *standard;
    // For a standard notification, an enterprise can only come from the third binding, and only if
    // its value is an object identifier. Otherwise this function leaves the enterprise as it was.
    if (count > 2 && bindings[2].value && bindings[2].value->value_rep == SNMP_REP_OID) {
      ids.enterprise = Dotted(bindings[2].value);
    }
    return ids;
  }
  // In SNMPv1 the generic number 6 means enterpriseSpecific. The whole identifier is the
  // enterprise until a known ending is cut off below.
  ids.generic = 6;
  ids.enterprise = id;
  // An enterprise-specific identifier "enterprise.0.n": the specific number n.
  const size_t last = id.rfind('.');
  // True when the part before the last is exactly 0. In "1.3.6.1.4.1.9.0.5" the last dot stands
  // before the 5, and the three characters from two places earlier are ".0.", so the specific
  // number becomes 5.
  const bool specificForm =
      last != std::string::npos && last >= 2 && id.compare(last - 2, 3, ".0.") == 0;
  if (specificForm) {
    const long n = std::strtol(id.c_str() + last + 1, nullptr, 10);
    ids.specific = n < 0 ? 0 : static_cast<int32_t>(n);
  }
  // An identifier that ends in a zero part loses just that part, so "1.3.6.1.4.1.9.0" gives
  // "1.3.6.1.4.1.9". This test comes first, so an ending of ".0.0" loses one zero, not both.
  if (last != std::string::npos && id[last + 1] == '0') {
    ids.enterprise = id.substr(0, id.size() - 2);
  } else if (specificForm) {
    // Cuts ".0.n" whole: "1.3.6.1.4.1.9.0.5" leaves "1.3.6.1.4.1.9".
    ids.enterprise = id.substr(0, last - 2);
  }
  return ids;
}

// Looks for a comma-separated token that equals one of six spellings of the trap. For enterprise
// "1.3.6.1.4.1.9", generic 6 and specific 5, the token may be "*", "1.3.6.1.4.1.9",
// "1.3.6.1.4.1.9-5", "6-1.3.6.1.4.1.9-5", "6" or "6-1.3.6.1.4.1.9". Tokens are compared exactly,
// so a blank after a comma belongs to the token and prevents a match.
bool matchEventClassOID(const char* enterprise, int32_t generic, int32_t specific,
                        const char* list) {
  if (!list) return false;
  const std::string e = enterprise ? enterprise : "";
  const std::string g = std::to_string(generic), s = std::to_string(specific);
  const std::string candidates[] = {"*", e, e + "-" + s, g + "-" + e + "-" + s, g, g + "-" + e};
  const std::string text = list;
  for (size_t p = 0; p <= text.size();) {
    size_t q = text.find(',', p);
    if (q == std::string::npos) q = text.size();
    const std::string token = text.substr(p, q - p);
    // Empty tokens must be skipped: with no enterprise one candidate is empty too, and a stray
    // comma in the list would match the trap.
    if (!token.empty()) {
      for (const std::string& c : candidates) {
        if (token == c) return true;
      }
    }
    p = q + 1;
  }
  return false;
}

const char* get_snmp_type(uint8_t tag) {
  static const char* const kBase[] = {"None/Unknown",      "BOOLEAN, non SNMP SMI type",
                                      "INTEGER",           "BIT_STRING (obsolete)",
                                      "OCTET_STRING",      "NULL",
                                      "OBJECT_IDENTIFIER", "*** no SNMP SMI type ***"};
  static const char* const kApplication[] = {"IpAddress",
                                             "Counter32",
                                             "Gauge32/Unsigned32",
                                             "TimeTicks",
                                             "Opaque",
                                             "NsapAddress (obsolete)",
                                             "Counter64",
                                             "UInteger32 (obsolete)",
                                             "*** no SNMP APPL type ***"};
  static const char* const kContext[] = {"noSuchObject", "noSuchInstance", "endOfMibView",
                                         "*** no SNMP CONTEXT type ***"};
  // The low five bits of a BER tag are its number and the high three its class and form. Tag 0x41
  // has class 0x40 and number 1, hence "Counter32".
  const size_t number = tag & 0x1F;
  auto pick = [number](const char* const* table, size_t size) {
    // A number beyond the table gets its last entry, which must therefore stay the "no type" text.
    return table[number < size ? number : size - 1];
  };
  switch (tag & 0xE0) {
    case 0x00:
      return pick(kBase, std::size(kBase));
    case 0x40:
      return pick(kApplication, std::size(kApplication));
    case 0x80:
      return pick(kContext, std::size(kContext));
    default:
      // Tags of other classes or of constructed form have no name here, so a caller must expect
      // null.
      return nullptr;
  }
}

std::string notificationValueText(const snmpContainer* v) {
  if (!v) return "";
  char text[32];
  switch (v->smi_type) {
    case SNMP_TYPE_INTEGER:
      std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(snmp_words(v)[0]));
      return text;
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_TIMETICKS:
      std::snprintf(text, sizeof text, "%u", snmp_words(v)[0]);
      return text;
    case SNMP_TYPE_COUNTER64:
      std::snprintf(text, sizeof text, "%" PRIu64, snmp_counter64(v));
      return text;
    case SNMP_TYPE_OCTET_STRING: {
      const char* octets = reinterpret_cast<const char*>(snmp_octets(v));
      // The text ends at the first zero octet or at the size in use, whichever comes first, so
      // octets need no terminator.
      return std::string(octets, strnlen(octets, v->size_in_use));
    }
    case SNMP_TYPE_OID:
      return Dotted(v);
    case SNMP_TYPE_IPADDRESS: {
      // The four octets in the container's word, in address order.
      const uint8_t* a = snmp_octets(v);
      std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
      return text;
    }
    default:
      return "";
  }
}

// Gives one "{identifier[type]=value}" group for each binding, in order, such as
// "{1.3.6.1.2.1.1.3.0[TimeTicks]=4711}". Null bindings give nothing, while a count of zero gives
// an empty text.
std::optional<std::string> getVarBindsString(const snmpBinding* bindings, uint32_t count) {
  GNX_TRACE_BLOCK();
  if (!bindings) return std::nullopt;
  std::string all;
  for (uint32_t i = 0; i < count; ++i) {
    const snmpContainer* v = bindings[i].value;
    const uint8_t tag = v ? v->smi_type : 0;
    // Keep this list in step with the cases of notificationValueText. It also keeps tags for which
    // get_snmp_type returns null out of the concatenation below.
    const bool supported = tag == SNMP_TYPE_INTEGER || tag == SNMP_TYPE_COUNTER32 ||
                           tag == SNMP_TYPE_GAUGE32 || tag == SNMP_TYPE_TIMETICKS ||
                           tag == SNMP_TYPE_COUNTER64 || tag == SNMP_TYPE_OCTET_STRING ||
                           tag == SNMP_TYPE_OID || tag == SNMP_TYPE_IPADDRESS;
    const std::string oid = Dotted(bindings[i].oid);
    if (supported) {
      all += "{" + oid + "[" + get_snmp_type(tag) + "]=" + notificationValueText(v) + "}";
    } else {
      GNX_TRACE(trace::kDetail, "Unsupported SMI type %d", tag);
      all += "{" + oid + "=}";
    }
  }
  return all;
}

}  // namespace gnxhost
