// The configuration run over descriptors of each case's own: its paths to a configured and
// a not-configured agent, the stand-alone decision, the products' cases, and the pieces
// only the run uses ([CopyFile], the override merge, the port mirror, prompted files).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "configure_ui_script.h"
#include "qsvc/service_control.h"
#include "qtest/child_process.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcbase/config_app.h"

namespace {

namespace fs = std::filesystem;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcagents::CAgentObject;
using svcagents_testing::AgentsCase;
using svcagents_testing::ScriptedConfigureUi;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A service whose program lies outside the install home, which the runtime refuses.
const char kOutsideService[] = "[Services]\nAdd=S\n[S]\nName=qa_outside\nPath=/bin\nService=sh\n";

class ConfigureCase : public AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    dir_ = root_ / "agents";
    fs::create_directories(dir_);
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    libraries_ = std::getenv("QUENDAL_LIB_DIR") != nullptr ? std::getenv("QUENDAL_LIB_DIR") : "";
    ASSERT_FALSE(libraries_.empty()) << "QUENDAL_LIB_DIR names no directory of the runtime";
    svcbase::SetBatchMode(true);
  }
  void TearDown() override {
    svcbase::SetBatchMode(false);
    svcbase::TheConfigApp().reconfigure = false;
    setenv("QUENDAL_LIB_DIR", libraries_.c_str(), 1);
    AgentsCase::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::string Read(const std::string& name) const { return FileText(dir_ / name); }
  std::string Descriptor(const std::string& product, const std::string& extra) {
    return Write(product + "rzd.ini", "[Identity]\nZelProd=" + product +
                                          "\nZelTask=Primary\nZelVers=Ver630\n"
                                          "[Local Settings]\nQRP_FAMILIES=@Protocol@\n" +
                                          extra);
  }
  static CAgentConfigSettings PipeSettings() {
    CAgentConfigSettings settings;
    settings.SetValue(svcagents::kProtocol1, "IP.PIPE");
    settings.SetValue(svcagents::kIpPipeHost, "hosta");
    settings.SetValue(svcagents::kIpPipePort, "1918");
    return settings;
  }

  fs::path dir_;
  std::string libraries_;
  ScriptedConfigureUi ui_;
};

