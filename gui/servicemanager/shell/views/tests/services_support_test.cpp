// Add and Remove application support offscreen over installs of each case's own: which of
// dialogs 139 and 153 opens and how, the request and operation code the real worker gets
// and its busy text, the seeding double called on the worker with the process's current
// directory unchanged, and the messages of installs without directories or definitions.
#include <unistd.h>

#include <QAbstractButton>
#include <atomic>
#include <mutex>

#include "editing_fixture.h"
#include "svcsupport/support_location.h"
#include "svcsupportview/support_location_dialog.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::DialogWatch;
using svcshellview_testing::EditingCase;
using svcshellview_testing::Identity;
using svcshellview_testing::PumpUntil;
namespace fs = std::filesystem;

std::string CurrentDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// What the worker's seeding double was called with.
struct Seeding {
  std::mutex lock;
  std::vector<std::string> calls;  // "<here|elsewhere> <mode> <current directory>"
};

// How a dialog's control stood when it opened.
struct Control {
  bool enabled = false;
  bool checked = false;
  bool operator==(const Control& other) const {
    return enabled == other.enabled && checked == other.checked;
  }
};

class ServicesSupportTest : public EditingCase {
 protected:
  // A case's install of its own: no directories yet, no server version file.
  void NextInstall(int number) {
    case_ = "case" + std::to_string(number);
    document_.directories = {};
    document_.directories.program = program_.string();
    fs::remove(program_ / "ver" / "QHBWIMALVO.ver");
  }
  // The directory below a case's own part of the home, set in the document.
  std::string CaseDirectory(std::string svcbase::InstallDirectories::*member,
                            const std::string& name) {
    return Directory(member, case_ + "/" + name);
  }
  // The portal server of the release in the case's install, with its definition files.
  void PortalServer(const std::string& release, std::initializer_list<const char*> files) {
    const std::string portal = CaseDirectory(&svcbase::InstallDirectories::cindrax, "PORTAL");
    Descriptor(portal, "qpsrzd.ini", Identity("QPS", "Primary", "Portal Server", release));
    Definitions(portal, files);
  }
  void Definitions(const std::string& directory, std::initializer_list<const char*> files) {
    for (const char* file : files)
      Write(fs::relative(fs::path(directory) / "sqllib" / file, root_).string(), "-- sql\n");
  }

  // The view over the case's install, with the seeding double on each worker.
  CRZDView& SupportView() {
    ServicesViewSetup setup;
    setup.support.seedLocal = [this](CServiceConfigObject&,
                                     const svccomponents::SupportDirectories&,
                                     const std::vector<std::string>&, int,
                                     int mode) { Record("here " + std::to_string(mode)); };
    setup.support.seedRemote = [this](const svccomponents::SupportDirectories&, int mode) {
      Record("elsewhere " + std::to_string(mode));
    };
    setup.setBusy = [this](bool busy, const QString& text) {
      if (busy) busyTexts_.push_back(text.toStdString());
    };
    setup.showWarning = [this](const QString& text) { warnings_.push_back(text.toStdString()); };
    return CommandsView(setup);
  }
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> hold(seeding_.lock);
    seeding_.calls.push_back(call + " " + CurrentDirectory());
  }
  std::vector<std::string> SeedingCalls() {
    std::lock_guard<std::mutex> hold(seeding_.lock);
    return seeding_.calls;
  }

  std::string case_;
  Seeding seeding_;
  std::vector<std::string> busyTexts_;
  std::vector<std::string> warnings_;
};

