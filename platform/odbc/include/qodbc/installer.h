// ODBC data sources and drivers through unixODBC's installer calls: odbc.ini (sections
// are data sources, each with its Driver key) and odbcinst.ini (sections are drivers).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qodbc {

// Whether odbc.ini (the user's or the system's) has a section for the data source.
bool DataSourceExists(const std::string& dataSource);

// A key of the data source's section, or none.
std::optional<std::string> DataSourceValue(const std::string& dataSource, const std::string& key);

// The driver names odbcinst.ini lists.
std::vector<std::string> InstalledDrivers();

// A key of a driver's section in odbcinst.ini ("Driver": its library), or none.
std::optional<std::string> DriverValue(const std::string& driver, const std::string& key);

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Adds (or rewrites) the system data source with its driver and attributes; false with
// the installer's first error text in *error.
bool AddSystemDataSource(const std::string& dataSource, const std::string& driver,
                         const Attributes& attributes, std::string* error);

// Removes the data source; false with the installer's error text.
bool RemoveDataSource(const std::string& dataSource, std::string* error);

// The installer's first error message, or "" when it has none.
std::string InstallerError();

}  // namespace qodbc
