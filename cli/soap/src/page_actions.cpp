// The query-string actions of the engine's own pages: "login" checks a user id and
// password against the hub before the page is served; "addhub" and "delhub" edit the hub
// list file from a form, for a client on loopback or in QOP_UPDATE_CLIENTS only, with
// names of letters, digits, "_", "-" and "." and a port from 1 to 65535.
#include <string.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "client_address.h"
#include "qfn/ras1.h"
#include "qsoap/ds_request.h"
#include "qsoap/engine_settings.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qsoap/query_request.h"
#include "qsoap/served_files.h"
#include "qsoap/soap_request.h"

namespace {

constexpr char kLoginPage[] =
    "<HTML><HEAD><META HTTP-EQUIV='Refresh' CONTENT='2; URL=login.htm'></META><TITLE>Error"
    "</TITLE></HEAD><BODY><H1>Error 401</H1> <P>Invalid user ID or password.</P></BODY></HTML>";

int Refuse(WSQL_HTTPRequest* http) {
  http->writeErrorPage(QWB1_STC_NOTFOUND, "Unable to start request.", 1);
  return 1;
}

// The hub list is rewritten and listeners started: only for the engine's own host or the
// addresses the setting names.
bool UpdateClient(WSQL_HTTPRequest* http) {
  const char* client = http->getClient();
  return wsql::IsUpdateClient(client != nullptr ? client : "");
}

bool PlainName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

bool Port(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long port = std::strtol(text.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535;
}

}  // namespace

int WSQL_Malvo_Login(WSQL_HTTPRequest* http, WSQL_Hub* hub) {
  RAS1_DECLARE("QOP");
  const WSQL_QueryParameter* parameters = http->getParameters();
  std::string user, password;
  bool haveUser = false, havePassword = false;
  for (int i = 0; i < http->getParameterCount(); ++i) {
    const char* name = parameters[i].name != nullptr ? parameters[i].name : "";
    const char* value = parameters[i].value != nullptr ? parameters[i].value : "";
    if (strcasecmp(name, "action") == 0) continue;
    if (strcasecmp(name, "userid") == 0) {
      user = value;
      haveUser = true;
    } else if (strcasecmp(name, "password") == 0) {
      password = value;
      havePassword = true;
    } else {
      haveUser = false;  // any other parameter prevents the login
      break;
    }
  }
  // The login area holds 16 characters of each: a longer value would log on as another.
  const bool fits =
      user.size() <= WSQL_CREDENTIAL_LENGTH && password.size() <= WSQL_CREDENTIAL_LENGTH;
  if (!haveUser || !havePassword || !fits) {
    explicit_bzero(password.data(), password.size());
    RAS1_TRACE(RAS1_ERROR, "Login request %s refused: missing, extra or long parameters",
               http->getPathInfo() != nullptr ? http->getPathInfo() : "");
    return 1;
  }
  DS_SQLRequest logon(hub, "");
  char* area = logon.getLoginInfo();
  std::memset(area, 0, 3 * WSQL_CREDENTIAL_LENGTH);
  std::memcpy(area, user.data(), user.size());
  std::memcpy(area + WSQL_CREDENTIAL_LENGTH, password.data(), password.size());
  explicit_bzero(password.data(), password.size());
  const int status = logon.login(DS_LOGIN_OWN_WHEN_VALIDATING);
  // The area is wiped once the path was made; on a failure before, it is wiped here.
  explicit_bzero(area, 3 * WSQL_CREDENTIAL_LENGTH);
  if (status != 0) {
    http->writeHeaders(QWB1_STC_UNAUTHORIZED, WSQL_MEDIA_HTML, 0, 0, nullptr);
    http->appendText(kLoginPage);
    http->flushText();
    return status;
  }
  serveFile(http, hub);
  return 0;
}

int WSQL_AddHub(WSQL_HTTPRequest* http, WSQL_Hub* hub) {
  RAS1_DECLARE("QOP");
  const char *malvo = nullptr, *service = nullptr, *alias = nullptr, *port = nullptr;
  const WSQL_QueryParameter* parameters = http->getParameters();
  for (int i = 0; i < http->getParameterCount(); ++i) {
    const char* name = parameters[i].name != nullptr ? parameters[i].name : "";
    const char* value = parameters[i].value != nullptr ? parameters[i].value : "";
    if (strcasecmp(name, "malvoname") == 0) malvo = value;
    if (strcasecmp(name, "servicename") == 0) service = value;
    if (strcasecmp(name, "aliasname") == 0) alias = value;
    if (strcasecmp(name, "portno") == 0) port = *value != '\0' ? value : nullptr;
  }
  if (!UpdateClient(http)) {
    RAS1_TRACE(RAS1_ERROR, "addhub refused for client %s", http->getClient());
    return Refuse(http);
  }
  if (malvo == nullptr || *malvo == '\0' || service == nullptr || !PlainName(service) ||
      alias == nullptr || !PlainName(alias) || (port != nullptr && !Port(port)))
    return Refuse(http);
  if (int rc = WSQL_Add_New_Hub(malvo, service, alias, port); rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "addhub %s failed, status %d", alias, rc);
    return Refuse(http);
  }
  serveFile(http, hub);
  return 0;
}

int WSQL_DelHub(WSQL_HTTPRequest* http, WSQL_Hub* hub) {
  RAS1_DECLARE("QOP");
  const char* list = nullptr;
  const WSQL_QueryParameter* parameters = http->getParameters();
  for (int i = 0; i < http->getParameterCount() && list == nullptr; ++i)
    if (parameters[i].name != nullptr && strcasecmp(parameters[i].name, "DelHubList") == 0)
      list = parameters[i].value != nullptr ? parameters[i].value : "";
  if (!UpdateClient(http)) {
    RAS1_TRACE(RAS1_ERROR, "delhub refused for client %s", http->getClient());
    return Refuse(http);
  }
  if (list == nullptr || list[0] != '#' || !std::isdigit(static_cast<unsigned char>(list[1])))
    return Refuse(http);
  if (int rc = WSQL_Remove_Hubs(list); rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "delhub %s failed, status %d", list, rc);
    return Refuse(http);
  }
  serveFile(http, hub);
  return 0;
}
