// The dialogs' OK checks in their order, and which database password the dialog shows.
#include "webhubdsn/dialog_checks.h"

#include <gtest/gtest.h>

namespace {

using webhubdsn::CheckConfiguration;
using webhubdsn::ConfigurationFields;

TEST(WebhubdsnDialogChecks, ConfigurationChecksRunInOrderFirstFailureWins) {
  // A row's text is the number of the message to show and its control the field at fault; both are
  // 0 when the fields pass.
  struct Case {
    const char* what;
    ConfigurationFields fields;
    int text;
    int control;
  };
  // The third row also has a confirmation that differs, yet expects 3 and not 7, because the empty
  // password is checked first. "Pw" against "pw" shows that the comparison minds case.
  const std::vector<Case> cases = {
      {"all empty: the name first", {}, 4, 1000},
      {"no admin user", {"portava", "", "", "", "", ""}, 5, 1001},
      {"no database password", {"portava", "sa", "", "portava", "", "x"}, 3, 1003},
      {"confirmation differs", {"portava", "sa", "", "portava", "Pw", "pw"}, 7, 1003},
      {"admin password and database user may be empty",
       {"portava", "sa", "", "", "pw", "pw"},
       0,
       0},
  };
  for (const Case& c : cases) {
    const auto failure = CheckConfiguration(c.fields);
    EXPECT_EQ(failure.text, c.text) << c.what;
    EXPECT_EQ(failure.control, c.control) << c.what;
  }
  EXPECT_EQ(webhubdsn::CheckAdminLogin("").text, 1);
  EXPECT_EQ(webhubdsn::CheckAdminLogin("").control, 1001);
  EXPECT_EQ(webhubdsn::CheckAdminLogin("sa").text, 0);
}

TEST(WebhubdsnDialogChecks, TheDefaultPasswordIsHiddenExceptInUpgradeModeWhereOkPasses) {
  // The default is recognised in any case, so "VREB" is hidden too.
  EXPECT_FALSE(webhubdsn::ShowsDatabasePassword("VREB", "vreb", false));
  EXPECT_TRUE(webhubdsn::ShowsDatabasePassword("own", "vreb", false));
  // Upgrade: the disabled fields keep the stored password, so OK's checks pass.
  ASSERT_TRUE(webhubdsn::ShowsDatabasePassword("vreb", "vreb", true));
  // Had upgrade mode hidden the password, the empty field would give message 3 here and OK would
  // be refused.
  EXPECT_EQ(CheckConfiguration({"portava", "sa", "", "portava", "vreb", "vreb"}).text, 0);
}

}  // namespace
