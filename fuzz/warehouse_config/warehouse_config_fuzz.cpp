// Arbitrary text as the monitoring-server list of QYS_WAREHOUSE_HALVEX_LIST (tokens and
// the name check) and as a take-action command (verb, argument, statement and the SQL
// file path). The first byte chooses the input; nothing may read past the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qysware/exporter_agent.h"
#include "qysware/register_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    size_t total = 0;
    for (std::string_view token : JQHalvexTokens(text)) {
      total += token.size();
      ValidateNode(token);
    }
    if (total > text.size()) __builtin_trap();
  } else {
    JQTakeAction action = ParseTakeAction(text);
    if (action.statement.size() > text.size() || action.verb.size() > action.statement.size())
      __builtin_trap();
    std::string path;
    size_t split = text.find('\n');
    std::string directory(text.substr(0, split == std::string_view::npos ? 0 : split));
    if (SqlFilePath(directory.empty() ? nullptr : directory.c_str(), action.argument, &path) &&
        (action.argument.find("..") != std::string::npos || path.size() > 260))
      __builtin_trap();
  }
  return 0;
}
