// An agent's own default values and its ENV variable lists over a test install: the
// prefix rules of the reader, the rewrite in place, and the failures that leave the file.
#include "svcagents/agent_env_variables.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "svcagents/agent_config_settings.h"

namespace {

using svcagents::EnvVariableMap;
using svcagents_testing::Component;

class AgentEnvVariablesTest : public svcagents_testing::AgentsCase {
 protected:
  std::string EnvPath() const { return (root_ / "cq.env").string(); }
  // Binary mode puts the bytes in the file as given, so a case decides itself between LF and CR
  // LF. Truncating lets one test write the same path repeatedly.
  void WriteEnv(const std::string& bytes) const {
    std::ofstream(EnvPath(), std::ios::binary | std::ios::trunc) << bytes;
  }
};

// Near misses surround the real matches: the prefix behind "#", behind "SAVED_" and inside a
// value. There are also a name set twice, a value holding "=", a blank before "=" and a matching
// line without "=".
constexpr char kPortalEnv[] =
    "* Portal server\n"
    "QPS_INTERFACES=cindrax,web\n"
    "QPS_INTERFACE_cindrax_HOST=h1\n"
    "#QPS_INTERFACE_old_HOST=h\n"
    "SAVED_QPS_INTERFACE_X=no\n"
    "OTHER=QPS_INTERFACE_in_value\n"
    "QPS_INTERFACE_web_URL=http://h/a=b\n"
    "QPS_INTERFACE_web_PORT =15200\n"
    "QPS_INTERFACE_cindrax_HOST=h2\n"
    "QPS_INTERFACE no equals\n"
    "TAIL=1\n";

TEST_F(AgentEnvVariablesTest, ReadsTheVariablesThatBeginWithThePrefix) {
  WriteEnv(kPortalEnv);
  Component component("cq", EnvPath());
  // The entry already in the map must survive, because the reader adds to the map and does not
  // clear it.
  EnvVariableMap variables = {{"KEPT", "1"}};
  svcagents::ReadEnvVariables(component, "QPS_INTERFACE", &variables);
  EnvVariableMap expected = {{"KEPT", "1"},
                             {"QPS_INTERFACES", "cindrax,web"},
                             {"QPS_INTERFACE_cindrax_HOST", "h2"},
                             {"QPS_INTERFACE_web_URL", "http://h/a=b"},
                             {"QPS_INTERFACE_web_PORT ", "15200"}};
  EXPECT_EQ(variables, expected);
  // A missing file, a directory and a FIFO (never waited on) leave the map; the prefix is
  // compared with case.
  const std::string fifo = (root_ / "fifo.env").string();
  // Nothing ever opens the other end of this FIFO, so an ordinary blocking open for reading would
  // hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EnvVariableMap none;
  svcagents::ReadEnvVariables(Component("cq", (root_ / "missing.env").string()), "QPS", &none);
  svcagents::ReadEnvVariables(Component("cq", root_.string()), "QPS", &none);
  svcagents::ReadEnvVariables(Component("cq", fifo), "QPS", &none);
  EXPECT_FALSE(svcagents::WriteEnvVariables(Component("cq", fifo), "QPS", {"QPS_A=1"}));
  // The same file gave four variables above; with the prefix in lower case it gives none.
  svcagents::ReadEnvVariables(component, "qps_interface", &none);
  EXPECT_TRUE(none.empty());
}

TEST_F(AgentEnvVariablesTest, WritesTheNewLinesWhereTheFirstMatchingOneStood) {
  struct WriteCase {
    const char* what;
    std::string before;
    std::string prefix;
    std::vector<std::string> lines;
    std::string after;
  };
  // The writer matches on the prefix alone, so it also removes "QPS_INTERFACE no equals", a line
  // the reader ignores. Untouched lines are rewritten as well: files that had LF come out with CR
  // LF throughout.
  const WriteCase cases[] = {
      {"matching lines replaced together, others in place, CR LF",
       kPortalEnv,
       "QPS_INTERFACE",
       {"QPS_INTERFACES=web", "QPS_INTERFACE_web_HOST=h9"},
       "* Portal server\r\nQPS_INTERFACES=web\r\nQPS_INTERFACE_web_HOST=h9\r\n"
       "#QPS_INTERFACE_old_HOST=h\r\nSAVED_QPS_INTERFACE_X=no\r\nOTHER=QPS_INTERFACE_in_value\r\n"
       "TAIL=1\r\n"},
      {"an empty list removes the matching lines",
       "A=1\r\nQPS_X=2\r\nB=3\r\nQPS_Y=4\r\n",
       "QPS_",
       {},
       "A=1\r\nB=3\r\n"},
      {"no matching line: appended",
       "A=1\nB=2\n",
       "QPS_LDAP_",
       {"QPS_LDAP_HOST_NAME=ldap1"},
       "A=1\r\nB=2\r\nQPS_LDAP_HOST_NAME=ldap1\r\n"},
      {"an empty file",
       "",
       "QPS_LDAP_",
       {"QPS_LDAP_HOST_NAME=ldap1", "QPS_LDAP_PORT=389"},
       "QPS_LDAP_HOST_NAME=ldap1\r\nQPS_LDAP_PORT=389\r\n"},
      {"duplicates: the new list where the first stood",
       "X=1\nQPS_LDAP_SSO_REALM=1\nY=2\nQPS_LDAP_SSO_REALM=2\n",
       "QPS_LDAP_SSO_",
       {"QPS_LDAP_SSO_REALM=3"},
       "X=1\r\nQPS_LDAP_SSO_REALM=3\r\nY=2\r\n"},
  };
  // WriteEnv starts each case from a fresh file, so no case depends on the result of the one
  // before.
  for (const WriteCase& c : cases) {
    WriteEnv(c.before);
    EXPECT_TRUE(svcagents::WriteEnvVariables(Component("cq", EnvPath()), c.prefix, c.lines))
        << c.what;
    EXPECT_EQ(FileText(EnvPath()), c.after) << c.what;
  }
}

TEST_F(AgentEnvVariablesTest, AFailedWriteLeavesTheFileWhole) {
  // A missing file is not made.
  const std::string missing = (root_ / "missing.env").string();
  EXPECT_FALSE(svcagents::WriteEnvVariables(Component("cq", missing), "QPS_", {"QPS_A=1"}));
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A line break or NUL in a new line is refused before anything is written.
  WriteEnv(kPortalEnv);
  // The last string needs its explicit length, since construction from a plain literal would stop
  // at the NUL and leave an acceptable line. The 19 characters are the 16 up to "=", the NUL, the
  // "x" and the literal's closing NUL.
  for (const std::string& bad :
       {std::string("QPS_INTERFACE_a=1\nQPS_EVIL=2"), std::string("QPS_INTERFACE_a=1\r"),
        std::string("QPS_INTERFACE_a=\0x", 19)}) {
    // A good line comes before the bad one, so the whole list has to be checked before the file is
    // touched.
    EXPECT_FALSE(svcagents::WriteEnvVariables(Component("cq", EnvPath()), "QPS_INTERFACE",
                                              {"QPS_INTERFACES=a", bad}));
    EXPECT_EQ(FileText(EnvPath()), kPortalEnv);
  }
  // A rewrite cut short by the file-size limit leaves the old file whole.
  const std::string big = "QPS_A=1\n" + std::string(8192, '#') + "\n";
  WriteEnv(big);
  // The limit applies to a whole process, and a lowered hard limit cannot normally be raised
  // again, so it is set in a child and the test process stays unlimited.
  pid_t child = fork();
  if (child == 0) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
    // WriteEnvVariables has to handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit cap{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(99);
    // The result is turned round: the child exits with 0 when the write was refused as expected, 1
    // when it claimed success, and 99 above when the limit could not be set. _exit skips the exit
    // handlers and buffered output inherited from the parent.
    _exit(svcagents::WriteEnvVariables(Component("cq", EnvPath()), "QPS_", {"QPS_A=2"}) ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FileText(EnvPath()), big);
  // No temporary copy is left in the current directory.
  EXPECT_FALSE(std::filesystem::exists("tmpenv"));
}

// A symbolic link at the ENV path is never followed: neither read into the map nor
// rewritten, whether it points outside the install or inside it, and the link, its target
// and the log say so.
TEST_F(AgentEnvVariablesTest, ALinkAtTheEnvPathIsRefusedAndLogged) {
  const std::filesystem::path outside = root_ / "outside";
  std::filesystem::create_directories(outside);
  // Holds a line that matches the prefix, so a reader that followed the link would fill the map.
  const std::string secret = "QPS_INTERFACE_x_HOST=from_outside\nSECRET=outside-only\n";
  const struct Case {
    const char* what;
    std::filesystem::path target;
  } cases[] = {
      {"outside the install", outside / "passwd"},
      {"inside it", root_ / "other.env"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(c.target, std::ios::binary | std::ios::trunc) << secret;
    // remove takes away the link itself and not its target, and does nothing in the first round
    // when no file exists. Without it create_symlink would fail in the second round.
    std::filesystem::remove(EnvPath());
    std::filesystem::create_symlink(c.target, EnvPath());
    EnvVariableMap variables;
    svcagents::ReadEnvVariables(Component("cq", EnvPath()), "QPS_INTERFACE", &variables);
    EXPECT_TRUE(variables.empty());
    EXPECT_FALSE(svcagents::WriteEnvVariables(Component("cq", EnvPath()), "QPS_INTERFACE",
                                              {"QPS_INTERFACES=a"}));
    // is_symlink looks at the path without following it, so it would also notice a rewrite that
    // renamed a new file over the link and left the target unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(EnvPath())) << "the link stays a link";
    EXPECT_EQ(FileText(c.target), secret);
  }
  EXPECT_NE(LogText().find(EnvPath() + " is a symbolic link: refused"), std::string::npos)
      << LogText();
}

TEST_F(AgentEnvVariablesTest, ReadsTheProductsOwnDefaultValue) {
  SetText(svcagents::ProductDefaultsKey("ux"), "OSAGENT_PORT", "14000");
  // The two lengths mark the limit: 259 characters are returned in full, while 260 give an empty
  // string and not a shortened value.
  SetText(svcagents::ProductDefaultsKey("ux"), "LONG", std::string(260, 'x'));
  SetText(svcagents::ProductDefaultsKey("ux"), "FITS", std::string(259, 'y'));
  Component agent("ux", EnvPath());
  EXPECT_EQ(svcagents::GetAgentDefaultValue(agent, "OSAGENT_PORT"), "14000");
  EXPECT_EQ(svcagents::GetAgentDefaultValue(agent, "FITS"), std::string(259, 'y'));
  EXPECT_EQ(svcagents::GetAgentDefaultValue(agent, "LONG"), "");
  EXPECT_EQ(svcagents::GetAgentDefaultValue(agent, "MISSING"), "");
  // A value stored for "ux" is not found for "nt": the key depends on the component's product. The
  // log must name the key that was tried.
  EXPECT_EQ(svcagents::GetAgentDefaultValue(Component("nt", EnvPath()), "OSAGENT_PORT"), "");
  EXPECT_NE(LogText().find("SOFTWARE\\Quendal\\Install\\AgentDefaults\\nt"), std::string::npos);
}

}  // namespace
