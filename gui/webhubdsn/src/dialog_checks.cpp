/*
 * Tests the dialogs' entries in a fixed order and returns the first failure as a message number
 * and the control to focus.
 */
#include "webhubdsn/dialog_checks.h"

#include <strings.h>

namespace webhubdsn {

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
  // Case is ignored, so a password equal to the default but for case stays hidden unless
  // upgrading.
  return upgrade || strcasecmp(password.c_str(), defaultPassword.c_str()) != 0;
}

}  // namespace webhubdsn
