// The service worker over a test view whose GUI thread is the test's own thread: each call
// the worker makes of the view is queued to it and checked to run there. The services are
// recording test services; start and stop orders come from their records.
#include "svccomponents/service_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "thread_fixture.h"

namespace {

using svccomponents::ApplicationSupport;
using svccomponents::CServiceConfigObject;
using svccomponents::CServiceThread;
using svccomponents::SupportDirectories;
using svccomponents::ThreadBox;
using svcthread_testing::ComponentTraits;
using svcthread_testing::TestComponent;

// The list view as the worker sees it. The test's thread is its GUI thread: Pump runs the
// calls the worker queued until the reply arrives.
class TestView : public svccomponents::ServiceThreadView {
 public:
  struct Row {
    CServiceConfigObject* component = nullptr;
    bool selected = false;
  };

  // On the worker's thread the call goes into calls_ and this method blocks until Pump has run it,
  // so the worker sees view calls as plain synchronous ones. On the GUI thread it runs at once:
  // queued there, it would wait for a Pump that the same blocked thread could never reach.
  void RunOnGuiThread(const std::function<void()>& call) override {
    if (std::this_thread::get_id() == gui_) {
      call();
      return;
    }
    bool done = false;
    // The lock is held from before the push until the wait lets go of it, so done cannot be set
    // and announced before this thread listens. The lambda may hold done and call by reference
    // because this method does not return until done is true.
    std::unique_lock<std::mutex> hold(lock_);
    calls_.push_back([&] {
      call();
      std::lock_guard<std::mutex> finished(lock_);
      done = true;
      wake_.notify_all();
    });
    wake_.notify_all();
    wake_.wait(hold, [&] { return done; });
  }
  // Handed out by reference and without the thread check: the worker can read the atomic straight
  // from its own thread while the GUI thread clears it.
  const std::atomic<bool>& BusyFlag() const override { return busy; }

  int RowCount() const override {
    OnGui("RowCount");
    return static_cast<int>(rows.size());
  }
  bool IsRowSelected(int row) const override {
    OnGui("IsRowSelected");
    return rows.at(static_cast<size_t>(row)).selected;
  }
  CServiceConfigObject* RowComponent(int row) const override {
    OnGui("RowComponent");
    return rows.at(static_cast<size_t>(row)).component;
  }
  void SetRowStatus(int row, const std::string& text) override {
    OnGui("SetRowStatus");
    events.push_back("status " + std::to_string(row) + " " + text);
  }
  void UpdateListItem(int row) override {
    OnGui("UpdateListItem");
    // The status is read from the component at the time of the call, so "update 7 Started" shows
    // that the row was refreshed after the start and not before.
    events.push_back("update " + std::to_string(row) + " " +
                     rows.at(static_cast<size_t>(row)).component->GetServiceStatus());
    if (onUpdate) onUpdate(row);
  }
  SupportDirectories Directories() const override {
    OnGui("Directories");
    return directories;
  }
  bool AddingSupport() const override {
    OnGui("AddingSupport");
    return adding;
  }
  void FocusMainWindow() override {
    OnGui("FocusMainWindow");
    ++focused;
  }
  bool ShowMessage(const std::string& text, ThreadBox buttons) override {
    OnGui("ShowMessage");
    messages.push_back(text);
    return buttons == ThreadBox::kOk || answerOk;
  }
  void PostReply() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++replies_;
    wake_.notify_all();
  }

