// JQ_Get before it runs: the node list "*ALL" when the call names none, and every column,
// attribute and filter name checked against the catalog's table, so that a misspelt
// name is refused naming it.
#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qsoap/catalog.h"
#include "qsoap/http_request.h"
#include "qsoap/soap_request.h"
#include "qsoapstrings/string_routines.h"

namespace {

constexpr size_t kMessageCopy = 79;

// True when the name is one of the table's, by attribute or by column; an attribute name
// is cleaned in place first.
bool Known(const WSQL_Table* table, std::string* name, bool attribute, bool history) {
  if (attribute) {
    if (history && strcasecmp(name->c_str(), "Write_Time") == 0) return true;
    std::vector<char> cleaned(name->begin(), name->end());
    cleaned.push_back('\0');
    WSQL_cleanIdentifier(cleaned.data());
    *name = cleaned.data();
    return table->findColumnByAttribute(name->c_str()) != nullptr;
  }
  if (history && strcasecmp(name->c_str(), "WRITETIME") == 0) return true;
  return table->findColumn(name->c_str()) != nullptr;
}

int Check(WSQL_HTTPRequest* http, WSQL_RequestDef* def, std::string* message) {
  WSQL_SqlRequest& sql = def->sql;
  const bool actionElement = (sql.method & WSQL_METHOD_ACTION) != 0;
  if (!actionElement && (def->elementFlags & WSQL_ELEMENT_TARGET) == 0) {
    if (sql.parameters.size() >= WSQL_MAX_PARMS) return 7;
    sql.parameters.emplace_back("NODELIST", "*ALL");
    def->marker |= WSQL_MARKER_ALL_NODES;
    sql.allNodes = true;
  }
  if (sql.columns.empty() && sql.filters.empty()) return 0;
  WSQL_Catalog* catalog = WSQL_getCatalog();
  const bool byObject = (def->elementFlags & WSQL_ELEMENT_OBJECT_NAME) != 0;
  WSQL_Table* table = nullptr;
  if (!sql.table.empty())
    table = byObject ? catalog->GetTableByObject(sql.table.c_str())
                     : catalog->GetTable(sql.table.c_str());
  char text[256];
  if (table == nullptr) {
    if (actionElement) return 0;
    std::snprintf(text, sizeof text,
                  byObject ? "JQ_Get object \"%s\" Not Found." : "JQ_Get table \"%s\" Not Found.",
                  sql.table.c_str());
    *message = text;
    return 400;
  }
  const bool attributes = sql.columnNaming == 1;
  for (std::string& column : sql.columns) {
    const std::string copy = column.substr(0, kMessageCopy);
    if (Known(table, &column, attributes, sql.history)) continue;
    std::snprintf(
        text, sizeof text,
        attributes ? "JQ_Get attribute \"%s\" Not Found." : "JQ_Get column \"%s\" Not Found.",
        copy.c_str());
    *message = text;
    return 400;
  }
  for (WSQL_Filter& filter : sql.filters) {
    const std::string copy = filter.name.substr(0, kMessageCopy);
    const bool attribute = filter.kind == 1;
    if (Known(table, &filter.name, attribute, sql.history)) continue;
    std::snprintf(text, sizeof text,
                  attribute ? "JQ_Get filter attribute \"%s\" Not Found."
                            : "JQ_Get filter column \"%s\" Not Found.",
                  copy.c_str());
    *message = text;
    return 400;
  }
  (void)http;
  return 0;
}

}  // namespace

int WSQL_SetupGetMethod(WSQL_HTTPRequest* http, WSQL_RequestDef* def) {
  RAS1_DECLARE("QOP");
  try {
    std::string message;
    const int status = Check(http, def, &message);
    const char* client = http->getClient() != nullptr ? http->getClient() : "";
    if (status == 400) {
      RAS1_TRACE(RAS1_ERROR, "%s Request %s %.16s", message.c_str(), client, def->userId.c_str());
      http->setRequestError(1, message.c_str(), nullptr, 0);
    } else if (status == 7) {
      RAS1_TRACE(RAS1_ERROR, "%s Request %s %.16s",
                 "Insufficient resources for JQ_Get default values", client, def->userId.c_str());
      http->setMemoryError();
    } else if (status != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "JQ_Get method setup processing error. %d", status);
      http->setRequestError(1, text, nullptr, status);
    }
    return status;
  } catch (...) {
    RAS1_TRACE(RAS1_ERROR, "Abend detected processing JQ_Get Method values");
    http->setRequestError(1, "JQ_Get Method values abnormal end", nullptr, 8);
    return 8;
  }
}
