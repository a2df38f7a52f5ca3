// Ctrl+C during a start of several services, in the program's frame offscreen: the frame's
// busy state cleared by the application's keyboard filter, and the real worker, which
// reads that flag, stopping after the service it is at.
#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidgetItem>

#include "server_commands_fixture.h"
#include "svcframe/busy_cancel.h"
#include "svcframe/main_frame.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::PumpUntil;

class ServicesCancelTest : public svcshellview_testing::ServerCommandsCase {};

TEST_F(ServicesCancelTest, CtrlCStopsTheWorkerAfterTheServiceItIsAt) {
  // Three stopped agents, each with its own service, give the worker two more to go on to after
  // the first, so an early stop shows in the final count.
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  const std::vector<std::string> services = {"qa_one", "qa_two", "qa_three"};
  Agent("onerzd.ini", "ONE", "Agent One", "", "qa_one");
  Agent("tworzd.ini", "TWO", "Agent Two", "", "qa_two");
  Agent("thrrzd.ini", "THR", "Agent Three", "", "qa_three");
  svcshellview_testing::StartReporter reporter(services);
  svcframe::BusyCancelFilter filter;
  // The filter sits on the application, so it sees the key event before the view does. It is
  // declared before the frame and therefore outlives it.
  qApp->installEventFilter(&filter);

  svcframe::CMainFrame frame([] { return false; });
  CRZDView* view = nullptr;
  frame.AddTemplate({QStringLiteral("Services"), [&] {
                       ServicesViewSetup setup;
                       setup.document = &document_;
                       setup.constructors = svcshellview_testing::AllConstructors();
                       setup.programDirectory = program_.string();
                       setup.mainWindow = &frame;
                       setup.groups.administrators = true;
                       // SetBusy and BusyFlag belong to the same frame, which closes the loop
                       // under test: the view raises the flag here, the filter clears it on
                       // Ctrl+C, and the worker reads it through busyFlag.
                       setup.setBusy = [&frame](bool busy, const QString& text) {
                         frame.SetBusy(busy, text);
                       };
                       setup.busyFlag = &frame.BusyFlag();
                       view = new CRZDView(std::move(setup));
                       return view;
                     }});
  frame.show();
  frame.OpenDocument(QStringLiteral("Services"), QStringLiteral("Local Computer"));
  ASSERT_NE(view, nullptr);
  view->OnInitialUpdate();
  view->SetStateOfAllRows(true);

  // The first "Start Pending" the worker shows: the user presses Ctrl+C.
  int pressed = 0;
  // Column 3 shows the service's state. The counter goes up before the key is sent, so a change
  // that arrives during the key press, or for a later row, does not press again.
  QObject::connect(view, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int column) {
    if (pressed == 0 && column == 3 && item->text(3) == "Start Pending") {
      ++pressed;
      QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    }
  });
  view->OnStartService();
  ASSERT_TRUE(frame.IsBusy() || pressed > 0);
  // The view's own flag is awaited, not the frame's: Ctrl+C clears the frame's flag at once, while
  // the worker still has to finish the service it is at.
  ASSERT_TRUE(PumpUntil([&] { return !view->Busy().load(); })) << LogText();
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(frame.IsBusy());
  int started = 0;
  for (int row = 0; row < view->ItemCount(); ++row)
    started += view->RowComponent(row)->IsStarted() ? 1 : 0;
  EXPECT_EQ(started, 1) << "the service being started ends its start; no later one begins";
  qApp->removeEventFilter(&filter);
}

}  // namespace
