// The compiler's handlers of //ATTRIBUTES and of attribute records.
#include <cctype>
#include <cstring>
#include <string>

#include "compile_state.h"
#include "model_support.h"
#include "xdpudp/entries.h"
#include "xdpudp/keywords.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/validation.h"

namespace xdpudp::compiler {

extern RAS1_EPB compiler_trace;

namespace {

bool BeginsWithDigit(const char* text) {
  return text != nullptr && isdigit(static_cast<unsigned char>(text[0])) != 0;
}

}  // namespace

void AttributesStatement(State& state, const Record&) {
  state.attrListOpen = true;
  TableEntry* table = state.table;
  if (!state.sourceDefined) {
    SourceEntry* source = QAVP_InitializeSourceEntry(
        state.anchor, table, state.snmpFound ? "SNMP" : "BASE", nullptr, nullptr, nullptr);
    if (source == nullptr) {
      MODEL_ERROR(compiler_trace, "*** Unable to initialize default SourceEntry for table <%s>\n",
                  table->TableName);
      state.attrListOpen = false;
      return;
    }
    state.sourceDefined = true;
    {
      LockHold hold(&table->EntryLock);
      ++table->SourceCount;
    }
    state.source = source;
  }
  state.nameNeedsAttributes = false;
}

void AttributeRecord(State& state, const Record& record) {
  TableEntry* table = state.table;
  SourceEntry* source = state.source;
  if (table == nullptr || source == nullptr) return;
  const char* file = state.metafileName.c_str();
  std::string name = record.tokens[0];
  int limit = QAVP_MaxAttributesPerGroup();
  bool full = !state.packaged && limit > 0 && state.applAttrCount >= limit;
  if (full || state.recordAttrFound) {
    if (state.recordAttrFound)
      MODEL_ERROR(compiler_trace,
                  "*** attribute specification <%s> discarded. Record type attribute already "
                  "specified in same attribute group <%s>\n",
                  name.c_str(), table->TableName);
    else
      MODEL_ERROR(compiler_trace,
                  "*** attribute specification <%s> discarded. Current attribute count %d in table "
                  "<%s> exceeds maximum attributes allowed: %d\n",
                  name.c_str(), state.applAttrCount, table->TableName, limit);
    if (full) {
      QAVP_DisplayValidationMessage(31, table->TableName);
      state.rejectAppl = true;
    }
    return;
  }
  const char* typeToken = record.Token(1);
  if (typeToken == nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** attribute type is missing, attribute specification for <%s> in metafile <%s> "
                "is incomplete, ignored\n",
                name.c_str(), file);
    QAVP_DisplayValidationMessage(39, nullptr);
    return;
  }
  std::string type = typeToken;
  type[0] = UpperAscii(type[0]);
  if (type[0] == '(') {
    MODEL_DETAIL(compiler_trace, "Derived attribute <%s> not read by this compiler, ignored\n",
                 name.c_str());
    return;
  }
  size_t next = 2;
  const char* size = record.Token(2);
  if (size == nullptr && strchr("DRZK", type[0]) != nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** maximum size value is missing, attribute specification for <%s> in metafile "
                "<%s> is incomplete\n",
                name.c_str(), file);
    QAVP_DisplayValidationMessage(39, nullptr);
    return;
  }
  if (size != nullptr &&
      (StartsNoCase(size, "DLM=") || StartsNoCase(size, "KEY") || StartsNoCase(size, "ATOMIC"))) {
    MODEL_DETAIL(compiler_trace,
                 "Warning: Attribute <%s> in metafile <%s> does not have a maximum size "
                 "specification\n",
                 name.c_str(), file);
    size = nullptr;
  } else if (size != nullptr) {
    if (!BeginsWithDigit(size) && !StartsNoCase(size, "REAL")) {
      MODEL_ERROR(compiler_trace,
                  "*** maximum size value is missing in attribute <%s> parameter <%s> metafile "
                  "<%s>, attribute definition is incomplete\n",
                  name.c_str(), size, file);
      QAVP_DisplayValidationMessage(39, nullptr);
    }
    next = 3;
  }
  if (state.lastAttrFound && record.copy.find(')') == std::string::npos) {
    MODEL_ERROR(compiler_trace, "*** attribute <%s> found after Last type Z attribute, ignored\n",
                name.c_str());
    QAVP_DisplayValidationMessage(19, name.c_str());
    return;
  }
  int key = 0, atomic = 0;
  for (size_t i = next; i < record.tokens.size() && i < next + 2; ++i) {
    const std::string& token = record.tokens[i];
    if (QAVP_IsAtomicAttr(token.c_str(), name.c_str(), &atomic) != 0) continue;
    if (StartsNoCase(token, "KEY") && token.find(')') == std::string::npos) {
      if (table->DataType == 'K') {
        key = 1;
        state.attrKeyFound = true;
      } else if (!state.packaged && state.anchor->CommonProviderMode == 0) {
        MODEL_DETAIL(
            compiler_trace,
            "KEY specification for attribute <%s> ignored in non-KEY attribute group <%s>\n",
            name.c_str(), table->TableName);
        QAVP_DisplayValidationMessage(59, name.c_str());
      }
    }
  }
  if (type[0] == 'U' && !state.validateOnly && state.anchor->GlobalizationEnabled == 0) {
    MODEL_ERROR(compiler_trace,
                "Warning: Changing AttrType U to D for attribute <%s> metafile <%s> because "
                "QAVA_GLOBALIZATION_ENABLED=Y not specified\n",
                name.c_str(), file);
    QAVP_SendDPlogMessage(state.anchor, 69, name.c_str(), file, nullptr, nullptr, nullptr);
    QAVP_DisplayValidationMessage(20, name.c_str());
    type[0] = 'D';
  }
  std::string filter = record.filter;
  AttributeEntry* attribute =
      QAVP_InitializeAttrEntry(state.anchor, source, name.c_str(), type.data(), size, key, atomic,
                               record.help.empty() ? nullptr : record.help.c_str(),
                               filter.empty() ? nullptr : filter.data());
  if (attribute == nullptr) return;
  {
    LockHold hold(&table->EntryLock);
    ++table->AttrCount;
    if (attribute->AttrOper1 == nullptr && attribute->AttrOper2 == nullptr) ++table->PlainAttrCount;
    if (attribute->AttrAccessible != 0 && attribute->AttrType != 'K') {
      ++table->VisibleAttrCount;
      ++state.applAttrCount;
    }
  }
  if (attribute->AttrType == 'Z') state.lastAttrFound = true;
  if (type == "R") {
    state.recordAttrFound = true;
    if (state.applAttrCount >= 2) {
      MODEL_DETAIL(compiler_trace,
                   "Warning: More than one attribute found in table <%s> that contains Record type "
                   "attribute\n",
                   table->TableName);
      QAVP_DisplayValidationMessage(136, table->TableName);
    }
  }
}

}  // namespace xdpudp::compiler
