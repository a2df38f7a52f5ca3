// unixODBC configuration of a test's own: odbcinst.ini naming the PostgreSQL and SQLite
// drivers by path and odbc.ini with the test's data sources, in a directory of the
// caller's, selected through ODBCSYSINI and ODBCINI. Nothing is written to /etc.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qtest {

inline constexpr const char* kPostgresOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
inline constexpr const char* kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

struct OdbcDataSource {
  std::string name;
  std::string driver;              // "PostgreSQL" or "SQLite3"
  std::vector<std::string> lines;  // "Key = value"
};

// Writes both files and points the process at them; "" or why not.
inline std::string WriteOdbcIni(const std::string& directory,
                                const std::vector<OdbcDataSource>& sources) {
  for (const char* driver : {kPostgresOdbcDriver, kSqliteOdbcDriver})
    if (access(driver, R_OK) != 0)
      return std::string(driver) + " is missing (packages odbc-postgresql, libsqliteodbc)";
  {
    std::ofstream drivers(directory + "/odbcinst.ini");
    // Drivers stay loaded, so that what they keep until exit is named in leak reports.
    drivers << "[PostgreSQL]\nDriver = " << kPostgresOdbcDriver
            << "\nDontDLClose = 1\n\n[SQLite3]\nDriver = " << kSqliteOdbcDriver
            << "\nDontDLClose = 1"
            << "\n";
    if (!drivers) return "cannot write odbcinst.ini";
  }
  std::ofstream dsns(directory + "/odbc.ini");
  for (const OdbcDataSource& s : sources) {
    dsns << "[" << s.name << "]\nDriver = " << s.driver << "\n";
    bool timeout = false;
    for (const std::string& line : s.lines) {
      dsns << line << "\n";
      timeout = timeout || line.rfind("Timeout", 0) == 0;
    }
    // SQLite's busy timeout (milliseconds): writers on several connections wait for the
    // write lock instead of failing at once.
    if (s.driver == "SQLite3" && !timeout) dsns << "Timeout = 100000\n";
    dsns << "\n";
  }
  if (!dsns) return "cannot write odbc.ini";
  setenv("ODBCSYSINI", directory.c_str(), 1);
  setenv("ODBCINI", (directory + "/odbc.ini").c_str(), 1);
  return "";
}

}  // namespace qtest
