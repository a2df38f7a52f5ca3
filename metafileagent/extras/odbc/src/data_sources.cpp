// The registered data sources: the driver type of a source's data source, the check that
// one is registered, and the traces of data sources and drivers.
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "odbc_trace.h"
#include "xdpudp/model.h"

namespace {

using qavengine::odbc::Debug;

RAS1_EPB sources_trace = {"odbc_data_sources", __FILE__, "QAVENGINE", 0, 0};

// The data sources from the first: calls visit(name, description) while the listing
// returns 0; the result that ended it (100 at the end).
template <typename Visit>
SQLRETURN ForEachDataSource(SQLHENV env, Visit visit) {
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR name[33] = {};
    SQLCHAR description[256] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    SQLRETURN rc = SQLDataSources(env, direction, name, sizeof(name), &nameLength, description,
                                  sizeof(description), &descriptionLength);
    if (rc != SQL_SUCCESS) return rc;
    direction = SQL_FETCH_NEXT;
    visit(reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(description));
  }
}

bool ContainsNoCase(const char* text, const char* part) {
  size_t length = strlen(part);
  for (const char* at = text; *at != '\0'; ++at)
    if (strncasecmp(at, part, length) == 0) return true;
  return false;
}

void* Environment(DP_Anchor* anchor) {
  return anchor != nullptr && anchor->ODBCmanagementBlock != nullptr
             ? anchor->ODBCmanagementBlock->envHandle
             : nullptr;
}

}  // namespace

int QAVP_DriverTypeOfDescription(const char* description) {
  if (description == nullptr) return QAVP_DRIVER_OTHER;
  struct Test {
    const char* text;
    int type;
  };
  static constexpr Test kExact[] = {
      {"SQL Server", QAVP_DRIVER_SQL_SERVER},
      {"Oracle", QAVP_DRIVER_ORACLE},
      {"Sybase", QAVP_DRIVER_SYBASE},
      {"Quarbase", QAVP_DRIVER_QUARBASE},
      {"Microsoft Access", QAVP_DRIVER_ACCESS},
      {"Microsoft Text", QAVP_DRIVER_TEXT},
      {"VRO ODBC", QAVP_DRIVER_VRO},
  };
  for (const Test& test : kExact)
    if (strstr(description, test.text) != nullptr) return test.type;
  if (ContainsNoCase(description, "GUPTA SQLBASE")) return QAVP_DRIVER_GUPTA;
  if (ContainsNoCase(description, "ADAPTIVE SERVER")) return QAVP_DRIVER_ADAPTIVE_SERVER;
  return QAVP_DRIVER_OTHER;
}

int16_t QAVP_SQLSetDriverType(DP_Anchor* anchor, SourceEntry* source, const char* dataSourceName) {
  void* env = Environment(anchor);
  if (env == nullptr || source == nullptr || source->ODBCmonitorEntry == nullptr ||
      dataSourceName == nullptr) {
    ODBC_TRACE(sources_trace, RAS1_ERROR, Debug(anchor),
               "****Error: Unable to set the driver type: block, source or name missing");
    return SQL_ERROR;
  }
  bool debug = Debug(anchor);
  ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
  // Read to the end: a later entry of the same name decides.
  SQLRETURN rc = ForEachDataSource(static_cast<SQLHENV>(env), [&](const char* name,
                                                                  const char* description) {
    if (name[0] == '\0' || description[0] == '\0') {
      ODBC_TRACE(sources_trace, RAS1_DETAIL, debug,
                 "Unable to obtain drivertype for dsName <%s> dsDesc <%s>", name, description);
      return;
    }
    if (strcasecmp(name, dataSourceName) != 0) return;
    int type = QAVP_DriverTypeOfDescription(description);
    if (type == QAVP_DRIVER_OTHER) {
      ODBC_TRACE(sources_trace, RAS1_DETAIL, debug, "Undefined driver <%s> for dataSourceName <%s>",
                 description, dataSourceName);
      return;
    }
    entry->DriverType = static_cast<int16_t>(type);
    ODBC_TRACE(sources_trace, RAS1_DETAIL, debug, "Driver type %d for data source <%s> driver <%s>",
               type, dataSourceName, description);
  });
  return static_cast<int16_t>(rc);
}

int QAVP_SQLVerifyDataSource(DP_Anchor* anchor, const char* dataSourceName) {
  if (dataSourceName == nullptr || dataSourceName[0] == '\0') {
    ODBC_TRACE(sources_trace, RAS1_ERROR, Debug(anchor),
               "****Error: dataSource parameter not provided");
    return 0;
  }
  void* env = Environment(anchor);
  if (env == nullptr) return 0;
  bool found = false;
  ForEachDataSource(static_cast<SQLHENV>(env), [&](const char* name, const char*) {
    if (strcasecmp(name, dataSourceName) == 0) found = true;
  });
  return found ? 1 : 0;
}

int16_t QAVP_SQLListDataSources(DP_Anchor* anchor) {
  void* env = Environment(anchor);
  bool debug = Debug(anchor);
  if (env == nullptr || !qavengine::odbc::Traced(&sources_trace, RAS1_FLOW, debug)) return 0;
  SQLRETURN rc = ForEachDataSource(static_cast<SQLHENV>(env), [&](const char* name,
                                                                  const char* description) {
    ODBC_TRACE(sources_trace, RAS1_FLOW, debug, "Data source <%s> driver <%s>", name, description);
  });
  return static_cast<int16_t>(rc == SQL_NO_DATA ? 0 : rc);
}

int16_t QAVP_SQLListDrivers(DP_Anchor* anchor) {
  void* env = Environment(anchor);
  bool debug = Debug(anchor);
  if (env == nullptr || !qavengine::odbc::Traced(&sources_trace, RAS1_DETAIL, debug)) return 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR description[256] = {};
    SQLCHAR attributes[256] = {};
    SQLSMALLINT length = 0;
    SQLSMALLINT attributesLength = 0;
    SQLRETURN rc =
        SQLDrivers(static_cast<SQLHENV>(env), direction, description, sizeof(description), &length,
                   attributes, sizeof(attributes), &attributesLength);
    if (rc != SQL_SUCCESS) return static_cast<int16_t>(rc == SQL_NO_DATA ? 0 : rc);
    direction = SQL_FETCH_NEXT;
    ODBC_TRACE(sources_trace, RAS1_DETAIL, debug, "Driver <%s> attributes <%s>", description,
               attributes);
  }
}
