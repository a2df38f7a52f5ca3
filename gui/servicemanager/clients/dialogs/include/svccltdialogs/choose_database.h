// Dialog 167, the choice of the database product the portal's data source is made for,
// without widgets: its texts and what its answer means.
#pragma once

#include "svcbase/dialog_launchers.h"

namespace svccltdialogs {

inline constexpr const char* kChooseDatabaseCaption =
    "Manage Sarvik Enterprise Monitoring Services";
inline constexpr const char* kChooseDatabasePrompt =
    "Please choose which product you would like to create the Portava Datasource for:";
inline constexpr const char* kMsSqlButton = "MSSQL";
inline constexpr const char* kQuarbaseButton = "Quarbase";

enum class DatabaseProduct { kMsSql, kQuarbase };

// OK (the first button) chooses Microsoft SQL Server; any other end of the dialog, its
// second button, the close box or Escape, chooses Quarbase.
DatabaseProduct ChosenProduct(svcbase::DialogAnswer answer);

}  // namespace svccltdialogs
