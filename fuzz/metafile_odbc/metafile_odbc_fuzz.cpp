// What a driver hands the ODBC provider, as outside bytes: browse-dialogue answers through
// the server extraction, column names through the matching against attribute names, and
// column values with an SQL type through the UTF-8 conversion and the number readings.
// The first byte picks the path; the second gives the SQL type and driver type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse_text.h"
#include "column_values.h"
#include "qavengine/odbc.h"
#include "qfuzz/silent_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  qfuzz::SilenceTrace();
  const int path = data[0] % 3;
  const uint8_t kinds = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if (path == 0) {
    std::string server = qavengine::odbc::ServerFromAnswer(rest);
    qavengine::odbc::BrowseRequest logon = qavengine::odbc::LogonRequest(server, rest, rest);
    if (logon.text.size() < server.size()) __builtin_trap();
    return 0;
  }
  if (path == 1) {
    // Column name, then attribute names, split at NUL bytes.
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= rest.size()) {
      size_t end = rest.find('\0', at);
      if (end == std::string_view::npos) end = rest.size();
      parts.emplace_back(rest.substr(at, end - at));
      at = end + 1;
    }
    std::string column = parts[0];
    std::vector<qavengine::odbc::AttributeName> names;
    for (size_t i = 1; i < parts.size(); ++i) names.push_back({parts[i], (kinds >> (i % 8)) & 1});
    int match = qavengine::odbc::MatchColumn(&column, kinds % 8, names);
    if (match >= static_cast<int>(names.size())) __builtin_trap();
    return 0;
  }
  static constexpr int kTypes[] = {1, 12, -1, -8, -9, -10, 4, -5};
  static constexpr const char* kPages[] = {nullptr, "ISO-8859-1", "UTF-8", "IBM-037",
                                           "NO-SUCH-PAGE"};
  char target[4000];
  int written = getUTF8AttrValue(target, sizeof(target), rest.data(), static_cast<int>(rest.size()),
                                 kTypes[kinds % 8], (kinds >> 3) % 10, kPages[(kinds >> 4) % 5]);
  if (written < 0 || written > static_cast<int>(sizeof(target))) __builtin_trap();
  bool held = false;
  (void)qavengine::odbc::ReadInteger32(rest, &held);
  (void)qavengine::odbc::ReadInteger64(rest, &held);
  (void)qavengine::odbc::ReadDecimal(rest);
  return 0;
}
