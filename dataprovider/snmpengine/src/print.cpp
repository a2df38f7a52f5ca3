// Trace printing of the engine's records.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <qfn/ras1.h>
#include <qfn/safety.h>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {
namespace {

const char* const kPduTypes[] = {"GetRequest", "GetNextRequest", "GetResponse", "SetRequest", "Trap",
                                 "GetBulk",    "Inform",         "TrapV2",      "Report",     "Unknown"};
const char* const kGenericTraps[] = {"coldStart", "warmStart", "linkDown", "linkUp", "authenticationFailure",
                                     "egpNeighborLoss", "enterpriseSpecific", "*** unknownTrapType ***"};
const char* const kErrorStatuses[] = {
    "noError",    "tooBig",      "noSuchName", "badValue",          "readOnly",
    "genErr",     "noAccess",    "wrongType",  "wrongLength",       "wrongEncoding",
    "wrongValue", "noCreation",  "inconsistentValue", "resourceUnavailable", "commitFailed",
    "undoFailed", "authorizationError", "notWritable", "inconsistentName", "*** Unknown error-status ***"};
const char* const kSecurityModels[] = {"any", "SNMPv1", "SNMPv2c", "USM", "*** unknown securityModel ***"};
const char* const kSecurityLevels[] = {"invalid", "noAuthNoPriv", "authNoPriv", "authPriv",
                                       "*** unknown securityLevel ***"};
const char* const kUniversalTypes[] = {"None/Unknown", "BOOLEAN, non SNMP SMI type", "INTEGER",
                                       "BIT_STRING (obsolete)", "OCTET_STRING", "NULL", "OBJECT_IDENTIFIER",
                                       "*** no SNMP SMI type ***"};
const char* const kApplicationTypes[] = {"IpAddress", "Counter32", "Gauge32/Unsigned32", "TimeTicks", "Opaque",
                                         "NsapAddress (obsolete)", "Counter64", "UInteger32 (obsolete)",
                                         "*** no SNMP APPL type ***"};
const char* const kContextTypes[] = {"noSuchObject", "noSuchInstance", "endOfMibView", "*** no SNMP CONTEXT type ***"};

FILE* g_output = nullptr;
FILE* Output() { return g_output ? g_output : stdout; }

std::string Format(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return "";
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

// The text of one record for the host trace, bounded: a longer record is cut and marked.
struct TraceText {
  std::string text;
  bool cut = false;
  void Reset() {
    text.clear();
    cut = false;
  }
  void Add(const std::string& piece) {
    if (cut) return;
    constexpr size_t kRoom = kSnmpTraceTextCapacity - sizeof kSnmpTraceCutMark;
    if (text.size() + piece.size() <= kRoom) {
      text += piece;
      return;
    }
    text.append(piece, 0, kRoom - text.size());
    text += kSnmpTraceCutMark;
    cut = true;
  }
};

TraceText& Collected() {
  thread_local TraceText text;
  return text;
}
thread_local bool t_skip_counter64 = false;

// One piece of a record: to the print output and into the collected trace text.
void Out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string piece = Format(format, args);
  va_end(args);
  std::fputs(piece.c_str(), Output());
  Collected().Add(piece);
}

// The printers that hand their record to the host trace each own a trace block, so the
// trace names the printer; its entry event is written when the block's level asks for it.
void EnterHostTrace(RAS1_EPB* block, int line) {
  if (RAS1_Sync(block) & RAS1_ENTRYEXIT) RAS1_Event(block, line, RAS1_EV_ENTRY);
}

void ToHostTrace(RAS1_EPB* block) {
  std::fflush(Output());
  if (RAS1_Sync(block) & RAS1_DETAIL) RAS1_Printf(block, __LINE__, "%s", Collected().text.c_str());
}

std::string OidName(const snmpContainer* oid) {
  char* text = snmp_oid_to_string(oid);
  std::string out = text ? text : "";
  snmp_free_text(text);
  return out;
}

// The host's name of an OID, empty when it has none.
std::string RegisteredName(const snmpContainer* oid) {
  const auto lookup = snmp_host().snmp_oid_to_name_string;
  if (!lookup || !oid) return "";
  char* name = lookup(oid);
  std::string out = name ? name : "";
  std::free(name);
  return out;
}

void PrintBindings(const snmpBinding* bindings, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const snmpBinding& b = bindings[i];
    if (t_skip_counter64 && b.value && b.value->smi_type == SNMP_TYPE_COUNTER64) continue;
    Out("varBind oid:     %s\n", b.oid ? OidName(b.oid).c_str() : "");
    std::string name = RegisteredName(b.oid);
    if (!name.empty()) Out("        name:    %s\n", name.c_str());
    Out("        value:   ");
    snmp_print_value(b.value);
    if (b.value && b.value->value_rep == SNMP_REP_OID) {
      std::string value_name = RegisteredName(b.value);
      if (!value_name.empty()) Out("        .....    %s\n", value_name.c_str());
    }
  }
}

