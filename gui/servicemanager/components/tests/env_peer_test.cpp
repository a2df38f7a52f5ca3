// End to end: an ENV file written by the rolling trace rewrite and the move of the
// Environment key is read by the suite's own settings reader in a child started with
// QFN_ENVFILE naming it, which sees the same variables as the service manager.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "qfn/spawn.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/text_file.h"

namespace {

using svccomponents::RollingLogSetting;
using svccomponents::TraceChoices;
using svccomponents_testing::EnvComponentTest;
using svccomponents_testing::SetRegistryText;

// Runs the reader program with the given names as its arguments and returns what it prints. The
// failure paths before the spawn return an empty string, which the caller's comparison with a
// non-empty text then rejects as well.
std::string RunReader(const std::string& envFile, const std::vector<std::string>& names) {
  const char* reader = std::getenv("SVCCOMPONENTS_ENV_READER");
  if (reader == nullptr) {
    ADD_FAILURE() << "SVCCOMPONENTS_ENV_READER names no reader program";
    return std::string();
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::string();
  qfn::SpawnRequest request;
  request.program = reader;
  request.argv = {reader};
  request.argv.insert(request.argv.end(), names.begin(), names.end());
  request.environment = std::vector<std::string>{"QFN_ENVFILE=" + envFile, "QUENDAL_HOME=/none"};
  request.stdoutFd = pipeFds[1];
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  // The parent's copy of the write end has to go before the loop below, because read reports end
  // of file only once no write end is open. With it left open the test would hang after the child
  // exits.
  close(pipeFds[1]);
  EXPECT_EQ(child.error, 0);
  std::string output;
  char buffer[4096];
  // Reading goes on past the 1 MiB cap and only the storing stops, so a talkative child never
  // blocks on a full pipe and can still exit within the 30 seconds allowed below.
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    if (output.size() < 1024 * 1024) output.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  int error = 0;
  EXPECT_EQ(qfn::WaitForExitCodeWithin(child.pid, std::chrono::seconds(30), &error), 0);
  return output;
}

TEST_F(EnvComponentTest, TheSuitesReaderSeesTheWrittenVariables) {
  SetRegistryText(kKey, "QXA_SERVER", "hub.example");
  SetRegistryText(kKey, "QXA_PORT", "1918");
  // QXA_PORT stands both here as 0 and in the key as 1918, and the lines have trailing blanks and
  // CRLF ends, so both readers must settle these cases alike.
  Write("tmaitm6/QXAENV", "USER_SETTING = mine \r\nQXA_PORT=0\r\n");
  auto component = Component("");
  ASSERT_TRUE(component->MoveEnvironmentToEnvFiles("*"));
  RollingLogSetting setting;
  TraceChoices choices;
  ASSERT_TRUE(component->GetRollingTraceParms(&setting, &choices));
  setting.inventory = (root_ / "logs" / "qxa.inv").string();
  ASSERT_TRUE(component->SetRollingTraceParms(false, setting, "ERROR (UNIT:QXA ALL)", "Y", false));

  const std::vector<std::string> names = {"USER_SETTING", "QXA_SERVER", "QXA_PORT",
                                          "QFN_RAS1",     "QRP_DEBUG",  "QFN_VARPREFIX",
                                          "QFN_RAS1_LOG"};
  std::string expected;
  for (const std::string& name : names) {
    std::string value;
    component->SetEnvFile(EnvPath());
    std::vector<std::string> lines;
    svccomponents::TextFile file;
    ASSERT_EQ(svccomponents::ReadTextFile(EnvPath(), &file), svccomponents::TextRead::kRead);
    // A name absent from the file stops the test here, so the probe's "<unset>" fallback is never
    // what gets compared.
    ASSERT_TRUE(svccomponents::FindEnvValue(file.lines, name, &value)) << name;
    expected += name + "=" + value + "\n";
  }
  EXPECT_EQ(RunReader(EnvPath(), names), expected);
  // The expected text is itself taken from the file, so agreement alone would also hold for wrong
  // values. These two checks tie it to the key's server and to the trace text passed in.
  EXPECT_NE(expected.find("QXA_SERVER=hub.example\n"), std::string::npos);
  EXPECT_NE(expected.find("QFN_RAS1=ERROR (UNIT:QXA ALL)\n"), std::string::npos);
}

}  // namespace
