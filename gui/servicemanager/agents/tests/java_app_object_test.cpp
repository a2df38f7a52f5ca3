// The Java application object over descriptors of a test install: the versions and the
// two generations, templates, identity keys, the launch path, the class path's jars, the
// level-file stems, the agent init copies, the report; and, end to end, the component
// list with the Java slot filled listing a template and its instance with what their
// launch files hold, and a jar list changed by the batch requests read back.
#include <filesystem>
#include <string>
#include <vector>

#include "java_fixture.h"
#include "svccomponents/service_config_array.h"

namespace {

using svcagents::CJavaAppObject;
using svcagents_testing::JavaCase;

TEST_F(JavaCase, VersionsGenerationsAndTemplates) {
  struct Case {
    const char* what;
    std::string version;
    std::string extra;
    int numeric;
    bool loader, instanceFlag, supportsInstances;
    std::string envFile;
  };
  const std::string dir = app_.string();
  const Case cases[] = {
      {"V180: the loader generation", "V180", "", 180, true, true, false, dir + "/run.bat"},
      {"V179: the older generation", "V179", "", 179, false, true, false, dir + "/xyz.trc"},
      {"no version", "", "", -1, false, true, false, dir + "/xyz.trc"},
      {"V17x: leading digits", "V17x", "[Java Loader Application]\n", 17, true, true, false,
       dir + "/xyz.trc"},
      {"a template", "V200", "[Java Instance]\n", 200, true, false, true, dir + "/run.bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CJavaAppObject object(Descriptor("xyzapp.ini", c.version, c.extra), false);
    EXPECT_EQ(object.GetNumericVersion(), c.numeric);
    EXPECT_EQ(object.IsJavaApp(), c.loader);
    EXPECT_EQ(object.IsInstanceObject(), c.instanceFlag);
    EXPECT_EQ(object.SupportsInstances(), c.supportsInstances);
    EXPECT_EQ(object.GetEnvFile(), c.envFile);
    EXPECT_FALSE(object.IsServiceComponent());
    EXPECT_FALSE(object.HasService());
    EXPECT_EQ(object.GetDescription(), "Test Application");
    EXPECT_EQ(object.GetLaunchScriptPath(), dir + "/run.bat") << "the value's directory dropped";
    EXPECT_EQ(object.GetLaunchScriptName(), "run.bat");
    EXPECT_EQ(object.GetParameterFile(), dir + "/xyz.par");
    EXPECT_EQ(object.GetIniDirectory(), dir);
  }
  CJavaAppObject old(Descriptor("xyzapp.ini", "V100"), false);
  EXPECT_EQ(old.GetRuntimeFilePath(), app_.string() + "/xyz.rsp");
  EXPECT_EQ(old.GetRuntimeFileName(), "xyz.rsp");
  EXPECT_EQ(old.GetCatalogueFile(), app_.string() + "/xyz.cat");
  EXPECT_EQ(old.GetSwitchFile(), app_.string() + "/xyz.swt");

  CJavaAppObject missing((app_ / "none.ini").string(), false);
  EXPECT_EQ(missing.GetNumericVersion(), -1);
  EXPECT_FALSE(missing.Initialize(false));
}

TEST_F(JavaCase, IdentityKeysBatchAndStems) {
  CJavaAppObject object(Write("idapp.ini",
                              "x\n [identity] \nZelTask=NightBatch\n\nZelProd=QPS\n"
                              "QvrVers=V190\n[Other]\nQvrDesc=late\n"),
                        true);
  std::vector<std::string> lines = {
      "[Identity]", "ZelTask=NightBatch", "ZelProd=QPS", "QvrVers=V190", "[Other]", "QvrDesc=late"};
  EXPECT_FALSE(object.ReadIdentity(lines)) << "three of the four keys";
  EXPECT_EQ(object.GetTask(), "NightBatch");
  EXPECT_EQ(object.GetProductCode(), "QPS");
  EXPECT_EQ(object.GetNumericVersion(), 190);
  EXPECT_TRUE(object.IsBatchApp());
  EXPECT_EQ(object.GetLevelFileStem(), "XUDWIDRM");
  lines.insert(lines.begin() + 1, "QvrDesc=Described");
  EXPECT_TRUE(object.ReadIdentity(lines));
  EXPECT_EQ(object.GetDescription(), "Described");
  EXPECT_FALSE(object.ReadIdentity({"[Other]", "ZelTask=x"}));

  CJavaAppObject qeb(Write("qebapp.ini", "[Identity]\nZelProd=QEB\n"), true);
  EXPECT_EQ(qeb.GetLevelFileStem(), "QEBWIPOF");
  CJavaAppObject lower(Write("qpsapp.ini", "[Identity]\nZelProd=qps\n"), true);
  EXPECT_EQ(lower.GetLevelFileStem(), "qpsWIPOF") << "the portal's code compared with case";

  CJavaAppObject batch(Write("batchapp.ini",
                             "[Identity]\nZelTask=Batch1\n[Launch Application]\n"
                             "  C:\\run\\first.bat -x\n[Launch Application]\nsecond.bat -y\n"),
                       true);
  EXPECT_EQ(batch.GetLaunchLine(), "second.bat -y");
}

TEST_F(JavaCase, ClasspathJarsAndConnectionProperties) {
  Write("run.bat",
        "@echo off\n@set CLASSPATH=%CLASSPATH%;a.jar; b.zip ;conf;keys.jks\n"
        "@set CLASSPATH=%CLASSPATH%;late.jar\n"
        "set _CMD=java -DORBagentAddr=hosta -DORBagentPort=14000 "
        "-Dqvn.trace.file=xyz.log quendal.fw.pres.RZBApplet cindralerror.log\n");
  CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), false);
  EXPECT_EQ(object.GetJarList(), (std::vector<std::string>{"a.jar", "b.zip", "keys.jks"}));
  EXPECT_TRUE(object.IsJarLoaded("A.JAR"));
  EXPECT_FALSE(object.IsJarLoaded("a"));
  EXPECT_FALSE(object.IsJarLoaded("late.jar")) << "the first CLASSPATH line only";
  EXPECT_EQ(object.GetHostProperty(), "hosta");
  EXPECT_EQ(object.GetPortProperty(), "14000");
  EXPECT_EQ(object.GetTraceProperty(), "xyz.log");
  object.PickConnectionProperties({"CINDRAL.HTTP.URL.HOST", "orbagentaddr"}, {"first", "last"});
  EXPECT_EQ(object.GetHostProperty(), "last");

