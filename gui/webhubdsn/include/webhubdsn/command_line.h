// The command line of the portal data source program: its switches over defaults that
// the stored connection value and the environment gave.
#pragma once

#include <string>
#include <vector>

namespace webhubdsn {

// The options text shown by "-?".
extern const char* const kOptionsText;

// The administrator the program proposes: PostgreSQL's own.
inline constexpr const char* kDefaultAdministrator = "postgres";

struct DataSourceOptions {
  bool batch = false;
  std::string logPath;
  std::string dataSource = "portava";
  std::string adminUser = kDefaultAdministrator;
  std::string adminPassword;
  std::string databaseUser;
  std::string databasePassword;
  bool upgrade = false;
  bool test = false;
  bool uninstall = false;
  bool goOn = true;
  // Whether -p and -z were given: without them the passwords come from the environment.
  bool adminPasswordGiven = false;
  bool databasePasswordGiven = false;
};

class CDataSourceCommandLine {
 public:
  explicit CDataSourceCommandLine(DataSourceOptions* options) : options_(options) {}
  // One parameter; true when it was "-?" (the options text is to be shown).
  bool ParseParam(const std::string& parameter);
  // Every parameter in order; the number of "-?" seen.
  int ParseAll(const std::vector<std::string>& parameters);

 private:
  DataSourceOptions* options_;
};

}  // namespace webhubdsn