void PrintCommunity(const uint8_t* community, uint32_t length) {
  std::string mask = qfn::MaskSecret(std::string_view(reinterpret_cast<const char*>(community ? community : reinterpret_cast<const uint8_t*>("")), community ? length : 0));
  Out("%-*.*s%s\n", 17, 17, "community:", mask.empty() ? "<empty string>" : mask.c_str());
}

}  // namespace

void snmp_print_set_output(FILE* output) { g_output = output; }

const char* snmp_table_name(const char* const* table, uint32_t count, uint32_t index) {
  return table[index < count ? index : count];
}
const char* snmp_error_status_name(int32_t status) {
  return snmp_table_name(kErrorStatuses, 19, static_cast<uint32_t>(status));
}
const char* snmp_pdu_type_name(uint8_t type) {
  return type >= 0xa0 ? snmp_table_name(kPduTypes, 9, type - 0xa0u) : kPduTypes[9];
}
const char* snmp_generic_trap_name(int32_t generic) {
  return snmp_table_name(kGenericTraps, 7, static_cast<uint32_t>(generic));
}
const char* snmp_security_model_name(uint32_t model) { return snmp_table_name(kSecurityModels, 4, model); }
const char* snmp_security_level_name(uint32_t level) { return snmp_table_name(kSecurityLevels, 4, level); }
const char* snmp_smi_type_name(uint8_t t) {
  if (t < 0x40) return snmp_table_name(kUniversalTypes, 7, t);
  if (t < 0x80) return snmp_table_name(kApplicationTypes, 8, t - 0x40u);
  return snmp_table_name(kContextTypes, 3, t - 0x80u);
}

const char* snmp_hex_string(const uint8_t* octets, uint32_t count) {
  thread_local char buffer[257];
  uint32_t n = count > 128 ? 128 : count;
  for (uint32_t i = 0; i < n; ++i) std::snprintf(buffer + 2 * i, 3, "%2.2x", octets[i]);
  buffer[2 * n] = '\0';
  return buffer;
}

const char* snmp_tdomain_address_to_string(const snmpTDomainAddress* a) {
  thread_local char buffer[128];
  if (!a) return "Null ptr";
  switch (a->domain) {
    case SNMP_TDOMAIN_UDP:
    case SNMP_TDOMAIN_UDP_IPV4:
    case SNMP_TDOMAIN_UDP_IPV6:
      std::snprintf(buffer, sizeof buffer, "%s %s port %hu", "UDP", snmp_address_to_string(&a->address), a->port);
      break;
    case SNMP_TDOMAIN_TCP:
      std::snprintf(buffer, sizeof buffer, "TCP %s port %hu", snmp_address_to_string(&a->address), a->port);
      break;
    case SNMP_TDOMAIN_LOCAL_11:
    case SNMP_TDOMAIN_LOCAL_13: {
      uint32_t handle;
      std::memcpy(&handle, a->address.address, 4);
      std::snprintf(buffer, sizeof buffer, "UNIX handle %ld.", static_cast<long>(static_cast<int32_t>(handle)));
      break;
    }
    default: return "Unknown domain";
  }
  return buffer;
}

