// The automation server's rules, the partner exchange, the commands of take-action
// requests and the workers on an anchor of their own; the full road of a take-action from
// the collector is in the stand-alone provider's action test.
#include "xdpudp/action_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qtest/trace_capture.h"
#include "xdpudp/action_command.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/partner_exchange.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

using std::chrono::milliseconds;

TEST(AutomationServer, LoggingThrottle) {
  struct Case {
    const char* what;
    int enabled;
    time_t last;
    time_t current;
    const char* name;
    bool settingOff;
    int expected;
  } cases[] = {
      {"the first request after start: no delta", 1, 0, 0, "cmd", false, 1},
      {"no wait ended yet", 1, 100, 0, "cmd", false, 1},
      {"10 s apart switches logging off", 1, 100, 110, "cmd", false, 0},
      {"0 s apart", 1, 100, 100, "cmd", false, 0},
      {"29 s apart", 1, 100, 129, "cmd", false, 0},
      {"30 s apart keeps it", 1, 100, 130, "cmd", false, 1},
      {"rule starts never switch it off", 1, 100, 110, "RULESTART", false, 1},
      {"nor rule stops", 1, 100, 110, "RULESTOP", false, 1},
      {"off stays off within 300 s", 0, 100, 400, "cmd", false, 0},
      {"a pause of more than 300 s switches it on", 0, 100, 401, "cmd", false, 1},
      {"unless the setting switched it off", 0, 100, 1000, "cmd", true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xdpudp::AdjustedActionLogging(c.enabled, c.last, c.current, c.name, c.settingOff),
              c.expected)
        << c.what;
}

TEST(PartnerExchange, RequestTexts) {
  struct Case {
    const char* name;
    int id;
    const char* parm;
    const char* owner;
    const char* text;
  } cases[] = {
      {"restart", 17, "now", "S1", "17 REQ(restart)PARM(now)"},
      {"restart", 17, nullptr, "S1", "17 REQ(restart)"},
      {"RULESTOP", 9, "x", "S1", "9 FILTER(DELETE)SITNAME(S1)"},
      {"RULESTOP", 9, nullptr, nullptr, "9 FILTER(DELETE)"},
      {"RULESTART", 4, "A=1", "S2", "4 FILTER(ADD)PARM(A=1)SITNAME(S2)"},
      {"REPORT_REQUEST", 5, "ATTRGROUP=T", "S", "5 REPORT(REQUEST)PARM(ATTRGROUP=T)"},
      {"SITUATION_REQUEST", 6, nullptr, "S", "6 SITUATION(REQUEST)"},
  };
  for (const Case& c : cases) {
    ActionEntry entry{};
    entry.ActionName = const_cast<char*>(c.name);
    entry.ActionID = c.id;
    entry.ActionParm = const_cast<char*>(c.parm);
    entry.ActionOwner = const_cast<char*>(c.owner);
    EXPECT_EQ(xdpudp::RemoteActionText(entry), c.text);
  }
}

TEST(PartnerExchange, StatusPrefixOfResults) {
  qtest::TraceCapture trace("ERROR");
  struct Case {
    const char* result;
    int status;
    const char* text;
    const char* traced;
  } cases[] = {
      {"ZJ_API_STATUS=3   disk full", 3, "disk full", nullptr},
      {"ZJ_API_STATUS=0 ok", 0, "ok", nullptr},
      {"ZJ_API_STATUS=17 last", 17, "last", nullptr},
      {"ZJ_API_STATUS=3 ", 3, "", nullptr},
      {"ZJ_API_STATUS=18 disk full", -1, "ZJ_API_STATUS=18 disk full",
       "value exceeds maximum allowed status 17"},
      {"ZJ_API_STATUS=99999999999999999999 x", -1, "ZJ_API_STATUS=99999999999999999999 x",
       "value exceeds maximum allowed status 17"},
      {"ZJ_API_STATUS=5", -1, "ZJ_API_STATUS=5", "must be blank-delimited"},
      {"ZJ_API_STATUS=x1 y", -1, "ZJ_API_STATUS=x1 y", "must be assigned a numeric value"},
      {"ZJ_API_STATUS=1x y", -1, "ZJ_API_STATUS=1x y", "must be assigned a numeric value"},
      {"ZJ_API_STATUS=", -1, "ZJ_API_STATUS=", nullptr},
      {"plain result", -1, "plain result", nullptr},
      {"", -1, "", nullptr},
  };
  for (const Case& c : cases) {
    trace.Clear();
    xdpudp::PartnerResult parsed = xdpudp::ParsePartnerResult(c.result);
    EXPECT_EQ(parsed.status, c.status) << c.result;
    EXPECT_EQ(parsed.text, c.text) << c.result;
    if (c.traced != nullptr) EXPECT_TRUE(trace.Has(c.traced)) << c.result;
  }
}

TEST(ActionParameters, LoggedTextStopsBeforeSecrets) {
  struct Case {
    const char* parm;
    const char* logged;
  } cases[] = {
      {"-u admin PASSWORD=hunter2 -x", "-u admin PASSWORD="},
      {"-u admin LOGONID=root PASSWORD=hunter2", "-u admin"},
      {"PASSWORD=a LOGONID=b", "PASSWORD="},
      {"plain words", "plain words"},
      {"x PSWD=hunter2 y", "x PSWD=*** y"},
  };
  for (const Case& c : cases) {
    std::string logged = xdpudp::LoggedActionParameter(c.parm);
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << c.parm;
    EXPECT_EQ(logged.find("root"), std::string::npos) << c.parm;
    if (std::string(c.logged).find("***") == std::string::npos) EXPECT_EQ(logged, c.logged);
  }
  EXPECT_EQ(xdpudp::LoggedActionParameter(std::string(5000, 'a')).size(),
            xdpudp::kLoggedParameterLimit);
}

TEST(ActionResult, OutputLinesJoinedAndCut) {
  struct Case {
    int size;
    std::vector<std::string> chunks;
    const char* result;
  } cases[] = {
      {256, {"a\nb\n"}, "a;b"},
      {256, {"a\r\n\n\nb"}, "a;b"},
      {256, {"a", "b\nc", "\n"}, "ab;c"},
      {256, {""}, ""},
      {12, {"1234\n5678\n9\n"}, "1234;5678..."},
      {10, {"123\n45\n"}, "123;45"},
      {10, {"123\n4567\n"}, "123..."},
      // A line longer than the line buffer comes in pieces of size - 5 characters.
      {10, {"abcdefgh\n"}, "abcde..."},
  };
  for (const Case& c : cases) {
    xdpudp::ActionResultBuilder builder(c.size);
    for (const std::string& chunk : c.chunks) builder.Add(chunk);
    std::string result = builder.Finish();
    EXPECT_EQ(result, c.result) << c.chunks[0];
    EXPECT_LE(static_cast<int>(result.size()), c.size);
  }
}

// An entry for a command, in storage as the receive task makes it.
struct Command {
  ActionEntry* entry = nullptr;
  DP_Anchor* anchor = nullptr;
  Command(DP_Anchor* a, const char* name, const char* parm) : anchor(a) {
    entry = QAVP_AllocateActionEntry(a);
    entry->ActionName = xdpudp::CopyActionText(name);
    entry->ActionParm = xdpudp::CopyActionText(parm);
  }
  ~Command() { QAVP_ReleaseActionEntry(entry); }
};

class ActionAnchor : public ::testing::Test {
 protected:
  void SetUp() override {
    xdpudp::RegisterRuntimeTable();
    anchor_ = QAVP_StartupInitialization(1);
    ASSERT_NE(anchor_, nullptr);
    comm_.pDPAB = anchor_;
  }
  void TearDown() override {
    xdpudp::StopActionWorkers(anchor_, 10000);
    QAVP_ShutdownCleanUp(anchor_, 0);
    QAVP_ReleaseGlobalResources(anchor_, 0);
  }

  SourceEntry* Source(const char* appl, const char* node, bool partner) {
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor_, appl, 1, nullptr);
    TableEntry* table = QAVP_InitializeTableEntry(application, "TABLE1", nullptr, nullptr, nullptr,
                                                  anchor_->DPtype);
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor_, table, "BASE", nullptr, nullptr, nullptr);
    QAV0_FreeStorage(&source->pSourceNodeName);
    source->pSourceNodeName = xdpudp::CopyActionText(node);
    source->SourceState = static_cast<int16_t>(QAVP_Active);
    source->APIacceptEnabled = partner ? 1 : 0;
    return source;
  }

  // A complete request of the type, queued to the worker of its type; the entry once it
  // came back.
  ActionEntry* Run(int type, const char* node, const char* name, const char* parm, int fields = 5) {
    ActionEntry* entry = QAVP_AllocateActionEntry(anchor_);
    entry->ActionType = type;
    entry->ActionID = 77;
    entry->SourceNode = xdpudp::CopyActionText(node);
    entry->ActionOwner = xdpudp::CopyActionText("SIT1");
    entry->ActionName = xdpudp::CopyActionText(name);
    entry->ActionParm = xdpudp::CopyActionText(parm);
    entry->ActionFieldCount = fields;
    ActionWorkerTaskEntry* worker = QAVP_AllocateActionWorkerTask(&comm_, type, 1);
    EXPECT_NE(worker, nullptr);
    if (worker == nullptr) return nullptr;
    qth::pthread_mutex_lock(&worker->WorkerMutex);
    worker->CurrentAction = entry;
    qth::pthread_cond_signal(&worker->WorkerCondition);
    qth::pthread_mutex_unlock(&worker->WorkerMutex);
    return HandedBack(entry) ? entry : nullptr;
  }

  // Waits until the worker gave the entry back (no server runs: the anchor's queue).
  bool HandedBack(ActionEntry* entry, int ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      BSS1_GetLock(&anchor_->GlobalAutomationLock);
      bool back = false;
      for (ActionEntry** link = &anchor_->pAutomationQueue; *link != nullptr;
           link = &(*link)->pNextQueue)
        if (*link == entry) {
          *link = entry->pNextQueue;
          entry->pNextQueue = nullptr;
          back = true;
          break;
        }
      BSS1_ReleaseLock(&anchor_->GlobalAutomationLock);
      if (back) return entry->ActionWorkState == 1;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  DP_Anchor* anchor_ = nullptr;
  DCHcomm comm_;
};

