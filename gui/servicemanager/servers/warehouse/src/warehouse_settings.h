// The settings of the warehouse configuration on Linux.
#pragma once

#include "qfn/settings.h"

namespace svcwarehouse {

inline constexpr qfn::TextSetting kPostgresDriver = {
    "SVCPANEL_PG_DRIVER", "PostgreSQL Unicode",
    "odbcinst.ini section of the PostgreSQL driver that warehouse data sources use"};
inline constexpr qfn::TextSetting kPostgresServer = {
    "SVCPANEL_PG_SERVER", "localhost:5432",
    "host:port of the PostgreSQL server a new warehouse data source names"};
inline constexpr qfn::IntSetting kOdbcTimeout = {
    "SVCPANEL_ODBC_TIMEOUT", 30, 1, 3600,
    "seconds an ODBC login or statement of the warehouse configuration may take"};
// The database the creation statements run in before the new one exists.
inline constexpr const char* kMaintenanceDatabase = "postgres";

}  // namespace svcwarehouse