// Each path of the run of an agent not configured before: the result, the runtime's call
// with the generated ini and "qvr.ini" by their full paths, "temp.ini" gone and the current
// directory as it was.
TEST_F(ConfigureCase, ThePathsOfANewAgent) {
  struct Case {
    const char* what;
    std::string extra;  // descriptor lines
    bool batch;
    std::deque<std::optional<std::string>> replies;
    bool runtimeThere;
    bool answersBlocked;  // "qvr.ini" cannot be written
    bool result;
    bool runtimeRan;
    const char* tcpipPort = "";  // key of the [HTTP] transport line
  } cases[] = {
      {"configured", "", true, {}, true, false, true, true},
      {"prompts cancelled",
       "[Prompts]\n\"Port\"=TYPE=REPLY\nPORT=@REPLY@\n",
       false,
       {},
       true,
       false,
       false,
       false},
      {"install information failed", "", true, {}, true, true, false, false},
      {"runtime missing", "", true, {}, false, false, false, false},
      // The transport line of the [HTTP] section would take the port's line break.
      {"files failed", "[HTTP]\nhttp:1920\n", true, {}, true, false, false, false, "1918\nX=1"},
      {"runtime refused", kOutsideService, true, {}, true, false, false, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    svcbase::SetBatchMode(c.batch);
    setenv("QUENDAL_LIB_DIR", c.runtimeThere ? libraries_.c_str() : root_.c_str(), 1);
    if (c.answersBlocked) fs::create_directories(dir_ / "qvr.ini" / "x");
    ui_ = {};
    ui_.prompts.replies = c.replies;
    CAgentObject agent(Descriptor("abc", c.extra));
    const fs::path before = fs::current_path();
    size_t logged = LogText().size();
    CAgentConfigSettings settings = PipeSettings();
    settings.SetValue(svcagents::kTcpipPort, c.tcpipPort);
    EXPECT_EQ(agent.Configure(settings, ui_), c.result);
    std::string log = LogText().substr(logged);
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_FALSE(fs::exists(dir_ / "temp.ini")) << "the generated ini is deleted";
    EXPECT_EQ(Contains(log, "setuprtlib: DllRun component=" + (dir_ / "temp.ini").string() +
                                " target= operation=0"),
              c.runtimeRan)
        << log;
    if (c.runtimeRan) {
      EXPECT_TRUE(Contains(log, "settings=" + (dir_ / "qvr.ini").string())) << log;
    }
    EXPECT_EQ(Contains(log, "the installer runtime failed or was cancelled"), !c.result) << log;
  }
}

// Key 31 makes the agent stand-alone only with the monitoring server mode off; a
// "[StandAlone Only]" descriptor always is. A stand-alone agent gets no site list.
TEST_F(ConfigureCase, TheStandAloneDecision) {
  struct Case {
    const char* what;
    bool serverMode;
    const char* standaloneKey;
    std::string extra;
    bool standAlone;
  } cases[] = {
      {"key 31 with the server mode on", true, "Y", "", false},
      {"key 31 with the server mode off", false, "y", "", true},
      {"no key 31, server mode off", false, "N", "", false},
      {"[StandAlone Only]", true, "N", "[StandAlone Only]\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    svcbase::SetMonitoringServerMode(c.serverMode);
    CAgentConfigSettings settings = PipeSettings();
    settings.SetValue(AgentSettingKey::kStandalone, c.standaloneKey);
    CAgentObject agent(Descriptor("abc", c.extra));
    size_t logged = LogText().size();
    EXPECT_TRUE(agent.Configure(settings, ui_));
    std::string log = LogText().substr(logged);
    EXPECT_TRUE(Contains(log, std::string("stand-alone ") + (c.standAlone ? "Y" : "N"))) << log;
    EXPECT_EQ(fs::exists(dir_ / "glb_site.txt"), !c.standAlone);
    EXPECT_EQ(Contains(log, "simple configuration"), c.standAlone) << log;
  }
}

// QZJ reminds of the portal GUIs when the last answer is another port than its default.
TEST_F(ConfigureCase, TheReminderOfTheNewPort) {
  SetText(std::string(svcagents::kAgentDefaultsKey) + "\\QZJ", "OSAGENT_PORT", "1918");
  for (const auto& [answer, reminded] :
       std::map<std::string, bool>{{"1920", true}, {"1918", false}}) {
    SCOPED_TRACE(answer);
    svcbase::SetBatchMode(false);
    ui_ = {};
    ui_.prompts.replies = {answer};
    CAgentObject agent(Descriptor("qzj", "[Prompts]\n\"Port\"=TYPE=REPLY\nPORT=@REPLY@\n"));
    EXPECT_TRUE(agent.Configure(PipeSettings(), ui_));
    bool shown = false;
    for (const std::string& call : ui_.prompts.calls) shown = shown || Contains(call, "|6248|");
    EXPECT_EQ(shown, reminded);
  }
}

// Dialog 125 is asked for a [Configure StartUpParms] descriptor in an interactive run only;
// a batch run keeps the parameters and logs them.
TEST_F(ConfigureCase, TheStartupParametersDialog) {
  struct Case {
    bool batch, reconfigure, asked;
  } cases[] = {
      {true, false, false}, {true, true, false}, {false, true, true}, {false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.batch) + std::to_string(c.reconfigure));
    svcbase::SetBatchMode(c.batch);
    svcbase::TheConfigApp().reconfigure = c.reconfigure;
    ui_ = {};
    CAgentObject agent(Descriptor("abc", "[Configure StartUpParms]\n"));
    size_t logged = LogText().size();
    EXPECT_TRUE(agent.Configure(PipeSettings(), ui_));
    bool asked = false;
    for (const std::string& call : ui_.prompts.calls) asked = asked || Contains(call, "startup|");
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(Contains(LogText().substr(logged), "startup parameters kept"), !c.asked);
  }
}

TEST_F(ConfigureCase, TheOverrideMerge) {
  CAgentObject agent(Write("abcrzd.ini",
                           "[Identity]\nZelProd=abc\n[Override Local Settings]\nB=2\nA=1\n"
                           "  [Other]  \n  X=1  \n[override local settings]\nB=3\nnoequals\n"));
  ASSERT_TRUE(agent.MergeOverrideSettings("temp.ini"));
  EXPECT_EQ(Read("temp.ini"),
            "[Identity]\nZelProd=abc\n[Other]\nX=1\n[Local Settings]\nA=1\nB=3\n");
  CAgentObject missing((dir_ / "none.ini").string());
  EXPECT_FALSE(missing.MergeOverrideSettings("temp2.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "temp2.ini"));
}

// The first [CopyFile] section only; sources and targets inside the descriptor's directory.
TEST_F(ConfigureCase, TheCopyFileSection) {
  Write("a.txt", "A");
  Write("b.txt", "B");
  Write("qava620.exe", "620");
  Write("../outside.txt", "secret");
  CAgentObject agent(Write("abcrzd.ini",
                           "[Identity]\nZelProd=abc\n[CopyFile]\n  a.txt  a2.txt\n; b.txt x.txt\n"
                           "lonely\nQAVA610.EXE q.exe\n../outside.txt in.txt\nb.txt ../out.txt\n"
                           "[CopyFile]\nb.txt b2.txt\n"));
  agent.ProcessCopyFileSection();
  EXPECT_EQ(Read("a2.txt"), "A");
  EXPECT_EQ(Read("q.exe"), "620") << "qava620.exe in place of qava610.exe";
  EXPECT_FALSE(fs::exists(dir_ / "in.txt")) << "a source outside is skipped";
  EXPECT_FALSE(fs::exists(root_ / "out.txt")) << "a target outside is skipped";
  EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "b2.txt")) << "the second section is not processed";
  EXPECT_TRUE(Contains(LogText(), "../outside.txt in.txt: outside"));
}

TEST_F(ConfigureCase, TheHelpServerPortMirror) {
  CAgentObject agent(Descriptor("qdy", ""));
  EXPECT_FALSE(agent.MirrorEHSPortToPortava("8085")) << "no portal server";
  SetText(svcagents::kPortalServerKey, "OTHER", "1");
  struct Case {
    const char* port;
    bool ok;
  } cases[] = {{"8085", true},
               {"", false},
               {"80 85", false},
               {"1234567890123456", false},
               {"123456789012345", true},
               {"8085\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(agent.MirrorEHSPortToPortava(c.port), c.ok);
  }
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, svcagents::kPortalServerKey, QREG_KEY_READ, &key),
            0);
  char data[64] = {};
  uint32_t type = 0, length = sizeof data;
  ASSERT_EQ(QREG_QueryValue(key, "QPS_ECLIPSE_HELP_SERVER_PORT", &type, data, &length), 0);
  QREG_CloseKey(key);
  EXPECT_STREQ(data, "123456789012345");
}

