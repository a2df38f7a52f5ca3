// A script source's environment list from its environment file: the file's records, the
// reserved variables kept across re-reads, the system variables the file does not set, and
// when the file is read again.
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"
#include "qreg/registry.h"
#include "qtest/test_directory.h"
#include "xdpudp/compiler.h"
#include "xdpudp/script_variables.h"

namespace xdpudp::testing {
namespace {

using List = std::vector<std::pair<std::string, std::string>>;

class EnvFileTest : public ModelTest {
 protected:
  EnvFileTest() : ModelTest(QAVP_DP_SCRP) {}

  void SetUp() override {
    ModelTest::SetUp();
    anchor()->ScriptManagementBlock =
        static_cast<ScriptManagementBlock*>(QAV0_GetStorage(sizeof(ScriptManagementBlock)));
    directory_ = qtest::FreshDirectory("envfile");
    ASSERT_FALSE(directory_.empty());
  }

  // The source of a script metafile, with the environment file given (none when empty).
  SourceEntry* Script(const std::string& envFile, const char* user = "") {
    std::string statement = "//SOURCE SCRIPT /bin/sh /opt/probe.sh \"-v\" " + std::string(user);
    if (!envFile.empty()) statement += " ENVFILE=" + envFile;
    std::string text = "&ENV" + std::to_string(++count_) + "\n//APPL ENV" + std::to_string(count_) +
                       "\n//NAME T1 P 60\n" + statement + "\n//ATTRIBUTES\nA D 8\n";
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, nullptr, nullptr, 1);
    return application != nullptr ? application->pTE->pSE : nullptr;
  }

  std::string Write(const std::string& name, const std::string& content) {
    std::string path = directory_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static List Variables(const SourceEntry* source) {
    List list;
    for (const EnvFileData* v = source->ScriptMonitorEntry->pEnv; v != nullptr; v = v->pNext)
      list.emplace_back(v->pName, v->pValue);
    return list;
  }
  static std::string Value(const SourceEntry* source, const std::string& name) {
    for (const auto& [n, v] : Variables(source))
      if (n == name) return v;
    return "(none)";
  }
  // What the script provider does between runs, within the value's buffer (capacity 0: no
  // longer than the value replaced).
  static void SetValue(SourceEntry* source, const char* name, const char* value,
                       size_t capacity = 0) {
    for (EnvFileData* v = source->ScriptMonitorEntry->pEnv; v != nullptr; v = v->pNext) {
      if (strcmp(v->pName, name) != 0) continue;
      size_t room = capacity != 0 ? capacity : strlen(v->pValue) + 1;
      ASSERT_LT(strlen(value), room);
      memcpy(v->pValue, value, strlen(value) + 1);
    }
  }
  static void Touch(const std::string& path, time_t when) {
    utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }

  std::string directory_;
  int count_ = 0;
};

TEST_F(EnvFileTest, TheFileRecordsThenTheReservedThenTheSystemVariables) {
  std::string path = Write("probe.env",
                           "* comment\nA=1\r\nB = 2\nC\n\nPREV_VALUE=7\nHOSTNAME=myhost\n"
                           "MONITOR_ID=abc\nEMPTY=\n");
  SourceEntry* source = Script(path);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  List list = Variables(source);
  List head(list.begin(), list.begin() + std::min<size_t>(7, list.size()));
  EXPECT_EQ(head, (List{{"A", "1"},
                        {"B ", " 2"},
                        {"HOSTNAME", "myhost"},
                        {"MONITOR_ID", "abc"},
                        {"EMPTY", ""},
                        {"PREV_VALUE", ""},
                        {"LASTSTAMP", ""}}));
  std::vector<std::string> names;
  for (size_t i = 7; i < list.size(); ++i) names.push_back(list[i].first);
  // HOSTNAME and MONITOR_ID come from the file; SYSTEMDRIVE, SYSTEMROOT and QUENDAL_HOME
  // have neither a setting nor a registry value here.
  EXPECT_EQ(names, (std::vector<std::string>{"INTERNAL_ID", "INTERP", "MONITOR", "PROBE",
                                             "PROBE_ARG", "RUNCOUNT"}));
  EXPECT_EQ(Value(source, "INTERNAL_ID"), "abc");
  EXPECT_EQ(Value(source, "INTERP"), "linux-x86_64");
  EXPECT_EQ(Value(source, "MONITOR"), "/opt/probe.sh");
  EXPECT_EQ(Value(source, "PROBE_ARG"), "\"-v\"");
  EXPECT_EQ(Value(source, "RUNCOUNT"), "0");
}

TEST_F(EnvFileTest, ReadAgainOnlyWhenTheFileChanges) {
  std::string path = Write("probe.env", "A=1\n");
  SourceEntry* source = Script(path);
  ASSERT_NE(source, nullptr);
  Touch(path, 1000000);
  ASSERT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  SetValue(source, "PREV_VALUE", "42", 257);
  SetValue(source, "A", "9");  // shows whether the file was read again

  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  EXPECT_EQ(Value(source, "A"), "9") << "same modification time: not read";

  Write("probe.env", "A=2\nPREV_VALUE=7\n");
  Touch(path, 1000100);
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  EXPECT_EQ(Value(source, "A"), "2");
  EXPECT_EQ(Value(source, "PREV_VALUE"), "42") << "kept across the re-read, the file's ignored";

  Touch(path, 1000200);  // touched, not changed: read again all the same
  SetValue(source, "A", "8");
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  EXPECT_EQ(Value(source, "A"), "2");

  Write("probe.env", "");
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 0) << "an empty file";
  EXPECT_EQ(Value(source, "A"), "2") << "the list stays";

