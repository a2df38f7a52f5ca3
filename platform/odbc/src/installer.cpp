#include "qodbc/installer.h"

#include <odbcinst.h>
#include <strings.h>

namespace qodbc {

namespace {

constexpr int kValueSize = 4096;
constexpr int kListSize = 65536;

// The null-separated names a profile call gives for a null section or key.
std::vector<std::string> Names(const char* section, const char* file) {
  std::vector<char> buffer(kListSize);
  const int length = SQLGetPrivateProfileString(section, nullptr, "", buffer.data(),
                                                static_cast<int>(buffer.size()), file);
  std::vector<std::string> names;
  for (int at = 0; at < length && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += static_cast<int>(name.size()) + 1;
    names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::string> Value(const std::string& section, const std::string& key,
                                 const char* file) {
  // A value nobody writes tells "absent" from "empty".
  static const char kAbsent[] = "\x01qodbc-absent";
  std::vector<char> buffer(kValueSize);
  SQLGetPrivateProfileString(section.c_str(), key.c_str(), kAbsent, buffer.data(),
                             static_cast<int>(buffer.size()), file);
  std::string value(buffer.data());
  if (value == kAbsent) return std::nullopt;
  return value;
}

// Installer calls that write pick the system files for their time.
class SystemConfigMode {
 public:
  SystemConfigMode() {
    SQLGetConfigMode(&before_);
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
  }
  ~SystemConfigMode() { SQLSetConfigMode(before_); }

 private:
  UWORD before_ = ODBC_BOTH_DSN;
};

}  // namespace

bool DataSourceExists(const std::string& dataSource) {
  for (const std::string& name : Names(nullptr, "odbc.ini"))
    if (strcasecmp(name.c_str(), dataSource.c_str()) == 0) return true;
  return false;
}

std::optional<std::string> DataSourceValue(const std::string& dataSource, const std::string& key) {
  if (!DataSourceExists(dataSource)) return std::nullopt;
  return Value(dataSource, key, "odbc.ini");
}

std::vector<std::string> InstalledDrivers() {
  std::vector<char> buffer(kListSize);
  std::vector<std::string> drivers;
  if (!SQLGetInstalledDrivers(buffer.data(), static_cast<WORD>(buffer.size() - 1), nullptr))
    return drivers;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    drivers.push_back(std::move(name));
  }
  return drivers;
}

std::optional<std::string> DriverValue(const std::string& driver, const std::string& key) {
  bool listed = false;
  for (const std::string& name : InstalledDrivers())
    listed = listed || strcasecmp(name.c_str(), driver.c_str()) == 0;
  if (!listed) return std::nullopt;
  return Value(driver, key, "odbcinst.ini");
}

bool AddSystemDataSource(const std::string& dataSource, const std::string& driver,
                         const Attributes& attributes, std::string* error) {
  SystemConfigMode mode;
  bool written = SQLWriteDSNToIni(dataSource.c_str(), driver.c_str());
  for (const auto& [key, value] : attributes) {
    if (!written) break;
    written =
        SQLWritePrivateProfileString(dataSource.c_str(), key.c_str(), value.c_str(), "odbc.ini");
  }
  if (!written) *error = InstallerError();
  return written;
}

bool RemoveDataSource(const std::string& dataSource, std::string* error) {
  SystemConfigMode mode;
  const bool removed = SQLRemoveDSNFromIni(dataSource.c_str());
  if (!removed) *error = InstallerError();
  return removed;
}

std::string InstallerError() {
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
  WORD length = 0;
  if (!SQL_SUCCEEDED(SQLInstallerError(1, &code, message, sizeof message, &length))) return "";
  return message;
}

}  // namespace qodbc
