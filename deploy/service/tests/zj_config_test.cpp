// The metafile agent's configuration in-process: the instance and environment file a
// managed system name leads to, the settings reader, the rewrite of the startup provider
// list, and the configuration task against the console program's and the installer tool's
// doubles (tests/peers/deploy/qavpcon and qvrcli, shell scripts).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qpl/deploy_service.h"
#include "qtest/case_directory.h"
#include "service_internal.h"

namespace {

namespace fs = std::filesystem;
using qpl_service::Narrow;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The same path with backslashes, as a Windows-minded administrator writes it.
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

class ZjConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::NamedDirectory("zj", true);
    home_ = fs::path(root_) / "home";
    agents_ = home_ / "MUDARN6";
    depot_ = root_ + "/depot/";
    for (const fs::path& directory :
         {agents_, home_ / "INSTALLMOVANTA" / "Batch", fs::path(depot_), Meta(), Work(), Rb()})
      fs::create_directories(directory);
    const char* console = getenv("QAVPCON_DOUBLE");
    const char* tool = getenv("QVRCLI_DOUBLE");
    ASSERT_TRUE(console != nullptr && fs::exists(console)) << "needs QAVPCON_DOUBLE";
    ASSERT_TRUE(tool != nullptr && fs::exists(tool)) << "needs QVRCLI_DOUBLE";
    fs::copy_file(console, agents_ / "qavpcon");
    fs::copy_file(tool, home_ / "INSTALLMOVANTA" / "Batch" / "qvrcli");
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("MOVANTADEPLOY_AGENTDEPOT", depot_.c_str(), 1);
    setenv("QVRCLI_DOUBLE_LOG", ToolLog().c_str(), 1);
    SetDeployWaitsForTest(0, 0, 0);
    ASSERT_NE(Initialize_Quendal_Home(), nullptr);
    qpl_service::qpl_task_mgr_init();
    ASSERT_TRUE(qpl_service::TaskManagerStarted());
  }

  fs::path Meta() const { return fs::path(root_) / "meta"; }
  fs::path Work() const { return fs::path(root_) / "agent" / "work"; }
  fs::path Scripts() const { return fs::path(root_) / "agent" / "scripts"; }
  fs::path Rb() const { return fs::path(root_) / "rb"; }
  fs::path ToolLog() const { return fs::path(root_) / "qvrcli.log"; }
  fs::path ConsoleRecord() const { return agents_ / "qavpcon.record"; }

  // The environment file of instance inst1, the directories quoted and backslashed.
  std::string EnvironmentFile(const std::string& startupLine) const {
    return "* environment of inst1\r\nQAVP_META_PATH='" + Backslashed(Meta().string()) +
           "'\r\nQAV_WORK_PATH=" + Backslashed(Work().string()) + "\r\nQAVP_RB_PATH='" +
           Rb().string() + "'\r\n" + startupLine;
  }

  std::string root_, depot_;
  fs::path home_, agents_;
};

