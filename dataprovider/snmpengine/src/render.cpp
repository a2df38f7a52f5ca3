// Text renderings of return codes, textual conventions, OIDs and values.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gnxhost/snmp_values.h"

namespace gnxhost {
namespace {

// Turns return codes, type names, OIDs and values into text. snmp_value_to_string chooses by the
// value's representation, and the helpers build a std::string that Duplicate copies to the heap
// for the caller. That text must be released with snmp_free_text, whereas the code names, type
// names and timeticks text are not the caller's to free. The name tables are indexed directly by
// code, so the order and number of their entries must match the constants; here the entry for code
// -n is at index n.
const char* const kRcNames[] = {
    "SNMP_RC_OK", "SNMP_RC_NOK", "SNMP_RC_NOT_FOUND", "SNMP_RC_DUPLICATE", "SNMP_RC_OUT_OF_MEMORY",
    "SNMP_RC_OUT_OF_BUFFER", "SNMP_RC_OUT_OF_VARBINDS", "SNMP_RC_EXCEEDED_LIMITS",
    "SNMP_RC_INVALID_TRAP_TYPE", "SNMP_RC_INVALID_OID", "SNMP_RC_INVALID_VALUE",
    "SNMP_RC_INVALID_VALUE_REP", "SNMP_RC_DECODE_ERROR", "SNMP_RC_ENCODE_ERROR",
    "SNMP_RC_NOT_AUTHENTICATED", "SNMP_RC_INVALID_RESET_TYPE", "SNMP_RC_NO_CONNECTION",
    "SNMP_RC_WRONG_SUBAGENT", "SNMP_RC_TIMEOUT", "SNMP_RC_INVALID_SUBAGENT_TYPE",
    "SNMP_RC_INVALID_SNMP_DOMAIN", "SNMP_RC_INVALID_PDU_TYPE", "SNMP_RC_NEED_RESPONSE",
    "SNMP_RC_NEED_OPEN_FIRST", "SNMP_RC_HIGH_PRIOR_REGISTERED", "SNMP_RC_VIEW_SELECT_NO_SUPPORT",
    "SNMP_RC_BULK_SELECT_NO_SUPPORT", "?? unused ??", "SNMP_RC_UNSUPPORTED_QOS",
    "SNMP_RC_UNKNOWN_USER", "SNMP_RC_NOT_IN_VIEW", "SNMP_RC_UNAUTHORIZED_OPERATION",
    "SNMP_RC_NOT_IN_WINDOW", "SNMP_RC_WRONG_DIGEST", "SNMP_RC_UNKNOWN_CONTEXT",
    "SNMP_RC_UNKNOWN_ACL", "SNMP_RC_INCONSISTENT_VALUE", "SNMP_RC_INVALID_ASCII_NVT",
    "SNMP_RC_INVALID_PROXY", "SNMP_RC_DECRYPT_ERROR", "SNMP_RC_UNKNOWN_USEC_MODEL",
    "SNMP_RC_INVALID_PARAMETERS", "SNMP_RC_INVALID_USER_NAME", "SNMP_RC_INVALID_CTX_SELECTOR",
    "SNMP_RC_INVALID_MD5_DIGEST", "SNMP_RC_UNKNOWN_AGENTID", "SNMP_RC_CODE_OUT_OF_SYNC",
    "SNMP_RC_DUPLICATE_SAME", "SNMP_RC_MPD_INVALID_HDR_DATA", "SNMP_RC_MPD_INVALID_MSGID",
    "SNMP_RC_MPD_INVALID_MMS", "SNMP_RC_MPD_INVALID_MSGFLAGS", "SNMP_RC_MPD_INVALID_SECMODEL",
    "SNMP_RC_MPD_INVALID_AUTHENGINEID", "SNMP_RC_MPD_INVALID_AUTHBOOTS",
    "SNMP_RC_MPD_INVALID_AUTHTIME", "SNMP_RC_MPD_INVALID_USERNAME",
    "SNMP_RC_MPD_INVALID_CTXENGINEID", "SNMP_RC_MPD_INVALID_CTXNAME",
    "SNMP_RC_MPD_INVALID_SECPARMS", "SNMP_RC_MPD_UNKNOWN_SECMODEL", "SNMP_RC_MPD_INVALID_MESSAGE",
    "SNMP_RC_MPD_UNKNOWN_PDU_HANDLER", "SNMP_RC_USM_UNKNOWN_USERNAME",
    "SNMP_RC_USM_UNSUPPORTED_SECLEVEL", "SNMP_RC_USM_WRONG_DIGEST", "SNMP_RC_USM_NOT_IN_WINDOW",
    "SNMP_RC_USM_UNKNOWN_ENGINEID", "SNMP_RC_USM_DECRYPTION_ERROR", "SNMP_RC_NULL_PTR",
    "SNMP_RC_INCORRECT_LENGTH", "SNMP_RC_APPL_UNKNOWN_CONTEXT", "SNMP_RC_APPL_UNAVAILABLE_CONTEXT"};

// Indexed by the type number up to SNMP_TC_LAST, so a new type needs its entry at the matching
// place.
const char* const kTcNames[] = {
    "None/Unknown", "DisplayString", "PhysAddress", "MacAddress", "TruthValue", "TestAndIncr",
    "AutonomousType", "InstancePointer", "RowStatus", "TimeStamp", "TimeInterval", "DateAndTime",
    "FddiTime", "FddiResourceId", "FddiSMTStationIdType", "FddiMACLongAddressType", "Index", "DLCI",
    "Party (obsolete)", "TAddress", "Clock (obsolete)", "Context (obsolete)",
    "AccessPrivileges (obsolete)", "StorageType", "VariablePointer", "RowPointer", "TDomain",
    "AgentID", "UserName", "ContextSelector", "MemoryType (obsolete)", "Qos", "KeyChange",
    "SnmpProcessingModel", "SnmpEngineID", "SnmpAdminString", "SnmpSecurityModel",
    "SnmpSecurityLevel", "SnmpTagValue", "SnmpTagList"};

const char* const kTruthValue[] = {"unknown/other", "true", "false"};
const char* const kRowStatus[] = {"unknown/other", "active",        "notInService", "notReady",
                                  "createAndGo",   "createAndWait", "destroy"};
const char* const kStorageType[] = {"unknown/other", "other",     "volatile",
                                    "nonVolatile",   "permanent", "readOnly"};

// Uses malloc because snmp_free_text releases with free. Null when memory runs out.
char* Duplicate(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer results are cut to 127 characters, so this suits single fields and not whole values;
  // Hex therefore formats octet by octet.
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Values outside the table use entry 0 but keep their number: row status 4 gives "createAndGo (4)"
// and 9 gives "unknown/other (9)".
std::string Enumerated(const char* const* names, uint32_t count, uint32_t value) {
  const char* name = names[value < count ? value : 0];
  return Format("%.*s (%ld)", 64, name, static_cast<long>(static_cast<int32_t>(value)));
}

std::string Hex(const uint8_t* octets, uint32_t length, const char* each, bool drop_last_char) {
  std::string out;
  for (uint32_t i = 0; i < length; ++i) out += Format(each, octets[i]);
  // Removes the separator after the last octet: 00 1b becomes "00:1b:" and then "00:1b".
  if (drop_last_char && !out.empty()) out.pop_back();
  return out;
}

// The textual convention is tried first, and the basic type decides only when it has no case of
// its own. Raw output leaves out names and time texts.
std::string Number32(const snmpContainer* v, int raw) {
  uint32_t u = snmp_words(v)[0];
  // The same word is prepared as signed and unsigned: 0xFFFFFFFF prints as -1 for an integer and
  // as 4294967295 for a counter or gauge.
  long s = static_cast<long>(static_cast<int32_t>(u));
  unsigned long ul = u;
  switch (v->tc_type) {
    case SNMP_TC_TRUTH_VALUE: return raw ? Format("%ld", s) : Enumerated(kTruthValue, 3, u);
    case SNMP_TC_ROW_STATUS: return raw ? Format("%ld", s) : Enumerated(kRowStatus, 7, u);
    case SNMP_TC_STORAGE_TYPE: return raw ? Format("%ld", s) : Enumerated(kStorageType, 6, u);
    case SNMP_TC_TIME_STAMP: return raw ? Format("%lu", ul) : snmp_timeticks_to_string(u);
    case SNMP_TC_TIME_INTERVAL: return raw ? Format("%ld", s) : snmp_timeticks_to_string(u);
    default: break;
  }
  switch (v->smi_type) {
    case SNMP_TYPE_IPADDRESS: {
      // The address is read as octets in memory order, so the host's byte order does not matter.
      const uint8_t* o = snmp_octets(v);
      return Format("%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
    }
    case SNMP_TYPE_TIMETICKS: return raw ? Format("%lu", ul) : snmp_timeticks_to_string(u);
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32: return Format("%lu", ul);
    default: return Format("%ld", s);
  }
}

std::string DateAndTime(const uint8_t* o, uint32_t length) {
  // Too short for a date and time, so the octets are shown in hex instead of reading past the end.
  if (length < 8) return Hex(o, length, "%2.2x", false).insert(0, "0x");
  // The year is two octets, high one first: 07 E8 05 1A 0D 1E 0F 00 gives "2024-5-26,13:30:15.0".
  // The fields are not padded with zeros.
  std::string out = Format("%hu-", static_cast<unsigned short>((o[0] << 8) | o[1]));
  out += Format("%d-", o[2]) + Format("%d,", o[3]) + Format("%d:", o[4]) + Format("%d:", o[5]) +
         Format("%d.", o[6]) + Format("%d", o[7]);
  // The time zone takes three more octets and is left out unless all of them are there.
  if (length >= 11) out += ",UTC" + Format("%c", o[8]) + Format("%d:", o[9]) + Format("%d", o[10]);
  return out;
}

std::string OctetText(const snmpContainer* v) {
  const uint8_t* o = snmp_octets(v);
  uint32_t n = v->size_in_use;
  switch (v->tc_type) {
    case SNMP_TC_PHYS_ADDRESS:
    case SNMP_TC_MAC_ADDRESS: return Hex(o, n, "%2.2x:", true);
    case SNMP_TC_DATE_AND_TIME: return DateAndTime(o, n);
    default: break;
  }
  // Must come before the search below, where n - 1 would wrap round for an empty value.
  if (n == 0) return "";
  // The last octet is left out of the search, so one closing zero is allowed: "ab" plus a zero
  // prints as "ab", while 61 00 62 prints as 0x610062.
  bool inner_nul = std::memchr(o, 0, n - 1) != nullptr;
  if (snmp_is_display_string(o, n) && !inner_nul) {
    return std::string(reinterpret_cast<const char*>(o), strnlen(reinterpret_cast<const char*>(o), n));
  }
  return "0x" + Hex(o, n, "%2.2x", false);
}

}  // namespace

const char* snmp_rc_name(int32_t rc) {
  // Codes run from 0 down to -72, matching the 73 table entries; the check keeps the negated index
  // inside the table.
  if (rc > 0 || rc < -72) return "SNMP_RC_Unknown yet";
  return kRcNames[-rc];
}

const char* snmp_tc_name(uint8_t tc_type) {
  return tc_type <= SNMP_TC_LAST ? kTcNames[tc_type] : "*** No SNMP TC type ***";
}

const char* snmp_timeticks_to_string(uint32_t t) {
  // One buffer per thread, overwritten by the next call on that thread, so the text must be copied
  // if it is to be kept. The longest result is under 64 characters.
  thread_local char buffer[64];
  unsigned long days = t / 8640000u;
  unsigned hours = t / 360000u % 24, minutes = t / 6000u % 60;
  int n = std::snprintf(buffer, sizeof buffer, "%lu - ", static_cast<unsigned long>(t));
  auto append = [&](const char* format, auto value) {
    n += std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), format, value);
  };
  if (days) append("%ld days, ", static_cast<long>(days));
  if (days || hours) append("%d hours, ", static_cast<int>(hours));
  if (days || hours || minutes) append("%d minutes, ", static_cast<int>(minutes));
  std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "%d.%02d seconds",
                static_cast<int>(t / 100 % 60), static_cast<int>(t % 100));
  return buffer;
}