const char* snmp_source_basename(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '\\');
  if (!slash) slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void snmp_print_ascii_and_hex(const uint8_t* octets, uint32_t length, int width, const char* label) {
  if (!octets || length == 0) {
    Out("%-*.*s%s\n", width, width, label, "<empty string>");
    return;
  }
  if (snmp_is_display_string(octets, length)) {
    Out("%-*.*s%.*s\n", width, width, label, static_cast<int>(length), reinterpret_cast<const char*>(octets));
  } else {
    Out("%-*.*s%s\n", width, width, label, "<non-ASCII octet string>");
  }
  for (uint32_t line = 0; line < length; line += 16) {
    std::string hex;
    for (uint32_t i = line; i < length && i < line + 16; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%2.2x ", octets[i]);
      hex += pair;
    }
    Out("%-*.*s%s\n", width, width, line == 0 ? " ..in hex:" : "", hex.c_str());
  }
}

void snmp_print_type(uint8_t smi_type, uint8_t tc_type) {
  Out("%s ", snmp_smi_type_name(smi_type));
  if (tc_type) Out("(%s) ", snmp_tc_name(tc_type));
}

void snmp_print_value(const snmpContainer* v) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!v) {
    Out("No ptr to container\n");
    return;
  }
  snmp_print_type(v->smi_type, v->tc_type);
  char* text = snmp_value_to_string(v, 0);
  if (!text) Out("<can't print>\n");
  else if (std::strlen(text) > 512) Out("<can't print too big >\n");
  else Out("%s\n", text);
  snmp_free_text(text);
}

void snmp_print_container(const snmpContainer* c) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!c) {
    Out("***No ptr to container***");
    return;
  }
  Out("Container:\n  size=%lu, size_in_use=%lu, ", static_cast<unsigned long>(c->size),
      static_cast<unsigned long>(c->size_in_use));
  Out("smi_type=%2.2x, tc_type=%2.2x value_rep=%2.2x, access=%2.2x\n", c->smi_type, c->tc_type, c->value_rep,
      c->access);
  Out("  value:");
  snmp_print_value(c);
}

namespace {

// The request body, collected with whatever the caller printed before it.
void PrintRequestBody(const snmpPdu* pdu) {
  if (!pdu) return;
  Out("request:         %ld\n", static_cast<long>(static_cast<int32_t>(pdu->request_id)));
  if (pdu->type == SNMP_PDU_GETBULK) {
    Out("non-repeaters:   %ld\n", static_cast<long>(pdu->non_repeaters));
    Out("max-repetitions: %ld\n", static_cast<long>(pdu->max_repetitions));
  } else {
    Out("error-status:    %s (%ld)\n", snmp_error_status_name(pdu->error_status), static_cast<long>(pdu->error_status));
    Out("error-index:     %ld\n", static_cast<long>(pdu->error_index));
  }
  PrintBindings(pdu->bindings, pdu->binding_count);
}

}  // namespace

// The body on its own also goes to the host trace as one record (with what was collected
// before it, when a message printer called it).
void snmp_print_request_in(const snmpPdu* pdu) {
  SnmpEngineLock lock(snmp_engine_mutex());
  static RAS1_EPB block = RAS1_EPB_INIT("SNMP");
  EnterHostTrace(&block, __LINE__);
  PrintRequestBody(pdu);
  ToHostTrace(&block);
}