TEST_F(ZjConfig, InstanceAndEnvironmentFileOfAManagedSystemName) {
  const struct {
    const char* msn;
    const char* instance;
  } cases[] = {{"inst1:myhost:ZJ", "inst1"}, {"myhost:ZJ", ""}, {":ZJ", ""}, {"inst1:myhost", ""},
               {"inst1:myhost:zj", ""},      {"a:b:c:ZJ", "a"}, {"", ""},    {":myhost:ZJ", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(getZjInstanceName(QPL::String(c.msn))), c.instance) << c.msn;
  EXPECT_EQ(Narrow(getZjConfigFileName(QPL::String())), (agents_ / "qavenv").string());
  EXPECT_EQ(Narrow(getZjConfigFileName(QPL::String("inst1"))), (agents_ / "qavenv_inst1").string());
  EXPECT_EQ(Narrow(getProductArch(QPL::String())), "winnt");
  EXPECT_EQ(Narrow(getProductArchDir(QPL::String("winnt"), QPL::String("av"))), agents_.string());
  EXPECT_EQ(Narrow(getProductArchDir(QPL::String(), QPL::String("av"))), "");
  EXPECT_EQ(Narrow(getProductArchDir(QPL::String("winnt"), QPL::String())), "");
}

TEST_F(ZjConfig, SettingsAreReadLineByLine) {
  const fs::path file = fs::path(root_) / "settings";
  Write(file, "* a note\nKEY=VALUE\n KEY2 = V2 \nEMPTY=\n=X\nNOEQUALS\r\n\n\nKEY=OTHER\nA=b=c");
  QPL::StrStrMap map = populateHashMapFromFile(QPL::String(file.c_str()), '*');
  EXPECT_EQ(map.getSize(), 3u);
  QPL::String value;
  EXPECT_TRUE(map.get(QPL::String("KEY"), value));
  EXPECT_EQ(Narrow(value), "OTHER") << "the later line wins";
  EXPECT_TRUE(map.get(QPL::String("KEY2 "), value));
  EXPECT_EQ(Narrow(value), " V2") << "blanks around = belong to name and value";
  EXPECT_TRUE(map.get(QPL::String("A"), value));
  EXPECT_EQ(Narrow(value), "b=c");
  EXPECT_EQ(populateHashMapFromFile(QPL::String((file.string() + ".none").c_str()), '*').getSize(),
            0u);
}

TEST_F(ZjConfig, StartupListRewrite) {
  const struct {
    const char* name;
    std::string before;
    const char* list;
    std::string after;
  } cases[] = {
      {"a comment naming the setting becomes the setting; empty lines go",
       "* QAVA_STARTUP_DP=FILE\nQAVA_STARTUP_DP=SNMP\n\nQAVP_META_PATH=C:\\meta", "SNMP,FILE",
       "QAVA_STARTUP_DP=SNMP,FILE\r\nQAVA_STARTUP_DP=SNMP,FILE\r\nQAVP_META_PATH=C:\\meta\n"},
      {"carriage returns stay, a line of one carriage return too",
       "A=1\r\n\r\nQAVA_STARTUP_DP=ASFS\r\nB=2\r\n", "ASFS,SNMP",
       "A=1\r\n\r\nQAVA_STARTUP_DP=ASFS,SNMP\r\nB=2\r\n"},
      {"a file without the setting gains it", "A=1\n\n\nB=2", "SNMP",
       "A=1\nB=2\nQAVA_STARTUP_DP=SNMP\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qpl_service::RewriteStartupParms(c.before, c.list), c.after) << c.name;
    const fs::path file = fs::path(root_) / "qavenv_rw";
    Write(file, c.before);
    chmod(file.c_str(), 0640);
    EXPECT_TRUE(
        changeZjStartupParms(QPL::String(file.c_str()), QPL::String(c.list), QPL::String("rw")))
        << c.name;
    EXPECT_EQ(ReadAll(file), c.after) << c.name;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640))
        << c.name << ": the file keeps its mode";
    EXPECT_FALSE(fs::exists(file.string() + ".copy")) << c.name;
  }

  // Failures leave the file as it was.
  const fs::path empty = fs::path(root_) / "qavenv_empty";
  Write(empty, "");
  const fs::path missing = fs::path(root_) / "qavenv_missing";
  for (const fs::path& file : {empty, missing}) {
    EXPECT_FALSE(
        changeZjStartupParms(QPL::String(file.c_str()), QPL::String("SNMP"), QPL::String()))
        << file;
    EXPECT_FALSE(fs::exists(file.string() + ".copy")) << file;
  }
  EXPECT_EQ(ReadAll(empty), "");
  // A ".copy" that cannot be written (a directory holding a file stands in its place: the
  // tests may run as root, for whom no mode forbids a write).
  const fs::path kept = fs::path(root_) / "qavenv_kept";
  const std::string content = "QAVA_STARTUP_DP=FILE\n";
  Write(kept, content);
  fs::create_directories(kept.string() + ".copy/in");
  EXPECT_FALSE(
      changeZjStartupParms(QPL::String(kept.c_str()), QPL::String("FILE,SNMP"), QPL::String()));
  EXPECT_EQ(ReadAll(kept), content);
  // A link left in the ".copy" place is replaced, never written through.
  const fs::path victim = fs::path(root_) / "victim";
  Write(victim, "untouched");
  fs::remove_all(kept.string() + ".copy");
  fs::create_symlink(victim, kept.string() + ".copy");
  EXPECT_TRUE(
      changeZjStartupParms(QPL::String(kept.c_str()), QPL::String("FILE,SNMP"), QPL::String()));
  EXPECT_EQ(ReadAll(victim), "untouched");
  EXPECT_EQ(ReadAll(kept), "QAVA_STARTUP_DP=FILE,SNMP\r\n");
}

