// Fuzz entry of the portal server's interface definitions: the input's lines are a map of
// ENV variables ("NAME=value", the name up to the first "="); the first byte's low bit
// leaves this machine's name empty. The rows it gives must be listable, every URL built
// must stand on a host address of the row's own cells, and OK's lines, when no row is
// refused, must read back as the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "svcportalsettings/interface_rows.h"

namespace {

using svcportalsettings::InterfaceRow;

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string WithoutTrailingSpace(const std::string& text) {
  size_t end = text.find_last_not_of(" \t\r\n\v\f");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void Require(bool condition) {
  if (!condition) std::abort();
}

// The host a URL names: the text after "http://" up to the first "/" or the end.
std::string UrlHost(const std::string& url) {
  Require(url.rfind("http://", 0) == 0);
  return url.substr(
      7, url.find('/', 7) == std::string::npos ? std::string::npos : url.find('/', 7) - 7);
}

void CheckUrls(const InterfaceRow& row, bool defaultRow, const std::string& machine) {
  InterfaceRow built = row;
  const bool made = svcportalsettings::BuildInterfaceUrls(built, defaultRow, machine);
  if (!made) {
    Require(built.url1.empty() && built.url2.empty());
    return;
  }
  std::string host = WithoutTrailingSpace(row.host);
  if (host.empty()) host = machine;
  const std::string proxy = WithoutTrailingSpace(row.proxyHost);
  Require(svcportalsettings::IsHostAddressText(host));
  Require(UrlHost(built.url2) == (proxy.empty() ? host : proxy));
  Require(built.url1 == (defaultRow ? "http://" + host + ":1920///cindral/client" : ""));
  for (const std::string* url : {&built.url1, &built.url2}) {
    Require(!HasControl(*url));
    Require(url->find_first_of(" @#&") == std::string::npos);
    Require(url->find('?') == url->rfind('?'));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string machine = (data[0] & 1) != 0 ? std::string() : std::string("MACHINE");
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  svcagents::EnvVariableMap variables;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }

  const std::vector<InterfaceRow> rows = svcportalsettings::RowsFromVariables(variables);
  Require(!rows.empty());
  bool controls = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const InterfaceRow& row = rows[i];
    Require(!row.name.empty() && !HasControl(row.name));
    Require(row.name.find_first_of(" ,=") == std::string::npos);
    Require(row.ssl == "Yes" || row.ssl == "No");
    controls = controls || HasControl(row.host) || HasControl(row.port) ||
               HasControl(row.proxyHost) || HasControl(row.proxyPort);
    CheckUrls(row, i == 0, machine);
  }

  size_t refused = rows.size();
  const auto lines = svcportalsettings::InterfaceLines(rows, &refused);
  Require(lines.has_value() != controls);
  if (!lines) {
    Require(refused < rows.size());
    return 0;
  }
  svcagents::EnvVariableMap readBack;
  for (const std::string& line : *lines) {
    Require(!HasControl(line) && line.rfind(svcportalsettings::kInterfacePrefix, 0) == 0);
    const size_t equals = line.find('=');
    Require(equals != std::string::npos);
    readBack[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Two rows of one name, or names like "x" and "x_PROXY" (whose HOST and PROXY_HOST
  // variables are one), share a variable: only rows of variables of their own come back.
  if (readBack.size() != lines->size()) return 0;
  std::vector<InterfaceRow> expected;
  for (const InterfaceRow& row : rows) {
    InterfaceRow trimmed;
    trimmed.name = row.name;
    trimmed.host = WithoutTrailingSpace(row.host);
    trimmed.port = WithoutTrailingSpace(row.port);
    trimmed.proxyHost = WithoutTrailingSpace(row.proxyHost);
    trimmed.proxyPort = WithoutTrailingSpace(row.proxyPort);
    trimmed.ssl = row.ssl;
    expected.push_back(trimmed);
  }
  Require(svcportalsettings::RowsFromVariables(readBack) == expected);
  return 0;
}
