// Fuzz entry of the instruction options that agent services read from a monitoring
// server's start request: every input goes through each parser.
// - WAREHOUSE( of history requests: the text from the "(" after WAREHOUSE on;
// - HISTREAD( of history read-back requests: the whole instruction text;
// - the value of the setting NOVEM_AUTONOMOUS_MODE.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qgn/autonomous.h"
#include "qgn/histread_instructions.h"
#include "qgn/warehouse_options.h"

namespace {

void Warehouse(const std::string& text) {
  WarehouseOptions options;
  if (ParseWarehouseOptions(text.c_str(), 1766000000, &options) == 0) {
    // A parsed option keeps at most 128 bytes, and a phase below its trigger.
    if (options.parms == nullptr || strlen(options.parms.get()) > 128) abort();
    if (options.trigger != 0 && options.counter >= options.trigger) abort();
    if (options.trigger == 0 && options.counter != 0) abort();
  }
}

void Histread(const std::string& text) {
  HistreadInstructions parsed;
  if (ParseHistreadInstructions(text.c_str(), &parsed) != 0) return;
  // The table names a file: a plain name of 1 to 12 letters, digits or "_".
  if (parsed.table.empty() || parsed.table.size() > 12) abort();
  for (char c : parsed.table)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') abort();
  if (parsed.columns.empty() || parsed.columns.size() > kHistreadMaxColumns) abort();
  for (const HistreadColumn& column : parsed.columns) {
    if (column.name.empty() || column.name.size() > 12) abort();
    if (column.rowOffset < 0 || column.rowOffset > 9999) abort();
  }
}

void AutonomousMode(const std::string& text) {
  AutonomousModeSettings settings = ParseAutonomousMode(text.c_str());
  // A queue of at least one set; nothing but '1' first switches operation on.
  if (settings.queueSize < 1) abort();
  if (settings.enabled && text[0] != '1') abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Warehouse(text);
  Histread(text);
  AutonomousMode(text);
  return 0;
}
