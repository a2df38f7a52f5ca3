// Query-string requests: the action table, and the parameters of a request read into a
// definition (names without regard to case, in their order) and run.
#include "qsoap/query_request.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qfn/ras1.h"
#include "qsoap/http_request.h"
#include "qsoap/soap_request.h"

namespace {

constexpr char kActionPage[] =
    "<HTML><TITLE>Error</TITLE><BODY><H1>Error 400</H1><P>Invalid or missing action in query "
    "string.</P></BODY></HTML>";

struct Action {
  const char* name;
  int (*handler)(WSQL_HTTPRequest*, WSQL_Hub*);
};
constexpr Action kActions[] = {
    {"start", &WSQL_StartRequest},  {"login", &WSQL_Malvo_Login},   {"insert", &WSQL_StartRequest},
    {"delete", &WSQL_StartRequest}, {"update", &WSQL_StartRequest}, {"events", &WSQL_StartRequest},
    {"addhub", &WSQL_AddHub},       {"delhub", &WSQL_DelHub},
};

bool StartsWith(const char* name, const char* prefix) {
  return strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

namespace wsql {

int ReadQueryRequest(WSQL_HTTPRequest* http, WSQL_RequestDef* def) {
  RAS1_DECLARE("QOP");
  const char* path = http->getPathInfo() != nullptr ? http->getPathInfo() : "";
  WSQL_SqlRequest& sql = def->sql;
  const WSQL_QueryParameter* parameters = http->getParameters();
  for (int i = 0; i < http->getParameterCount(); ++i) {
    const char* name = parameters[i].name != nullptr ? parameters[i].name : "";
    const std::string value = parameters[i].value != nullptr ? parameters[i].value : "";
    auto addParameter = [&](const std::string& key, const std::string& text) {
      if (sql.parameters.size() >= WSQL_MAX_PARMS) return false;
      sql.parameters.emplace_back(key, text);
      return true;
    };
    if (strcasecmp(name, "table") == 0) {
      sql.table = value;
    } else if (strcasecmp(name, "results") == 0) {
      if (strcasecmp(value.c_str(), "parse") == 0) def->parseResults = true;
    } else if (strcasecmp(name, "intv") == 0) {
      def->interval = std::atoi(value.c_str());
    } else if (strcasecmp(name, "targets") == 0 || strcasecmp(name, "parma") == 0) {
      const bool parma = strcasecmp(name, "parma") == 0;
      const size_t semicolon = value.find(';');
      if (parma && semicolon == std::string::npos) {
        RAS1_TRACE(RAS1_ERROR, "Request %s has incorrectly formatted parma.", path);
        return 1;
      }
      const bool added = parma
                             ? addParameter(value.substr(0, semicolon), value.substr(semicolon + 1))
                             : addParameter("NODELIST", value);
      if (!added) {
        RAS1_TRACE(RAS1_ERROR, "Request %s has too many parma settings.", path);
        return 1;
      }
    } else if (StartsWith(name, "filter") || StartsWith(name, "afilter")) {
      const size_t first = value.find(';');
      const size_t second = first == std::string::npos ? first : value.find(';', first + 1);
      if (second == std::string::npos || sql.filters.size() >= WSQL_MAX_FILTERS) {
        RAS1_TRACE(RAS1_ERROR, "Malformed filter: %s", value.c_str());
        return 1;
      }
      sql.filters.push_back(WSQL_Filter{value.substr(0, first),
                                        value.substr(first + 1, second - first - 1),
                                        value.substr(second + 1), (name[0] | 0x20) == 'a' ? 1 : 0});
    } else if (strcasecmp(name, "name") == 0) {
      if (!addParameter("SITNAME", value)) return 1;
    } else if (strcasecmp(name, "xsl") == 0) {
      http->addXSLReference(value.c_str());
    } else if (strcasecmp(name, "history") == 0) {
      if (!value.empty() && (value[0] & ~0x20) == 'Y') sql.history = true;
    } else if (strcasecmp(name, "column") == 0) {
      if (sql.columns.size() < WSQL_MAX_COLUMNS) sql.columns.push_back(value);
    } else if (strcasecmp(name, "sql") == 0) {
      sql.sql = value;
    } else if (strcasecmp(name, "thrunode") == 0) {
      sql.thruNode = value;
    }
  }
  return 0;
}

}  // namespace wsql

int WSQL_StartRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub) {
  RAS1_DECLARE("QOP");
  WSQL_RequestDef def;
  const char* client = http->getClient();
  if (client != nullptr) {
    const char* colon = std::strchr(client, ':');
    const size_t size =
        colon != nullptr ? static_cast<size_t>(colon - client) : std::strlen(client);
    def.clientHost.assign(client, size < WSQL_CREDENTIAL_LENGTH ? size : WSQL_CREDENTIAL_LENGTH);
  }
  int status = wsql::ReadQueryRequest(http, &def);
  if (status == 0 && def.sql.table.empty()) {
    RAS1_TRACE(RAS1_ERROR, "Must specify a table with request.");
    status = 1;
  }
  if (status == 0) {
    const char* action = http->getParameter("action");
    auto request = std::make_unique<WSQL_Request>(hub, http);
    status = request->InitReq(&def, action);
    if (status == 0) status = request->Start();
    if (status == 0) status = request->WriteResponse();
    if (status == 0 && request->isPersistent()) {
      request->release();
      request.release();  // the registry keeps it for later calls
    } else {
      request->Done(status);
    }
  }
  if (status != 0) http->writeErrorPage(QWB1_STC_NOTFOUND, "Unable to start request.", status);
  return status;
}

int WSQL_ParseRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub) {
  http->dump();
  http->parseQueryString();
  const char* action = http->getParameter("action");
  if (action != nullptr)
    for (const Action& row : kActions)
      if (std::strcmp(row.name, action) == 0) return row.handler(http, hub);
  http->writeHeaders(QWB1_STC_BADREQUEST, WSQL_MEDIA_HTML, 0, 0, nullptr);
  http->appendText(kActionPage);
  http->flushText();
  return 0;
}
