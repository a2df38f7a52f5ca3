// The remote-machine documents in the program's frame offscreen: a cancelled machine
// name's empty window, Open Remote View keeping only a machine whose services are listed
// (this host's) and closing one that cannot be listed (dialog 136 answered for real),
// Next View's enabling, and Close View keeping the local document.
#include <unistd.h>

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include "server_commands_fixture.h"
#include "svcframe/child_frame.h"
#include "svcframe/main_frame.h"
#include "svcportalcfgview/small_dialogs.h"
#include "svcshellview/remote_machine_doc.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::Box;
using svcshellview_testing::DialogOf;
using svcshellview_testing::ModalSteps;
using svcshellview_testing::PumpUntil;

// The buffer starts zeroed and one byte is held back from gethostname, so the result ends in a
// null byte even when a long name fills the other 255.
std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// The frame owns the views opened in it, while local_ is a plain pointer set by the template's
// factory, valid only as long as the frame and its local window live. Each test adds the remote
// template itself through Install, so it can choose how the machine name is asked for.
class RemoteMachineTest : public svcshellview_testing::ServerCommandsCase {
 protected:
  void SetUp() override {
    ServerCommandsCase::SetUp();
    frame_ = std::make_unique<svcframe::CMainFrame>([] { return false; });
    // The local view in its child frame, as the program opens it.
    frame_->AddTemplate({QStringLiteral("Services"),
                         [this] {
                           // The factory runs when a document is opened, not when the template is
                           // added. ViewSetup takes addresses inside *frame_, so the frame has to
                           // exist by then.
                           ServicesViewSetup setup = ViewSetup();
                           local_ = new CRZDView(std::move(setup));
                           return local_;
                         },
                         svcframe::CChildFrame::Create});
    frame_->resize(900, 400);
    frame_->show();
    frame_->OpenDocument(QStringLiteral("Services"), QStringLiteral("Local Computer"));
    // local_ is null until OpenDocument has run the factory above, so this call cannot move before
    // it.
    local_->OnInitialUpdate();
  }
  void TearDown() override {
    // The frame goes before the base class cleans up, because its views still point to document_
    // and to the frame's own commands.
    frame_.reset();
    ServerCommandsCase::TearDown();
  }
  // Local and remote views are both built from this setup, so they share one document_ and one
  // command table. That sharing is what lets the tests ask the frame whether a command is enabled,
  // whichever window is active.
  ServicesViewSetup ViewSetup() {
    ServicesViewSetup setup;
    setup.document = &document_;
    setup.constructors = svcshellview_testing::AllConstructors();
    setup.programDirectory = program_.string();
    setup.commands = &frame_->commands();
    setup.mainWindow = frame_.get();
    return setup;
  }
  // ask replaces the prompt for the machine name: std::nullopt stands for a cancelled prompt, a
  // string for the name entered. The returned template is used by the tests to open documents
  // directly and to look at the open remote views.
  RemoteMachineTemplate* Install(AskMachineName ask) {
    return InstallRemoteView(
        *frame_, [this] { return ViewSetup(); }, std::move(ask));
  }
  // The local window is counted too, so 1 means that no remote window is left and 2 that one is
  // open beside it.
  int Children() const { return static_cast<int>(frame_->mdiArea()->subWindowList().size()); }
  // UpdateAll runs first so that the answer reflects the windows open now, not the state at the
  // last update.
  bool Enabled(int command) {
    frame_->commands().UpdateAll();
    return frame_->commands().Action(command)->isEnabled();
  }
  // Gives null when no child window is current, so a comparison with local_ fails as an ordinary
  // expectation instead of crashing.
  QWidget* CurrentView() const {
    QMdiSubWindow* child = frame_->mdiArea()->currentSubWindow();
    return child != nullptr ? child->widget() : nullptr;
  }

  std::unique_ptr<svcframe::CMainFrame> frame_;
  CRZDView* local_ = nullptr;
};

