// TRAP rows: the fields in order, each value from outside with its ";" turned into ",",
// so that no column shifts.
#include "trap_row.h"

#include <cstring>

#include "discovery_trace.h"
#include "row_text.h"
#include "xdpudp/ber.h"

namespace qavsnmp {
namespace {

// Turns a decoded trap into text in stages: the bindings become one string, that string and the
// trap's fields become a row in the caller's buffer, and the finished row is read back for the
// console message. The separator ties the last two stages together, because the console text finds
// the var-binds by counting it.
RAS1_EPB row_trace = {"QAVS_ReceiveTrapToBuffer", __FILE__, "QAVS", 0, 0};

constexpr const char* kUnavailable = "Unavailable";
constexpr const char* kNoBindings = "Not included in trap";

std::string RowValue(std::string text) {
  size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  for (char& c : text)
    if (c == ';') c = ',';
  return text;
}

void Field(RowText& row, const std::string& value) {
  row.Append(RowValue(value).c_str());
  row.Append(";");
}

}  // namespace

std::string ConvertVarBindListToString(EngineServices* engine, const DecodedTrap& trap) {
  std::string text;
  for (const TrapBinding& binding : trap.bindings) {
    if (binding.name.empty() || !binding.value) continue;
    // Without an engine, or when it finds no attribute name, the binding falls back to the form
    // that carries its OID and type.
    std::string attribute = engine != nullptr ? engine->LocateAttributeByOID(binding.name) : "";
    std::string element = attribute.empty()
                              ? "{" + binding.name + "[" + QAV0_GetASN1typeString(binding.type) +
                                    "]" + *binding.value + "}"
                              : "{" + attribute + "=" + *binding.value + "}";
    // The text is below 4000 here, so the subtraction cannot wrap. With 3990 characters held and
    // an element of 20, only 10 are added and the loop ends.
    if (text.size() + element.size() >= static_cast<size_t>(kTrapRowSize)) {
      text.append(element, 0, static_cast<size_t>(kTrapRowSize) - text.size());
      break;
    }
    text += element;
  }
  return RowValue(text);
}

int FormatTrapRow(const DecodedTrap& trap, const std::string& timeStamp,
                  const std::string& sourceName, const std::optional<trapcnfg::TrapSpec>& spec,
                  const std::string& varBinds, char* buffer) {
  RowText row(buffer, kTrapRowSize);
  Field(row, timeStamp);
  Field(row, trap.enterprise);
  Field(row, std::to_string(trap.generic));
  Field(row, std::to_string(trap.specific));
  Field(row, sourceName);
  if (spec) {
    for (const std::string* value :
         {&spec->source, &spec->status, &spec->enterpriseName, &spec->name, &spec->category,
          &spec->severity, &spec->description})
      Field(row, *value);
  } else {
    // Seven placeholders match the seven values of a found spec, so the var-binds stay in field 13
    // (5 + 7 + 1).
    for (int i = 0; i < 7; ++i) Field(row, kUnavailable);
  }
  std::string last = trap.hasBindings ? varBinds : kNoBindings;
  // One byte is kept back for the terminating null. A cut value fills the room completely, so such
  // a row has no closing separator.
  int room = kTrapRowSize - 1 - row.length();
  if (static_cast<int>(last.size()) + 1 <= room) {
    Field(row, last);
  } else {
    int kept = room > 0 ? room : 0;
    row.AppendBytes(last.data(), static_cast<size_t>(kept));
    QAVS_ERROR(row_trace, "*****VarBind truncated from length %d to %d\n",
               static_cast<int>(last.size()), kept);
  }
  return row.length();
}

std::string TrapConsoleText(const trapcnfg::TrapSpec& spec, const char* row) {
  // The row from its thirteenth field on.
  const char* at = row;
  // Skips twelve separators; a row with fewer leaves a null pointer and an empty VarBind part.
  for (int fields = 0; fields < 12 && at != nullptr; ++fields) {
    at = strchr(at, ';');
    if (at != nullptr) ++at;
  }
  return "SNMP Trap: " + spec.name + ", Enterprise: " + spec.enterpriseName +
         ", Description: " + spec.description + ", VarBind: " + (at != nullptr ? at : "");
}

}  // namespace qavsnmp