// One configuration task: what the depot, the environment file and the doubles hold, and
// what the task reports and leaves behind.
struct TaskCase {
  const char* name;
  std::string zjconfig, zjscript, context, msn = "inst1:myhost:ZJ";
  std::string startupLine = "QAVA_STARTUP_DP=ASFS,SNMP\r\n";
  std::string type = "file";                               // what getdptype prints
  std::vector<std::pair<std::string, std::string>> exits;  // console command, exit code
  const char* haltExit = nullptr;                          // the installer tool's, for stops
  int32_t code = 0;
  std::string retmsgparm;  // "{depot}", "{meta}", "{scripts}" and "{file}" are replaced
  std::string commands;    // the console commands run, in order, each in brackets
  std::string tool;        // the installer tool's runs
  std::vector<std::string> copied, notCopied;  // paths below the test's root
  std::string startupAfter;                    // the environment file's startup line after
};

TEST_F(ZjConfig, ConfigurationTaskCases) {
  const std::string halt = "[-haltprobe][-aqav][-iinst1] mark=\n";
  const std::string launch = "[-launchprobe][-aqav][-iinst1] mark=\n";
  const std::string deleteImport = "[DELETE][IMPORT]";
  std::vector<TaskCase> cases;
  cases.push_back({"neither metafile nor scripts: nothing runs"});
  cases.back().commands = "";
  cases.push_back(
      {"port and restart; FILE is served by ASFS", "app.mdl", "", "port=1920,Restart=y"});
  cases.back().commands = "[getdptype]" + deleteImport;
  cases.back().copied = {"meta/app.mdl"};
  cases.back().startupAfter = "QAVA_STARTUP_DP=ASFS,SNMP";
  cases.push_back({"restart off: no provider type asked", "app.mdl", "", "RESTART=N,PORT="});
  cases.back().commands = deleteImport;
  cases.push_back({"SNMP added: stop, rewrite, start", "app.mdl", "", "restart=y"});
  cases.back().startupLine = "QAVA_STARTUP_DP=FILE\r\n";
  cases.back().type = "SNMP\n";
  cases.back().commands = "[getdptype]" + deleteImport;
  cases.back().tool = halt + launch;
  cases.back().startupAfter = "QAVA_STARTUP_DP=FILE,SNMP";
  cases.push_back({"no startup line: the type alone is added", "app.mdl", "", "restart=y"});
  cases.back().startupLine = "";
  cases.back().type = "SNMP";
  cases.back().commands = "[getdptype]" + deleteImport;
  cases.back().tool = halt + launch;
  cases.back().startupAfter = "QAVA_STARTUP_DP=SNMP";
  cases.push_back(
      {"the stop fails: nothing rewritten, no console command", "app.mdl", "", "restart=y"});
  cases.back().type = "SOCK";
  cases.back().startupLine = "QAVA_STARTUP_DP=SNMP\r\n";
  cases.back().haltExit = "1";
  cases.back().code = 1027;
  cases.back().retmsgparm = "inst1";
  cases.back().commands = "[getdptype]";
  cases.back().tool = "[-haltprobe][-aqav][-iinst1] mark=\n";
  cases.back().startupAfter = "QAVA_STARTUP_DP=SNMP";
  cases.push_back({"getdptype fails", "app.mdl", "", "restart=y"});
  cases.back().exits = {{"getdptype", "3"}};
  cases.back().code = 1023;
  cases.back().retmsgparm = "app.mdl";
  cases.back().commands = "[getdptype]";
  cases.push_back({"the metafile copy fails, the scripts are copied", "gone.mdl", "s1.sh,s2.sh"});
  cases.back().code = 1014;
  cases.back().retmsgparm = "{depot}gone.mdl,{meta}";
  cases.back().copied = {"agent/scripts/s1.sh", "agent/scripts/s2.sh"};
  cases.push_back({"the second of three scripts fails", "app.mdl", "s1.sh,gone.sh,,s3.sh"});
  cases.back().code = 1015;
  cases.back().retmsgparm = "{depot}gone.sh,{scripts}";
  cases.back().copied = {"meta/app.mdl", "agent/scripts/s1.sh"};
  cases.back().notCopied = {"agent/scripts/s3.sh"};
  cases.push_back({"scripts alone are copied, no console command", "", "s1.sh"});
  cases.back().copied = {"agent/scripts/s1.sh"};
  cases.push_back({"DELETE failing is ignored", "app.mdl", ""});
  cases.back().exits = {{"DELETE", "4"}};
  cases.back().commands = deleteImport;
  cases.push_back({"IMPORT failing", "app.mdl", ""});
  cases.back().exits = {{"IMPORT", "2"}};
  cases.back().code = 1016;
  cases.back().retmsgparm = "app.mdl";
  cases.back().commands = deleteImport;
  for (const char* refused : {"../outside.mdl", "..", "sub/app.mdl", "sub\\app.mdl", "a\nb"}) {
    cases.push_back({"a metafile name that is no plain file name is refused", refused, ""});
    cases.back().code = 1014;
    cases.back().retmsgparm = "{depot}" + std::string(refused) + ",{meta}";
    cases.back().notCopied = {"meta/outside.mdl", "meta/app.mdl"};
  }
  cases.push_back(
      {"a script name that is no plain file name is refused", "app.mdl", "s1.sh,../outside.mdl"});
  cases.back().code = 1015;
  cases.back().retmsgparm = "{depot}../outside.mdl,{scripts}";
  cases.back().notCopied = {"agent/scripts/outside.mdl"};
  cases.push_back(
      {"an instance that is no instance name reads nothing", "app.mdl", "", "", "a.b:myhost:ZJ"});
  cases.back().code = 1020;
  cases.back().retmsgparm = ",a.b";
  cases.back().notCopied = {"meta/app.mdl"};
  cases.push_back({"no environment file for the instance", "app.mdl", "", "", "inst9:myhost:ZJ"});
  cases.back().code = 1020;
  cases.back().retmsgparm = (agents_ / "qavenv_inst9").string() + ",inst9";

  for (const TaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& directory : {Meta(), Scripts()}) {
      fs::remove_all(directory);
      fs::create_directories(directory);
    }
    Write(fs::path(depot_) / "app.mdl", "metafile");
    for (const char* script : {"s1.sh", "s2.sh", "s3.sh"}) Write(fs::path(depot_) / script, script);
    Write(fs::path(root_) / "outside.mdl", "outside the depot");
    const fs::path environment = agents_ / "qavenv_inst1";
    Write(environment, EnvironmentFile(c.startupLine));
    fs::remove(ConsoleRecord());
    Write(ToolLog(), "");
    Write(agents_ / "qavpcon.type", c.type);
    for (const char* command : {"getdptype", "DELETE", "IMPORT"})
      fs::remove(agents_ / ("qavpcon." + std::string(command) + ".rc"));
    for (const auto& [command, code] : c.exits)
      Write(agents_ / ("qavpcon." + command + ".rc"), code);
    if (c.haltExit != nullptr)
      setenv("QVRCLI_DOUBLE_EXIT_haltprobe", c.haltExit, 1);
    else
      unsetenv("QVRCLI_DOUBLE_EXIT_haltprobe");

    TaskQueueElem task;
    task.setCommand(QPL::String("SETCONFIG"));
    task.setProduct(QPL::String("av"));
    task.setZjConfig(QPL::String(c.zjconfig.c_str()));
    task.setZjScript(QPL::String(c.zjscript.c_str()));
    task.setContext(QPL::String(c.context.c_str()));
    task.setTargetMsn(QPL::String(c.msn.c_str()));
    EXPECT_EQ(setZjconfig(&task), c.code);
    std::string parameters = c.retmsgparm;
    for (const auto& [token, value] : {std::pair<std::string, std::string>{"{depot}", depot_},
                                       {"{meta}", Meta().string()},
                                       {"{scripts}", Scripts().string()}}) {
      const size_t at = parameters.find(token);
      if (at != std::string::npos) parameters.replace(at, token.size(), value);
    }
    EXPECT_EQ(Narrow(task.getRetMsgParm()), parameters);
    EXPECT_EQ(Narrow(task.getRetMsgId()), c.code == 0 ? "" : Narrow(getMsgId(TASK_RC(c.code))));

    std::string commands;
    std::istringstream record(ReadAll(ConsoleRecord()));
    for (std::string line; std::getline(record, line);)
      commands += line.substr(0, line.find(']') + 1);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(ReadAll(ToolLog()), c.tool);
    for (const std::string& path : c.copied)
      EXPECT_TRUE(fs::exists(fs::path(root_) / path)) << path;
    for (const std::string& path : c.notCopied)
      EXPECT_FALSE(fs::exists(fs::path(root_) / path)) << path;
    if (!c.startupAfter.empty())
      EXPECT_NE(ReadAll(environment).find(c.startupAfter + "\r\n"), std::string::npos)
          << ReadAll(environment);
  }
}

