// Starting and configuring a Java application: the start command, program and log file
// by generation, a program outside the ini directory refused, the instance name of the
// task, and dialogs 114 and 102 answered by the case (OK rewrites, Cancel and a refused
// value leave the files byte for byte).
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "java_fixture.h"
#include "qfn/command_line.h"
#include "svcagents/process_prompts.h"
#include "svcbase/config_app.h"
#include "svcbase/dialog_launchers.h"

namespace {

using svcagents::CJavaAppObject;
using svcagents::InstanceDialogRequest;
using svcagents::JavaStart;
using svcagents_testing::JavaCase;
using Texts = std::vector<std::string>;

// Plans and starts Java applications from descriptors written into the case directory, and edits
// their settings through dialogs that the tests answer in code. PlanStart only works out the
// command, program, log file and flags; StartService really runs a script, whose effect is seen
// through a file it creates. Dialog 114 is set on each object, whereas dialog 102 is entered in a
// table shared by the whole process, which is why the fixture clears it after each test. The
// dialog tests then compare the launch file's text to tell a rewrite from a Cancel.
class JavaLaunch : public JavaCase {
 protected:
  // The function entered for dialog 102 refers to local variables of its test, so it must not
  // outlast that test; a later call would use variables that are gone.
  void TearDown() override {
    svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kProductEnvironmentDialog,
                                        nullptr);
    JavaCase::TearDown();
  }
  std::string App(const std::string& relative) const { return (app_ / relative).string(); }
  // Waits at most ten seconds for a file a started program writes.
  bool Appears(const std::string& name) const {
    // 200 tries of 50 ms each make up the ten seconds; the wait ends as soon as the file exists.
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(app_ / name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(JavaLaunch, TheStartCommandProgramAndLogByGeneration) {
  struct Case {
    const char* label;
    std::string descriptor;
    Texts words;  // the command's argument vector
    // The path that would be run; empty when there is no launch line or the program leads out of
    // the ini directory.
    std::string program;
    std::string logFile;
    unsigned flags;
  };
  const std::string header = "[Identity]\nZelProd=XYZ\nQvrDesc=Test\n";
  // From 180 on, the script's file name is looked up beside the descriptor whatever directory the
  // line gives, so C:\old\run.bat becomes run.bat there. The log is QEB.LOG for a template;
  // otherwise the instance name is added, or the whole task when it has no "_", as in
  // QEBPrimary.LOG. Below 180 there is no log file and the process is detached. A batch line keeps
  // its own words: a relative program is taken from the ini directory and a full path stays as it
  // is.
  const Case cases[] = {
      {"loader template",
       header + "ZelTask=Primary\nQvrVers=V200\n[Launch Application]\nC:\\old\\run.bat\n"
                "[Java Instance]\n",
       {App("run.bat")},
       App("run.bat"),
       App("LOGS/QEB.LOG"),
       svcagents::kCreateNoWindow},
      {"loader instance",
       header + "ZelTask=Java_east\nQvrVers=V200\n[Launch Application]\nrun_east.bat\n",
       {App("run_east.bat")},
       App("run_east.bat"),
       App("LOGS/QEBeast.LOG"),
       svcagents::kCreateNoWindow},
      {"instance task without _",
       header + "ZelTask=Primary\nQvrVers=V180\n[Launch Application]\nrun.bat\n",
       {App("run.bat")},
       App("run.bat"),
       App("LOGS/QEBPrimary.LOG"),
       svcagents::kCreateNoWindow},
      {"launcher below 180",
       header + "ZelTask=Primary\nQvrVers=V150\n[Java Loader Application]\nx\n"
                "[Launch Application]\nlauncher.exe\n[Java Runtime File]\nD:\\y\\app.rsp\n",
       {"launcher.exe", "@app.rsp"},
       App("launcher.exe"),
       "",
       svcagents::kDetachedProcess},
      {"batch launch line, relative",
       header + "ZelTask=XBatch\nQvrVers=V150\n[Launch Application]\ntools/run.sh -x \"$HOME\" ;\n",
       {"tools/run.sh", "-x", "$HOME", ";"},
       App("tools/run.sh"),
       "",
       svcagents::kDetachedProcess},
      {"batch launch line, fully qualified",
       header + "ZelTask=XBatch\nQvrVers=V150\n[Launch Application]\n/usr/bin/env A=1\n",
       {"/usr/bin/env", "A=1"},
       "/usr/bin/env",
       "",
       svcagents::kDetachedProcess},
      {"batch bare name: the ini directory, never PATH",
       header + "ZelTask=XBatch\n[Launch Application]\nsh -c id\n",
       {"sh", "-c", "id"},
       App("sh"),
       "",
       svcagents::kDetachedProcess},
      {"batch program leading out: none",
       header + "ZelTask=XBatch\n[Launch Application]\n../outside.sh\n",
       {"../outside.sh"},
       "",
       "",
       svcagents::kDetachedProcess},
      {"not a batch application: no launch line",
       header + "ZelTask=Primary\nQvrVers=V150\n[Launch Application]\nrun.bat\n",
       {},
       "",
       "",
       svcagents::kDetachedProcess},
  };
  for (const Case& c : cases) {
    CJavaAppObject object(Write("xyzapp.ini", c.descriptor), false);
    JavaStart start = object.PlanStart();
    // The words are compared and not the text, so the row does not depend on how the command is
    // quoted. A command that cannot be split gives the word "unsplit", which no row expects.
    EXPECT_EQ(qfn::SplitCommandLine(start.command).value_or(Texts{"unsplit"}), c.words) << c.label;
    EXPECT_EQ(start.program, c.program) << c.label;
    EXPECT_EQ(start.logFile, c.logFile) << c.label;
    EXPECT_EQ(start.creationFlags, c.flags) << c.label;
  }
  // The double blanks, the quotes and "$X" all stay in the command; nothing is expanded or put in
  // order while planning.
  CJavaAppObject batch(Write("xyzapp.ini", header + "ZelTask=XBatch\n[Launch Application]\n"
                                                    "run.sh  \"a b\"  $X\n"),
                       false);
  EXPECT_EQ(batch.PlanStart().command, "run.sh  \"a b\"  $X") << "the launch line as written";
}

TEST_F(JavaLaunch, StartsInTheIniDirectoryWithOrWithoutItsLogDirectory) {
  // The script writes to a relative name, so the file turns up in app_ only if the process was
  // started there.
  const std::string script = Write("run.bat", "#!/bin/sh\npwd > started\n");
  chmod(script.c_str(), 0755);
  CJavaAppObject object(Write("xyzapp.ini",
                              "[Identity]\nZelTask=Primary\nZelProd=XYZ\n"
                              "QvrVers=V200\n[Launch Application]\nrun.bat\n"),
                        false);
  // The working directory has to be set for the new process alone; changing it in this one would
  // affect the other tests.
  const auto before = std::filesystem::current_path();
  object.StartService();
  EXPECT_EQ(std::filesystem::current_path(), before);
  ASSERT_TRUE(Appears("started")) << "no LOGS directory: started without a log file";
  // canonical() resolves links in the case directory's path, so the comparison is with the real
  // path.
  EXPECT_EQ(Read("started"), std::filesystem::canonical(app_).string() + "\n");
  EXPECT_NE(LogText().find("is no directory: started without a log file"), std::string::npos);
}

TEST_F(JavaLaunch, AProgramOutsideTheIniDirectoryNeverStarts) {
  const std::filesystem::path outside = root_ / "outside.sh";
  // The marker's path is absolute, so it would appear in root_ whatever directory the script was
  // started in.
  std::ofstream(outside) << "#!/bin/sh\ntouch '" << (root_ / "ran").string() << "'\n";
  chmod(outside.c_str(), 0755);
  std::filesystem::create_symlink(outside, app_ / "linked.sh");
  // Two ways out of the directory: a path with ".." and a link inside that points outside. The
  // second looks like a local file until the link is resolved.
  for (const char* line : {"../outside.sh", "linked.sh"}) {
    CJavaAppObject object(
        Write("xyzapp.ini",
              std::string("[Identity]\nZelTask=XBatch\n[Launch Application]\n") + line + "\n"),
        false);
    object.StartService();
    EXPECT_NE(LogText().find(std::string("not started: ") + line), std::string::npos) << line;
  }
  // A program inside runs, so the refused ones had their time too.
  const std::string inside = Write("inside.sh", "#!/bin/sh\ntouch inside\n");
  // This script must be executable, because its marker is what shows that enough time has passed.
  chmod(inside.c_str(), 0755);
  CJavaAppObject object(Write("xyzapp.ini",
                              "[Identity]\nZelTask=XBatch\n[Launch Application]\n"
                              "inside.sh\n"),
                        false);
  object.StartService();
  ASSERT_TRUE(Appears("inside"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "ran"));
}

TEST_F(JavaLaunch, TheInstanceNameOfTheTask) {
  // Everything after "Java_" is the name, further "_" included: Java_a_b gives "a_b" and Java__x
  // gives "_x". A "_" in front of "Java" is passed over, and a task without "_" has no instance
  // name.
  const std::pair<const char*, const char*> cases[] = {
      {"Java_east", "east"},  {"Primary", ""},   {"Java_a_b", "a_b"},
      {"_Java_east", "east"}, {"Java__x", "_x"}, {"Java_", ""},
  };
  for (const auto& [task, name] : cases) {
    CJavaAppObject object(Write("xyzapp.ini", std::string("[Identity]\nZelTask=") + task + "\n"),
                          true);
    EXPECT_EQ(object.InstanceNameOfTask(), name) << task;
  }
}

// A loader application's launch script and a launcher application's runtime file, each
// with the parameter catalogue, the properties and the jars dialog 114 shows.
struct Generation {
  const char* version;
  // The file that holds the properties for this version, and the one an OK in dialog 114 rewrites.
  const char* file;
  const char* golden;
  // Sections added to the end of the common descriptor.
  const char* extra;
};
const Generation kGenerations[] = {
    {"V200", "run.bat", "loader_before.bat", ""},
    {"V150", "xyz.rsp", "runtime_before.rsp", "[Java Loader Application]\nx\n"},
};

TEST_F(JavaLaunch, DialogOneFourteenOkRewritesCancelLeavesEverything) {
  for (const Generation& g : kGenerations) {
    // Both generations write to the same directory, and each round puts its launch file and
    // descriptor there afresh.
    const std::string launch = Write(g.file, Golden(g.golden));
    chmod(launch.c_str(), 0750);
    Write("xyz.par", "* Version 2\nhost | x | hosta | The host\n");
    const std::string descriptor = Descriptor("xyzapp.ini", g.version, g.extra);
    CJavaAppObject object(descriptor, false);
    const std::string before = Read(g.file);
    // The object keeps the host it read, so Cancel and a refused value have to leave this as well
    // as the file unchanged.
    const std::string host = object.GetHostProperty();
    ASSERT_EQ(host, "hosta") << g.version;

    int shown = 0;
    bool answer = false;
    std::string newValue = "hostb";
    // Captured by reference, so the steps below change the answer and the new value without
    // setting the dialog again.
    object.SetInstanceDialog([&](InstanceDialogRequest& request) {
      ++shown;
      EXPECT_TRUE(request.title.empty());
      EXPECT_EQ(request.instanceName, "");
      EXPECT_EQ(*request.definitionNames, Texts{"host"});
      EXPECT_EQ(*request.definitionDefaults, Texts{"hosta"});
      EXPECT_EQ(request.numericVersion, object.GetNumericVersion());
      EXPECT_EQ(request.application, &object);
      EXPECT_TRUE(request.load->empty() && request.unload->empty());
      // The request points to the lists being edited, and the dialog changes them before it
      // answers. A Cancel therefore has to discard edits already made, and "added.prop" has to be
      // pushed anew on each showing.
      for (size_t i = 0; i < request.names->size(); ++i)
        if ((*request.names)[i] == "ORBagentAddr") (*request.values)[i] = newValue;
      request.names->push_back("added.prop");
      request.values->push_back("1");
      return answer;
    });
    EXPECT_FALSE(object.EditJavaParms()) << "Cancel";
    EXPECT_EQ(Read(g.file), before) << g.version;
    EXPECT_EQ(object.GetHostProperty(), host);

    answer = true;
    // The line break would put a second property on a line of its own. The refusal covers the
    // whole edit, so "added.prop" is not written either.
    newValue = "hostb\r\n-Devil=1";
    EXPECT_FALSE(object.EditJavaParms()) << "a refused value is no rewrite";
    EXPECT_EQ(Read(g.file), before) << g.version;
    EXPECT_EQ(object.GetHostProperty(), host);

    newValue = "hostb";
    EXPECT_TRUE(object.EditJavaParms());
    // The dialog was shown for the Cancel, the refused value and the OK, once each.
    EXPECT_EQ(shown, 3);
    const std::string after = Read(g.file);
    EXPECT_NE(after.find("-DORBagentAddr=hostb"), std::string::npos) << after;
    EXPECT_NE(after.find("-Dadded.prop=1"), std::string::npos) << after;
    EXPECT_EQ(object.GetHostProperty(), "hostb");
    EXPECT_EQ(ModeOf(launch), 0750u);

    // With no dialog set, the edit ends like a Cancel and leaves a line in the log.
    object.SetInstanceDialog(nullptr);
    EXPECT_FALSE(object.EditJavaParms()) << "no window: Cancel";
    EXPECT_EQ(Read(g.file), after);
    EXPECT_NE(LogText().find("Dialog 114 not available yet"), std::string::npos);
  }
}

TEST_F(JavaLaunch, DialogOneFourteenTicksGoToTheClasspath) {
  Write("run.bat", Golden("loader_before.bat"));
  CJavaAppObject object(Descriptor("xyzapp.ini", "V200"), false);
  ASSERT_TRUE(object.IsJarLoaded("old.jar"));
  object.SetInstanceDialog([](InstanceDialogRequest& request) {
    // The two lists are what WriteJavaProperties takes as jars to add and to remove. IsJarLoaded
    // then answers by the new CLASSPATH without the object being made again.
    request.load->assign({"keep.jar", "new.jar"});
    request.unload->assign({"old.jar"});
    return true;
  });
  ASSERT_TRUE(object.EditJavaParms());
  EXPECT_TRUE(object.IsJarLoaded("new.jar"));
  EXPECT_TRUE(object.IsJarLoaded("keep.jar"));
  EXPECT_FALSE(object.IsJarLoaded("old.jar"));
  EXPECT_NE(Read("run.bat").find("new.jar"), std::string::npos);
}

TEST_F(JavaLaunch, DialogOneHundredTwoOverTheRuntimeSwitches) {
  Write("xyz.cat", "QTEST_SWITCH the switch\nQTEST_OTHER\n");
  const std::string runtime = Write("xyz.rsp", Golden("runtime_before.rsp"));
  chmod(runtime.c_str(), 0640);
  CJavaAppObject object(Descriptor("xyzapp.ini", "V150", "[Java Loader Application]\nx\n"), false);
  const std::string before = Read("xyz.rsp");

  // EditEnvironment returns true even when nothing is edited, unlike EditJavaParms, so only the
  // file's text shows whether a rewrite took place.
  EXPECT_TRUE(object.EditEnvironment()) << "no launcher yet: Cancel";
  EXPECT_NE(LogText().find("Dialog 102 not available yet"), std::string::npos);
  EXPECT_EQ(Read("xyz.rsp"), before);

  svcbase::DialogAnswer answer = svcbase::DialogAnswer::kCancel;
  std::string added = "QTEST_NEW";
  // lines and texts carry the catalogue's names and descriptions, names and values the switches
  // now in the runtime file. QTEST_OTHER is in the catalogue but not set, so it appears in the
  // first pair only.
  svcbase::TheConfigApp().dialogs.Set(
      svcbase::DialogLaunchers::kProductEnvironmentDialog, [&](svcbase::DialogRequest& request) {
        EXPECT_EQ(request.lines, (Texts{"QTEST_SWITCH", "QTEST_OTHER"}));
        EXPECT_EQ(request.texts, (Texts{"the switch", ""}));
        EXPECT_EQ(request.names, Texts{"QTEST_SWITCH"});
        EXPECT_EQ(request.values, Texts{"1"});
        request.names.push_back(added);
        request.values.push_back("2");
        return answer;
      });
  EXPECT_TRUE(object.EditEnvironment());
  EXPECT_EQ(Read("xyz.rsp"), before) << "Cancel";

  answer = svcbase::DialogAnswer::kOk;
  // Here the line break is in the name, which has to be checked just as a value is.
  added = "QTEST_NEW\n!JAVA -Devil=1";
  EXPECT_TRUE(object.EditEnvironment());
  EXPECT_EQ(Read("xyz.rsp"), before) << "a refused name";

  added = "QTEST_NEW";
  EXPECT_TRUE(object.EditEnvironment());
  Texts names, values;
  object.ReadRuntimeSwitches(&names, &values);
  // The switch already there is kept because the dialog left it in the list; the write replaces
  // the whole set with what the request holds.
  EXPECT_EQ(names, (Texts{"QTEST_SWITCH", "QTEST_NEW"}));
  EXPECT_EQ(values, (Texts{"1", "2"}));
  EXPECT_EQ(ModeOf(runtime), 0640u);
  // Rewriting the switch block must leave the properties in the same file alone.
  EXPECT_NE(Read("xyz.rsp").find("-DORBagentAddr=hosta"), std::string::npos);
}

}  // namespace
