// Diagnostic text of request PDUs, binding lists and sessions, and the numeric names the
// manager gives identifiers (it keeps no MIB of its own).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "call_trace.h"
#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "masked_message.h"

namespace gnxhost {
namespace {

void Append(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void Append(char* buffer, size_t size, const char* format, ...) {
  const size_t used = strnlen(buffer, size);
  if (used + 1 >= size) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer + used, size - used, format, arguments);
  va_end(arguments);
}

std::string Text(char* owned) {
  std::string text = owned ? owned : "NULL";
  snmp_free_text(owned);
  return text;
}

}  // namespace

char* snmp_oid_to_name_string(const snmpContainer* oid) {
  if (!oid || oid->value_rep != SNMP_REP_OID) return nullptr;
  std::string text;
  const uint32_t* subids = snmp_words(oid);
  char part[16];
  for (uint32_t i = 0; i < oid->size_in_use; ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%lu" : ".%lu",
                  static_cast<unsigned long>(subids[i]));
    text += part;
  }
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

int32_t snmp_mib_get_object_info(const snmpContainer* oid, snmpObjectInfo* info) {
  if (!oid || oid->value_rep != SNMP_REP_OID) return SNMP_MGR_NOT_OID;
  if (!info) return SNMP_MGR_FAILED;
  return SNMP_MGR_MISMATCH;
}

void dumpVarBinds(const snmpVarBinds* varBinds, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  if (!varBinds) {
    Append(buffer, size, "%s", "VarBinds: NULL\n");
    return;
  }
  Append(buffer, size, "VarBinds Allocated Count: %d\n", static_cast<int>(varBinds->capacity));
  Append(buffer, size, "%sVarBinds Used Count:      %d\n", "", static_cast<int>(varBinds->count));
  for (uint32_t i = 0; i < varBinds->count; ++i) {
    const snmpVarBind& b = varBinds->slots[i];
    const std::string oid = Text(snmp_oid_to_string(b.oid));
    const std::string value = b.value ? Text(snmp_value_to_string(b.value, 0)) : "NULL";
    Append(buffer, size, "%sVarBind %d OID:            %s\n", "", static_cast<int>(i), oid.c_str());
    Append(buffer, size, "%sVarBind %d Value:          %s\n", "", static_cast<int>(i),
           value.c_str());
  }
}

void dumpPDU(const snmpEncodedPdu* pdu) {
  if (!pdu) return;
  // Room for the dump of every byte (80 characters a started line of 16) and the bindings.
  const size_t bindings = pdu->varBinds ? pdu->varBinds->count : 0;
  const size_t size = 1024 + (pdu->length / 16 + 1) * 80 + bindings * 600;
  std::vector<char> text(size, '\0');
  char* b = text.data();
  Append(b, size, "%s", "================== Begin PDU Dump Info ==================\n");
  Append(b, size, "%sPDU Length:               %d\n", "", static_cast<int>(pdu->length));
  Append(b, size, "%s", "\n");
  dumpMaskedMessage(pdu->bytes, pdu->length, b, size);
  Append(b, size, "%sPDU Type:                 %2.2x\n", "", pdu->pduType);
  Append(b, size, "%sPDU Non Repeaters:        %d\n", "", static_cast<int>(pdu->nonRepeaters));
  Append(b, size, "%sPDU Max Repetitions:      %d\n", "", static_cast<int>(pdu->maxRepetitions));
  Append(b, size, "%sPDU Request ID:           %d\n", "", static_cast<int>(pdu->requestId));
  Append(b, size, "%s", "\n");
  dumpVarBinds(pdu->varBinds, b, size);
  Append(b, size, "%s", "=================== End PDU Dump Info ===================\n");
  plfmSnmpLogDump(SNMP_DUMP_NONE, b);
  plfmSnmpLogMessage(SNMP_LOG_TRACE, b);
}

void dumpEngineID(const uint8_t* engineId, uint32_t length, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  Append(buffer, size, "EngineID length:        %d\n", static_cast<int>(engineId ? length : 0));
  std::string hex;
  if (engineId && length) {
    char pair[3];
    for (uint32_t i = 0; i < length; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", engineId[i]);
      hex += pair;
    }
  } else {
    hex = "NULL";
  }
  Append(buffer, size, "%sEngineID value:         %s\n", "", hex.c_str());
}

void dumpSession(snmpSession session) {
  if (!session || !*session) return;
  const snmpSessionRecord& s = **session;
  char text[4096] = "";
  Append(text, sizeof text, "%s", "================ Begin Session Dump Info ================\n");
  dumpConfigEntry(&s.entry, text, sizeof text);
  {
    snmpSessionEngineLock lock(const_cast<snmpSessionRecord&>(s));
    dumpEngineID(s.engineId, s.engineIdLength, text, sizeof text);
    Append(text, sizeof text, "%smsgAuthBoots: %d\n", "", s.engineBoots);
    Append(text, sizeof text, "%smsgAuthTime:  %d\n", "", s.engineTime);
  }
  Append(text, sizeof text, "%sSocket File Descriptor: %d\n", "", s.socket);
  Append(text, sizeof text, "%s", "================= End Session Dump Info =================\n");
  plfmSnmpLogDump(SNMP_DUMP_NONE, text);
}

}  // namespace gnxhost
