// Offscreen: a Java application configured through dialog 114 (OK rewrites the launch
// script's properties and CLASSPATH, Cancel leaves it byte for byte; a screenshot) and its
// runtime switches edited through the launcher of dialog 102 (OK rewrites the runtime
// file, Cancel leaves it).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../frame/tests/dialog_case.h"
#include "qgui/report_list.h"
#include "qgui_testing/offscreen.h"
#include "svcagents/java_app_object.h"
#include "svcbase/config_app.h"
#include "svcbase/dialog_launchers.h"
#include "svcbrowserview/app_instance_dialog.h"
#include "svcjavaview/app_instance_launch.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;
using svcagents::CJavaAppObject;
using Texts = std::vector<std::string>;

// Each test works in its own "apps" directory under the case's root_, writes the descriptor and
// its files there, and drives a real CJavaAppObject. The outcome is checked mostly by reading the
// rewritten files back as text.
class JavaDialogsTest : public svcframe_testing::DialogCase {
 protected:
  void SetUp() override {
    DialogCase::SetUp();
    app_ = root_ / "apps";
    fs::create_directories(app_);
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    // With batch mode off, the dialogs under test can come up.
    svcbase::SetBatchMode(false);
  }
  void TearDown() override {
    // The launcher registered by a test captures that test's locals by reference, and TheConfigApp
    // outlives the test. Clearing the entry here keeps a later call from reaching variables that
    // are gone.
    svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kProductEnvironmentDialog,
                                        nullptr);
    unsetenv("QUENDAL_HOME");
  }
  // A wrong number or a wrong widget type gives null from the dynamic_cast. It is reported with
  // the control's number, as the bare pointer would not tell which one was sought.
  template <typename T>
  static T* Control(QWidget* dialog, int number) {
    T* control = dynamic_cast<T*>(FindControl(dialog, number));
    EXPECT_NE(control, nullptr) << number;
    return control;
  }
  // Looks the row up by the text of column 0, so the tests do not depend on the order in which the
  // jars are listed; -1 when no row has the name.
  static int RowOf(qgui::ReportList* list, const QString& name) {
    for (int row = 0; row < list->ItemCount(); ++row)
      if (list->ItemText(row, 0) == name) return row;
    return -1;
  }
  // A loader template: the launch script with its properties and jars, the jars it may
  // load named in an .inf file and present.
  std::unique_ptr<CJavaAppObject> LoaderApplication() {
    // The CLASSPATH names old.jar and keep.jar but not new.jar, which gives the dialog two checked
    // jars and one unchecked. The host property starts as "hosta", the value the tests compare
    // with.
    WriteFile(app_ / "run.bat",
              "@echo off\n@set CLASSPATH=%CLASSPATH%;old.jar;keep.jar\n"
              "set _CMD=java -Dcindral.http.url.host=hosta -Dtitle=Mine "
              "quendal.fw.pres.RZBApplet cindralerror.log\n%_CMD%\n");
    WriteFile(app_ / "xyz.par", "* Version 2\ntitle | x | Portal | The title\n");
    WriteFile(app_ / "jars.inf", "old.jar 1.0.0.1\nkeep.jar 1.0.0.1\nnew.jar 1.0.0.1\n");
    for (const char* jar : {"old.jar", "keep.jar", "new.jar"}) WriteFile(app_ / jar, "jar");
    WriteFile(app_ / "xyzapp.ini",
              "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Desktop\nQvrVers=V200\n"
              "[Launch Application]\nrun.bat\n[Java Parameter File]\nxyz.par\n[Java Instance]\n");
    // The files above are written first, so that they are in place whenever the object reads them.
    auto application = std::make_unique<CJavaAppObject>((app_ / "xyzapp.ini").string(), false);
    // Hands the object the real dialog 114, so EditJavaParms runs the Qt view and not a scripted
    // answer.
    application->SetInstanceDialog(svcjavaview::AppInstanceDialog());
    return application;
  }
  fs::path app_;
};

