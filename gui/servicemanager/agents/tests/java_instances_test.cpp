// Instances of a Java application template: the names they give files and values, the
// instance made from a loader and a launcher template, the result codes -1 to -6 (-6 by
// an allocation failure in the dialog), and the removal of an instance's files.
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "java_fixture.h"
#include "svcagents/java_instance_names.h"

namespace {

namespace fs = std::filesystem;
using svcagents::CJavaAppObject;
using svcagents::InstanceDialogRequest;
using svcagents_testing::JavaCase;
using Texts = std::vector<std::string>;

// Works an instance name into file names, property values and descriptor paths, then has a
// template object create and delete whole instances on disk. The helper that writes a template's
// files also builds the object in template_, and Answer then gives that object its dialog, so the
// order is template, Answer, CreateInstance. CreateInstance reports through both the returned
// object and the code it stores. The tests compare file text, directory listings, file modes and
// the log before and after each call, so a leftover or altered template file shows up.
TEST(JavaInstanceNames, WhereTheNameGoes) {
  struct Case {
    const char* value;
    const char* file;      // InstanceFileName: before the last "." of the file name
    const char* property;  // InstanceValue in front
    const char* logName;   // InstanceValue at the end
  };
  // The three columns differ in which "." they use. For "a.b.bat" the file rule takes the last
  // one, giving a.b_east.bat, and the value rule the first, giving a_east.b.bat. For "C:\v1.2\run"
  // the file rule sees no "." after the last backslash and puts the name in front of "run", while
  // the value rule splits the directory at v1. The last argument of InstanceValue matters only
  // without a ".": "applog" becomes _eastapplog or applog_east.
  const Case cases[] = {
      {"run.bat", "run_east.bat", "run_east.bat", "run_east.bat"},
      {"a.b.bat", "a.b_east.bat", "a_east.b.bat", "a_east.b.bat"},
      {"trace.cfg.log", "trace.cfg_east.log", "trace_east.cfg.log", "trace_east.cfg.log"},
      {"logs\\app.log", "logs\\app_east.log", "logs\\app_east.log", "logs\\app_east.log"},
      {"applog", "_eastapplog", "_eastapplog", "applog_east"},
      {"C:\\v1.2\\run", "C:\\v1.2\\_eastrun", "C:\\v1_east.2\\run", "C:\\v1_east.2\\run"},
      {"", "_east", "_east", "_east"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svcagents::InstanceFileName(c.value, "east"), c.file) << c.value;
    EXPECT_EQ(svcagents::InstanceValue(c.value, "east", false), c.property) << c.value;
    EXPECT_EQ(svcagents::InstanceValue(c.value, "east", true), c.logName) << c.value;
  }
  // The name goes in front of the "app.ini" ending, which is matched in either case and written
  // back in lower case: XYZAPP.INI becomes XYZ_eastapp.ini. A file name without that ending is
  // replaced whole, so xyz.ini becomes _eastapp.ini; an "app.ini" within a directory name does not
  // count.
  const std::pair<const char*, const char*> descriptors[] = {
      {"/d/apps/xyzapp.ini", "/d/apps/xyz_eastapp.ini"},
      {"/d/apps/XYZAPP.INI", "/d/apps/XYZ_eastapp.ini"},
      {"/d/myapp.ini.d/xyz.ini", "/d/myapp.ini.d/_eastapp.ini"},
      {"/d/apps/app.ini", "/d/apps/_eastapp.ini"},
  };
  for (const auto& [from, to] : descriptors)
    EXPECT_EQ(svcagents::InstanceDescriptorPath(from, "east"), to) << from;
  // The file name is cut at its "_" and given ".ini", so xyz_tplapp.ini leads back to xyz.ini. The
  // "_" in the directory a_b is passed over, and a file name without one comes back unchanged.
  EXPECT_EQ(svcagents::TemplateDescriptorPath("/d/a_b/xyz_tplapp.ini"), "/d/a_b/xyz.ini");
  EXPECT_EQ(svcagents::TemplateDescriptorPath("/d/a_b/xyzapp.ini"), "/d/a_b/xyzapp.ini");
}

class JavaInstances : public JavaCase {
 protected:
  // A loader template: run.bat with its trace property, LogFileName and error-log argument.
  CJavaAppObject& LoaderTemplate(const std::string& logFileName = "logs\\app.log") {
    // Three places here take the instance name: the LogFileName value, the trace property and the
    // argument after the applet class.
    const std::string script = Write(
        "run.bat", "@echo off\n@set CLASSPATH=%CLASSPATH%;a.jar\nset LogFileName=" + logFileName +
                       "\nset _CMD=java -DORBagentAddr=hosta -Dqvn.trace.file=trace.cfg.log "
                       "quendal.fw.pres.RZBApplet cindralerror.log\n%_CMD%\n");
    // 0754 is an unusual mode, so a copy made with default permissions would not match it.
    chmod(script.c_str(), 0754);
    // The launch line names a directory that is not the install's; the run.bat beside the
    // descriptor is the one used. The [Java Instance] section is what makes this descriptor a
    // template.
    template_ = std::make_unique<CJavaAppObject>(
        Write("xyzapp.ini",
              "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Test\n"
              "QvrVers=V200\n[Launch Application]\nC:\\old\\run.bat\n"
              "[Java Parameter File]\nxyz.par\n[Java Instance]\n"),
        false);
    return *template_;
  }
  // A launcher template below 180 with its runtime file, catalogue and switch file.
  CJavaAppObject& LauncherTemplate() {
    Write("xyz.rsp",
          "!SET -sA=1\n!JAVA -DORBagentAddr=hosta\n-Dqvn.trace.file=trc.log\n"
          "quendal.Main\n");
    Write("xyz.cat", "A the switch\n");
    Write("xyz.swt", "switches\n");
    Write("launcher.exe", "launcher\n");
    // The launch, runtime, environment and switch sections name four files, and an instance gets
    // its own copy of each.
    template_ = std::make_unique<CJavaAppObject>(
        Write("xyzapp.ini",
              "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Test\nQvrVers=V150\n"
              "[Java Loader Application]\nx\n[Launch Application]\nlauncher.exe\n"
              "[Java Runtime File]\nxyz.rsp\n[Java Environment File]\nxyz.cat\n"
              "[Java Switch File]\nxyz.swt\n[Java Instance]\n"),
        false);
    return *template_;
  }
  // True stands for OK and false for Cancel. The dialog belongs to the object template_ holds at
  // this moment, so it has to be set again once a helper has replaced that object.
  void Answer(bool ok) {
    template_->SetInstanceDialog([this, ok](InstanceDialogRequest& request) {
      shownFor_ = request.instanceName;
      return ok;
    });
  }
  // Lists directories as well as files, by name only; changed contents have to be checked with
  // Read.
  Texts Files() const {
    Texts names;
    for (const auto& entry : fs::recursive_directory_iterator(app_))
      names.push_back(fs::relative(entry.path(), app_).string());
    // Directory iteration has no defined order, and two listings are compared as vectors.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Assigning a new template destroys the old one, so a reference returned by an earlier
  // LoaderTemplate or LauncherTemplate call must not be used after the next.
  std::unique_ptr<CJavaAppObject> template_;
  std::string shownFor_;
};

TEST_F(JavaInstances, ALoaderInstanceNamedAndConfigured) {
  CJavaAppObject& base = LoaderTemplate();
  Answer(true);
  const std::string templateScript = Read("run.bat");
  const std::string templateDescriptor = Read("xyzapp.ini");
  // 99 is none of the result codes, so a call that left the code unset would fail the check.
  int code = 99;
  std::unique_ptr<CJavaAppObject> east = base.CreateInstance("east", &code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(east);
  EXPECT_EQ(shownFor_, "east") << "dialog 114 for the new instance";
  // The task becomes Java_east and the launch line keeps its directory but names run_east.bat. The
  // parameter file stays shared with the template. [Java Instance] is dropped, which is why the
  // instance cannot be a template itself.
  EXPECT_EQ(Read("xyz_eastapp.ini"),
            "[Identity]\nZelTask=Java_east\nZelProd=XYZ\nQvrDesc=Test\nQvrVers=V200\n"
            "[Launch Application]\nC:\\old\\run_east.bat\n[Java Parameter File]\nxyz.par\n");
  const std::string script = Read("run_east.bat");
  EXPECT_NE(script.find("set LogFileName=logs\\app_east.log\n"), std::string::npos) << script;
  EXPECT_NE(script.find("-Dqvn.trace.file=trace_east.cfg.log"), std::string::npos) << script;
  EXPECT_NE(script.find("RZBApplet cindralerror_east.log"), std::string::npos) << script;
  EXPECT_EQ(ModeOf((app_ / "run_east.bat").string()), 0754u) << "the source's mode";
  EXPECT_EQ(Read("run.bat"), templateScript);
  EXPECT_EQ(Read("xyzapp.ini"), templateDescriptor);
  EXPECT_EQ(east->GetTask(), "Java_east");
  EXPECT_TRUE(east->IsInstanceObject());
  EXPECT_FALSE(east->SupportsInstances());
  EXPECT_EQ(east->GetTraceProperty(), "trace_east.cfg.log");
  // The instance name is put between "QEB" and ".LOG".
  EXPECT_EQ(east->PlanStart().logFile, (app_ / "LOGS/QEBeast.LOG").string());

  EXPECT_EQ(base.CreateInstance("east", &code), nullptr);
  EXPECT_EQ(code, svcagents::kInstanceExists);
  EXPECT_EQ(east->CreateInstance("west", &code), nullptr);
  EXPECT_EQ(code, svcagents::kNotTemplate);
  EXPECT_FALSE(fs::exists(app_ / "xyz_east_westapp.ini"));

  // This replaces template_, so base is not used from here on. A LogFileName without a "." takes
  // the name at its end.
  LoaderTemplate("applog");
  Answer(true);
  ASSERT_TRUE(template_->CreateInstance("north", &code));
  EXPECT_NE(Read("run_north.bat").find("set LogFileName=applog_north\n"), std::string::npos);
}

TEST_F(JavaInstances, ALauncherInstanceCopiesItsFilesAndCancelTakesThemAway) {
  CJavaAppObject& base = LauncherTemplate();
  const Texts before = Files();
  Answer(true);
  int code = 99;
  std::unique_ptr<CJavaAppObject> east = base.CreateInstance("east", &code);
  ASSERT_EQ(code, 0);
  EXPECT_NE(Read("xyz_east.rsp").find("-Dqvn.trace.file=trc_east.log\n"), std::string::npos);
  EXPECT_EQ(Read("xyz_east.cat"), "A the switch\n");
  EXPECT_EQ(Read("xyz_east.swt"), "switches\n");
  EXPECT_EQ(Read("launcher_east.exe"), "launcher\n");
  // The "@" stays outside the quotes, so the command splits into launcher_east.exe and
  // @xyz_east.rsp.
  EXPECT_EQ(east->PlanStart().command, "'launcher_east.exe' @'xyz_east.rsp'");

  // Five files have to go: the descriptor, the program, the runtime file, the catalogue and the
  // switch file.
  ASSERT_TRUE(CJavaAppObject::DeleteInstanceFiles(*east));
  EXPECT_EQ(Files(), before) << "the instance's files removed, the template's kept";

  Answer(false);
  EXPECT_EQ(base.CreateInstance("west", &code), nullptr);
  EXPECT_EQ(code, svcagents::kInstanceCancelled);
  EXPECT_EQ(Files(), before) << "Cancel leaves no descriptor, launch script or runtime file";
}

TEST_F(JavaInstances, TheResultCodes) {
  int code = 99;
  CJavaAppObject& base = LoaderTemplate();
  Answer(true);
  const Texts before = Files();
  // Each name is turned down before a file is made, so the listing stays the same and the log
  // quotes the name.
  for (const char* name : {"../up", "a b", "x/y", "semi;colon"}) {
    EXPECT_EQ(base.CreateInstance(name, &code), nullptr);
    EXPECT_EQ(code, svcagents::kDescriptorNotCreated) << name;
    EXPECT_NE(LogText().find(std::string("\"") + name + "\" is no instance name"),
              std::string::npos);
  }
  EXPECT_EQ(Files(), before);

  // A check that follows links would report this name as free, and writing the descriptor would
  // then create "nowhere" outside the application's directory.
  fs::create_symlink(root_ / "nowhere", app_ / "xyz_linkapp.ini");
  EXPECT_EQ(base.CreateInstance("link", &code), nullptr);
  EXPECT_EQ(code, svcagents::kInstanceExists) << "a dangling link counts as a file";
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));

