// The configuration tasks through the real two-way translator (qplrunner) installed in a
// temporary home, driven through the request and status tables: SETCONFIG, GETCONFIG and
// REMOVEINSTANCE change and read back an agent's configuration, start and stop use the
// instance the translator names, and a missing, refusing, hanging or flooding translator
// gives its return code. A translator script in its place shows what the program is given.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deploy_table_fixture.h"
#include "qpl/deploy_service.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "service_internal.h"

namespace agenttest {
namespace {

namespace fs = std::filesystem;
using qpl_service::Narrow;

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

void WriteFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, mode);
}

void AddRegistryKey(const std::string& path) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key), 0) << path;
  QREG_CloseKey(key);
}

void AddService(const std::string& name) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           ("SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), &key),
            0);
  const uint32_t type = 0x110;
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
}

const char kDescriptor[] =
    "<agentConfig><id>x9</id><productDescription>Example agent</productDescription>"
    "<section name='basic'><property name='A' type='text'/></section>"
    "<section name='DB'><keyProperty name='db' type='text'/><property name='user' "
    "type='text'/><repeatable><sectionLabel>Databases</sectionLabel><idLabel>Database</idLabel>"
    "</repeatable></section></agentConfig>";

class DeployTranslator : public DeployTableFixture {
 protected:
  void SetUp() override {
    DeployTableFixture::SetUp();
    root_ = qtest::NamedDirectory("translator", true);
    home_ = fs::path(root_) / "home";
    agents_ = home_ / "MUDARN6";
    for (const fs::path& directory : {agents_, home_ / "INSTALLMOVANTA" / "Batch",
                                      fs::path(root_) / "depot", fs::path(root_) / "tmp"})
      fs::create_directories(directory);
    const char* translator = getenv("QPLRUNNER_PROGRAM");
    const char* panel = getenv("SVCPANEL_DOUBLE");
    const char* tool = getenv("QVRCLI_DOUBLE");
    for (const char* program : {translator, panel, tool})
      ASSERT_TRUE(program != nullptr && fs::exists(program))
          << "needs QPLRUNNER_PROGRAM, SVCPANEL_DOUBLE and QVRCLI_DOUBLE";
    fs::copy_file(translator, Translator());
    fs::copy_file(panel, home_ / "INSTALLMOVANTA" / "svcpanel");
    fs::copy_file(tool, home_ / "INSTALLMOVANTA" / "Batch" / "qvrcli");
    WriteFile(agents_ / "x9_dd_062000000.xml", kDescriptor);
    WriteFile(agents_ / "kx9rzd.ini",
              "[Identity]\r\nZelProd=KX9\r\nZelVers=Ver620\r\nQvrVers=V620\r\n");
    WriteFile(agents_ / "KX9ENV", "QFN_RAS1=ERROR\r\n");
    WriteFile(ConfigFile("inst1"), "INSTANCE=inst1 [\n\tSECTION=S [ { a=1 }  ]\n]\n");
    WriteInstanceFiles("inst1");
    // The translator and the programs it runs find their state in the case's directory.
    const std::vector<std::pair<const char*, std::string>> settings = {
        {"QUENDAL_HOME", home_.string()},
        {"MOVANTADEPLOY_AGENTDEPOT", root_ + "/depot"},
        {"QVRCLI_DOUBLE_LOG", ToolLog()},
        {"TMPDIR", root_ + "/tmp"},
        {"QUENDAL_REGISTRY_DB", root_ + "/registry.db"},
        {"QSVC_ACCOUNTS", root_ + "/accounts"},
        {"QSVC_LOGON_RIGHTS", root_ + "/rights"},
        {"KEYFILE_DIR", home_.string() + "/keyfiles"},
        {"PXURTE_DIR", home_.string() + "/lib"}};
    for (const auto& [name, value] : settings) setenv(name, value.c_str(), 1);
    WriteFile(root_ + "/accounts", "");
    AddService("kx9rzd_inst1");
    AddRegistryKey("SOFTWARE\\Quendal\\Kx9\\Ver620\\inst1");
    unsetenv("TIMEOUT");
    SetDeployWaitsForTest(0, 0);
    ASSERT_NE(Initialize_Quendal_Home(), nullptr);
    ASSERT_EQ(qpl_service::registerRequestTable(), 0u);
    ASSERT_EQ(qpl_service::registerStatusTable(), 0u);
    qpl_service::qpl_task_mgr_init();
    ASSERT_TRUE(qpl_service::TaskManagerStarted());
    WriteFile(ToolLog(), "");
  }

