// The dp_register message of an application.
#include "xdpudp/registration_message.h"

#include <cstring>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/data_field.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/registration_variant.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB registration_trace = {"registration_message", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

char RegisteredType(char type, bool ownApplication) {
  switch (type) {
    case 'N':
    case 'R':
    case 'Z':
      return 'D';
    case 'U':
      return ownApplication ? 'D' : 'U';
    case '?':
    case '#':
    case '%':
      return 'G';
    case '.':
    case '>':
    case '<':
      return xdpudp::RegisteredWideType(type);
    default:
      return type;
  }
}

bool Registered(const AttributeEntry* a) { return a->AttrType != 'K' && a->AttrAccessible != 0; }

std::string Braced(const char* name, const char* text) {
  return std::string(name) + "{" + text + "}";
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// The attributes a table registers: its first source's order list, else its chain.
std::vector<const AttributeEntry*> TableAttributes(const SourceEntry* source) {
  std::vector<const AttributeEntry*> list;
  if (source == nullptr) return list;
  if (source->pAttrOrderList != nullptr) {
    for (const AttributeEntry* a = source->pAttrOrderList; a != nullptr; a = a->pNextOrder)
      list.push_back(a);
  } else {
    for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) list.push_back(a);
  }
  return list;
}

// One table's fields, ready to be written.
struct TablePart {
  const TableEntry* table;
  char attributesType;
  char clearValues;
  std::string attributes;
};

int32_t FieldSize(size_t value) { return static_cast<int32_t>(6 + value); }

}  // namespace

namespace xdpudp {

std::string RegistrationHelpText(const ApplicationEntry* application) {
  std::string help = HasText(application->ApplWhen) ? Braced("WHEN", application->ApplWhen)
                                                    : std::string("WHEN{R}");
  if (application->ProductCode[0] != '\0') help += Braced("PC", application->ProductCode);
  if (RegistrationCarriesVersionChanges() && application->VersionChanges != 0)
    help += Braced("VERCHG", std::to_string(application->VersionChanges).c_str());
  if (application->ApplAffDef != nullptr) help += Braced("AFFDEF", application->ApplAffDef);
  if (application->ApplAffSymbol != nullptr) help += Braced("AFFSYM", application->ApplAffSymbol);
  if (application->ApplAffText != nullptr) help += Braced("AFFTXT", application->ApplAffText);
  if (HasText(application->ApplHelpText))
    help += std::string("HELPTEXT=") + application->ApplHelpText;
  return help;
}

std::string AttributeRegistration(const AttributeEntry* a, bool ownApplication) {
  std::string entry;
  if (a->KeyAttr != 0) entry += '@';
  if (a->AtomicAttr != 0) entry += '$';
  if (a->AttrType == 'U' && ownApplication) entry += '[';
  entry += a->AttrName;
  entry += ',';
  entry += RegisteredType(a->AttrType, ownApplication);
  entry += ',' + std::to_string(a->MaxAttrValueSize) + ',';
  entry += HasText(a->AttrEnum) ? a->AttrEnum : " ";
  entry += ',';
  std::string options;
  if (a->AttrCaption != nullptr) options += Braced("CAPTION", a->AttrCaption);
  if (a->AttrPrecision != 0)
    options += Braced("PRECISION", std::to_string(a->AttrPrecision).c_str());
  if (a->AttrScale != 0) options += Braced("SCALE", std::to_string(a->AttrScale).c_str());
  if (RegistrationCarriesFormatOptions()) {
    if (a->AttrPrintf != nullptr) options += Braced("PRINTF", a->AttrPrintf);
    if (a->UnsignedInt != 0) options += "UNSIGNED_INT";
  }
  if (const AttrAggregationInfo* w = a->AttrAggregationInfo) {
    if (w->pWHSC != nullptr) options += Braced("WHSC", w->pWHSC);
    if (w->WHKEY >= 0) options += Braced("WHKEY", std::to_string(w->WHKEY).c_str());
    if (w->pAGTYP != nullptr) options += Braced("AGTYP", w->pAGTYP);
    if (w->pAGPRF != nullptr) options += Braced("AGPRF", w->pAGPRF);
    if (w->AGTIM != 0) options += "AGTIM";
    if (w->DEPRECATED != 0) options += "DEPRECATED";
    if (w->pOPTION != nullptr) options += Braced("OPTION", w->pOPTION);
    if (w->pBEHAV != nullptr) options += Braced("BEHAV", w->pBEHAV);
  }
  entry += options.empty() ? " " : options;
  entry += ',';
  entry += HasText(a->AttrHelpText) ? a->AttrHelpText : " ";
  entry += ';';
  return entry;
}

}  // namespace xdpudp

