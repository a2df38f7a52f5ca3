// The query envelope, the user-id substitution and the one call to the SOAP client.
#include "qclcore/soap_request.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hub_url.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/xml_text.h"

namespace {

constexpr std::string_view kUserMarker = "&QIBUSER";
constexpr size_t kUserIdLength = 10;

// A user id takes the marker's place inside SQL literals and CDATA, so it must hold
// nothing that ends either, nor markup.
bool UserIdIsSafe(std::string_view userid) {
  return userid.find_first_of("'\"<>&]") == std::string_view::npos;
}

std::string WithUserId(std::string_view request, std::string_view userid) {
  std::string out;
  size_t at = 0;
  for (size_t found; (found = request.find(kUserMarker, at)) != std::string_view::npos;) {
    out.append(request.substr(at, found - at));
    out.append(userid.substr(0, kUserIdLength));
    at = found + kUserMarker.size();
  }
  out.append(request.substr(at));
  return out;
}

// The text of every element with a secret name, as "<password>value</...", masked.
std::string MaskSecretElements(std::string_view text) {
  std::string shown;
  size_t at = 0;
  for (size_t open; (open = text.find('<', at)) != std::string_view::npos;) {
    size_t close = text.find('>', open);
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 1, close - open - 1);
    name = name.substr(0, name.find_first_of(" \t\r\n/"));
    shown.append(text.substr(at, close + 1 - at));
    at = close + 1;
    if (name.empty() || name[0] == '/' || !qfn::IsSecretName(name)) continue;
    size_t end = text.find('<', at);
    if (end == std::string_view::npos) end = text.size();
    shown += qfn::MaskSecret(text.substr(at, end - at));
    at = end;
  }
  shown.append(text.substr(at));
  return shown;
}

// The answer for the trace: values of secret elements, the password forms inside other
// values (a configuration stream's secret entries and stored cipher texts) and the user's
// password masked.
std::string MaskedAnswer(const char* answer, const char* password) {
  if (answer == nullptr) return "(none)";
  std::string shown = qfn::MaskSecretEntries(MaskSecretElements(answer), qfn::MaskSecret(answer));
  if (password == nullptr || password[0] == '\0') return shown;
  return qfn::MaskSecretValues(shown, {password, qfn::XmlEscaped(password, 0)},
                               qfn::MaskSecret(password));
}

}  // namespace

namespace qcl {

std::string QueryRequest(const QCL_Connection& connection, std::string_view sql) {
  std::string request = "<request><JQ_Get><userid>";
  qfn::AppendXmlEscaped(request, connection.userid != nullptr ? connection.userid : "", 0);
  request += "</userid><password>";
  qfn::AppendXmlEscaped(request, connection.password != nullptr ? connection.password : "", 0);
  request += "</password><table>Y7SRV.UTCTIME</table><sql>";
  request += sql;
  request += "</sql></JQ_Get></request>";
  return request;
}

}  // namespace qcl

int issueSoapRequest(const QCL_Connection* connection, const char* sql, const char* request,
                     char** response, int* sent) {
  RAS1_DECLARE("QCL");
  if (response != nullptr) *response = nullptr;
  if (connection == nullptr || response == nullptr) return 1;
  const std::string_view userid = connection->userid != nullptr ? connection->userid : "";
  if (!UserIdIsSafe(userid)) {
    RAS1_TRACE(RAS1_ERROR, "user id refused: it holds a quote, '<', '>', '&' or ']'");
    return 1;
  }
  std::string url = qcl::HubUrl(*connection);
  std::string text = request != nullptr ? std::string(request)
                                        : qcl::QueryRequest(*connection, sql != nullptr ? sql : "");
  std::string body =
      "<JQ_Export><filename>a</filename>" + WithUserId(text, userid) + "</JQ_Export>";
  if (body.size() > QCL_REQUEST_LIMIT) {
    RAS1_TRACE(RAS1_ERROR, "request of %zu bytes refused: over the limit of %zu", body.size(),
               QCL_REQUEST_LIMIT);
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "request to %s: preformed %s, password %s", url.c_str(),
             request != nullptr ? "yes" : "no",
             connection->password != nullptr ? "present" : "absent");
  int unused = 0;
  int status = QOP1_HTTPRequest(url.c_str(), body.c_str(), static_cast<uint32_t>(body.size()),
                                response, &unused, &connection->httpOptions);
  if (sent != nullptr) *sent = 1;
  RAS1_TRACE(RAS1_DETAIL, "status %d, response %s", status,
             MaskedAnswer(*response, connection->password).c_str());
  return status;
}