TEST_F(ActionAnchor, CommandsRunThroughTheShellWithTheirOutputAsResult) {
  struct Case {
    const char* name;
    const char* parm;
    int status;
    const char* result;  // null: none
  } cases[] = {
      {"echo", "a; echo b", 0, "a;b"},
      {"printf", "'x\\n\\n\\ny\\n'", 0, "x;y"},
      {"exit", "3", -3, ""},
      {"echo", "hidden > /dev/null", 0, nullptr},  // '>': the command's own redirection
      {"/nonexistent/command", nullptr, -127, ""},
      {"seq", "1 500", 0, nullptr},  // checked below
  };
  for (const Case& c : cases) {
    Command command(anchor_, c.name, c.parm);
    QAVP_RunActionCommand(command.entry);
    EXPECT_EQ(command.entry->ActionStatus, c.status) << c.name;
    if (std::string(c.name) == "seq") {
      std::string result = command.entry->ActionResult;
      EXPECT_LE(result.size(), 256u);
      EXPECT_GE(result.size(), 250u) << "lines up to 256 - 4 characters, then the three dots";
      EXPECT_EQ(result.substr(0, 6), "1;2;3;");
      EXPECT_EQ(result.substr(result.size() - 3), "...");
    } else if (c.result == nullptr) {
      EXPECT_EQ(command.entry->ActionResult, nullptr) << c.name;
    } else {
      ASSERT_NE(command.entry->ActionResult, nullptr) << c.name;
      EXPECT_STREQ(command.entry->ActionResult, c.result) << c.name;
      EXPECT_EQ(command.entry->ActionResultLength, static_cast<int>(strlen(c.result)));
    }
  }
}

