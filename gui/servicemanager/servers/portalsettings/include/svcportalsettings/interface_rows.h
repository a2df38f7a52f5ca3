// The portal server's network interfaces as rows of dialog 168's list: read from the
// QPS_INTERFACE variables of its ENV file, their URLs, and the lines that replace those
// variables on OK.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "svcagents/agent_env_variables.h"
#include "svcsrvdialogs/portava_interface_model.h"

namespace svcportalsettings {

// The prefix of every interface variable, QPS_INTERFACES included.
inline constexpr char kInterfacePrefix[] = "QPS_INTERFACE";
inline constexpr char kInterfaceNames[] = "QPS_INTERFACES";
inline constexpr char kDefaultInterfacePort[] = "15001";

enum InterfaceColumn {
  kNameColumn,
  kHostColumn,
  kPortColumn,
  kProxyHostColumn,
  kProxyPortColumn,
  kSslColumn,
  kUrl1Column,  // the integrated web server's, row 0 only
  kUrl2Column,  // the web server's
  kInterfaceColumnCount
};

struct ListColumn {
  const char* heading;
  int width;  // pixels
};
// The list's eight columns in their order.
const std::vector<ListColumn>& InterfaceColumns();

struct InterfaceRow {
  std::string name, host, port, proxyHost, proxyPort;
  std::string ssl = "No";  // "Yes" or "No"
  std::string url1, url2;

  const std::string& Cell(InterfaceColumn column) const;
  bool operator==(const InterfaceRow&) const = default;
};

// The rows the variables give, in list order: one per name of QPS_INTERFACES (split at
// blanks and commas), "cindrax" put first and every other name after the rows before
// it; without a name, the default row (cindrax, port 15001). A name the ENV file could not
// carry back (a control character or "=") is left out, and told in leftOut when given.
// The URL cells stay empty.
std::vector<InterfaceRow> RowsFromVariables(const svcagents::EnvVariableMap& variables,
                                            std::vector<std::string>* leftOut = nullptr);

// Whether a host or proxy host cell can stand in a URL as its host: letters, digits, "-",
// "." and ":", or an IPv6 address in brackets. Anything else could make the URL another.
bool IsHostAddressText(const std::string& text);

// Fills the row's URL cells from its cells without their trailing white space: the host
// (machineName for an empty cell) or the proxy host in its place for URL 2; URL 1 only
// for the default row (row 0). False, both URL cells empty, when the host or proxy host
// is not a host address; the interface name goes into URL 2 percent-encoded.
bool BuildInterfaceUrls(InterfaceRow& row, bool defaultRow, const std::string& machineName);

// Host (upper-cased) and port of every row to the row's name, for dialog 169.
svcsrvdialogs::InterfaceAddressMap InterfaceAddresses(const std::vector<InterfaceRow>& rows);

// True when no row has both its proxy host and proxy port empty.
bool AllInterfacesProxied(const std::vector<InterfaceRow>& rows);

// The ENV file's new interface lines: QPS_INTERFACES with the names in list order, then
// each row's variables (host, port and proxy cells only when not empty, SSL always).
// None when a row cannot be written as it stands (a control character in a cell, "=" in
// its name); refusedRow then tells which.
std::optional<std::vector<std::string>> InterfaceLines(const std::vector<InterfaceRow>& rows,
                                                       size_t* refusedRow = nullptr);

}  // namespace svcportalsettings
