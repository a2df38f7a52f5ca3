/*
 * Turns the QPS_INTERFACE variables into list rows, builds the rows' browser URLs, and turns the
 * rows back into variable lines. Reading and writing share one name check and one way of forming
 * variable names, so both sides agree on which names a line can carry. The URLs are derived from
 * the other cells and do not go into the lines. Reading puts the default interface first, and the
 * caller's default-row flag later decides which URLs a row gets.
 */
#include "svcportalsettings/interface_rows.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "svcbase/string_tokenizer.h"
#include "variable_lookup.h"

namespace svcportalsettings {

namespace {

constexpr char kTrailingSpace[] = " \t\r\n\v\f";

std::string WithoutTrailingSpace(const std::string& text) {
  size_t end = text.find_last_not_of(kTrailingSpace);
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not count as control
// characters; as negative chars they would be below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return IsControl(c); });
}

// A name a line "QPS_INTERFACE_<name>_HOST=..." keeps as it is when read back.
bool IsWritableName(const std::string& name) {
  return !HasControl(name) && name.find('=') == std::string::npos;
}

// The name x with the suffix HOST gives QPS_INTERFACE_x_HOST.
std::string Variable(const std::string& name, const char* suffix) {
  return std::string(kInterfacePrefix) + "_" + name + "_" + suffix;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name as one value of the URL's query: every byte but letters, digits, "-", ".", "_"
// and "~" written as "%XX".
std::string QueryValue(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string value;
  for (unsigned char c : name) {
    if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      value += static_cast<char>(c);
    } else {
      value += '%';
      // The high four bits come first, then the low four: "&" is 0x26 and becomes "%26".
      value += kHex[c >> 4];
      value += kHex[c & 0x0f];
    }
  }
  return value;
}

}  // namespace

const std::vector<ListColumn>& InterfaceColumns() {
  static const std::vector<ListColumn> columns = {{"Name", 70},
                                                  {"Host", 70},
                                                  {"Port", 50},
                                                  {"Proxy Host", 85},
                                                  {"Proxy Port", 70},
                                                  {"SSL", 50},
                                                  {"URL 1-Integrated Web Server", 250},
                                                  {"URL 2-Web Server", 300}};
  return columns;
}

const std::string& InterfaceRow::Cell(InterfaceColumn column) const {
  switch (column) {
    case kNameColumn:
      return name;
    case kHostColumn:
      return host;
    case kPortColumn:
      return port;
    case kProxyHostColumn:
      return proxyHost;
    case kProxyPortColumn:
      return proxyPort;
    case kSslColumn:
      return ssl;
    case kUrl1Column:
      return url1;
    // The column count is no column of its own; it shares this exit because the function has to
    // return a reference to some cell.
    case kUrl2Column:
    case kInterfaceColumnCount:
      break;
  }
  return url2;
}

std::vector<InterfaceRow> RowsFromVariables(const svcagents::EnvVariableMap& variables,
                                            std::vector<std::string>* leftOut) {
  std::vector<InterfaceRow> rows;
  auto names = variables.find(kInterfaceNames);
  if (names != variables.end()) {
    // A tab is not among the separators, so "ok<tab>name" arrives as one token and is then turned
    // away by the name check. An empty token ends the loop.
    svcbase::CStringTokenizer tokens(names->second, " ,", true);
    for (std::string name = tokens.NextToken(); !name.empty(); name = tokens.NextToken()) {
      if (!IsWritableName(name)) {
        if (leftOut != nullptr) leftOut->push_back(name);
        continue;
      }
      InterfaceRow row;
      row.host = VariableValue(variables, Variable(name, "HOST"));
      row.port = VariableValue(variables, Variable(name, "PORT"));
      row.proxyHost = VariableValue(variables, Variable(name, "PROXY_HOST"));
      row.proxyPort = VariableValue(variables, Variable(name, "PROXY_PORT"));
      row.ssl = VariableValue(variables, Variable(name, "SSL")) == "Y" ? "Yes" : "No";
      // Compared before the move on the next line, which leaves name without its text. The
      // comparison is exact, so a name differing in case is an ordinary row.
      const bool isDefault = name == svcsrvdialogs::kDefaultInterfaceName;
      row.name = std::move(name);
      // The default goes to the front wherever it stands in the list: "a,cindrax b" gives cindrax,
      // a, b. The others keep their order.
      rows.insert(isDefault ? rows.begin() : rows.end(), std::move(row));
    }
  }
  // Also reached when names were listed but none was writable, so the result holds at least one
  // row.
  if (rows.empty()) {
    InterfaceRow row;
    row.name = svcsrvdialogs::kDefaultInterfaceName;
    row.port = kDefaultInterfacePort;
    rows.push_back(std::move(row));
  }
  return rows;
}

// A text in brackets must hold at least one colon and otherwise hex digits, colons and dots:
// "[fe80::1]" passes, "[zz::1]" and "[]" do not. Without brackets, letters, digits, "-", "." and
// ":" are accepted, which keeps "/", "@", "?" and spaces out of the URLs.
bool IsHostAddressText(const std::string& text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    const std::string address = text.substr(1, text.size() - 2);
    return address.find(':') != std::string::npos &&
           std::all_of(address.begin(), address.end(),
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
  }
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return IsAsciiAlnum(c) || c == '-' || c == '.' || c == ':';
  });
}