TEST_F(ActionAnchor, AStopEndsARunningCommand) {
  Command command(anchor_, "sleep", "60");
  ActionWorkerTaskEntry worker{};
  worker.pDPAB = anchor_;
  command.entry->pAW = &worker;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(300));
    anchor_->ShutdownInProgress = 1;
  });
  auto begin = std::chrono::steady_clock::now();
  QAVP_RunActionCommand(command.entry);
  stopper.join();
  anchor_->ShutdownInProgress = 0;
  command.entry->pAW = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(command.entry->ActionStatus, 2);
}

TEST_F(ActionAnchor, WorkersAnswerIncompleteAndUnmatchedRequestsAndAreReusedByType) {
  qtest::TraceCapture trace("ERROR");
  Source("ORDERS", "host1", false);
  ActionEntry* incomplete = Run(5, "host1:ORDERSTABLE1AB", "REPORT_REQUEST", nullptr, 4);
  ASSERT_NE(incomplete, nullptr);
  EXPECT_EQ(incomplete->ActionStatus, 3);
  EXPECT_TRUE(trace.Has("not all required action fields received. Action <REPORT_REQUEST>"));

  trace.Clear();
  ActionEntry* unmatched =
      Run(5, "nohost:ORDERSTABLE1AB", "DP_CONTROL", "import x LOGONID=root PASSWORD=hunter2");
  ASSERT_NE(unmatched, nullptr);
  EXPECT_EQ(unmatched->ActionStatus, 8);
  std::string line = trace.Find("***No matching subnode found in FILE DP");
  EXPECT_NE(line, "");
  EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_EQ(line.find("root"), std::string::npos) << line;
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_), 1) << "the idle report worker was reused";

  ActionEntry* rule = Run(2, "nohost:ORDERSTABLE1AB", "RULESTART", nullptr);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->ActionStatus, 8);
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_), 2) << "a rule request has a worker of its own";
  QAVP_ReleaseActionEntry(incomplete);
  QAVP_ReleaseActionEntry(unmatched);
  QAVP_ReleaseActionEntry(rule);
  EXPECT_TRUE(xdpudp::StopActionWorkers(anchor_, 10000));
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_), 0);
}