void snmp_print_request(const snmpPdu* pdu) {
  SnmpEngineLock lock(snmp_engine_mutex());
  static RAS1_EPB block = RAS1_EPB_INIT("SNMP");
  EnterHostTrace(&block, __LINE__);
  Collected().Reset();
  if (!pdu) {
    Out("No PDU data\n");
    return;
  }
  if (pdu->version == SNMP_VERSION_1 || pdu->version == SNMP_VERSION_2C) {
    Out("version:         %s\n", pdu->version == SNMP_VERSION_1 ? "SNMPv1" : "SNMPv2C");
    PrintCommunity(pdu->community, pdu->community_length);
  } else if (pdu->version == SNMP_VERSION_3) {
    Out("version:         SNMPv3\n");
    Out("msgID:           %ld\n", static_cast<long>(static_cast<int32_t>(pdu->msg_id)));
    Out("msgMaxSize:      %ld\n", static_cast<long>(static_cast<int32_t>(pdu->msg_max_size)));
    Out("securityModel:   %s\n", snmp_security_model_name(pdu->security_model));
    Out("securityLevel:   %s\n", snmp_security_level_name(pdu->security_level));
    snmp_print_ascii_and_hex(pdu->security_name, static_cast<uint32_t>(pdu->security_name_length), 17, "securityName:");
    snmp_print_ascii_and_hex(pdu->context_engine_id, static_cast<uint32_t>(pdu->context_engine_id_length), 17,
                             "contextEngineID:");
    snmp_print_ascii_and_hex(pdu->context_name, static_cast<uint32_t>(pdu->context_name_length), 17, "contextName:");
  } else {
    Out("version:         version-%d ('%8.8x'h)\n", pdu->version + 1, static_cast<unsigned>(pdu->version));
  }
  Out("addressInfo:     %s\n", snmp_tdomain_address_to_string(pdu->address));
  Out("PDUtype:         %s ('%2.2x'h)\n", snmp_pdu_type_name(pdu->type), pdu->type);
  PrintRequestBody(pdu);
  ToHostTrace(&block);
}

void snmp_print_trap_in(const snmpTrapPdu* trap) {
  SnmpEngineLock lock(snmp_engine_mutex());
  static RAS1_EPB block = RAS1_EPB_INIT("SNMP");
  EnterHostTrace(&block, __LINE__);
  Collected().Reset();
  if (!trap) {
    Out("No TRAP PDU data\n");
    return;
  }
  std::string enterprise = trap->enterprise ? OidName(trap->enterprise) : "";
  Out("enterprise oid:  %s\n", enterprise.empty() ? "*** can't print ***" : enterprise.c_str());
  std::string enterprise_name = RegisteredName(trap->enterprise);
  if (!enterprise_name.empty()) Out("        .....    %s\n", enterprise_name.c_str());
  Out("agentAddress:    %s\n", snmp_address_to_string(&trap->agent_address));
  Out("generic-trap:    %s ('%8.8x'h)\n", snmp_generic_trap_name(trap->generic_trap),
      static_cast<unsigned>(trap->generic_trap));
  Out("specific-trap:   %ld ('%8.8x'h)\n", static_cast<long>(trap->specific_trap),
      static_cast<unsigned>(trap->specific_trap));
  Out("time-stamp:      %s\n", snmp_timeticks_to_string(trap->time_stamp));
  t_skip_counter64 = true;
  PrintBindings(trap->bindings, trap->binding_count);
  t_skip_counter64 = false;
  ToHostTrace(&block);
}

