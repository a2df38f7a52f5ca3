// The dialog launcher table: a filled entry gets the request and gives its answer, an
// empty one logs that the dialog is not there yet and answers Cancel.
#include "svcbase/dialog_launchers.h"

#include <gtest/gtest.h>

#include "case_test.h"

namespace {

using svcbase::DialogAnswer;
using svcbase::DialogLaunchers;
using svcbase::DialogRequest;

class DialogLaunchersTest : public svcbase_testing::CaseTest {};

TEST_F(DialogLaunchersTest, AFilledEntryRunsAndAnEmptyOneAnswersCancel) {
  DialogLaunchers launchers;
  launchers.Set(DialogLaunchers::kAddPartitionDialog, [](DialogRequest& request) {
    request.name += "_seen";
    request.value = "hostA hostB";
    return DialogAnswer::kOk;
  });
  DialogRequest request;
  request.name = "PART";
  EXPECT_EQ(launchers.Run(144, request), DialogAnswer::kOk);
  EXPECT_EQ(request.name, "PART_seen");
  EXPECT_EQ(request.value, "hostA hostB");
  EXPECT_TRUE(launchers.Has(144));

  EXPECT_FALSE(launchers.Has(135));
  EXPECT_EQ(launchers.Run(135, request), DialogAnswer::kCancel);
  EXPECT_EQ(request.value, "hostA hostB");
  // An entry set empty is taken out again.
  launchers.Set(144, nullptr);
  EXPECT_EQ(launchers.Run(144, request), DialogAnswer::kCancel);
  std::string log = LogText();
  EXPECT_NE(log.find("Dialog 135 not available yet\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Dialog 144 not available yet\n"), std::string::npos) << log;
}

}  // namespace
