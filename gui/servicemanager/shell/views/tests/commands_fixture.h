// The view's configure, start and instance commands over a test install: the install home
// the configuration and the call points use, the stand-in installer runtime, the call
// points' plug-in double (a Java home whose launcher records each call point's location
// and products), agents the runtime can configure, and the commands in a table.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qgui_testing/offscreen.h"
#include "services_view_fixture.h"
#include "svcbase/config_app.h"

namespace svcshellview_testing {

// While it lives, every modal dialog of type T that shows is counted and rejected: for
// the cases that must open none.
template <typename T>
class DialogWatch {
 public:
  DialogWatch() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget())) {
        ++shown;
        dialog->reject();
      }
    });
    poll_.start(10);
  }
  int shown = 0;

 private:
  QTimer poll_;
};

class CommandsCase : public ServicesViewCase {
 protected:
  void SetUp() override {
    ServicesViewCase::SetUp();
    const char* libraries = std::getenv("QUENDAL_LIB_DIR");
    ASSERT_NE(libraries, nullptr) << "QUENDAL_LIB_DIR names no directory of the runtime";
    ASSERT_TRUE(fs::exists("/bin/true")) << "the agents need /bin/true as their program";
    libraries_ = libraries;
    svcbase::TheConfigApp().silentMode = false;
    svcbase::SetMonitoringServerMode(true);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    rzd_ = Directory(&svcbase::InstallDirectories::rzd, "RZD");
    fs::create_directories(home_ / "InstallMovanta" / "plugin");
    const fs::path java = root_ / "java" / "bin" / "java";
    Write(fs::relative(java, root_).string(),
          "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
          "where=$(sed -n 's/^CALLPOINT_LOCATION=//p' \"$last\")\n"
          "what=$(sed -n 's/^SELECTED_PRODUCTS=//p' \"$last\")\n"
          "echo \"$where $what\" >> \"$CALLPOINT_RECORD\"\n");
    fs::permissions(java, fs::perms::owner_all);
    setenv("JAVA_HOME", (root_ / "java").c_str(), 1);
    setenv("CALLPOINT_RECORD", (root_ / "callpoints").c_str(), 1);
    commands_ = std::make_unique<qgui::CommandTable>(&owner_);
    AddCommands(*commands_);
  }
  void TearDown() override {
    view_.reset();
    svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kPortavaConnectionDialog, {});
    svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kRebootDialog, {});
    svcbase::TheConfigApp().reconfigure = false;
    setenv("QUENDAL_LIB_DIR", libraries_.c_str(), 1);
    ServicesViewCase::TearDown();
  }

  // What the plug-in double recorded: one "<location> <products>" line per call point.
  std::string CallPoints() const { return Read(root_ / "callpoints"); }
  // The version file a call point of the extended code needs ("ABCWIRZD").
  void VerFile(const std::string& extendedCode) {
    Write("home/InstallMovanta/ver/" + extendedCode + ".ver",
          "[Component Info]\nVRMF = 06300000\n");
  }
  // An agent of the agents' directory that the runtime configures: its program beside it,
  // its service (qa_<code in lower case>) made by the configuration.
  void ConfigurableAgent(const std::string& file, const std::string& code,
                         const std::string& description, const std::string& extra = {}) {
    ConfigurableDescriptor(file, code, description, "", extra, ServiceOf(code));
  }
  // A template of the same kind; its instances' services are qa_<code>_<name>.
  void ConfigurableTemplate(const std::string& file, const std::string& code,
                            const std::string& description, const std::string& templateLines = {},
                            const std::string& extra = {}) {
    ConfigurableDescriptor(file, code, description, "[Template]\n" + templateLines + "[Instance]\n",
                           extra, ServiceOf(code) + "_@ZelTask@");
  }
  static std::string ServiceOf(const std::string& code) {
    std::string service = "qa_" + code;
    for (char& c : service) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return service;
  }
  // The sections head after the identity, extra after the local settings.
  void ConfigurableDescriptor(const std::string& file, const std::string& code,
                              const std::string& description, const std::string& head,
                              const std::string& extra, const std::string& service) {
    Descriptor(rzd_, file,
               Identity(code, "Primary", description, "V630") + head +
                   "[Local Settings]\nQRP_FAMILIES=@Protocol@\n" + extra +
                   "[Services]\nAdd=S\n[S]\nName=" + service + "\nLabel=" + code +
                   "\nPath=@BinPath@\nService=qa_agent\nStart=3\n");
    const fs::path program = fs::path(rzd_) / "qa_agent";
    if (!fs::exists(program)) fs::copy_file("/bin/true", program);
    VerFile(code + "WIRZD");
  }

  svcshellview::CRZDView& CommandsView(svcshellview::ServicesViewSetup setup = {}) {
    setup.commands = commands_.get();
    setup.mainWindow = &owner_;
    setup.groups.administrators = true;
    svcshellview::CRZDView& view = MakeView(setup);
    view.OnInitialUpdate();
    return view;
  }
  // Only the rows of these descriptions selected, then the click's recomputation.
  void SelectOnly(svcshellview::CRZDView& view, std::initializer_list<const char*> rows) {
    view.SetStateOfAllRows(false);
    for (const char* description : rows) {
      const int row = RowOf(view, description);
      ASSERT_GE(row, 0) << description;
      view.topLevelItem(row)->setSelected(true);
    }
    view.OnListClick();
  }
  std::vector<std::string> SelectedTexts(const svcshellview::CRZDView& view) const {
    std::vector<std::string> texts;
    for (int row = 0; row < view.ItemCount(); ++row)
      if (view.IsRowSelected(row)) texts.push_back(view.ItemText(row, 0).toStdString());
    return texts;
  }
  // The next modal dialog of type T is screenshot as name (unless empty), then answered.
  template <typename T>
  static void Answer(const std::string& name, std::function<void(T* dialog)> answer) {
    qgui_testing::AnswerModalOfType<T>([name, answer](T* dialog) {
      if (!name.empty()) EXPECT_FALSE(qgui_testing::Screenshot(dialog, name).empty());
      answer(dialog);
    });
  }
  static void Reject(QDialog* dialog) { dialog->reject(); }

  std::string rzd_;
  std::string libraries_;
  QWidget owner_;
  std::unique_ptr<qgui::CommandTable> commands_;
};

}  // namespace svcshellview_testing
