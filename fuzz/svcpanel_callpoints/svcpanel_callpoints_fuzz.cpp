// Fuzz entry of the service manager's call-point inputs: the input as a plug-in's results
// file, and as an ini text whose environment-path section is taken apart as the repair of an
// agent's values reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "svcbase/call_point.h"
#include "svcbase/ini_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  svcbase::CallPointResults results = svcbase::CollectResults("heading", text);
  // The marker lines never reach the text; the text only grows from the heading.
  if (results.text.rfind("heading", 0) != 0) abort();
  if (results.text.find("INST_COMP_PLUGIN_RETURN_CODE:100") != std::string::npos ||
      results.text.find("INST_COMP_PLUGIN_RETURN_CODE:050") != std::string::npos)
    abort();

  const size_t cap = size % 2 == 0 ? 4095 : 64;
  size_t used = 0;
  for (const std::string& entry : svcbase::ParseIniSection(text, "REG:QFN_ENVPATH", cap)) {
    // Entries are whole, trimmed lines, never a section header or a comment.
    if (entry.empty() || entry.find('\n') != std::string::npos || entry.front() == ';' ||
        entry.front() == '[' || entry.front() == ' ' || entry.back() == ' ')
      abort();
    used += entry.size() + 1;
  }
  if (used + 1 > cap) abort();
  return 0;
}