  // Runs the worker's calls on this thread until the reply (at most two minutes).
  bool Pump() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      while (!calls_.empty()) {
        std::function<void()> call = std::move(calls_.front());
        calls_.pop_front();
        // The lock must be free during the call: the queued lambda takes lock_ itself, and
        // std::mutex is not recursive.
        hold.unlock();
        call();
        hold.lock();
      }
      // replies_ is never set back, so a second Pump on the same view would return as soon as the
      // queue is empty. That is why a new request gets a new view.
      if (replies_ > 0) return true;
      if (wake_.wait_until(hold, deadline) == std::cv_status::timeout && calls_.empty())
        return false;
    }
  }
  int Replies() {
    std::lock_guard<std::mutex> hold(lock_);
    return replies_;
  }
  void Add(CServiceConfigObject* component, bool selected) {
    rows.push_back({component, selected});
  }

  std::vector<Row> rows;
  std::atomic<bool> busy{true};
  SupportDirectories directories{"/q/malvo", "/q/cindrax", "/q/rzb", "/q"};
  bool adding = true;
  bool answerOk = true;
  int focused = 0;
  std::function<void(int row)> onUpdate;
  std::vector<std::string> events;
  std::vector<std::string> messages;
  // The calls that arrived on another thread than the GUI thread.
  std::vector<std::string> OffThread() const {
    std::lock_guard<std::mutex> hold(offThreadLock_);
    return offThread_;
  }

 private:
  void OnGui(const char* call) const {
    if (std::this_thread::get_id() == gui_) return;
    std::lock_guard<std::mutex> hold(offThreadLock_);
    offThread_.push_back(call);
  }

  // The thread that constructs the view counts as the GUI thread, so a test must build its view on
  // the thread that calls Pump.
  const std::thread::id gui_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> calls_;  // guarded by lock_
  int replies_ = 0;                          // guarded by lock_
  mutable std::mutex offThreadLock_;
  mutable std::vector<std::string> offThread_;  // guarded by offThreadLock_
};

class ServiceThreadTest : public testing::Test {
 protected:
  void SetUp() override { install_.SetUp(); }
  void TearDown() override {
    CheckThreads();
    install_.TearDown();
  }
  void CheckThreads() {
    std::vector<std::string> off = view_->OffThread();
    EXPECT_TRUE(off.empty()) << "a view call off the GUI thread: " << off[0];
  }
  // A fresh view (and list) for the next step of a case.
  void NewView() {
    // Must come first: the record of off-thread calls goes away with the old view.
    CheckThreads();
    components_.clear();
    view_ = std::make_unique<TestView>();
  }
  // A fresh install: registry, services and view.
  void NewInstall() {
    // Components and view go before the install they were made from; the events an earlier step
    // recorded go with the old install.
    NewView();
    install_.TearDown();
    install_.SetUp();
  }

  // Row numbers are the order of the Add calls, from 0. The reference returned stays good while
  // more rows are added, since the vector moves only the unique_ptr and not the component; NewView
  // ends it.
  TestComponent& Add(const ComponentTraits& traits, bool selected) {
    components_.push_back(install_.Make(traits));
    view_->Add(components_.back().get(), selected);
    return *components_.back();
  }
  // Posts the request and runs the view until the reply; exactly one reply.
  void Run(uint32_t request, int options = 0, ApplicationSupport support = {}) {
    CServiceThread worker(*view_, std::move(support));
    ASSERT_TRUE(worker.Post(request, options));
    ASSERT_TRUE(view_->Pump()) << "no reply within two minutes";
    // After the join the worker can no longer touch the view, so a second reply would have been
    // counted by now, and the tests may read events and messages without a lock.
    worker.Join();
    EXPECT_EQ(view_->Replies(), 1);
  }

  svcthread_testing::ServiceInstall install_;
  std::unique_ptr<TestView> view_ = std::make_unique<TestView>();
  std::vector<std::unique_ptr<TestComponent>> components_;
};

// The third trait tells the test service how to behave: "run" starts normally, "fail",
// "fail-once", "pending" and "stop-twice" further down are the troubled ones, and "" gives a row
// without a service. The fourth is set for the server rows.
const ComponentTraits kServer{"QMS", "V610", "run", true};
const ComponentTraits kPortal{"QPS"};
const ComponentTraits kQzj{"qzj"};  // product codes compare without regard to case
const ComponentTraits kQav{"QAV"};
const ComponentTraits kQjn{"QJN"};
const ComponentTraits kApplication{"QJA", "V610", "run", false, true};
const ComponentTraits kAgent{"QNT"};