void snmp_print_message(const snmpMessage* m) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Collected().Reset();
  if (!m) return;
  if (m->version == SNMP_VERSION_1 || m->version == SNMP_VERSION_2C) {
    Out("version:         %s\n", m->version == SNMP_VERSION_1 ? "SNMPv1" : "SNMPv2C");
    PrintCommunity(m->community, m->community_length);
  } else if (m->version == SNMP_VERSION_3) {
    Out("version:         SNMPv3\n");
    Out("msgID:           %ld\n", static_cast<long>(static_cast<int32_t>(m->msg_id)));
    Out("msgMaxSize:      %ld\n", static_cast<long>(m->msg_max_size));
    Out("msgSecModel:     %s\n", snmp_security_model_name(m->security_model));
    Out("msgSecLevel:     %s\n", snmp_security_level_name(static_cast<uint32_t>(m->security_level)));
    snmp_print_ascii_and_hex(m->engine_id, m->engine_id_length, 17, "msgAuthEngineID:");
    Out("msgAuthBoots:    %ld\n", static_cast<long>(m->engine_boots));
    Out("msgAuthTime:     %ld\n", static_cast<long>(m->engine_time));
    snmp_print_ascii_and_hex(m->user_name, m->user_name_length, 17, "msgUserName:");
    snmp_print_ascii_and_hex(m->context_engine_id, m->context_engine_id_length, 17, "contextEngineID:");
    snmp_print_ascii_and_hex(m->context_name, m->context_name_length, 17, "contextName:");
  } else {
    Out("version:         version-?? ('%8.8x'h)\n", static_cast<unsigned>(m->version));
  }
  Out("PDUtype:         %s ('%2.2x'h)\n", snmp_pdu_type_name(m->pdu_type), m->pdu_type);
  if (m->pdu_type < 0xa0 || m->pdu_type > 0xa8) {
    Out("Details:         Unknown for PDU type '%2.2x'h\n", m->pdu_type);
  } else if (m->pdu_type == SNMP_PDU_TRAP_V1) {
    snmp_print_trap_in(m->trap);
  } else {
    snmp_print_request_in(m->pdu);
  }
  std::fflush(Output());
}

void snmp_print_engine_info() {
  SnmpEngineLock lock(snmp_engine_mutex());
  static RAS1_EPB block = RAS1_EPB_INIT("SNMP");
  EnterHostTrace(&block, __LINE__);
  Collected().Reset();
  uint32_t length = 0;
  const uint8_t* id = snmp_local_engine_id(&length);
  std::string hex;
  for (uint32_t i = 0; i < length; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%2.2x ", id[i]);
    hex += pair;
  }
  Out("%s%s\n", "SNMP Engine ID in hex: ", length ? hex.c_str() : "<UNKNOWN ENGINE ID>");
  ToHostTrace(&block);
}

void snmp_hex_dump(const uint8_t* octets, uint32_t count, const char* label) {
  Out("Dump of %d byte %s:\n  ", static_cast<int>(count), label ? label : "");
  for (uint32_t i = 0; i < count; ++i) Out("%2.2x%s", octets[i], (i + 1) % 16 == 0 ? "\n  " : " ");
  Out("\n");
}

const char* snmp_octets_text(const snmpOctets* octets) {
  thread_local char buffer[256];
  buffer[0] = '\0';
  if (!octets || !octets->octets) return buffer;
  uint32_t n = octets->length > 255 ? 255 : octets->length;
  std::memcpy(buffer, octets->octets, n);
  buffer[n] = '\0';
  return buffer;
}

void snmp_print_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string piece = Format(format, args);
  va_end(args);
  std::fputs(piece.c_str(), Output());
  std::fflush(Output());
}

void snmp_print_named_octets(const snmpOctets* octets, const char* label) {
  if (!octets) return;
  Out("%s: %s\n", label ? label : "", snmp_octets_text(octets));
}

namespace {
bool g_config_trace = false;
}  // namespace

void snmp_set_config_trace(bool on) { g_config_trace = on; }

void snmp_config_trace(const char* format, ...) {
  if (!g_config_trace) return;
  va_list args;
  va_start(args, format);
  std::string line = Format(format, args);
  va_end(args);
  std::fputs(line.c_str(), Output());
  std::fflush(Output());
}

const char* snmp_print_last_trace_text() { return Collected().text.c_str(); }

}  // namespace gnxhost