// The partner's side as the API state machine drives it, on a thread of its own.
class Partner {
 public:
  Partner(DP_Anchor* anchor, SourceEntry* source) : anchor_(anchor), source_(source) {}
  // Fetches the next request (waiting at most ms); its text, or "".
  std::string Fetch(int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (char* text = QAVP_CheckOutstandingActionRequest(source_)) return text;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return "";
  }
  void Acknowledge() { QAVP_CheckActionRequestCompletion(anchor_, source_); }
  int Post(int id, const char* result) {
    return QAVP_PostActionRequestCompletion(anchor_, source_, id, result);
  }

 private:
  DP_Anchor* anchor_;
  SourceEntry* source_;
};

// The provider's end stops a worker in the middle of a command: it takes the worker's
// mutex under the chain lock, which the worker takes for its status once the command ends.
TEST_F(ActionAnchor, WorkersStopWhileTheyRunACommand) {
  Source("ORDERS", "host1", false);
  ActionEntry* entry = QAVP_AllocateActionEntry(anchor_);
  entry->ActionType = QAVP_ACTION_WBEM;
  entry->ActionID = 78;
  entry->SourceNode = xdpudp::CopyActionText("host1:ORDERSTABLE1AB");
  entry->ActionOwner = xdpudp::CopyActionText("SIT1");
  entry->ActionName = xdpudp::CopyActionText("sleep");
  entry->ActionParm = xdpudp::CopyActionText("1");
  entry->ActionFieldCount = 5;
  ActionWorkerTaskEntry* worker = QAVP_AllocateActionWorkerTask(&comm_, QAVP_ACTION_WBEM, 1);
  ASSERT_NE(worker, nullptr);
  qth::pthread_mutex_lock(&worker->WorkerMutex);
  worker->CurrentAction = entry;
  qth::pthread_cond_signal(&worker->WorkerCondition);
  qth::pthread_mutex_unlock(&worker->WorkerMutex);
  auto busy = std::chrono::steady_clock::now() + milliseconds(900);
  while (worker->ActionWorkerStatus != AWbusy && std::chrono::steady_clock::now() < busy)
    std::this_thread::sleep_for(milliseconds(1));
  ASSERT_EQ(worker->ActionWorkerStatus, AWbusy) << "the worker did not take the command";

  std::atomic<bool> stopped{false};
  std::thread stopper([&] { stopped = xdpudp::StopActionWorkers(anchor_, 10000); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stopped && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  if (!stopped) {
    // The stop and the worker wait for each other: nothing can end them.
    ADD_FAILURE() << "the workers did not stop";
    std::abort();
  }
  stopper.join();
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_), 0);
  EXPECT_TRUE(HandedBack(entry)) << "the command's request goes back to the server";
  QAVP_ReleaseActionEntry(entry);
}