TEST_F(ServiceThreadTest, StartRunsServersFirstThenPairsAndSkipsWhatTheViewLaunches) {
  // List order on purpose unlike the start order; QZJ and QAV are not selected.
  Add(kQjn, true);
  Add(kApplication, true);
  Add({"QBH", "V100"}, true);
  Add(kPortal, true);
  Add(kQav, false);
  Add(kAgent, true);
  Add(kQzj, false);
  Add(kServer, true);
  Run(svccomponents::kRequestStart);

  // Against rows 0 to 7 this is: the server from row 7; qzj from row 6, pulled in ahead of the
  // selected QPS; QAV from row 4, pulled in because QBH is at V100; and the plain agent last. The
  // unselected rows start only because of their partners.
  EXPECT_EQ(install_.Events(), (std::vector<std::string>{"start QMS", "start qzj", "start QPS",
                                                         "start QAV", "start QBH", "start QNT"}));
  EXPECT_TRUE(view_->messages.empty());
  for (int row : {0, 1}) EXPECT_FALSE(view_->rows[row].component->IsStarted());
  // Each start shows its pending state, then the row refreshed from the started service.
  EXPECT_EQ(view_->events.front(), "status 7 Start Pending");
  EXPECT_EQ(view_->events[1], "update 7 Started");
  EXPECT_GE(view_->focused, 6);
}