TEST_F(JavaDialogsTest, DialogOneFourteenOkRewritesTheLaunchScript) {
  std::unique_ptr<CJavaAppObject> application = LoaderApplication();
  // The answer has to be queued before EditJavaParms is called: the dialog's exec() blocks there
  // until this callback closes it.
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    EXPECT_FALSE(qgui_testing::Screenshot(modal, "java_instance_dialog").empty());
    auto* host = Control<QLineEdit>(modal, svcbrowserview::kInstanceHostEdit);
    EXPECT_EQ(host->text(), QStringLiteral("hosta"));
    host->setText(QStringLiteral("hostb"));
    auto* jars = Control<qgui::ReportList>(modal, svcbrowserview::kInstanceJarList);
    // The check marks mirror the script's CLASSPATH: old.jar is on it, new.jar is known from the
    // .inf file alone. Swapping the two marks tests a removal and an addition in one pass.
    EXPECT_TRUE(jars->IsChecked(RowOf(jars, "old.jar")));
    EXPECT_FALSE(jars->IsChecked(RowOf(jars, "new.jar")));
    jars->SetChecked(RowOf(jars, "old.jar"), false);
    jars->SetChecked(RowOf(jars, "new.jar"), true);
    Click(FindControl(modal, 1));
  });
  ASSERT_TRUE(application->EditJavaParms());
  const std::string script = FileText(app_ / "run.bat");
  EXPECT_NE(script.find("-Dcindral.http.url.host=hostb"), std::string::npos) << script;
  // Searches the whole script, so old.jar must be gone everywhere, while keep.jar, whose mark was
  // not touched, must survive the rewrite.
  EXPECT_EQ(script.find("old.jar"), std::string::npos) << script;
  EXPECT_NE(script.find("keep.jar"), std::string::npos) << script;
  EXPECT_NE(script.find("new.jar"), std::string::npos) << script;
  // The object's own state must follow the file without being loaded again.
  EXPECT_EQ(application->GetHostProperty(), "hostb");
  EXPECT_TRUE(application->IsJarLoaded("new.jar"));
}

TEST_F(JavaDialogsTest, DialogOneFourteenCancelLeavesTheLaunchScript) {
  std::unique_ptr<CJavaAppObject> application = LoaderApplication();
  const std::string before = FileText(app_ / "run.bat");
  // The host is edited before Cancel is clicked, so the test shows that a changed field is
  // discarded and not merely that an untouched dialog writes nothing.
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    Control<QLineEdit>(modal, svcbrowserview::kInstanceHostEdit)->setText(QStringLiteral("x"));
    Click(FindControl(modal, 2));
  });
  EXPECT_FALSE(application->EditJavaParms());
  EXPECT_EQ(FileText(app_ / "run.bat"), before);
  // The edit must not linger in the object either, where a later save could pick it up.
  EXPECT_EQ(application->GetHostProperty(), "hosta");
}

TEST_F(JavaDialogsTest, DialogOneHundredTwoThroughItsLauncher) {
  WriteFile(app_ / "xyz.rsp", FileText(fs::path(SVCAGENTS_GOLDEN) / "runtime_before.rsp"));
  WriteFile(app_ / "xyz.cat", "QTEST_SWITCH the switch\n");
  WriteFile(app_ / "xyzapp.ini",
            "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrVers=V150\n"
            "[Java Loader Application]\nx\n[Java Runtime File]\nxyz.rsp\n"
            "[Java Environment File]\nxyz.cat\n");
  CJavaAppObject application((app_ / "xyzapp.ini").string(), false);
  const std::string before = FileText(app_ / "xyz.rsp");
  // Captured by reference in the launcher below, so changing this variable between the two calls
  // switches the same launcher from Cancel to OK.
  svcbase::DialogAnswer answer = svcbase::DialogAnswer::kCancel;
  svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kProductEnvironmentDialog,
                                      [&](svcbase::DialogRequest& request) {
                                        EXPECT_EQ(request.lines, Texts{"QTEST_SWITCH"});
                                        EXPECT_EQ(request.texts, Texts{"the switch"});
                                        // The new values are filled in for both answers. The
                                        // Cancel run therefore shows that values already present
                                        // in the request are ignored.
                                        request.values.assign(request.names.size(), "7");
                                        return answer;
                                      });
  // EditEnvironment returns true after Cancel as well, unlike EditJavaParms, so the unchanged file
  // is what proves the cancel.
  EXPECT_TRUE(application.EditEnvironment());
  EXPECT_EQ(FileText(app_ / "xyz.rsp"), before);
  answer = svcbase::DialogAnswer::kOk;
  EXPECT_TRUE(application.EditEnvironment());
  EXPECT_NE(FileText(app_ / "xyz.rsp").find("!SET -sQTEST_SWITCH=7"), std::string::npos)
      << FileText(app_ / "xyz.rsp");
}

}  // namespace
