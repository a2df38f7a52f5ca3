// The ordered checks of the dialogs' OK, free of widgets; the texts they name are
// numbers of the program's strings.
#pragma once

#include <string>

namespace webhubdsn {

inline constexpr int kDataSourceControl = 1000;
inline constexpr int kAdminUserControl = 1001;
inline constexpr int kAdminPasswordControl = 1002;
inline constexpr int kDatabasePasswordControl = 1003;
inline constexpr int kConfirmationControl = 1004;
inline constexpr int kErrorListControl = 1007;
inline constexpr int kDatabaseUserControl = 1010;

struct ConfigurationFields {
  std::string dataSource;
  std::string adminUser;
  std::string adminPassword;
  std::string databaseUser;
  std::string databasePassword;
  std::string confirmation;
};

// The first check that fails: its text number and the control that gets the focus; text 0
// when every check passed.
struct CheckFailure {
  int text = 0;
  int control = 0;
};
CheckFailure CheckConfiguration(const ConfigurationFields& fields);
CheckFailure CheckAdminLogin(const std::string& user);

// Whether the dialog shows the database password: not when it is the default one (any
// case), except in upgrade mode, where the disabled fields keep what is stored.
bool ShowsDatabasePassword(const std::string& password, const std::string& defaultPassword,
                           bool upgrade);

}  // namespace webhubdsn