// A value that would add a line to a file the run writes, or cut one, is refused before
// anything happens, whatever key of the settings map holds it: nothing is written beside
// the descriptor, which stays as it was.
TEST_F(ConfigureCase, AValueThatWouldBreakALineIsRefusedWhateverItsKey) {
  const std::string bad[] = {"a\nX=1", "a\rb", std::string("a\0b", 3)};
  for (AgentSettingKey key : svcagents::AgentSettingKeys()) {
    for (const std::string& value : bad) {
      SCOPED_TRACE(std::string(svcagents::AgentSettingName(key)) + " " + value);
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      CAgentObject agent(Descriptor("abc", ""));
      const std::string descriptor = Read("abcrzd.ini");
      CAgentConfigSettings settings = PipeSettings();
      settings.SetValue(key, value);
      ASSERT_EQ(settings.GetValue(key), value);
      EXPECT_FALSE(agent.Configure(settings, ui_));
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"abcrzd.ini"});
      EXPECT_EQ(Read("abcrzd.ini"), descriptor);
    }
  }
  EXPECT_TRUE(Contains(LogText(), "refused: ")) << LogText();
}

// A prompted template file: its blocks asked through dialog 112, the file rewritten in
// place whole; Cancel and an answer that would break the quoted line leave it as it was.
TEST_F(ConfigureCase, ThePromptedFiles) {
  const std::string tmpl =
      "head\n# qvrprompt: Log directory\n# qvrprefix:LOGDIR=\n# -\n# qvrdefault:agent.log\n"
      "LOGDIR= 'C:\\logs\\agent.log'\n# qvrprompt: Name\n# -\n# -\nNAME='old'\ntail\n";
  struct Case {
    const char* what;
    std::deque<std::optional<std::string>> answers;
    bool result;
    std::string file;
  } cases[] = {
      {"answered",
       {std::string("D:\\new"), std::string("fresh")},
       true,
       "head\n# qvrprompt: Log directory\n# qvrprefix:LOGDIR=\n# -\n# qvrdefault:agent.log\n"
       "LOGDIR= 'D:\\new\\agent.log'\n# qvrprompt: Name\n# -\n# -\n'fresh'\ntail\n"},
      {"cancelled", {std::string("D:\\new")}, false, tmpl},
      {"a quote in the answer", {std::string("it's")}, false, tmpl},
      {"a line break in the answer", {std::string("a\nb")}, false, tmpl},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("prompted.cfg", tmpl);
    CAgentObject agent(Write("abcrzd.ini",
                             "[Identity]\nZelProd=abc\n[Qvrprompt Info]\n"
                             "other.cfg x.cfg\nprompted.cfg prompted.cfg\n"));
    ui_ = {};
    ui_.questions = c.answers;
    EXPECT_EQ(agent.ProcessPromptedFiles(ui_), c.result);
    EXPECT_EQ(Read("prompted.cfg"), c.file);
    EXPECT_FALSE(fs::exists(dir_ / "testfile.txt"));
    ASSERT_FALSE(ui_.prompts.calls.empty());
    EXPECT_EQ(ui_.prompts.calls[0], "question|| Log directory|C:\\logs|folder");
  }
  CAgentObject outside(Write("abcrzd.ini", "[Qvrprompt Info]\n../x.cfg prompted.cfg\n"));
  EXPECT_FALSE(outside.ProcessPromptedFiles(ui_));
}

}  // namespace