// What the console program is given: the metafile path as one argument, the directories
// from the environment file in native form, the port only when one was asked for.
TEST_F(ZjConfig, ConsoleArgumentsAndEnvironment) {
  Write(fs::path(depot_) / "my app.mdl", "metafile");
  Write(agents_ / "qavenv_inst1", EnvironmentFile("QAVA_STARTUP_DP=ASFS\r\n"));
  Write(agents_ / "qavpcon.type", "APIS");
  for (const char* context : {"PORT=1920,RESTART=Y", ""}) {
    fs::remove(ConsoleRecord());
    TaskQueueElem task;
    task.setZjConfig(QPL::String("my app.mdl"));
    task.setProduct(QPL::String("av"));
    task.setContext(QPL::String(context));
    task.setTargetMsn(QPL::String("inst1:myhost:ZJ"));
    ASSERT_EQ(setZjconfig(&task), TASK_SUCCESS) << context;
    const std::string rest =
        " QAV_PRODSPEC_PATH=" + Work().string() + "/ QAVP_RB_PATH=" + Rb().string() +
        " QAVP_DPCONSOLE_NOCONFIRM=Y QAVP_DPCONSOLE_PORT=" + (*context ? "1920" : "(unset)") + "\n";
    const std::string metafile = (Meta() / "my app.mdl").string();
    std::string expected;
    for (const char* command : {"getdptype", "DELETE", "IMPORT"})
      if (*context || std::string(command) != "getdptype")
        expected += "[" + std::string(command) + "][" + metafile + "]" + rest;
    EXPECT_EQ(ReadAll(ConsoleRecord()), expected);
    EXPECT_EQ(ReadAll(Meta() / "my app.mdl"), "metafile");
  }
  EXPECT_EQ(fs::status(ConsoleRecord()).permissions() & fs::perms::all, fs::perms(0600));
}