  // The files an instance of x9 has besides its configuration file.
  void WriteInstanceFiles(const std::string& instance) {
    WriteFile(
        agents_ / ("kx9rzd_" + instance + ".ini"),
        "[Identity]\nZelTask=" + instance + "\n[Services]\nAdd=A\n[A]\nName=kx9rzd_@ZelTask@\n");
    WriteFile(agents_ / ("KX9ENV_" + instance), "QFN_RAS1=ERROR\r\n");
    WriteFile(agents_ / ("kx9rzd_" + instance + ".exe"), "#!/bin/sh\nexit 0\n", fs::perms(0755));
  }

  std::string Translator() const { return (agents_ / "qplrunner").string(); }
  std::string ToolLog() const { return root_ + "/qvrcli.log"; }
  fs::path ConfigFile(const std::string& instance) const {
    return agents_ / (HostName() + "_x9_" + instance + ".cfg");
  }

  // A shell script in the translator's place.
  void ReplaceTranslator(const std::string& script) {
    fs::rename(Translator(), root_ + "/qplrunner.real");
    WriteFile(Translator(), "#!/bin/sh\n" + script, fs::perms(0755));
  }

  std::vector<Threshold> Values(const char* command, const char* msn, const char* context = "",
                                const char* product = "x9", const char* optional = "") {
    std::vector<Threshold> values = {
        {IntfEQ, "COMMAND", command}, {IntfEQ, "TRANSID", "T1"}, {IntfEQ, "PRODUCT", product}};
    if (*msn) values.push_back({IntfEQ, "TARGETMSN", msn});
    if (*context) values.push_back({IntfEQ, "CONTEXT", context});
    if (*optional) values.push_back({IntfEQ, "OPTIONAL", optional});
    return values;
  }

  // A queued task's outcome: the next row of the one status request of the case.
  Answer Queued(const std::vector<Threshold>& values) {
    if (watch_ == 0) watch_ = WatchStatus();
    EXPECT_EQ(Request(values).retval, 0) << "accepted and queued";
    std::vector<Answer> rows = StatusRows(watch_, ++rowsSeen_);
    return rows.size() < rowsSeen_ ? Answer{} : rows[rowsSeen_ - 1];
  }

  std::string root_;
  fs::path home_, agents_;
  uint32_t watch_ = 0;
  size_t rowsSeen_ = 0;
};

