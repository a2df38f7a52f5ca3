// The service worker over the real services list: a report list whose rows carry test
// components with recording test services, offscreen, the worker's calls handed to the
// GUI thread (the binding aborts on a call that is not).
#include "svccomponentsview/service_list_binding.h"

#include <QMainWindow>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/thread_fixture.h"
#include "qgui_testing/offscreen.h"

namespace {

using svcthread_testing::ComponentTraits;
using svcthread_testing::TestComponent;

class ServiceListBindingTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    install_.SetUp();
    window_.setWindowTitle("Manage Services");
    list_ = new qgui::ReportList(&window_);
    window_.setCentralWidget(list_);
    list_->SetColumns({{"Service", 160}, {"Task", 60}, {"Configured", 80}, {"Status", 120}});
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    window_.resize(480, 160);
    window_.show();
  }
  void TearDown() override { install_.TearDown(); }

  void AddRow(const ComponentTraits& traits, bool selected) {
    components_.push_back(install_.Make(traits));
    TestComponent& component = *components_.back();
    int row = list_->InsertItem(
        list_->ItemCount(), {QString::fromStdString(component.GetDescription()), "Primary", "Yes",
                             QString::fromStdString(component.GetServiceStatus())});
    list_->SetItemData(row, svccomponentsview::ComponentData(&component));
    list_->topLevelItem(row)->setSelected(selected);
  }

  // Runs the request as the services view does: disabled and busy until the reply.
  void Run(uint32_t request) {
    svccomponentsview::ServiceListBinding::Hooks hooks;
    hooks.updateListItem = [this](int row) {
      auto* component = svccomponentsview::DataComponent(list_->ItemData(row));
      list_->topLevelItem(row)->setText(svccomponentsview::kStatusColumn,
                                        QString::fromStdString(component->GetServiceStatus()));
    };
    hooks.reply = [this] {
      list_->setEnabled(true);
      busy_ = false;
      replied_ = true;
    };
    svccomponentsview::ServiceListBinding binding(*list_, window_, busy_, hooks);
    list_->setEnabled(false);
    busy_ = true;
    replied_ = false;
    svccomponents::CServiceThread worker(binding, {});
    ASSERT_TRUE(worker.Post(request));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!replied_ && std::chrono::steady_clock::now() < deadline) QTest::qWait(10);
    worker.Join();
    ASSERT_TRUE(replied_) << "no reply within a minute";
  }

  // The texts the status column of a row goes through.
  void RecordStatus(int row) {
    QObject::connect(
        list_, &QTreeWidget::itemChanged, [this, row](QTreeWidgetItem* item, int column) {
          if (column == svccomponentsview::kStatusColumn && list_->indexOfTopLevelItem(item) == row)
            statuses_.push_back(item->text(column).toStdString());
        });
  }

  svcthread_testing::ServiceInstall install_;
  QMainWindow window_;
  qgui::ReportList* list_ = nullptr;
  std::atomic<bool> busy_{false};
  bool replied_ = false;
  std::vector<std::unique_ptr<TestComponent>> components_;
  std::vector<std::string> statuses_;
};

TEST_F(ServiceListBindingTest, StartedRowGoesThroughStartPendingAndTheViewIsEnabledAgain) {
  AddRow({"QMS", "V610", "run", true}, true);
  AddRow({"QNT"}, true);
  AddRow({"QOT"}, false);
  RecordStatus(1);
  Run(svccomponents::kRequestStart);

  EXPECT_EQ(statuses_, (std::vector<std::string>{"Start Pending", "Started"}));
  EXPECT_EQ(install_.Events(), (std::vector<std::string>{"start QMS", "start QNT"}));
  EXPECT_EQ(list_->ItemText(0, svccomponentsview::kStatusColumn), "Started");
  EXPECT_EQ(list_->ItemText(2, svccomponentsview::kStatusColumn), "Stopped");
  EXPECT_TRUE(list_->isEnabled());
  EXPECT_FALSE(busy_);
  EXPECT_FALSE(qgui_testing::Screenshot(&window_, "after_start").empty());
}

TEST_F(ServiceListBindingTest, FailedStartShowsItsMessageOnTheGuiThread) {
  AddRow({"QF1", "V610", "fail"}, true);
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  Run(svccomponents::kRequestStart);

  EXPECT_EQ(text.toStdString(),
            "QMXCF5100E Unable to start service, see Event Log for information.");
  EXPECT_EQ(list_->ItemText(0, svccomponentsview::kStatusColumn), "Stopped");
  EXPECT_TRUE(list_->isEnabled());
}

// The list's owner going away while the worker waits for the GUI thread: once the binding
// is closed the waiting call returns unrun, the worker ends without the GUI thread serving
// it, and no reply is posted to the list.
TEST_F(ServiceListBindingTest, AClosedBindingReleasesTheWaitingWorker) {
  AddRow({"QMS", "V610", "run", true}, true);
  AddRow({"QNT"}, true);
  svccomponentsview::ServiceListBinding::Hooks hooks;
  hooks.reply = [this] { replied_ = true; };
  svccomponentsview::ServiceListBinding binding(*list_, window_, busy_, hooks);
  busy_ = true;
  svccomponents::CServiceThread worker(binding, {});
  ASSERT_TRUE(worker.Post(svccomponents::kRequestStart));
  // The GUI thread serves nothing until the binding is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  binding.Close();
  busy_ = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!worker.Finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(worker.Finished()) << "the worker still waits for the GUI thread";
  worker.Join();
  QTest::qWait(50);
  EXPECT_FALSE(replied_);
  EXPECT_TRUE(install_.Events().empty());
  // A closed binding runs no call, on the GUI thread either.
  bool ran = false;
  binding.RunOnGuiThread([&] { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