namespace {

// The run with the stand-in runtime: the service and the Environment key it installs, the
// object re-initialised with the new service, and the removal of both. A service program
// that is no program is unconfigured again, told in the log and on standard error.
TEST_F(ConfigureCase, TheRuntimeInstallsAndTheRemovalTakesAway) {
  ASSERT_TRUE(fs::exists("/bin/true")) << "the case needs /bin/true as its service program";
  // "@BinPath@" is the descriptor's directory, as "qvr.ini" names it.
  CAgentObject broken(Descriptor("abc",
                                 "[Services]\nAdd=S\n[S]\nName=qa_cfgrun\n"
                                 "Path=@BinPath@\nService=qa_agent\nStart=3\n"));
  Write("qa_agent", "#!/bin/sh\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(broken.Configure(PipeSettings(), ui_));
  EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(), "QMXCF8022E"));
  EXPECT_TRUE(Contains(LogText(), "QMXCF8022E Service executable not found"));
  EXPECT_FALSE(qsvc::Lookup("qa_cfgrun")) << "unconfigured again";
  EXPECT_TRUE(ui_.prompts.calls.empty()) << "no box in a batch run";

  fs::remove(dir_ / "qa_agent");
  fs::copy_file("/bin/true", dir_ / "qa_agent");
  CAgentObject agent(Descriptor("abc",
                                "KEEP=1\n[Services]\nAdd=S\n[S]\nName=qa_cfgrun\n"
                                "Label=Abc\nPath=@BinPath@\nService=qa_agent\nStart=3\n"));
  ASSERT_FALSE(agent.HasService());
  ASSERT_TRUE(agent.Configure(PipeSettings(), ui_)) << LogText();
  ASSERT_TRUE(qsvc::ImagePath("qa_cfgrun")) << LogText();
  EXPECT_EQ(*qsvc::ImagePath("qa_cfgrun"), (dir_ / "qa_agent").string());
  EXPECT_TRUE(agent.HasService()) << "re-initialised with the new service";
  EXPECT_EQ(agent.GetEnvironmentStringValue("KEEP"), "1");
  EXPECT_EQ(agent.GetEnvironmentStringValue("JQ_MALVOLIST"), "IP.PIPE:hosta");
  // A failed run of an agent configured before answers true and keeps its service.
  setenv("QUENDAL_LIB_DIR", root_.c_str(), 1);
  size_t logged = LogText().size();
  EXPECT_TRUE(agent.Configure(PipeSettings(), ui_));
  EXPECT_TRUE(Contains(LogText().substr(logged), "the installer runtime failed or was cancelled"));
  EXPECT_TRUE(agent.HasService());
  EXPECT_EQ(agent.GetEnvironmentStringValue("JQ_MALVOLIST"), "IP.PIPE:hosta")
      << "a runtime that cannot load takes nothing away";
  EXPECT_FALSE(fs::exists(dir_ / "temp.ini"));
  setenv("QUENDAL_LIB_DIR", libraries_.c_str(), 1);
  EXPECT_TRUE(agent.UnconfigureInstance());
  EXPECT_FALSE(qsvc::Lookup("qa_cfgrun"));
  EXPECT_EQ(agent.GetEnvironmentStringValue("KEEP"), "");
}