  // The exception must not leave CreateInstance: it becomes a result code, and the files made
  // before the dialog are removed.
  template_->SetInstanceDialog([](InstanceDialogRequest&) -> bool { throw std::bad_alloc(); });
  EXPECT_EQ(base.CreateInstance("east", &code), nullptr);
  EXPECT_EQ(code, svcagents::kInstanceFailed);
  EXPECT_FALSE(fs::exists(app_ / "xyz_eastapp.ini")) << "no half-made instance";
  EXPECT_FALSE(fs::exists(app_ / "run_east.bat"));

  // A template whose file name holds "_" is made from the descriptor before it: missing,
  // -4, the new descriptor left empty; present, the instance is named after it.
  Write("xyz_tplapp.ini",
        "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrVers=V200\n"
        "[Launch Application]\nrun.bat\n[Java Instance]\n");
  CJavaAppObject underscored((app_ / "xyz_tplapp.ini").string(), false);
  EXPECT_EQ(underscored.CreateInstance("east", &code), nullptr);
  EXPECT_EQ(code, svcagents::kTemplateNotRead);
  EXPECT_EQ(Read("_eastapp.ini"), "");
  // Left in place, the empty descriptor would make the next attempt end with kInstanceExists.
  fs::remove(app_ / "_eastapp.ini");
  Write("xyz.ini",
        "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrVers=V200\n"
        "[Launch Application]\nrun.bat\n[Java Instance]\n");
  // Answer sets the dialog of template_ only, so this separate object needs its own.
  underscored.SetInstanceDialog([](InstanceDialogRequest&) { return true; });
  ASSERT_TRUE(underscored.CreateInstance("east", &code)) << code << LogText();
  EXPECT_EQ(Read("_eastapp.ini"),
            "[Identity]\nZelTask=Java_east\nZelProd=XYZ\nQvrVers=V200\n"
            "[Launch Application]\nrun_east.bat\n");
  EXPECT_TRUE(fs::exists(app_ / "run_east.bat"));
}

TEST_F(JavaInstances, RemovalKeepsToRegularFilesInTheDirectory) {
  CJavaAppObject& base = LoaderTemplate();
  Answer(true);
  int code = 99;
  std::unique_ptr<CJavaAppObject> east = base.CreateInstance("east", &code);
  ASSERT_EQ(code, 0);
  const fs::path outside = root_ / "outside.bat";
  std::ofstream(outside) << "keep\n";
  // The instance's script is swapped for a link to a file outside, to show that removal neither
  // follows the link nor deletes it, yet still returns true and removes the descriptor.
  fs::remove(app_ / "run_east.bat");
  fs::create_symlink(outside, app_ / "run_east.bat");
  ASSERT_TRUE(CJavaAppObject::DeleteInstanceFiles(*east));
  EXPECT_EQ(FileText(outside), "keep\n");
  EXPECT_TRUE(fs::is_symlink(app_ / "run_east.bat")) << "a link leading out is left alone";
  EXPECT_FALSE(fs::exists(app_ / "xyz_eastapp.ini"));
  EXPECT_TRUE(fs::exists(app_ / "run.bat"));
}

TEST_F(JavaInstances, TemplateFilesLeadingOutAreNotCopied) {
  const fs::path secret = root_ / "secret.bat";
  std::ofstream(secret) << "outside\n";
  // The template's own launch script is a link out of the application's directory, so it is not
  // copied and the reason is logged.
  fs::create_symlink(secret, app_ / "run.bat");
  template_ = std::make_unique<CJavaAppObject>(
      Write("xyzapp.ini",
            "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrVers=V200\n"
            "[Launch Application]\nrun.bat\n[Java Instance]\n"),
      false);
  Answer(true);
  int code = 99;
  // Without its launch script the instance's properties cannot be written: it goes again.
  EXPECT_EQ(template_->CreateInstance("east", &code), nullptr);
  // The code is the one for Cancel even though the dialog is set to answer OK.
  EXPECT_EQ(code, svcagents::kInstanceCancelled);
  EXPECT_FALSE(fs::exists(app_ / "run_east.bat"));
  EXPECT_FALSE(fs::exists(app_ / "xyz_eastapp.ini"));
  EXPECT_NE(LogText().find("not copied to"), std::string::npos);
}

}  // namespace