TEST_F(ActionAnchor, ForwardedRequestsTakeThePartnersResult) {
  SourceEntry* source = Source("PARTNER", "host2", true);
  source->APIreplyWait = 10;
  source->pAttrDelimiterEnd = xdpudp::CopyActionText("!");
  Partner partner(anchor_, source);
  std::string fetched;
  int early = 0;
  int posted = -1;
  std::thread side([&] {
    fetched = partner.Fetch();
    early = partner.Post(77, "too early");  // not yet acknowledged: not taken
    partner.Acknowledge();
    posted = partner.Post(77, "ZJ_API_STATUS=3   disk full!");
  });
  ActionEntry* entry = Run(5, "host2:PARTNERTABLE1AB", "restart", "now");
  side.join();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(fetched, "77 REQ(restart)PARM(now)");
  EXPECT_EQ(early, 'U');
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(entry->ActionStatus, 3);
  EXPECT_STREQ(entry->ActionResult, "disk full") << "the end delimiter and the prefix go";
  EXPECT_EQ(entry->RemoteActionState, RmtActRequestCompleted);
  EXPECT_EQ(source->pAE, nullptr) << "the request left the source's queue";
  EXPECT_EQ(partner.Post(77, "late"), 'U');
  EXPECT_EQ(QAVP_PostActionRequestCompletion(anchor_, nullptr, 77, "x"), 'U');
  QAVP_ReleaseActionEntry(entry);
  QAV0_FreeStorage(&source->pAttrDelimiterEnd);
}

TEST_F(ActionAnchor, ForwardedRequestsWithoutAnAnswer) {
  SourceEntry* source = Source("PARTNER", "host2", true);
  Partner partner(anchor_, source);

  // A source that expects no result completes at the acknowledgement.
  source->APIreplyWait = -1;
  std::thread side([&] {
    partner.Fetch();
    partner.Acknowledge();
  });
  ActionEntry* entry = Run(5, "host2:PARTNERTABLE1AB", "RULESTOP", nullptr);
  side.join();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->ActionResult, "No result expected");
  QAVP_ReleaseActionEntry(entry);

  // A partner that takes the request and never answers: the worker gives up after the
  // source's reply wait.
  source->APIreplyWait = 1;
  std::thread silent([&] {
    partner.Fetch();
    partner.Acknowledge();
  });
  auto begin = std::chrono::steady_clock::now();
  entry = Run(5, "host2:PARTNERTABLE1AB", "restart", nullptr);
  silent.join();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->ActionResult, "No result received in specified time period");
  EXPECT_EQ(entry->RemoteActionState, RmtActRequestCompleted);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  QAVP_ReleaseActionEntry(entry);

  // A partner that never fetches its request: the worker gives up after 300 s of the
  // library's clock.
  static std::atomic<time_t> now{2000000};
  xdpudp::SetClock([] { return timespec{now.load(), 0}; });
  std::thread clock([&] {
    std::this_thread::sleep_for(milliseconds(1500));
    now += 301;
  });
  entry = Run(5, "host2:PARTNERTABLE1AB", "restart", nullptr);
  clock.join();
  xdpudp::SetClock(nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->ActionResult, "No result received in specified time period");
  EXPECT_EQ(source->pAE, nullptr);
  QAVP_ReleaseActionEntry(entry);
}

// Entries of pXE in use.
int InUse(DP_Anchor* anchor) {
  int count = 0;
  BSS1_GetLock(&anchor->GlobalActionLock);
  for (ActionEntry* e = anchor->pXE; e != nullptr; e = e->pNext) count += e->ActionEntryInUse;
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  return count;
}