// A batch run asks the prompted file's questions before it installs: answered, the agent is
// configured and the file written with the answers; a question left open ends the run
// before anything is installed, with a message naming the section.
TEST_F(ConfigureCase, ABatchRunAnswersThePromptedFileBeforeItInstalls) {
  ASSERT_TRUE(fs::exists("/bin/true")) << "the case needs /bin/true as its service program";
  const std::string tmpl = "head\n# qvrprompt: Log directory\n# -\n# -\nLOG='old'\ntail\n";
  const struct Case {
    const char* what;
    std::deque<std::optional<std::string>> answers;  // each question is asked twice
    bool configured;
    std::string file;
  } cases[] = {
      {"answered",
       {std::string("/var/log/abc"), std::string("/var/log/abc")},
       true,
       "head\n# qvrprompt: Log directory\n# -\n# -\n'/var/log/abc'\ntail\n"},
      {"left open", {}, false, tmpl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file("/bin/true", dir_ / "qa_agent");
    Write("prompted.cfg", tmpl);
    CAgentObject agent(Descriptor("abc",
                                  "[Services]\nAdd=S\n[S]\nName=qa_prompted\nPath=@BinPath@\n"
                                  "Service=qa_agent\nStart=3\n[Qvrprompt Info]\n"
                                  "prompted.cfg prompted.cfg\n"));
    ui_ = {};
    ui_.questions = c.answers;
    size_t logged = LogText().size();
    EXPECT_EQ(agent.Configure(PipeSettings(), ui_), c.configured) << LogText().substr(logged);
    EXPECT_EQ(Read("prompted.cfg"), c.file);
    EXPECT_EQ(qsvc::Lookup("qa_prompted").has_value(), c.configured);
    EXPECT_EQ(fs::exists(dir_ / "qvr.ini"), c.configured) << "the install information";
    EXPECT_EQ(Contains(LogText().substr(logged), "setuprtlib: DllRun"), c.configured);
    const bool told = !ui_.prompts.calls.empty() && Contains(ui_.prompts.calls.back(),
                                                             "\"Log directory\" of the [Qvrprompt "
                                                             "Info] section has no answer");
    EXPECT_EQ(told, !c.configured) << (ui_.prompts.calls.empty() ? "" : ui_.prompts.calls.back());
    if (c.configured) {
      EXPECT_TRUE(agent.UnconfigureInstance());
    }
  }
}

}  // namespace

