// The component object over descriptors of a test install: the identity and its
// substitution tokens, the "service=" line, the service sections and the markers; its
// services through the service stand-in (main only, further only, none), their start,
// stop and startup type; the removal through the installer runtime's stand-in, which logs
// every call; and the read caps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_object.h"

namespace {

using svccomponents_testing::ComponentTest;
using svccomponents_testing::TestComponent;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ComponentTest, IdentityKeysAndTheirPreferences) {
  struct Case {
    const char* what;
    std::string identity;
    std::string task, product, versionKey, description, version, envName;
  };
  const Case cases[] = {
      {"all keys", "ZelTask=Primary\nZelProd=KX9\nZelVers=Ver620\nZelDesc=Agent\nZelEnv=KX9ENV\n",
       "Primary", "KX9", "Ver620", "Agent", "Ver620", "KX9ENV"},
      {"QvrDesc= over ZelDesc=, QvrVers= over ZelVers=",
       "QvrDesc=Preferred\nZelDesc=Plain\nZelVers=Ver610\nQvrVers=V610\n", "", "", "Ver610",
       "Preferred", "V610", ""},
      {"a key anywhere in a trimmed line, case kept", "  x ZelTask=a b \nzeltask=no\n", "a b", "",
       "", "", "", ""},
      {"the section ends at a bracket line", "ZelProd=AB1\n[Other]\nZelTask=no\n", "", "AB1", "",
       "", "", ""},
      {"seven matches end the section",
       "ZelTask=1\nZelProd=2\nZelVers=3\nZelDesc=4\nQvrDesc=5\nQvrVers=6\nZelEnv=7\nZelTask=8\n",
       "1", "2", "3", "5", "6", "7"},
      {"a second [Identity] is read too", "ZelTask=first\n[X]\n[identity]\nZelProd=P2\n", "first",
       "P2", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestComponent object(Write("identity.ini", "[Identity]\n" + c.identity));
    EXPECT_EQ(object.GetTask(), c.task);
    EXPECT_EQ(object.GetProductCode(), c.product);
    EXPECT_EQ(object.GetVersionKeyText(), c.versionKey);
    EXPECT_EQ(object.GetDescription(), c.description);
    EXPECT_EQ(object.GetVersion(), c.version);
    EXPECT_EQ(object.GetDisplayVersion(), c.version);
    EXPECT_EQ(object.GetEnvName(), c.envName);
  }
}

TEST_F(ComponentTest, TheServiceLineGivesProgramsAndInstance) {
  struct Case {
    const char* what;
    std::string text;
    std::string base, program, instance;
  };
  const Case cases[] = {
      {"an instance with arguments", "service=abcrzd_sales.exe -x\n", "ABCRZD.EXE",
       "ABCRZD_SALES.EXE", "SALES"},
      {"no instance, key in upper case", "SERVICE=kx9agent.exe\n", "KX9AGENT.EXE", "KX9AGENT.EXE",
       ""},
      {"a blank ends the program", "service=prog arg.exe\n", "PROG.EXE", "PROG.EXE", ""},
      {"tokens of [Identity], comments left out, the first that replaces",
       "[Identity]\n#ZelTask=comment\nZelTask=inst3\nZelProd=KX9\n[Services]\n"
       "service=kx9agent_@ZelTask@.exe\n",
       "KX9AGENT.EXE", "KX9AGENT_inst3.EXE", "inst3"},
      {"only the first service line, starting its line",
       "  service=no_x.exe\nservice=yes_a\nservice=no_b\n", "YES.EXE", "YES_A.EXE", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestComponent object(Write("program.ini", "[Services]\nAdd=S\n" + c.text));
    EXPECT_EQ(object.GetServiceBaseProgram(), c.base);
    EXPECT_EQ(object.GetServiceProgram(), c.program);
    EXPECT_EQ(object.GetInstanceName(), c.instance);
  }
  svccomponents::SubstitutionToken token = svccomponents::MakeSubstitutionToken("ZelTask=a=b");
  EXPECT_EQ(token.name, "@ZelTask@");
  EXPECT_EQ(token.value, "a@=b");
}

TEST_F(ComponentTest, MarkersAndTheSectionsOfFilesHttpAndTransport) {
  TestComponent object(
      Write("markers.ini",
            "[Identity]\nZelProd=KX9\n"
            "  [noc]  \n[Template]\n[Instance]\n[QVRENV]\n[Qvrprompt Info]\n[SS]\n"
            "[Configure StartUpParms]\n[StartManual]\n"
            "[ENV_Files]\nKX9ENV | the agent's file\n\n  second.env\n; note\nnot.env\n"
            "[HTTP]\n  http=on \nhttp=second\n"
            "[Local Settings]\nA=1\nQRP_FAMILIES_LIST=ip.pipe\nQTR_TRANSPORT=x\n"));
  EXPECT_TRUE(object.IsNoC());
  EXPECT_TRUE(object.IsTemplate());
  EXPECT_TRUE(object.SupportsInstances());
  EXPECT_TRUE(object.IsENVOnly());
  EXPECT_TRUE(object.HasPromptInfo());
  EXPECT_TRUE(object.IsSS());
  EXPECT_TRUE(object.ConfiguresStartParameters());
  EXPECT_EQ(object.GetStartupTypeSetting(), 3);
  ASSERT_EQ(object.GetEnvFileList(),
            (std::vector<std::string>{"KX9ENV | the agent's file", "second.env"}));
  EXPECT_EQ(svccomponents::EnvFileName(object.GetEnvFileList()[0]), "KX9ENV");
  EXPECT_EQ(object.GetHTTPLine(), "http=on");
  EXPECT_EQ(object.GetTransportVariable(), "QRP_FAMILIES_LIST");

  TestComponent plain(Write("plain.ini", "[Identity]\nZelProd=AB1\n"));
  EXPECT_FALSE(plain.IsNoC() || plain.IsTemplate() || plain.SupportsInstances() ||
               plain.IsENVOnly() || plain.IsSS());
  EXPECT_EQ(plain.GetStartupTypeSetting(), 2);
  EXPECT_TRUE(plain.GetEnvFileList().empty());

  // A watched-variables section ends at its first empty line.
  std::vector<std::string> lines = {"[CompareSystemVar]", "PATH \"a\"", "  ", "JAVA \"b\""};
  EXPECT_EQ(svccomponents::SectionLines(lines, "[comparesystemvar]",
                                        svccomponents::SectionEnd::kEmptyLine),
            std::vector<std::string>{"PATH \"a\""});
}

TEST_F(ComponentTest, ServiceSectionsMainOnlyFurtherOnlyAndNone) {
  AddService("Qabcrzd_Primary");
  AddService("zn_helper");
  const std::string sections =
      "[Identity]\nZelTask=Primary\n[Services]\nAdd=Main\nAdd=Helper\n"
      "[main]\nDisplayName=zn_helper\nName=Qabcrzd_@zeltask@\nStartUpParms=-a  -b\n"
      "[Helper]\nName=zn_helper\n";
  struct Case {
    const char* what;
    std::string descriptor;
    bool service;
    size_t further;
    std::string name;
  };
  const Case cases[] = {
      {"main and further", sections, true, 1, "Qabcrzd_Primary"},
      {"main only",
       "[Identity]\nZelTask=Primary\n[Services]\nAdd=Main\n[Main]\nName=Qabcrzd_@ZELTASK@\n", true,
       0, "Qabcrzd_Primary"},
      {"further only: the main service missing",
       "[Services]\nAdd=Main\nAdd=Helper\n[Main]\nName=zn_missing\n[Helper]\nName=zn_helper\n",
       false, 1, ""},
      {"no [Services]", "[Identity]\nZelProd=AB1\n[Main]\nName=zn_helper\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestComponent object(Write("services.ini", c.descriptor));
    EXPECT_EQ(object.HasService(), c.service);
    EXPECT_EQ(object.FurtherServices().size(), c.further);
    EXPECT_EQ(object.GetServiceName(), c.name);
    if (c.service) continue;
    EXPECT_EQ(object.GetStartupType(), -1);
    EXPECT_EQ(object.GetServiceStatus(), "");
    EXPECT_FALSE(object.IsStarted());
    EXPECT_FALSE(object.StartService(true));
    EXPECT_FALSE(object.StopService());
    EXPECT_FALSE(object.SetStartup(qsvc::kStartAutomatic));
  }
  TestComponent object(Write("services.ini", sections));
  EXPECT_TRUE(object.HasStartParameters());
  EXPECT_EQ(object.GetStartUpParms(), "-a  -b");
  // Read again, it holds each further service once.
  ASSERT_TRUE(object.Initialize());
  EXPECT_TRUE(object.HasService());
  EXPECT_EQ(object.FurtherServices().size(), 1u);
}

TEST_F(ComponentTest, StartPassesTheParametersStopAndStartupReachEveryService) {
  AddService("zn_main");
  AddService("zn_more");
  TestComponent object(Write("start.ini",
                             "[Services]\nAdd=A\nAdd=B\n[A]\nName=zn_main\nStartUpParms=x  y \n"
                             "[B]\nName=zn_more\n"));
  ASSERT_TRUE(object.HasService());
  ASSERT_TRUE(object.SetStartup(qsvc::kStartAutomatic));
  EXPECT_EQ(qsvc::Lookup("zn_more")->start_type, qsvc::kStartAutomatic);
  EXPECT_EQ(object.GetStartupType(), qsvc::kStartAutomatic);

  ASSERT_TRUE(object.StartService(true));
  EXPECT_TRUE(object.IsStarted());
  EXPECT_EQ(object.GetServiceStatus(), "Started");
  EXPECT_TRUE(Contains(ProbeOutput("zn_main"), "env=QSVC_START_PARAMETERS=x y\n"));
  EXPECT_TRUE(Contains(ProbeOutput("zn_more"), "env=QSVC_START_PARAMETERS=\n"));
  EXPECT_TRUE(object.StopService());
  EXPECT_EQ(qsvc::QueryStatus("zn_more")->current_state, qsvc::kStopped);

  // A main service that fails still has its further services started.
  ASSERT_TRUE(qsvc::SetStartType("zn_main", qsvc::kStartDisabled));
  EXPECT_FALSE(object.StartService(false));
  EXPECT_EQ(qsvc::QueryStatus("zn_more")->current_state, qsvc::kRunning);
  EXPECT_TRUE(object.StopService()) << "a main service that is not active counts as stopped";
  EXPECT_EQ(qsvc::QueryStatus("zn_more")->current_state, qsvc::kStopped);
}

TEST_F(ComponentTest, StartParametersBeyondTheLimitsRefuseTheStart) {
  struct Case {
    std::string text;
    bool ok;
    size_t words;
  };
  std::string hundred, hundredOne;
  for (int i = 0; i < 100; ++i) hundred += "a ";
  hundredOne = hundred + "b";
  const Case cases[] = {
      {"   ", true, 0},
      {" a  b ", true, 2},
      {std::string(255, 'x'), true, 1},
      {std::string(256, 'x'), false, 0},
      {hundred, true, 100},
      {hundredOne, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments;
    EXPECT_EQ(svccomponents::SplitStartParameters(c.text, &arguments), c.ok) << c.text.size();
    EXPECT_EQ(arguments.size(), c.ok ? c.words : 0u) << "a refused text gives no arguments";
  }
  AddService("zn_long");
  TestComponent object(
      Write("long.ini", "[Services]\nAdd=A\n[A]\nName=zn_long\nStartUpParms=" + hundredOne + "\n"));
  EXPECT_FALSE(object.StartService(true));
  EXPECT_EQ(qsvc::QueryStatus("zn_long")->current_state, qsvc::kStopped) << "nothing started";
  EXPECT_TRUE(
      Contains(LogText(), "refused: the start parameters pass 255 characters or 100 words"));
}

TEST_F(ComponentTest, UnconfigureRemovesThroughTheRuntimeAndDropsTheServices) {
  AddService("zn_gone");
  AddService("zn_gone2");
  const std::string descriptor =
      Write("agents/gone.ini", "[Services]\nAdd=A\nAdd=B\n[A]\nName=zn_gone\n[B]\nName=zn_gone2\n");
  struct Case {
    bool removeService, preserve;
    const char* operation;
  };
  for (const Case& c : {Case{true, false, "operation=1"}, Case{false, false, "operation=2"},
                        Case{true, true, "operation=2"}}) {
    svcbase::TheConfigApp().servicePreserve = c.preserve;
    TestComponent object(descriptor);
    ASSERT_TRUE(object.HasService());
    size_t before = LogText().size();
    EXPECT_TRUE(object.Unconfigure(c.removeService));
    std::string log = LogText().substr(before);
    EXPECT_TRUE(Contains(log, "setuprtlib: DllRun component=" + descriptor + " ")) << log;
    EXPECT_TRUE(Contains(log, c.operation)) << log;
    EXPECT_TRUE(Contains(log, "settings=qvr.ini")) << log;
    EXPECT_FALSE(object.HasService());
    EXPECT_TRUE(object.FurtherServices().empty());
  }
  svcbase::TheConfigApp().servicePreserve = false;

  TestComponent without(Write("none.ini", "[Identity]\nZelProd=AB1\n"));
  size_t before = LogText().size();
  EXPECT_FALSE(without.Unconfigure(true));
  EXPECT_FALSE(Contains(LogText().substr(before), "DllRun")) << "nothing done without a service";
}

TEST_F(ComponentTest, ReadCapsAndUnreadableFiles) {
  const std::string head = "[Identity]\nZelProd=CAP\n";
  struct Case {
    const char* what;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"a line at the cap, CRLF",
       head + std::string(svccomponents::kDescriptorLineCap, 'x') + "\r\n", true},
      {"a line over the cap", head + std::string(svccomponents::kDescriptorLineCap + 1, 'x') + "\n",
       false},
      {"a file over the cap", head + std::string(svccomponents::kDescriptorFileCap, '\n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Write("cap.ini", c.text);
    TestComponent object(path);
    EXPECT_EQ(object.GetProductCode(), c.read ? "CAP" : "");
    EXPECT_EQ(svccomponents::CServiceConfigArray::IsListed(path), c.read);
    svcbase::SetBatchMode(true);
    EXPECT_EQ(svccomponents::CServiceConfigArray::IsListed(path), c.read) << "in batch mode too";
    svcbase::SetBatchMode(false);
  }
  EXPECT_TRUE(Contains(LogText(), "unreadable: a line longer than 65536 characters"));
  EXPECT_TRUE(Contains(LogText(), "unreadable: larger than 4194304 bytes"));

  // An unreadable descriptor keeps the identity read before; a FIFO is not waited on.
  std::string path = Write("keep.ini", "[Identity]\nZelProd=OLD\n");
  TestComponent object(path);
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(object.Initialize());
  EXPECT_FALSE(svccomponents::CServiceConfigArray::IsListed(path));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(object.GetProductCode(), "OLD");
}

}  // namespace