  CJavaAppObject delayed(Descriptor("xyzapp.ini", "V180"), true);
  EXPECT_TRUE(delayed.GetJarList().empty());
  EXPECT_EQ(delayed.GetHostProperty(), "");
}

TEST_F(JavaCase, AgentInitCopiesStayInTheIniDirectory) {
  Write("init/source.cfg", "copied\n");
  Write("dest.cfg", "old\n");
  Write("../outside.cfg", "outside\n");
  chmod((app_ / "init/source.cfg").c_str(), 0640);
  CJavaAppObject object(
      Descriptor("xyzapp.ini", "V180",
                 "[Copy Agent Init]\n; a note\nnoblank\n  init/source.cfg   dest.cfg \n"
                 "init/source.cfg ../stolen.cfg\n" +
                     (root_ / "outside.cfg").string() + " copy.cfg\n[Next]\nx y\n"),
      true);
  EXPECT_EQ(Read("dest.cfg"), "copied\n");
  EXPECT_EQ(ModeOf((app_ / "dest.cfg").string()), 0640u);
  EXPECT_FALSE(std::filesystem::exists(root_ / "stolen.cfg"));
  EXPECT_FALSE(std::filesystem::exists(app_ / "copy.cfg"));
  EXPECT_NE(LogText().find("outside"), std::string::npos);
}

