// The library's utility calls: settings read once, subnode names split and built,
// checksum text, help-text cleaning, the instance name and the data-provider start.
#include "qavfeed/utility.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "qtest/secret_forms.h"
#include "qtest/trace_capture.h"

namespace {

TEST(QavfeedSettings, IpcTypeIsReadOnceAndTheLockIsReadyAtLoad) {
  setenv("QAVA_DCH_IPCTYPE", "2", 1);
  EXPECT_EQ(QAVA_GetIPCtype(), 2);
  setenv("QAVA_DCH_IPCTYPE", "1", 1);
  EXPECT_EQ(QAVA_GetIPCtype(), 2);  // kept from the first read
  unsetenv("QAVA_DCH_IPCTYPE");

  int owner = 0;
  EXPECT_EQ(QAVA_GetLock(QAVA_GetEnvVarsInitLock(), &owner), 0);
  EXPECT_EQ(QAVA_ReleaseLock(QAVA_GetEnvVarsInitLock(), &owner), 0);
}

TEST(QavfeedSubnodeName, SplitsSourceNameAndApplicationKey) {
  struct Case {
    const char* name;
    const char* source;  // null: refused
    int key_rc;
    const char* key;
  } cases[] = {
      {"abc:XYZ01", "abc", 0, "XYZ"},
      {"host:KQ", "host", 0, "KQ"},
      {"nocolon", nullptr, 1, ""},
      {"abc:", "abc", 1, ""},
      // longer than the key split's work area
      {"abcdefghijklmnopqrstuvwxyz012345:XYZ", "abcdefghijklmnopqrstuvwxyz012345", 1, ""},
      // source name of 36 characters: over the result's 35
      {"abcdefghijklmnopqrstuvwxyz0123456789:XYZ", nullptr, 1, ""},
      // longer than the source split's work area
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:X", nullptr, 1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* source = QAVA_GetSrcNameFromSubNodeName(c.name);
    if (c.source == nullptr)
      EXPECT_EQ(source, nullptr);
    else
      EXPECT_STREQ(source, c.source);
    char key[4] = "";
    EXPECT_EQ(QAVA_GetApplKeyFromSubNodeName(c.name, key), c.key_rc);
    if (c.key_rc == 0) {
      EXPECT_STREQ(key, c.key);
    }
  }
  char key[4];
  EXPECT_EQ(QAVA_GetSrcNameFromSubNodeName(nullptr), nullptr);
  EXPECT_EQ(QAVA_GetApplKeyFromSubNodeName(nullptr, key), 1);
  EXPECT_EQ(QAVA_GetApplKeyFromSubNodeName("abc:XYZ", nullptr), 1);
}

TEST(QavfeedSubnodeName, BuildsNamesOfAtMost32Characters) {
  const std::string source24 = "abcdefghijklmnopqrstuvwx";
  const std::string long_suffix(40, 'z');
  struct Case {
    std::string source;
    const char* suffix;
    int rc;
    const char* expected;
  } cases[] = {
      {source24, nullptr, 0, "abcdefghijklmnopqrstuvwx:KQA01"},  // 24 + 3 + 3, whole
      {source24, "ab", 0, "bcdefghijklmnopqrstuvwx:KQA01_ab"},   // 33: one cut
      {"host", "x", 0, "host:KQA01_x"},
      {std::string(33, 's'), nullptr, 1, ""},  // over the work area
      {"h", long_suffix.c_str(), 1, ""},       // no room at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    char name[64] = "";
    EXPECT_EQ(QAVA_SetSubnodeName("KQA", "GROUP", c.source.c_str(), "01", name, nullptr, c.suffix),
              c.rc);
    if (c.rc == 0) {
      EXPECT_STREQ(name, c.expected);
      EXPECT_LE(strlen(name), 32u);
    }
  }
  char name[64] = "";
  char unchanged[70] = "";
  EXPECT_EQ(QAVA_SetSubnodeName("KQA", "GROUP", source24.c_str(), "01", name, unchanged, "ab"), 0);
  EXPECT_STREQ(unchanged, "abcdefghijklmnopqrstuvwx:KQAGROUP01");
  std::string group(32, 'g');
  EXPECT_EQ(QAVA_SetSubnodeName("KQAKQAKQAKQA", group.c_str(), source24.c_str(), "01", name,
                                unchanged, nullptr),
            1);  // 24 + 12 + 32 + 2 + 2 > 69
}

TEST(QavfeedText, ChecksumHelpTextAndInstanceName) {
  // "AB" sent as EBCDIC C1 C2 00 00: 0xC2C1 + 0x0000 + 0xC1 = 0xC382, complemented 0x3C7D,
  // read in network order 0x7D3C.
  EXPECT_STREQ(QAVA_ComputeChecksumOnAttrGroup("AB"), "32060");
  EXPECT_STREQ(QAVA_ComputeChecksumOnAttrGroup(""), "0");

  char help[] = "a,b:c;d'e\"f g";
  QAVA_validateHelpText(help);
  EXPECT_STREQ(help, "a b c d e f g");

  QAVA_SetInstanceName("   inst1");
  EXPECT_STREQ(QAVA_GetInstanceName(), "inst1");
  QAVA_SetInstanceName("abcdefghijklmnopqrstuvwxyz");
  EXPECT_STREQ(QAVA_GetInstanceName(), "abcdefghijklmnopqrst");
  QAVA_SetInstanceName("    ");
  EXPECT_STREQ(QAVA_GetInstanceName(), "");
  QAVA_SetInstanceName(nullptr);
  EXPECT_STREQ(QAVA_GetInstanceName(), "");
  QAVA_PrintErrorStr(ENOENT);  // traced only; must not fail
}

// Waits for the child with a total deadline.
bool WaitFor(pid_t pid, int* status) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

TEST(QavfeedStartProcess, ChildAloneGetsTheTraceSettingAndItsOwnSession) {
  char dir_template[] = "/tmp/qavfeed_startXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  std::string prog = dir + "/prog";
  {
    std::ofstream script(prog);
    script << "#!/bin/sh\nenv > \"$1\"\ncut -d' ' -f6 /proc/$$/stat > \"$1.sid\"\n";
  }
  ASSERT_EQ(chmod(prog.c_str(), 0700), 0);

  setenv("QFN_RAS1", "ERROR (UNIT:qavfeed ALL)", 1);
  unsetenv("ES_RAS1_FILE");
  // Credentials on the command line reach the child whole and the trace masked.
  std::string command = prog + " " + dir + "/out" + qtest::AllSecretForms();
  long pid = 0;
  {
    qtest::TraceCapture trace("ALL");
    pid = QAVA_StartDPprocess(command.c_str());
    EXPECT_TRUE(trace.Has("started successfully")) << trace.Text();
    EXPECT_FALSE(qtest::ShowsSecret(trace.Text())) << trace.Text();
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_TRUE(WaitFor(static_cast<pid_t>(pid), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream out(dir + "/out");
  std::stringstream text;
  text << out.rdbuf();
  EXPECT_NE(text.str().find("QFN_RAS1=ERROR (UNIT:qavfeed ALL) >prog.log\n"), std::string::npos)
      << text.str();
  EXPECT_STREQ(getenv("QFN_RAS1"), "ERROR (UNIT:qavfeed ALL)");  // the caller's is untouched
  std::ifstream sid_file(dir + "/out.sid");
  long sid = 0;
  sid_file >> sid;
  EXPECT_EQ(sid, pid);  // the child leads a session of its own

  EXPECT_EQ(QAVA_StartDPprocess("/nonexistent/qavfeed_prog"), 0);
  EXPECT_EQ(QAVA_StartDPprocess("prog \"unclosed"), 0);
  unsetenv("QFN_RAS1");
  std::string cleanup = "rm -rf " + dir;
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
