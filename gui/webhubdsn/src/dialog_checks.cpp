#include "webhubdsn/dialog_checks.h"

#include <strings.h>

#include "webhubdsn/command_line.h"

namespace webhubdsn {

std::string DialogText(int number) {
  switch (number) {
    case 1:
      return "Please enter the Administrator User ID.";
    case 3:
      return "Please enter a password.";
    case 4:
      return "Please enter a data source name";
    case 5:
      return "Please enter a User ID";
    case 6:
      return "PORTAVA configuration completed successfully.\n\nPlease see {0} for details.";
    case 7:
      return "The passwords you entered for PORTAVA Database User ID do not match.  Please enter "
             "the same password for this account in both text boxes.";
    case 8:
      return "Success";
    case 13:
      return kOptionsText;
    case 14:
      return "The supplied input contains non-ASCII characters, which is not supported.";
    case 15:
      return "Bad character";
    case 16:
      return "Status";
    default:
      return "";
  }
}

CheckFailure CheckConfiguration(const ConfigurationFields& fields) {
  if (fields.dataSource.empty()) return {4, kDataSourceControl};
  if (fields.adminUser.empty()) return {5, kAdminUserControl};
  if (fields.databasePassword.empty()) return {3, kDatabasePasswordControl};
  if (fields.databasePassword != fields.confirmation) return {7, kDatabasePasswordControl};
  return {};
}

CheckFailure CheckAdminLogin(const std::string& user) {
  if (user.empty()) return {1, kAdminUserControl};
  return {};
}

bool ShowsDatabasePassword(const std::string& password, const std::string& defaultPassword,
                           bool upgrade) {
  return upgrade || strcasecmp(password.c_str(), defaultPassword.c_str()) != 0;
}

}  // namespace webhubdsn
