// The four warehouse data-source dialogs as one table: what sets the Quarbase, SQL Server,
// Oracle and other ODBC dialogs apart.
#pragma once

#include "qfn/settings.h"

namespace svcwhsource {

// The database password a new dialog offers.
inline constexpr qfn::TextSetting kDefaultDatabasePassword{
    "SVCPANEL_WAREHOUSE_DB_PASSWORD", "zorvalk7",
    "database password the warehouse data-source dialogs offer by default"};

struct SourceKind {
  int kind;  // passed to ConfigureDatabase
  int dialogId;
  const char* caption;
  int dataSourceId;
  int databaseId;            // 0: a hidden value
  int adminId;               // 0: hidden values (the administrator password too)
  int adminPasswordId;       // 0: a hidden value
  int databaseLimit;         // characters, 0 none
  int notRegisteredMessage;  // 0: the data source need not exist yet
  bool requireDatabase;
  bool requireAdminId;
  bool requireAdminPassword;
  bool creationFromInstallSetting;  // else the database is always created
  const char* storedType;
  bool storeDatabaseName;
  bool passwordFallback;  // the kept password when the registry has none
  int successMessage;
  const char* failureId;
  const char* exceptionId;
  const char* defaultAdminId;
  const char* defaultDatabase;
};

inline constexpr int kUserIdControl = 1459;
inline constexpr int kPasswordControl = 1457;
inline constexpr int kReenteredControl = 1458;
inline constexpr int kSynchroniseControl = 1455;

inline constexpr int kNeedDataSource = 6299;
inline constexpr int kNeedDatabase = 6300;
inline constexpr int kNeedUserId = 6161;
inline constexpr int kNeedPassword = 6162;
inline constexpr int kNeedReentered = 6163;
inline constexpr int kPasswordsDiffer = 6164;
inline constexpr int kQuarbaseSuccess = 6371;
inline constexpr int kNoDatabaseCreated = 6372;

inline constexpr SourceKind kQuarbaseSource{1,
                                            174,
                                            "Configure Quarbase Data Source for Warehouse Proxy",
                                            1401,
                                            1403,
                                            1456,
                                            1405,
                                            8,
                                            0,
                                            true,
                                            true,
                                            true,
                                            true,
                                            "Quarbase",
                                            true,
                                            true,
                                            kQuarbaseSuccess,
                                            "QMXCF8001E",
                                            "QMXCF8029E",
                                            "quarbaseadmin",
                                            "Warehous"};
inline constexpr SourceKind kSqlServerSource{2,
                                             175,
                                             "Configure SQL Server Data Source for Warehouse Proxy",
                                             1453,
                                             1454,
                                             1456,
                                             1405,
                                             0,
                                             0,
                                             false,
                                             true,
                                             false,
                                             false,
                                             "MSSQL",
                                             true,
                                             false,
                                             6304,
                                             "QMXCF8025E",
                                             "QMXCF8026E",
                                             "sa",
                                             "Warehous"};
inline constexpr SourceKind kOracleSource{3,
                                          176,
                                          "Configure Oracle Data Source for Warehouse Proxy",
                                          1460,
                                          0,
                                          0,
                                          0,
                                          0,
                                          6302,
                                          false,
                                          false,
                                          false,
                                          false,
                                          "Oracle",
                                          false,
                                          true,
                                          6305,
                                          "QMXCF8027E",
                                          "QMXCF8028E",
                                          "",
                                          ""};
inline constexpr SourceKind kOdbcSource{4,
                                        177,
                                        "Configure Data Source for Warehouse Proxy",
                                        1461,
                                        0,
                                        0,
                                        0,
                                        0,
                                        6303,
                                        false,
                                        false,
                                        false,
                                        false,
                                        "Other",
                                        false,
                                        true,
                                        6305,
                                        "QMXCF8030E",
                                        "QMXCF8031E",
                                        "",
                                        ""};

// The family member of a database kind 1 to 4, else null.
const SourceKind* SourceKindOf(int kind);

}  // namespace svcwhsource