TEST_F(ActionAnchor, TheServerWaitsForTheStartupConfigurationThenTakesWhatWasQueued) {
  anchor_->CommHandle = &comm_;  // the link's handle, through which workers reply
  ActionEntry* early = QAVP_AllocateActionEntry(anchor_);
  early->ActionType = 5;
  early->ActionFieldCount = 4;  // answered with status 3 by its worker
  early->ActionName = xdpudp::CopyActionText("REPORT_REQUEST");
  QAVP_EnqueueActionToServer(anchor_, early);
  EXPECT_EQ(anchor_->pAutomationQueue, early) << "no server runs: the anchor keeps it";

  ASSERT_TRUE(xdpudp::StartAutomationServer(anchor_));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(anchor_->pAutomationPE, nullptr) << "it waits for the start-up configuration";
  EXPECT_EQ(anchor_->pAutomationQueue, early);

  anchor_->StartupConfigProcessed = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (InUse(anchor_) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(InUse(anchor_), 0) << "dispatched, handed back and released";
  EXPECT_NE(anchor_->pAutomationPE, nullptr);
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_), 1);

  // Unsuitable requests are released without a worker.
  for (const char* parm : {"URLADD=http://x", "URLREMOVE=x"}) {
    ActionEntry* config = QAVP_AllocateActionEntry(anchor_);
    config->ActionType = 2;
    config->ActionName = xdpudp::CopyActionText("DP_CONFIG");
    config->ActionParm = xdpudp::CopyActionText(parm);
    QAVP_EnqueueActionToServer(anchor_, config);
  }
  ActionEntry* snmp = QAVP_AllocateActionEntry(anchor_);
  snmp->ActionType = 2;
  snmp->ActionName = xdpudp::CopyActionText("SNMP");
  QAVP_EnqueueActionToServer(anchor_, snmp);
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (InUse(anchor_) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(InUse(anchor_), 0);
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_), 1) << "no rule worker was started for them";

  // The stop ends the server, which stops its workers first.
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor_, 0), 1);
  EXPECT_EQ(anchor_->pAutomationPE, nullptr);
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor_), 0);
  EXPECT_EQ(anchor_->pXE, nullptr) << "the server freed the entries";
  anchor_->CommHandle = nullptr;
}

TEST_F(ActionAnchor, TheServerThrottlesWorkerLoggingOnTheLibrarysClock) {
  qtest::TraceCapture trace("ERROR");
  static std::atomic<time_t> now{3000000};
  xdpudp::SetClock([] { return timespec{now.load(), 0}; });
  anchor_->CommHandle = &comm_;
  anchor_->StartupConfigProcessed = 1;
  ASSERT_TRUE(xdpudp::StartAutomationServer(anchor_));
  auto settle = [&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((InUse(anchor_) > 0 || anchor_->pAutomationPE == nullptr) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
    std::this_thread::sleep_for(milliseconds(300));  // the server waits again
  };
  auto request = [&](time_t after) {
    now += after;
    ActionEntry* entry = QAVP_AllocateActionEntry(anchor_);
    entry->ActionType = 5;
    entry->ActionFieldCount = 4;
    entry->ActionName = xdpudp::CopyActionText("REPORT_REQUEST");
    QAVP_EnqueueActionToServer(anchor_, entry);
    settle();
  };
  auto logging = [&] {
    BSS1_GetLock(&anchor_->GlobalActionTaskLock);
    int flag = anchor_->pAW != nullptr ? anchor_->pAW->EnableActionLogging : -1;
    BSS1_ReleaseLock(&anchor_->GlobalActionTaskLock);
    return flag;
  };
  settle();
  request(100);
  EXPECT_EQ(logging(), 1) << "100 s after the last wait began";
  request(10);
  EXPECT_EQ(logging(), 0) << "10 s apart: the workers stop logging";
  request(29);
  EXPECT_EQ(logging(), 0);
  request(300);
  EXPECT_EQ(logging(), 0) << "a pause of 300 s is not more than 300 s";
  request(301);
  EXPECT_EQ(logging(), 1) << "after more than 300 s they log again";

  // A request whose worker cannot be started is answered with status 4 and released.
  ActionEntry* snmp = QAVP_AllocateActionEntry(anchor_);
  snmp->ActionType = 3;
  snmp->ActionName = xdpudp::CopyActionText("SNMPSTARTGET");
  QAVP_EnqueueActionToServer(anchor_, snmp);
  settle();
  EXPECT_EQ(InUse(anchor_), 0);
  EXPECT_TRUE(trace.Has("Action Worker task creation failed"));
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor_, 0), 1);
  anchor_->CommHandle = nullptr;
  xdpudp::SetClock(nullptr);
}

TEST_F(ActionAnchor, AServerWaitingForTheStartupConfigurationEndsAtAStop) {
  ASSERT_TRUE(xdpudp::StartAutomationServer(anchor_));
  std::this_thread::sleep_for(milliseconds(200));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(QAVP_ShutdownCleanUp(anchor_, 0), 1) << "the server's wait ends at the stop";
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

}  // namespace