// Accepts octets up to 0x7e, but a carriage return only when a line feed or a zero follows. A zero
// elsewhere passes too, which is why OctetText searches for it separately. An empty string is
// accepted.
int snmp_is_display_string(const uint8_t* o, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (o[i] > 0x7e) return 0;
    if (o[i] == '\r') {
      if (i + 1 >= length) return 0;
      if (o[i + 1] != '\n' && o[i + 1] != 0) return 0;
    }
  }
  return 1;
}

// Null for anything but an OID; an OID without sub-identifiers gives an empty string.
char* snmp_oid_to_string(const snmpContainer* oid) {
  if (!oid || oid->value_rep != SNMP_REP_OID) return nullptr;
  std::string out;
  for (uint32_t i = 0; i < oid->size_in_use; ++i) {
    if (i) out += '.';
    out += std::to_string(snmp_words(oid)[i]);
  }
  return Duplicate(out);
}

// A null result means no value, an unknown representation or no memory. A value without content
// gives the exception's name or an empty string, so the two cases can be told apart.
char* snmp_value_to_string(const snmpContainer* v, int raw) {
  if (!v) return nullptr;
  switch (v->value_rep) {
    case SNMP_REP_UNSIGNED32:
    case SNMP_REP_SIGNED32: return Duplicate(Number32(v, raw));
    case SNMP_REP_UNSIGNED64:
      return Duplicate(Format("%llu", static_cast<unsigned long long>(snmp_counter64(v))));
    case SNMP_REP_OCTETS: return Duplicate(OctetText(v));
    case SNMP_REP_OID: return snmp_oid_to_string(v);
    case SNMP_REP_NONE:
      switch (v->smi_type) {
        case SNMP_TYPE_NO_SUCH_OBJECT: return Duplicate("noSuchObject");
        case SNMP_TYPE_NO_SUCH_INSTANCE: return Duplicate("noSuchInstance");
        case SNMP_TYPE_END_OF_MIB_VIEW: return Duplicate("endOfMibView");
        default: return Duplicate("");
      }
    default: return nullptr;
  }
}

void snmp_free_text(char* text) { std::free(text); }

}  // namespace gnxhost