TEST_F(JavaCase, ReportHeadingAndBuildLevel) {
  CJavaAppObject object(Descriptor("xyzapp.ini", "V180"), true);
  const std::string report = (app_ / "report.txt").string();
  object.WriteComponentReport(report);
  EXPECT_FALSE(std::filesystem::exists(report)) << "no build-level file, no report";
  Write("qebwidrw.lvl", "build 1\nbuild 2\n");
  object.WriteComponentReport("report.txt");
  std::string text = Read("report.txt");
  EXPECT_EQ(text.rfind("Note: The data shown is for browsing purposes only.\r\n\r\n"
                       "Configuration Information for:\r\n \"Test Application\" as of ",
                       0),
            0u);
  EXPECT_NE(text.find("\r\n\r\nbuild 1\r\nbuild 2\r\n"), std::string::npos);
  EXPECT_EQ(ModeOf(report), 0600u);
}

TEST_F(JavaCase, ListedWithTheJavaSlotAndJarsChangedInBatch) {
  const std::string script =
      "@set CLASSPATH=%CLASSPATH%;base.jar;{JARS}\n"
      "set _CMD=java -Dcindral.http.url.host={HOST} -DORBagentPort={PORT} "
      "-Dqvn.trace.file={TRACE} quendal.fw.pres.RZBApplet cindralerror.log\n";
  auto launch = [&](const std::string& jars, const std::string& host, const std::string& port,
                    const std::string& trace) {
    std::string text = script;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{JARS}", jars},
                                      {"{HOST}", host},
                                      {"{PORT}", port},
                                      {"{TRACE}", trace}})
      text.replace(text.find(mark), mark.size(), value);
    return text;
  };
  Write("run.bat", launch("tmpl.jar", "hostt", "1001", "t.log"));
  Write("east.bat", launch("east.jar;more.zip", "hoste", "1002", "e.log"));
  Write("xyzapp.ini",
        "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Template\nQvrVers=V180\n"
        "[Launch Application]\nrun.bat\n[Java Instance]\n");
  Write("xyzeastapp.ini",
        "[Identity]\nZelTask=east\nZelProd=XYZ\nQvrDesc=East\nQvrVers=V180\n"
        "[Launch Application]\neast.bat\n");
  svccomponents::ComponentConstructors table;
  table.javaApp = svcagents::MakeJavaAppObject;
  svccomponents::CServiceConfigArray list(table);
  ASSERT_TRUE(list.BuildArray(app_.string(), false, false));
  ASSERT_EQ(list.size(), 2u);
  struct Expected {
    std::string description;
    std::vector<std::string> jars;
    std::string host, port, trace;
    bool instance;
  };
  const Expected expected[] = {
      {"Template", {"base.jar", "tmpl.jar"}, "hostt", "1001", "t.log", false},
      {"East", {"base.jar", "east.jar", "more.zip"}, "hoste", "1002", "e.log", true},
  };
  for (size_t i = 0; i < 2; ++i) {
    auto& object = static_cast<CJavaAppObject&>(list[i]);
    SCOPED_TRACE(object.GetDescription());
    EXPECT_STREQ(object.GetRuntimeClassName(), "CJavaAppObject");
    EXPECT_EQ(object.GetDescription(), expected[i].description);
    EXPECT_EQ(object.GetJarList(), expected[i].jars);
    EXPECT_EQ(object.GetHostProperty(), expected[i].host);
    EXPECT_EQ(object.GetPortProperty(), expected[i].port);
    EXPECT_EQ(object.GetTraceProperty(), expected[i].trace);
    EXPECT_EQ(object.IsInstanceObject(), expected[i].instance);
  }

  // The lists of the command line's -fm and -fb options.
  auto& east = static_cast<CJavaAppObject&>(list[1]);
  std::vector<std::string> add{"NEW.JAR", "east.jar"}, remove{"more.zip", "absent.jar"};
  east.ProcessBatchJarLoadRequests(&add, &remove);
  EXPECT_TRUE(add.empty());
  EXPECT_EQ(remove, std::vector<std::string>{"absent.jar"});
  CJavaAppObject fresh((app_ / "xyzeastapp.ini").string(), false);
  EXPECT_EQ(fresh.GetJarList(), (std::vector<std::string>{"base.jar", "east.jar", "new.jar"}));
  EXPECT_EQ(east.GetJarList(), fresh.GetJarList());
}

}  // namespace