TEST_F(RemoteMachineTest, ACancelledNameGivesAnEmptyWindowThatOpenRemoteViewClosesAgain) {
  RemoteMachineTemplate* remote = Install([](QWidget*) { return std::nullopt; });
  EXPECT_FALSE(Enabled(svcframe::kNextViewCommand)) << "no remote document yet";
  // Opened on the template rather than by the command: this way the empty window stays and can be
  // examined. The same cancelled name through Open Remote View, at the end of the test, leaves no
  // window.
  CRemoteMachineView* view = remote->OpenDocumentFile();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Frame()->windowTitle(), "Remote Computer: ");
  EXPECT_EQ(view->Document().machineName, "");
  EXPECT_EQ(view->columnCount(), 0);
  EXPECT_EQ(view->ItemCount(), 0);
  EXPECT_TRUE(Enabled(svcframe::kNextViewCommand));
  EXPECT_TRUE(Enabled(kCloseViewCommand)) << "the remote window is the active one";
  EXPECT_FALSE(qgui_testing::Screenshot(frame_.get(), "remote_window_cancelled").empty());

  // Close View: the next window (the local one) is active, the remote one is gone.
  frame_->commands().Action(kCloseViewCommand)->trigger();
  // The count is waited for while events are processed, since a closed child window may leave the
  // area only once the event loop has run.
  ASSERT_TRUE(PumpUntil([&] { return Children() == 1; }));
  EXPECT_EQ(CurrentView(), local_);
  EXPECT_FALSE(frame_->windowTitle().contains(QStringLiteral("Remote Computer")))
      << frame_->windowTitle().toStdString();
  EXPECT_FALSE(Enabled(svcframe::kNextViewCommand));
  EXPECT_FALSE(Enabled(kCloseViewCommand));

  // Through Open Remote View the empty document is closed again.
  frame_->commands().Action(kOpenRemoteViewCommand)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return Children() == 1; }));
  EXPECT_EQ(CurrentView(), local_);
}

TEST_F(RemoteMachineTest, AMachineThatCannotBeListedIsClosedAgain) {
  // Here the real name dialog asks, not a lambda, so the test has to answer a modal window.
  Install(AskWithRemoteHostDialog);
  QString error;
  // Both answers are set up before the command is triggered, because the trigger does not return
  // while a modal window is open. The order matters: first the name dialog, then the error box,
  // whose step is armed only after the first has been answered.
  ModalSteps steps({DialogOf<svcportalcfgview::CRemoteHostDlg>(
                        "manage_remote_services",
                        [](QDialog* dialog) {
                          auto* name = dialog->findChild<QLineEdit*>();
                          ASSERT_NE(name, nullptr);
                          name->setText("unreachable.example");
                          qgui_testing::Click(qgui_testing::FindControlAs<QPushButton>(dialog, 1));
                        }),
                    Box(QMessageBox::Ok, &error)});
  // A known base caption makes the exact comparison at the end possible: "Manage Services" plus "
  // - " plus the title of the local window.
  frame_->setWindowTitle(QStringLiteral("Manage Services"));
  frame_->commands().Action(kOpenRemoteViewCommand)->trigger();
  // Two steps done means that the name dialog and the error box both showed before the trigger
  // returned; a missing error box would leave 1.
  EXPECT_EQ(steps.Done(), 2u);
  EXPECT_TRUE(error.startsWith("QMXCF8035E")) << error.toStdString();
  ASSERT_TRUE(PumpUntil([&] { return Children() == 1; }));
  EXPECT_EQ(CurrentView(), local_);
  // The closed window's title leaves the main window's caption with it.
  EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Manage Services - Local Computer"));
}

TEST_F(RemoteMachineTest, ThisHostsServicesStayOpenUntilCloseView) {
  // The service is added before the remote view opens, so that it is there when this host's
  // services are listed.
  AddService("qa_remote", "Monitoring Agent for Remote Tests");
  const std::string host = HostName();
  RemoteMachineTemplate* remote = Install([host](QWidget*) { return host; });
  frame_->commands().Action(kOpenRemoteViewCommand)->trigger();
  // Views holds the open remote views, so one entry shows that the command kept its window. The
  // list is empty again after Close View.
  ASSERT_EQ(remote->Views().size(), 1u);
  CRemoteMachineView* view = remote->Views().front();
  EXPECT_EQ(CurrentView(), view) << "the new window is activated";
  EXPECT_EQ(view->Frame()->windowTitle(), QString::fromStdString("Remote Computer: " + host));
  EXPECT_GE(view->ItemCount(), 1);
  std::vector<std::string> rows;
  for (int row = 0; row < view->ItemCount(); ++row)
    rows.push_back(view->ItemText(row, 0).toStdString());
  // The whole list is compared, so a further row would fail as well. Column 0 holds the display
  // name, not the service name qa_remote.
  EXPECT_EQ(rows, std::vector<std::string>{"Monitoring Agent for Remote Tests"});
  EXPECT_TRUE(Enabled(svcframe::kNextViewCommand));
  EXPECT_FALSE(qgui_testing::Screenshot(frame_.get(), "remote_window").empty());

  // Called on the view itself, not through the command. The pointer is not used after this, since
  // the view goes with its window.
  view->OnCloseView();
  ASSERT_TRUE(PumpUntil([&] { return Children() == 1; }));
  EXPECT_EQ(CurrentView(), local_);
  EXPECT_TRUE(remote->Views().empty());
  EXPECT_FALSE(Enabled(svcframe::kNextViewCommand));
}

}  // namespace