  std::remove(path.c_str());
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 0) << "no file to open";
  EXPECT_EQ(Value(source, "A"), "2");
  Write("probe.env", "A=3\n");
  Touch(path, 1000200);  // the time it had: the failed look forces the read
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  EXPECT_EQ(Value(source, "A"), "3");
}

TEST_F(EnvFileTest, WithoutAFileTheListIsBuiltOnce) {
  SourceEntry* source = Script("");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  List list = Variables(source);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], (std::pair<std::string, std::string>{"PREV_VALUE", ""}));
  EXPECT_EQ(list[1], (std::pair<std::string, std::string>{"LASTSTAMP", ""}));
  EXPECT_EQ(Value(source, "HOSTNAME"), "mfhost");
  EXPECT_NE(Value(source, "MONITOR_ID"), "(none)");
  SetValue(source, "HOSTNAME", "kept", 257);
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  EXPECT_EQ(Value(source, "HOSTNAME"), "kept");
  EXPECT_EQ(Variables(source).size(), list.size());
}

TEST_F(EnvFileTest, MissingBlocksFail) {
  SourceEntry* source = Script("");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), nullptr), 0);
  ScriptManagementBlock* block = anchor()->ScriptManagementBlock;
  anchor()->ScriptManagementBlock = nullptr;
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 0);
  anchor()->ScriptManagementBlock = block;
  EXPECT_EQ(source->ScriptMonitorEntry->pEnv, nullptr);
}

TEST_F(EnvFileTest, QuendalHomeFromTheSystemEnvironmentKey) {
  ASSERT_EQ(setenv("QUENDAL_REGISTRY_DB", (directory_ + "/registry.db").c_str(), 1), 0);
  QREG_HKEY key = nullptr;
  ASSERT_EQ(
      QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                     "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", &key),
      0);
  const char home[] = "/opt/quendal";
  ASSERT_EQ(QREG_SetValue(key, "QUENDAL_HOME", QREG_SZ, home, sizeof home), 0);
  QREG_CloseKey(key);
  SourceEntry* source = Script("");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  unsetenv("QUENDAL_REGISTRY_DB");
  List list = Variables(source);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back(), (std::pair<std::string, std::string>{"QUENDAL_HOME", "/opt/quendal"}));
}

TEST_F(EnvFileTest, TheRunCountIsWrittenOverAValueTheFileSet) {
  std::string path = Write("count.env", "RUNCOUNT=1\n");
  SourceEntry* source = Script(path);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  source->ScriptMonitorEntry->ScriptRunCount = 2147483646;
  QAVP_IncrementRuncount(anchor(), source, nullptr);
  EXPECT_EQ(Value(source, "RUNCOUNT"), "2147483647");
  QAVP_IncrementRuncount(anchor(), source, nullptr);
  EXPECT_EQ(Value(source, "RUNCOUNT"), "1");
}

TEST_F(EnvFileTest, LongRecordsAreCut) {
  std::string path = Write("long.env", std::string(300, 'N') + "=" + std::string(3000, 'v') + "\n");
  SourceEntry* source = Script(path);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(QAVP_ProcessScriptEnvFile(anchor(), source), 1);
  List list = Variables(source);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].first, std::string(256, 'N'));
  EXPECT_EQ(list[0].second, std::string(2048, 'v'));
}

}  // namespace
}  // namespace xdpudp::testing
