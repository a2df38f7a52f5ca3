// The settings of the portal data source program. The driver and server are the ones the
// warehouse configuration's SQL Server kind uses on this platform.
#pragma once

#include "qfn/settings.h"

namespace webhubdsn {

inline constexpr qfn::TextSetting kPostgresDriver = {
    "SVCPANEL_PG_DRIVER", "PostgreSQL Unicode",
    "odbcinst.ini section of the PostgreSQL driver the portal data source uses"};
inline constexpr qfn::TextSetting kPostgresServer = {
    "SVCPANEL_PG_SERVER", "localhost:5432", "host:port of the PostgreSQL server of the portal"};
inline constexpr qfn::IntSetting kOdbcTimeout = {
    "WEBHUBDSN_ODBC_TIMEOUT", 30, 1, 3600,
    "seconds an ODBC login or statement of the portal data source program may take"};
inline constexpr qfn::TextSetting kDefaultDatabasePassword = {
    "WEBHUBDSN_DEFAULT_DB_PASSWORD", "vreb",
    "database password of the portal login when none is given"};
inline constexpr const char* kMaintenanceDatabase = "postgres";

}  // namespace webhubdsn