// Every wait on the console program has a total deadline and its output a cap.
TEST_F(ZjConfig, HangingAndFloodingConsole) {
  Write(fs::path(depot_) / "app.mdl", "metafile");
  Write(agents_ / "qavenv_inst1", EnvironmentFile("QAVA_STARTUP_DP=ASFS\r\n"));
  const struct {
    const char* name;
    const char* command;
    const char* script;
    const char* context;
    int32_t code;
  } cases[] = {
      {"a silent getdptype", "getdptype", "exec sleep 30\n", "RESTART=Y", 1022},
      {"a flooding getdptype", "getdptype", "exec yes SNMP\n", "RESTART=Y", 1022},
      {"a trickling DELETE", "DELETE", "while :; do printf x; sleep 0.2; done\n", "", 1017},
      {"a silent IMPORT", "IMPORT", "exec sleep 30\n", "", 1018}};
  setenv("TIMEOUT", "1", 1);
  for (const auto& c : cases) {
    for (const char* command : {"getdptype", "DELETE", "IMPORT"})
      fs::remove(agents_ / ("qavpcon." + std::string(command) + ".sh"));
    Write(agents_ / ("qavpcon." + std::string(c.command) + ".sh"), c.script);
    TaskQueueElem task;
    task.setZjConfig(QPL::String("app.mdl"));
    task.setProduct(QPL::String("av"));
    task.setContext(QPL::String(c.context));
    task.setTargetMsn(QPL::String("inst1:myhost:ZJ"));
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(setZjconfig(&task), c.code) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(6)) << c.name;
    const std::string line = (agents_ / "qavpcon").string() + " " + c.command + " \"" +
                             (Meta() / "app.mdl").string() + "\"";
    EXPECT_EQ(Narrow(task.getRetMsgParm()), line) << c.name;
  }
  unsetenv("TIMEOUT");
  EXPECT_EQ(ReadAll(ToolLog()), "") << "the agent was neither stopped nor started";
}