uint8_t* QAVP_ConstructRegistrationBuffer(DP_Anchor* anchor, ApplicationEntry* application) {
  if (application == nullptr) return nullptr;
  bool own = QAVP_IsZJprovidedApplication(anchor, application) != 0;
  BSS1_GetLock(&application->EntryLock);
  BSS1_GetLock(&application->ApplTableLock);
  std::vector<TablePart> parts;
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    SourceEntry* first = table->pSE;
    if (first != nullptr) BSS1_GetLock(&first->SourceAttrLock);
    std::vector<const AttributeEntry*> attributes = TableAttributes(first);
    bool snmpBypass = application->SNMPappl != 0 && xdpudp::SnmpTableBypassed(first, attributes);
    TablePart part{table, table->DataType, table->ClearValues, {}};
    if (!snmpBypass && table->TableName[0] != '~') {
      for (const AttributeEntry* a : attributes)
        if (Registered(a)) part.attributes += xdpudp::AttributeRegistration(a, own);
      if (application->SNMPappl != 0 && table->SNMPattrCount > 0) part.attributesType = 'N';
    }
    if (first != nullptr) BSS1_ReleaseLock(&first->SourceAttrLock);
    if (snmpBypass) {
      RUNTIME_ERROR(registration_trace,
                    "Note: Table <%s> registration bypassed, only %d attributes found in SNMP "
                    "table\n",
                    table->TableName, static_cast<int>(attributes.size()));
      continue;
    }
    if (table->TableName[0] == '~') continue;
    parts.push_back(std::move(part));
  }
  uint8_t* message = nullptr;
  if (!parts.empty()) {
    // A repeated registration sends the text the first one made, not a nested one.
    std::string help =
        application->RegistrationHelpMade != 0 && application->ApplHelpText != nullptr
            ? std::string(application->ApplHelpText)
            : xdpudp::RegistrationHelpText(application);
    size_t size =
        4 + FieldSize(2) + FieldSize(strlen(application->ApplName)) + FieldSize(help.size());
    for (const TablePart& p : parts) {
      const char* tableHelp = p.table->pTableHelpText != nullptr ? p.table->pTableHelpText : "";
      size += FieldSize(strlen(p.table->TableName)) + FieldSize(strlen(tableHelp)) + FieldSize(1) +
              FieldSize(4) + FieldSize(strlen(p.table->DPtype)) + FieldSize(1) +
              FieldSize(p.attributes.size());
    }
    message = size <= INT32_MAX ? static_cast<uint8_t*>(QAV0_GetStorage(static_cast<int32_t>(size)))
                                : nullptr;
    if (message == nullptr) {
      RUNTIME_ERROR(registration_trace,
                    "*** unable to obtain %d bytes for registration buffer for application <%s> "
                    "table <%s>\n",
                    static_cast<int>(size), application->ApplName, parts.front().table->TableName);
    } else {
      const uint8_t* end = message + size;
      auto put = [&](int id, auto... values) {
        QAV0_FormatDataField(message, message + qfn::LoadBE32(message), end, id, values...);
      };
      qfn::StoreBE32(message, 4);
      uint16_t type = QAVP_DP_REGISTER;
      put(QAVP_FIELD_REQUEST_TYPE, static_cast<const void*>(&type));
      put(QAVP_FIELD_APPL_NAME, static_cast<const void*>(application->ApplName));
      put(QAVP_FIELD_HELP_TEXT, static_cast<const void*>(help.c_str()));
      for (const TablePart& p : parts) {
        const char* tableHelp = p.table->pTableHelpText != nullptr ? p.table->pTableHelpText : "";
        int32_t ttl = p.table->TTL;
        put(QAVP_FIELD_TABLE_NAME, static_cast<const void*>(p.table->TableName));
        put(QAVP_FIELD_HELP_TEXT, static_cast<const void*>(tableHelp));
        put(QAVP_FIELD_ATTRIBUTES_TYPE, static_cast<const void*>(&p.attributesType));
        put(QAVP_FIELD_TTL, static_cast<const void*>(&ttl));
        put(QAVP_FIELD_DP_TYPE, static_cast<const void*>(p.table->DPtype));
        put(QAVP_FIELD_CLEAR_VALUES, static_cast<const void*>(&p.clearValues));
        put(QAVP_FIELD_ATTR_REGISTER, static_cast<const void*>(p.attributes.c_str()));
      }
      // A later registration of the application starts from this text.
      char* replaced = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(help.size() + 1)));
      if (replaced != nullptr) {
        memcpy(replaced, help.c_str(), help.size() + 1);
        QAV0_FreeStorage(&application->ApplHelpText);
        application->ApplHelpText = replaced;
        application->RegistrationHelpMade = 1;
      }
    }
  }
  BSS1_ReleaseLock(&application->ApplTableLock);
  BSS1_ReleaseLock(&application->EntryLock);
  return message;
}