TEST_F(DeployTranslator, ConfigurationIsWrittenReadBackAndRemoved) {
  const std::string stream = "INSTANCE=inst1 [\n\tSECTION=T [ { b=2 }  ]\n]\n";
  Answer set = Queued(Values("SETCONFIG", "inst1:myhost:NT", stream.c_str()));
  EXPECT_EQ(set.retval, 0) << set.retmsgparm;
  EXPECT_EQ(ReadAll(ConfigFile("inst1")),
            "INSTANCE=inst1 [\n\tSECTION=S [ { a=1 }  ]\n\tSECTION=T [ { b=2 }  ]\n]\n");

  Answer get = Request(Values("GETCONFIG", "inst1:myhost:NT"));
  EXPECT_EQ(get.retval, 0) << get.retmsgparm;
  EXPECT_EQ(get.context.rfind("INSTANCE=inst1 [\n\tSECTION=S [ { a=1 }  ]\n\tSECTION=T", 0), 0u)
      << get.context;

  // A configuration longer than the column: the row carries its first 3072 bytes.
  std::string values;
  for (int i = 0; i < 200; ++i)
    values += " { v" + std::to_string(i) + "=" + std::string(20, 'x') + " } ";
  WriteFile(ConfigFile("inst1"), "INSTANCE=inst1 [\n\tSECTION=L [" + values + " ]\n]\n");
  const std::optional<std::string> direct =
      qtest::RunProgram({Translator(), "-g", "inst1:myhost:NT", "-pc", "x9"}, "");
  ASSERT_TRUE(direct.has_value());
  ASSERT_GT(direct->size(), 3072u);
  Answer longer = Request(Values("GETCONFIG", "inst1:myhost:NT"));
  EXPECT_EQ(longer.retval, 0);
  EXPECT_EQ(longer.context, direct->substr(0, 3072));

  Answer removed = Queued(Values("REMOVEINSTANCE", "inst1:myhost:NT", stream.c_str()));
  EXPECT_EQ(removed.retval, 0) << removed.retmsgparm;
  for (const fs::path& gone : {ConfigFile("inst1"), agents_ / "kx9rzd_inst1.ini",
                               agents_ / "KX9ENV_inst1", agents_ / "kx9rzd_inst1.exe"})
    EXPECT_FALSE(fs::exists(gone)) << gone;
}

TEST_F(DeployTranslator, MissingAndRefusingTranslator) {
  fs::rename(Translator(), root_ + "/qplrunner.away");
  Answer missing = Queued(Values("SETCONFIG", "", "INSTANCE=a [\n]\n"));
  EXPECT_EQ(missing.retval, 1007);
  EXPECT_EQ(missing.retmsgid, "QPL1007E");
  EXPECT_EQ(missing.retmsgparm, "SETCONFIG,x9");
  Answer get = Request(Values("GETCONFIG", "inst1:myhost:NT"));
  EXPECT_EQ(get.retval, 1007);
  EXPECT_EQ(get.retmsgparm, "GETCONFIG,x9");
  fs::rename(root_ + "/qplrunner.away", Translator());
  EXPECT_EQ(Request(Values("GETCONFIG", "inst1:myhost:NT")).retval, 0) << "found again";

  // A stream the translator cannot parse: it refuses.
  Answer refused = Queued(Values("SETCONFIG", "inst2:myhost:NT", "INSTANCE=inst2 [ garbage"));
  EXPECT_EQ(refused.retval, 1008);
  EXPECT_EQ(refused.retmsgid, "QPL1008E");
  const std::string head = "SETCONFIG,x9,4," + Translator() + " -p inst2:myhost:NT -pc x9,";
  EXPECT_EQ(refused.retmsgparm.substr(0, head.size()), head) << refused.retmsgparm;
  EXPECT_NE(refused.retmsgparm.find("Error parsing config stream"), std::string::npos)
      << "standard error follows: " << refused.retmsgparm;
}

// Every wait on the translator has a total deadline and its output a cap.
TEST_F(DeployTranslator, HangingAndFloodingTranslators) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {{"silent", "exec sleep 30\n"},
               {"trickling", "while :; do printf x; sleep 0.2; done\n"},
               {"flooding", "exec yes INSTANCE=flood\n"}};
  ReplaceTranslator("");
  setenv("TIMEOUT", "1", 1);
  for (const auto& c : cases) {
    WriteFile(Translator(), std::string("#!/bin/sh\n") + c.script, fs::perms(0755));
    const auto begun = std::chrono::steady_clock::now();
    Answer get = Request(Values("GETCONFIG", "inst1:myhost:NT"));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(6)) << c.name;
    EXPECT_EQ(get.retval, 1009) << c.name;
    EXPECT_EQ(get.retmsgid, "QPL1009E") << c.name;
    EXPECT_EQ(get.retmsgparm, "GETCONFIG,x9," + Translator() + " -g inst1:myhost:NT -pc x9")
        << c.name;
  }
  unsetenv("TIMEOUT");
}