// The QBH rule at version 100 and below: the metafile agent first, or a message instead.
TEST_F(ServiceThreadTest, StartOfQbhAtOrBelowVersion100NeedsTheMetafileAgent) {
  // starts is compared with the start events alone, and message is only a part of the text
  // expected; an empty one means no message box at all. The version decides: V101 starts QBH by
  // itself, V100 brings QAV first, and a bare V with no number is treated like the low versions.
  struct Case {
    const char* name;
    std::string version;
    bool qavRow;
    bool qbhService;
    std::vector<std::string> starts;
    std::string message;
  } cases[] = {
      {"no QAV at 100", "V100", false, true, {}, "Unable to start Quarbase Quillax without"},
      {"no QBH service at 100", "V100", true, false, {}, "Configure Quillax before starting"},
      {"no QAV at 610", "V610", false, true, {"start QBH"}, ""},
      {"QAV at 101", "V101", true, true, {"start QBH"}, ""},
      {"QAV at 100", "V100", true, true, {"start QAV", "start QBH"}, ""},
      {"a one-letter version", "V", true, true, {"start QAV", "start QBH"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewInstall();
    if (c.qavRow) Add({"QAV", "V610", c.qbhService ? "run" : ""}, false);
    Add({"QBH", c.version, c.qbhService ? "run" : ""}, true);
    Run(svccomponents::kRequestStart);
    EXPECT_EQ(install_.Events("start"), c.starts);
    if (c.message.empty()) {
      EXPECT_TRUE(view_->messages.empty());
    } else {
      ASSERT_EQ(view_->messages.size(), 1u);
      EXPECT_NE(view_->messages[0].find(c.message), std::string::npos) << view_->messages[0];
    }
  }
}

TEST_F(ServiceThreadTest, StartFailureIsReportedAndTheLoopGoesOn) {
  Add({"QF1", "V610", "fail"}, true);
  Add(kAgent, true);
  Run(svccomponents::kRequestStart);
  // One attempt only: "failed QF1" stands once, where a recycle would try a second time. The
  // failure does not keep the next row from being started.
  EXPECT_EQ(install_.Events(), (std::vector<std::string>{"failed QF1", "start QNT"}));
  EXPECT_EQ(view_->messages,
            std::vector<std::string>{
                "QMXCF5100E Unable to start service, see Event Log for information."});
}

// A service that never leaves start pending cannot keep the view disabled: the start (and
// each of the recycle's two) ends at its deadline, with the start-failure message.
TEST_F(ServiceThreadTest, StartThatStaysPendingEndsAtItsDeadline) {
  // The limit is given in seconds and read from the environment; it has to be removed again at the
  // end, since the process would keep it for the tests that follow.
  setenv("SVCPANEL_SERVICE_START_TIMEOUT", "10", 1);
  for (uint32_t request : {svccomponents::kRequestStart, svccomponents::kRequestRecycle}) {
    SCOPED_TRACE(request);
    NewInstall();
    Add({"QPN", "V610", "pending"}, true);
    const auto before = install_.clock_.Elapsed();
    Run(request);
    EXPECT_EQ(view_->messages,
              std::vector<std::string>{
                  "QMXCF5100E Unable to start service, see Event Log for information."});
    // A recycle waits out two starts, 10 + 10 = 20 seconds on the install's clock, so the upper
    // bound of 60 leaves room for both and still catches a wait that goes on far beyond the limit.
    EXPECT_GE(install_.clock_.Elapsed() - before, std::chrono::seconds(10));
    EXPECT_LT(install_.clock_.Elapsed() - before, std::chrono::seconds(60));
  }
  unsetenv("SVCPANEL_SERVICE_START_TIMEOUT");
}

TEST_F(ServiceThreadTest, StopTakesThePortalDownBeforeQzjAndServersLast) {
  TestComponent& server = Add(kServer, true);
  TestComponent& agent = Add(kAgent, true);
  TestComponent& qzj = Add(kQzj, true);
  // Not selected, yet expected to stop: qzj is selected, and the portal has to go down before it.
  TestComponent& portal = Add(kPortal, false);
  TestComponent& other = Add({"QOT"}, false);
  // StartNow records "start" events of its own but does not go through the view, so only the stop
  // events are compared below.
  for (TestComponent* component : {&server, &agent, &qzj, &portal, &other})
    install_.StartNow(*component);
  Run(svccomponents::kRequestStop);

  EXPECT_EQ(install_.Events("stop"),
            (std::vector<std::string>{"stop QPS", "stop qzj", "stop QNT", "stop QMS"}));
  EXPECT_TRUE(other.IsStarted());
  EXPECT_EQ(view_->events.front(), "status 3 Stop Pending");
  EXPECT_EQ(view_->events[1], "update 3 Stopped");
}

TEST_F(ServiceThreadTest, ClearedBusyFlagEndsTheRequestAfterTheCurrentComponent) {
  Add(kServer, true);
  Add(kAgent, true);
  Add({"QOT"}, true);
  // Ctrl+C on the GUI thread while the first component is handled.
  view_->onUpdate = [this](int) { view_->busy = false; };
  Run(svccomponents::kRequestStart);
  EXPECT_EQ(install_.Events(), std::vector<std::string>{"start QMS"});
}

TEST_F(ServiceThreadTest, RecycleStopsAndStartsSelectedRowsWithOneRetry) {
  TestComponent& running = Add(kAgent, true);
  Add({"QST"}, true);                       // stopped: only the start half
  Add({"QRT", "V610", "fail-once"}, true);  // the retry starts it
  Add({"QNS"}, false);
  install_.StartNow(running);
  Run(svccomponents::kRequestRecycle);

  // The first "start QNT" is from StartNow above; the recycle adds the stop and the second start.
  // QRT fails once and then starts, without a message since the retry succeeded. QNS is not
  // selected and leaves no event.
  EXPECT_EQ(install_.Events(), (std::vector<std::string>{"start QNT", "stop QNT", "start QNT",
                                                         "start QST", "failed QRT", "start QRT"}));
  EXPECT_TRUE(view_->messages.empty());
  for (int row : {0, 1, 2}) EXPECT_TRUE(view_->rows[row].component->IsStarted()) << row;
}

TEST_F(ServiceThreadTest, RecycleReportsAStopThatFailsAndAStartThatFailsTwice) {
  TestComponent& stubborn = Add({"QSB", "V610", "stop-twice"}, true);
  Add({"QF2", "V610", "fail"}, true);
  install_.StartNow(stubborn);
  Run(svccomponents::kRequestRecycle);

  // QF2 was never started, so it gets only the start half: two attempts, but a single message.
  EXPECT_EQ(install_.Events("failed"), (std::vector<std::string>{"failed QF2", "failed QF2"}));
  EXPECT_EQ(view_->messages,
            (std::vector<std::string>{
                "Unable to stop service Component QSB!",
                "QMXCF5100E Unable to start service, see Event Log for information."}));
}

TEST_F(ServiceThreadTest, LocalSupportSeedsTheFirstServerRowOffTheGuiThread) {
  struct Case {
    bool server;
    bool adding;
    std::string status;
  } cases[] = {{true, true, "Adding application support"},
               {true, false, "Removing application support"},
               {false, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    NewView();
    view_->adding = c.adding;
    Add({"QNT", "V610", ""}, true);
    // The server is row 1 and not selected: the seeding goes to the first server row whatever the
    // selection. Without one, neither the function is called nor a row touched.
    if (c.server) Add({"QMS", "V610", "", true}, false);
    int calls = 0;
    bool onGui = true;
    ApplicationSupport support;
    support.seedLocal = [&](CServiceConfigObject& server, const SupportDirectories& directories,
                            const std::vector<std::string>& products, int longWait, int mode) {
      ++calls;
      onGui = false;
      // Called from the worker, this waits for Pump to run the lambda, so onGui is true again
      // before the next line. It shows that seeding code may use the view's thread while the
      // request is running.
      view_->RunOnGuiThread([&] { onGui = true; });
      EXPECT_EQ(&server, view_->rows[1].component);
      EXPECT_EQ(directories.malvo, "/q/malvo");
      EXPECT_EQ(directories.cindrax, "/q/cindrax");
      EXPECT_EQ(directories.rzb, "/q/rzb");
      EXPECT_TRUE(products.empty());
      EXPECT_EQ(longWait, 1);
      EXPECT_EQ(mode, 30);
    };
    CServiceThread worker(*view_, support);
    ASSERT_TRUE(worker.Post(svccomponents::kRequestSupportLocal, 30));
    ASSERT_TRUE(view_->Pump());
    worker.Join();
    EXPECT_EQ(calls, c.server ? 1 : 0);
    EXPECT_TRUE(onGui);
    if (c.server)
      EXPECT_EQ(view_->events, (std::vector<std::string>{"status 1 " + c.status, "update 1 "}));
    else
      EXPECT_TRUE(view_->events.empty());
    NewView();
  }
}

TEST_F(ServiceThreadTest, RemoteSupportAsksFirstAndSeedsOnlyOnOk) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    // false stands for the box being declined. The question is asked in both cases; only the
    // seeding depends on the answer.
    view_->answerOk = ok;
    int calls = 0;
    ApplicationSupport support;
    support.seedRemote = [&](const SupportDirectories& directories, int mode) {
      ++calls;
      EXPECT_EQ(directories.home, "/q");
      EXPECT_EQ(mode, 10);
    };
    Run(svccomponents::kRequestSupportRemote, 10, support);
    EXPECT_EQ(calls, ok ? 1 : 0);
    ASSERT_EQ(view_->messages.size(), 1u);
    EXPECT_EQ(view_->messages[0],
              "The HALVEX on the other machine \nmust be configured and running!");
    NewView();
  }
}

// The view is enabled again only by the reply: it comes on every path.
TEST_F(ServiceThreadTest, ReplyComesOnEveryPath) {
  const ComponentTraits server{"QMS", "V610", "", true};
  Add(server, false);
  ApplicationSupport throwing;
  throwing.seedLocal = [](CServiceConfigObject&, const SupportDirectories&,
                          const std::vector<std::string>&, int,
                          int) { throw std::runtime_error("seeding broke"); };
  // An exception that left the worker's thread function would end the process. Run expects its one
  // reply here too, and the log must hold the exception's text.
  Run(svccomponents::kRequestSupportLocal, 0, throwing);
  EXPECT_NE(install_.LogText().find("ended by an exception: seeding broke"), std::string::npos);
  NewView();

  // Without seeding functions, and for a request the worker does not know.
  Add(server, false);
  Run(svccomponents::kRequestSupportLocal);
  NewView();
  Run(0x4ff);

  // One worker, one request.
  NewView();
  CServiceThread worker(*view_, {});
  ASSERT_TRUE(worker.Post(svccomponents::kRequestStart));
  // A worker that has taken a request refuses the next one, and the refusal brings no reply of its
  // own: the count at the end is still 1.
  EXPECT_FALSE(worker.Post(svccomponents::kRequestStop));
  ASSERT_TRUE(view_->Pump());
  worker.Join();
  EXPECT_EQ(view_->Replies(), 1);
}

}  // namespace