// Both URLs are cleared first, so a refused row shows none rather than those of its former cells.
// A bad proxy host refuses the row even if its host is good, and so does an empty host together
// with an empty machine name.
bool BuildInterfaceUrls(InterfaceRow& row, bool defaultRow, const std::string& machineName) {
  row.url1.clear();
  row.url2.clear();
  std::string host = WithoutTrailingSpace(row.host);
  if (host.empty()) host = machineName;
  const std::string proxyHost = WithoutTrailingSpace(row.proxyHost);
  if (!IsHostAddressText(host) || (!proxyHost.empty() && !IsHostAddressText(proxyHost)))
    return false;
  // The first URL goes to the host itself, past any proxy, on a fixed port; the row's port cell
  // plays no part in it.
  if (defaultRow) row.url1 = "http://" + host + ":1920///cindral/client";
  const std::string& webHost = proxyHost.empty() ? host : proxyHost;
  row.url2 = defaultRow ? "http://" + webHost
                        : "http://" + webHost +
                              "/?ior=" + QueryValue(WithoutTrailingSpace(row.name)) + ".ior";
  return true;
}

// Rows with the same host and port share one key, and the later row's name replaces the earlier
// one.
svcsrvdialogs::InterfaceAddressMap InterfaceAddresses(const std::vector<InterfaceRow>& rows) {
  svcsrvdialogs::InterfaceAddressMap addresses;
  for (const InterfaceRow& row : rows)
    addresses[svcsrvdialogs::CPortavaInterfaceModel::AddressKey(row.host, row.port)] = row.name;
  return addresses;
}

// A proxy host or a proxy port alone makes a row count as proxied; blanks do not. An empty list
// gives true.
bool AllInterfacesProxied(const std::vector<InterfaceRow>& rows) {
  return std::none_of(rows.begin(), rows.end(), [](const InterfaceRow& row) {
    return WithoutTrailingSpace(row.proxyHost).empty() &&
           WithoutTrailingSpace(row.proxyPort).empty();
  });
}

// All rows are checked before the first line is built, so one bad cell yields no lines at all. The
// cells are checked untrimmed: a line feed at the end of a host refuses the row although trimming
// would drop it. refusedRow is set on refusal alone, to the first bad row.
std::optional<std::vector<std::string>> InterfaceLines(const std::vector<InterfaceRow>& rows,
                                                       size_t* refusedRow) {
  std::string names;
  for (size_t i = 0; i < rows.size(); ++i) {
    const InterfaceRow& row = rows[i];
    const bool writable = IsWritableName(row.name) && !HasControl(row.host) &&
                          !HasControl(row.port) && !HasControl(row.proxyHost) &&
                          !HasControl(row.proxyPort) && !HasControl(row.ssl);
    if (!writable) {
      if (refusedRow != nullptr) *refusedRow = i;
      return std::nullopt;
    }
    names += " " + row.name;
  }
  // Each name was added with a space before it; substr(1) drops the first one.
  std::vector<std::string> lines = {std::string(kInterfaceNames) + "=" +
                                    (names.empty() ? names : names.substr(1))};
  for (const InterfaceRow& row : rows) {
    const std::string name = WithoutTrailingSpace(row.name);
    const std::pair<const char*, const std::string*> cells[] = {{"HOST", &row.host},
                                                                {"PORT", &row.port},
                                                                {"PROXY_HOST", &row.proxyHost},
                                                                {"PROXY_PORT", &row.proxyPort}};
    for (const auto& [suffix, cell] : cells) {
      std::string value = WithoutTrailingSpace(*cell);
      // An empty cell gets no line, which reads back as empty text just the same.
      if (!value.empty()) lines.push_back(Variable(name, suffix) + "=" + value);
    }
    // The SSL line is written for every row, and anything but the exact text "Yes" becomes N.
    lines.push_back(Variable(name, "SSL") + "=" +
                    (WithoutTrailingSpace(row.ssl) == "Yes" ? "Y" : "N"));
  }
  return lines;
}

}  // namespace svcportalsettings