TEST_F(ServicesSupportTest, TheDialogByInstallAndTheWorkHandedToTheWorker) {
  struct Case {
    const char* what;
    bool add;
    std::function<void()> install;
    int dialog;  // 139 or 153
    Control thisComputer;
    Control monitoring, portal;  // 153's boxes
    const char* request;         // the worker's log line, after "Run request "
    const char* seeded;          // the seeding double's call, before the directory
    const char* busyText;
  } cases[] = {
      {"the desktop client alone",
       true,
       [this] {
         Definitions(CaseDirectory(&svcbase::InstallDirectories::rzb, "RZB"), {"client.sql"});
       },
       139,
       {false, false},
       {},
       {},
       "1030 options 1",
       "elsewhere 1",
       "Adding application support to HALVEX on another machine..."},
      {"one definition file of the server here",
       true,
       [this] {
         const std::string server = CaseDirectory(&svcbase::InstallDirectories::malvo, "MALVO");
         Descriptor(server, "qhbmalvo.ini",
                    Identity("QHB", "Primary", "Monitoring Server", "V630"));
         Definitions(server, {"ONE.SQL"});
         Write(fs::relative(program_ / "ver" / "QHBWIMALVO.ver", root_).string(), "VRMF\n");
       },
       139,
       {true, true},
       {},
       {},
       "1027 options 1",
       "here 1",
       "Adding application support to HALVEX on this machine..."},
      {"a portal server of release 170 with monitoring definitions",
       true,
       [this] {
         PortalServer("V170", {"qabc_del.sql", "qabc.sql"});
       },
       153,
       {false, false},
       {true, true},
       {true, true},
       "1030 options 3",
       "elsewhere 3",
       "Adding application support to HALVEX on another machine..."},
      {"a portal server of release 170 with portal definitions only",
       true,
       [this] {
         PortalServer("V170", {"qabc_DEL.sql", "qx_qps.sql", "q_pres.sql", "q_links.sql"});
       },
       153,
       {false, false},
       {false, false},
       {true, true},
       "1030 options 2",
       "elsewhere 2",
       "Adding application support to HALVEX on another machine..."},
      {"Remove with only the portal server",
       false,
       [this] { PortalServer("V620", {}); },
       139,
       {false, false},
       {},
       {},
       "1030 options 10",
       "elsewhere 10",
       "Removing application support from HALVEX on another machine..."},
  };
  const std::string before = CurrentDirectory();
  // The current directory as another thread of the process sees it while the commands run.
  std::atomic<bool> watching{true};
  std::atomic<int> changes{0};
  std::thread watcher([&] {
    while (watching.load()) {
      if (CurrentDirectory() != before) ++changes;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextInstall(++number);
    c.install();
    seeding_.calls.clear();
    busyTexts_.clear();
    CRZDView& view = SupportView();
    Control thisComputer, monitoring, portal;
    int shown = 0;
    auto read = [&](svcsupportview::CSupportLocationDlg* dialog) {
      auto state = [dialog](int number) {
        auto* button = qgui_testing::FindControlAs<QAbstractButton>(dialog, number);
        return button == nullptr ? Control{} : Control{button->isEnabled(), button->isChecked()};
      };
      thisComputer = state(svcsupport::kOnThisComputer);
      EXPECT_EQ(state(svcsupport::kOnDifferentComputer).checked, !thisComputer.checked);
      if (dynamic_cast<svcsupportview::CSupportDataDlg*>(dialog) != nullptr) {
        shown = 153;
        monitoring = state(svcsupport::kMonitoringDefinitions);
        portal = state(svcsupport::kPortalDefinitions);
      } else {
        shown = 139;
      }
      // The worker asks before seeding a server on another machine.
      if (std::string(c.seeded).rfind("elsewhere", 0) == 0)
        qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok);
      dialog->accept();
    };
    Answer<svcsupportview::CSupportLocationDlg>(
        number == 1 || number == 3 ? "support_" + std::to_string(c.dialog) : "", read);
    if (c.add)
      view.OnAddAppSupport();
    else
      view.OnRemoveAppSupport();
    ASSERT_TRUE(PumpUntil([&] { return !view.Busy().load(); })) << LogText();
    EXPECT_EQ(shown, c.dialog);
    EXPECT_EQ(thisComputer, c.thisComputer);
    if (c.dialog == 153) {
      EXPECT_EQ(monitoring, c.monitoring);
      EXPECT_EQ(portal, c.portal);
    }
    EXPECT_NE(LogText().find("CServiceThread::Run request " + std::string(c.request)),
              std::string::npos);
    EXPECT_EQ(SeedingCalls(), std::vector<std::string>{std::string(c.seeded) + " " + before});
    EXPECT_EQ(busyTexts_, std::vector<std::string>{c.busyText});
  }
  watching = false;
  watcher.join();
  EXPECT_EQ(changes.load(), 0);
  EXPECT_EQ(CurrentDirectory(), before);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ServicesSupportTest, InstallsWithoutDirectoriesOrDefinitionsAreRefused) {
  struct Case {
    const char* what;
    bool add;
    bool directories;
    const char* message;
  } cases[] = {
      {"Add without directories", true, false, "QMXCF8039E"},
      {"Add without definition files", true, true, "QMXCF8040E"},
      {"Remove without the server and portal server", false, false, "QMXCF8041E"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextInstall(++number);
    if (c.directories) {
      Definitions(CaseDirectory(&svcbase::InstallDirectories::malvo, "MALVO"), {"notes.txt"});
      CaseDirectory(&svcbase::InstallDirectories::cindrax, "PORTAL");
    }
    // Remove looks at the server and portal server only: the client's directory is not enough.
    if (!c.add) CaseDirectory(&svcbase::InstallDirectories::rzb, "RZB");
    warnings_.clear();
    CRZDView& view = SupportView();
    DialogWatch<QDialog> dialogs;
    if (c.add)
      view.OnAddAppSupport();
    else
      view.OnRemoveAppSupport();
    EXPECT_EQ(dialogs.shown, 0);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0].substr(0, 10), c.message);
    EXPECT_FALSE(view.Busy().load());
  }
}

}  // namespace