namespace {

// Step 17 for an agent configured before: each failed path answers true and leaves the
// service and the Environment key of the earlier run as they were; "temp.ini" is gone.
TEST_F(ConfigureCase, TheFailedPathsOfAConfiguredAgent) {
  ASSERT_TRUE(fs::exists("/bin/true")) << "the case needs /bin/true as its service program";
  const std::string service =
      "[Services]\nAdd=S\n[S]\nName=qa_before\nPath=@BinPath@\nService=qa_agent\nStart=3\n";
  struct Case {
    const char* what;
    std::string extra;  // descriptor lines of the second run
    bool batch;
    const char* tcpipPort;
  } cases[] = {
      {"prompts cancelled", "KEEP=1\n[Prompts]\n\"Port\"=TYPE=REPLY\nPORT=@REPLY@\n" + service,
       false, ""},
      {"files failed", "KEEP=1\n[HTTP]\nhttp:1920\n" + service, true, "1918\nX=1"},
      {"runtime refused", "KEEP=1\n[Services]\nAdd=S\n[S]\nName=qa_before\nPath=/bin\nService=sh\n",
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file("/bin/true", dir_ / "qa_agent");
    svcbase::SetBatchMode(true);
    ui_ = {};
    CAgentObject first(Descriptor("abc", "KEEP=1\n" + service));
    ASSERT_TRUE(first.Configure(PipeSettings(), ui_)) << LogText();
    ASSERT_TRUE(qsvc::Lookup("qa_before"));

    svcbase::SetBatchMode(c.batch);
    CAgentObject agent(Descriptor("abc", c.extra));
    ASSERT_TRUE(agent.HasService());
    CAgentConfigSettings settings = PipeSettings();
    settings.SetValue(svcagents::kTcpipPort, c.tcpipPort);
    size_t logged = LogText().size();
    EXPECT_TRUE(agent.Configure(settings, ui_));
    const std::string log = LogText().substr(logged);
    EXPECT_TRUE(Contains(log, "the installer runtime failed or was cancelled")) << log;
    EXPECT_FALSE(fs::exists(dir_ / "temp.ini"));
    EXPECT_TRUE(agent.HasService()) << "re-initialised with the service there";
    ASSERT_TRUE(qsvc::ImagePath("qa_before"));
    EXPECT_EQ(*qsvc::ImagePath("qa_before"), (dir_ / "qa_agent").string());
    EXPECT_EQ(agent.GetEnvironmentStringValue("KEEP"), "1");
    svcbase::SetBatchMode(true);
    EXPECT_TRUE(first.UnconfigureInstance());
    EXPECT_FALSE(qsvc::Lookup("qa_before"));
  }
}

// A service program whose library is gone: a batch run logs the list and answers true with
// the agent configured; interactively Yes keeps the agent, No unconfigures it and the run
// answers false.
TEST_F(ConfigureCase, TheMissingDependencies) {
  const char* gcc = std::getenv("SVCAGENTS_GCC");
  ASSERT_TRUE(gcc != nullptr && *gcc != '\0' && fs::exists(gcc))
      << "gcc (Debian package gcc) builds the case's service program; SVCAGENTS_GCC names it";
  const fs::path libraries = root_ / "lib";
  fs::create_directories(libraries);
  std::ofstream(libraries / "gone.c") << "int qa_gone(void) { return 0; }\n";
  std::ofstream(libraries / "main.c")
      << "int qa_gone(void);\nint main(void) { return qa_gone(); }\n";
  ASSERT_TRUE(
      qtest::RunProgram({gcc, "-shared", "-fPIC", "-o", (libraries / "libqagone.so").string(),
                         (libraries / "gone.c").string()},
                        ""));
  ASSERT_TRUE(
      qtest::RunProgram({gcc, "-o", (dir_ / "qa_dep").string(), (libraries / "main.c").string(),
                         "-L" + libraries.string(), "-lqagone", "-Wl,-rpath," + libraries.string()},
                        ""));
  ASSERT_TRUE(fs::remove(libraries / "libqagone.so"));
  struct Case {
    const char* what;
    bool batch;
    std::deque<bool> yes;
    bool result;
    bool kept;
  } cases[] = {{"batch", true, {}, true, true},
               {"Yes", false, {true}, true, true},
               {"No", false, {false}, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    svcbase::SetBatchMode(c.batch);
    ui_ = {};
    ui_.prompts.yes = c.yes;
    CAgentObject agent(Descriptor("abc",
                                  "KEEP=1\n[Services]\nAdd=S\n[S]\nName=qa_dep\n"
                                  "Path=@BinPath@\nService=qa_dep\nStart=3\n"));
    size_t logged = LogText().size();
    EXPECT_EQ(agent.Configure(PipeSettings(), ui_), c.result);
    const std::string log = LogText().substr(logged);
    EXPECT_TRUE(Contains(log, "the agent was not configured; missing: libqagone.so")) << log;
    bool asked = false;
    for (const std::string& call : ui_.prompts.calls) asked = asked || Contains(call, "|6059|");
    EXPECT_EQ(asked, !c.batch);
    EXPECT_EQ(qsvc::Lookup("qa_dep").has_value(), c.kept);
    EXPECT_EQ(agent.GetEnvironmentStringValue("KEEP"), c.kept ? "1" : "");
    EXPECT_FALSE(fs::exists(dir_ / "temp.ini"));
    svcbase::SetBatchMode(true);
    if (c.kept) EXPECT_TRUE(agent.UnconfigureInstance());
  }
}

}  // namespace
