// A services view over a test install tree: a case directory with its own registry
// database and services (the component tests' install), the install directories set by
// the case, and descriptors of every kind of component written into them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../agents/tests/agents_fixture.h"
#include "../../../components/tests/component_fixture.h"
#include "../../../components/tests/service_key_values.h"
#include "langkit/langkit.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qreg/registry.h"
#include "svcagents/agent_object.h"
#include "svcagents/java_app_object.h"
#include "svcbase/config_doc.h"
#include "svcbrowser/browser_object.h"
#include "svcmalvo/malvo_object.h"
#include "svcpanel/program_table.h"
#include "svcshellview/services_view.h"

namespace svcshellview_testing {

namespace fs = std::filesystem;

// The program's table of component kinds (without the window's dialogs).
inline svccomponents::ComponentConstructors AllConstructors() { return svcpanel::ComponentTable(); }

inline std::string Identity(const std::string& code, const std::string& task,
                            const std::string& description, const std::string& version) {
  return "[Identity]\nZelProd=" + code + "\nZelTask=" + task + "\nZelDesc=" + description +
         "\nQvrDesc=" + description + "\nZelVers=" + version + "\nQvrVers=" + version + "\n";
}

// Serves the GUI thread's events until done answers true, at most limit.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// While it lives, plays a service program's part of reporting a start: a listed service
// that is start pending is marked running. The view's worker waits on the real clock
// (its library holds its own copy of the service clock).
class StartReporter {
 public:
  explicit StartReporter(std::vector<std::string> services)
      : services_(std::move(services)), thread_([this] {
          while (watching_.load()) {
            for (const std::string& name : services_) {
              auto status = qsvc::QueryStatus(name);
              if (status && status->current_state == qsvc::kStartPending)
                svccomponents_testing::SetServiceNumber(name, "State", qsvc::kRunning);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~StartReporter() {
    watching_ = false;
    thread_.join();
  }
  StartReporter(const StartReporter&) = delete;
  StartReporter& operator=(const StartReporter&) = delete;

 private:
  std::vector<std::string> services_;
  std::atomic<bool> watching_{true};
  std::thread thread_;
};

class ServicesViewCase
    : public svccomponents_testing::ComponentTestOn<qgui_testing::OffscreenTest> {
 protected:
  void SetUp() override {
    ComponentTestOn::SetUp();
    // The core and the shell wired as the program wires them.
    svcpanel::WireProgram(svcbase::TheConfigApp(), AllConstructors());
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    uint32_t status = 0;
    InitThreadNLS(nullptr, 0x402, &status);
    home_ = root_ / "home";
    program_ = home_ / "BIN";
    fs::create_directories(program_);
    document_.directories.program = program_.string();
  }
  void TearDown() override {
    view_.reset();
    ComponentTestOn::TearDown();
  }

  // The directory below the home, made and set in the document.
  std::string Directory(std::string svcbase::InstallDirectories::*member, const std::string& name) {
    fs::path path = home_ / name;
    fs::create_directories(path);
    document_.directories.*member = path.string();
    return path.string();
  }
  std::string Descriptor(const std::string& directory, const std::string& file,
                         const std::string& text) {
    return Write(fs::relative(fs::path(directory) / file, root_).string(), text);
  }
  // An agent in the agents' directory; with service, its service is made too.
  void Agent(const std::string& file, const std::string& code, const std::string& description,
             const std::string& extra = {}, const std::string& service = {}) {
    std::string text = Identity(code, "Primary", description, "V620") + extra;
    if (!service.empty()) {
      text += "[Services]\nAdd=S\n[S]\nName=" + service + "\n";
      AddService(service);
    }
    Descriptor(document_.directories.rzd, file, text);
  }

  // The view's commands in the table, run on and enabled by the case's view.
  void AddCommands(qgui::CommandTable& commands) {
    svcshellview::AddViewCommands(commands, [this] { return view_.get(); });
  }

  // The portal desktop client, a Java application, in the portal client directory.
  void DesktopClient() {
    const std::string client = Directory(&svcbase::InstallDirectories::cindral, "CINDRAL");
    Descriptor(client, "qebapp.ini",
               Identity("QEB", "Java_east", "Desktop Client", "V120") +
                   "[Java Runtime File]\nqebrt.txt\n");
    Descriptor(client, "qebrt.txt", "-DORBagentAddr=deskhost\n-DORBagentPort=1920\n");
  }

  svcshellview::CRZDView& MakeView(svcshellview::ServicesViewSetup setup = {}) {
    setup.document = &document_;
    if (!setup.constructors.agentFile) setup.constructors = AllConstructors();
    setup.programDirectory = program_.string();
    view_ = std::make_unique<svcshellview::CRZDView>(std::move(setup));
    view_->resize(1000, 400);
    return *view_;
  }
  static void SetRegistryText(const std::string& key, const std::string& name,
                              const std::string& text) {
    QREG_HKEY opened = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), &opened), 0);
    ASSERT_EQ(QREG_SetValue(opened, name.c_str(), QREG_SZ, text.c_str(),
                            static_cast<uint32_t>(text.size() + 1)),
              0);
    QREG_CloseKey(opened);
  }
  // The first row whose first column shows the text, or -1.
  static int RowOf(const svcshellview::CRZDView& view, const QString& text) {
    for (int row = 0; row < view.ItemCount(); ++row)
      if (view.ItemText(row, 0) == text) return row;
    return -1;
  }

  fs::path home_;
  fs::path program_;
  svcbase::CQvrConfigDoc document_;
  std::unique_ptr<svcshellview::CRZDView> view_;
};

}  // namespace svcshellview_testing