TEST_F(DeployTranslator, StartStopAndRestartUseTheTranslatorsInstance) {
  EXPECT_EQ(Queued(Values("STOP", "inst1:myhost:NT")).retval, 0);
  EXPECT_EQ(Queued(Values("RESTART", "inst1:myhost:NT")).retval, 0);
  // OPTIONAL compares exactly: in lower case the translator is asked.
  EXPECT_EQ(Queued(Values("START", "inst1:myhost:NT", "", "x9", "instance")).retval, 0);
  EXPECT_EQ(Queued(Values("START", "inst7", "", "x9", "INSTANCE")).retval, 0);
  // The metafile agent's instance comes from the name itself.
  EXPECT_EQ(Queued(Values("STOP", "inst3:myhost:ZJ", "", "av")).retval, 0);
  EXPECT_EQ(ReadAll(ToolLog()),
            "[-haltprobe][-aqx9][-iinst1] mark=\n"
            "[-haltprobe][-aqx9][-iinst1] mark=\n"
            "[-launchprobe][-aqx9][-iinst1] mark=\n"
            "[-launchprobe][-aqx9][-iinst1] mark=\n"
            "[-launchprobe][-aqx9][-iinst7] mark=\n"
            "[-haltprobe][-aqav][-iinst3] mark=\n");
}

// What a translator is given and how its answers are read, from a script in its place:
// each value one argument, the stream on standard input only and nowhere in a trace.
TEST_F(DeployTranslator, WhatTheTranslatorIsGiven) {
  const std::string record = root_ + "/record";
  ReplaceTranslator("for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + record +
                    "'\necho >> '" + record + "'\ncat >> '" + record + "'\n" +
                    "case \"$1\" in -i) printf '  inst1 \\r\\n' ;; -g) printf 'banner\\nINSTANCE=x "
                    "[\\n]\\n' ;; esac\n");
  const std::string secret = "pw-" + std::to_string(getpid()) + "-translator";
  const std::string stream = "INSTANCE=a [\n\tSECTION=S [ { Password=" + secret + " }  ]\n]\n";
  TaskQueueElem task;
  task.setCommand(QPL::String("SETCONFIG"));
  task.setProduct(QPL::String("x9"));
  task.setTargetMsn(QPL::String("a -pc zz"));
  task.setContext(QPL::String(stream.c_str()));
  EXPECT_EQ(setConfig(&task), TASK_SUCCESS);
  task.setTargetMsn(QPL::String());
  EXPECT_EQ(removeInstance(&task), TASK_SUCCESS);
  EXPECT_EQ(getConfig(&task), TASK_SUCCESS);
  EXPECT_EQ(Narrow(task.getContext()), "INSTANCE=x [\n]\n") << "the banner is dropped";
  EXPECT_EQ(Narrow(getInstanceName(QPL::String("x9"), QPL::String("inst1:h:NT"))), "inst1");
  EXPECT_EQ(Narrow(getInstanceName(QPL::String("x9"), QPL::String())), "");
  EXPECT_EQ(Narrow(getInstanceName(QPL::String("av"), QPL::String("i2:h:ZJ"))), "i2");
  EXPECT_EQ(ReadAll(record), "[-p][a -pc zz][-pc][x9]\n" + stream + "[-r][-pc][x9]\n" + stream +
                                 "[-g][-pc][x9]\n[-i][inst1:h:NT][-pc][x9]\n")
      << "a blank in a value keeps it one argument; -g and -i read nothing";

  const char* trace = getenv("QFN_TRACE_FILE");
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(ReadAll(trace).find(secret), std::string::npos) << "the trace shows no password";
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file() || entry.path() == record) continue;
    EXPECT_EQ(ReadAll(entry.path()).find(secret), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace agenttest
