// The texts of the browse dialogue: requests with their values written by the ODBC
// connection-string rule, the server named in a driver's answer, and the request as the
// trace shows it (the password masked).
#pragma once

#include <string>
#include <string_view>

namespace qavengine::odbc {

// value as it may stand after "KEY=": as it is, or as {value} with "}" doubled when it
// holds ";", "{" or "}" or begins or ends with a blank, so that it cannot add attributes.
std::string ConnectionValue(std::string_view value);

// The server after "SERVER:Server=" in an answer: without a leading "{", cut at the first
// "," or else at the first "}" (within the answer's attribute); "" when there is none.
std::string ServerFromAnswer(std::string_view answer);

struct BrowseRequest {
  std::string text;    // what the driver gets
  std::string traced;  // the same with the password masked
};

BrowseRequest DataSourceRequest(std::string_view dataSource);
// "SERVER=...;UID=...;PWD=...;"; a password only ever with a user.
BrowseRequest LogonRequest(std::string_view server, std::string_view user,
                           std::string_view password);
BrowseRequest DatabaseRequest(std::string_view database);

// A connection string or a driver's answer as the trace may show it: the value of every
// PWD attribute (any case; braced or up to the next ";") masked.
std::string MaskedConnectionText(std::string_view text);

}  // namespace qavengine::odbc