TEST_F(ZjConfig, EnvironmentFileFailures) {
  const struct {
    const char* name;
    std::string content;
    int32_t code;
    std::string parameters;
  } cases[] = {
      {"no metafile directory", "QAV_WORK_PATH=C:\\w\nQAVP_RB_PATH=r\n", 1011, "QAVP_META_PATH"},
      {"no work directory", "QAVP_META_PATH=m\nQAVP_RB_PATH=r\n", 1012, "QAV_WORK_PATH"},
      {"no RB directory", "QAVP_META_PATH=m\nQAV_WORK_PATH=C:\\w\n", 1013, "QAVP_RB_PATH"},
      {"a work directory without a separator",
       "QAVP_META_PATH=m\nQAV_WORK_PATH='work'\nQAVP_RB_PATH=r\n", 1021, "QAV_WORK_PATH,work"},
      {"a work directory whose only separator is first",
       "QAVP_META_PATH=m\nQAV_WORK_PATH=\\work\nQAVP_RB_PATH=r\n", 1021, "QAV_WORK_PATH,\\work"},
  };
  const std::string file = (agents_ / "qavenv").string();
  for (const auto& c : cases) {
    Write(file, c.content);
    TaskQueueElem task;
    task.setZjConfig(QPL::String("app.mdl"));
    task.setProduct(QPL::String("av"));
    task.setTargetMsn(QPL::String("myhost:ZJ"));
    EXPECT_EQ(setZjconfig(&task), c.code) << c.name;
    EXPECT_EQ(Narrow(task.getRetMsgParm()), c.parameters + "," + file) << c.name;
  }
  EXPECT_FALSE(fs::exists(ConsoleRecord()));
}

}  // namespace
