// Console message QAV0220I through the message base when a script's environment is built
// for a source that runs under a user's logon; none inside the data provider host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "msgbase_writer.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/messages.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/script_variables.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {
namespace {

// Builds the environment of a script run by "probe" and of one run by nobody, in an anchor
// of the engine's own program or, with XDPUDP_IN_HOST, inside the host.
QTEST_CHILD(ScriptUserMessage) {
  ASSERT_EQ(QAV0_InitializeProductSpec("inst1", 0), 1);
  ASSERT_EQ(QAV0_OpenMSG2(), 0);
  RecordingRuntime runtime;
  TestAnchor anchor(QAVP_DP_SCRP, std::getenv("XDPUDP_IN_HOST") != nullptr ? 1 : 0);
  anchor->ScriptManagementBlock =
      static_cast<ScriptManagementBlock*>(QAV0_GetStorage(sizeof(ScriptManagementBlock)));
  const char text[] =
      "&USERS\n//APPL USERS\n//NAME T1 P 60\n//SOURCE SCRIPT /opt/probe.sh USER=probe "
      "PSWD=hidden99\n//ATTRIBUTES\nA D 8\n//NAME T2 P 60\n//SOURCE SCRIPT /opt/other.sh\n"
      "//ATTRIBUTES\nB D 8\n";
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor.get(), text, -1, 0, nullptr, nullptr, 1);
  ASSERT_NE(application, nullptr);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
    EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor.get(), table->pSE), 1);
  QAV0_CloseMSG2();
}

std::string RunChild(const std::string& dir, bool inHost) {
  // The product profile, made by the writer program, names the product of the log file.
  std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavpsf_writer";
  EXPECT_TRUE(qtest::RunProgram({writer, dir + "/QAVPSF"}, "PRODUCT_CODE=VQ\nAGENT_LOCALE=en\n")
                  .has_value())
      << writer;
  std::vector<std::string> environment = {
      "QAV_PRODSPEC_PATH=" + dir + "/", "QAVP_RB_PATH=" + dir,
      "QAVP_MSG_BUNDLE=QAVMSTST",       "QBS_MSG2_EVENTLOG=" + dir + "/vq.msg",
      "QUENDAL_EVENTLOG_DIR=" + dir,    "QUENDAL_EVENTLOG_SYSLOG=NONE",
      "QAV_DP_HOSTNAME=mfhost"};
  if (inHost) environment.push_back("XDPUDP_IN_HOST=1");
  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "ScriptUserMessage"}, environment);
  EXPECT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 60));
  EXPECT_EQ(child.Finish(30), 0) << output;
  std::string log = msg_test::slurp(dir + "/vq_inst1.msg");
  EXPECT_EQ(log.find("hidden99"), std::string::npos) << "no password in the message log";
  EXPECT_EQ(output.find("hidden99"), std::string::npos) << "no password on the console";
  return log;
}

TEST(ScriptUserMessage, WrittenForAScriptRunByAUser) {
  std::string dir = qtest::FreshDirectory("user-message");
  ASSERT_FALSE(dir.empty());
  msg_test::write_base(
      dir + "/QAVMSTST",
      {{"QAV0220I", 0, 2, u"Script &1 runs under the logon of user &2.", u"", "%s\t%s"},
       {"QAV0500I", 0, 0, u"Metafile agent engine started.", u"", ""},
       {"QAV0501I", 0, 0, u"Metafile agent engine stopped.", u"", ""}});
  std::string log = RunChild(dir, false);
  EXPECT_NE(log.find("QAV0220I   Script /opt/probe.sh runs under the logon of user probe."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("other.sh"), std::string::npos) << "a script run by nobody";

  std::string host = qtest::FreshDirectory("user-message-host");
  ASSERT_FALSE(host.empty());
  std::filesystem::copy_file(dir + "/QAVMSTST", host + "/QAVMSTST");
  EXPECT_EQ(RunChild(host, true).find("QAV0220I"), std::string::npos) << "inside the host";
}

}  // namespace
}  // namespace xdpudp::testing
