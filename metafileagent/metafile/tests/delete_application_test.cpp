// Deletion of a running application: real worker threads asked to end and waited for,
// socket sources taken offline, routing left, the release with its unregistration.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model_fixture.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/combined_appl.h"
#include "xdpudp/lookups.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"
#include "xdpudp/source_task.h"
#include "xdpudp/storage.h"

namespace xdpudp::testing {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds the run of a worker that nobody wakes: it gives up and reports a time-out, so the test
// fails instead of hanging.
constexpr auto kWorkerDeadline = std::chrono::seconds(30);

// What the test knows of one worker: that it runs, and that it ended by itself because
// it was asked to.
struct WorkerState {
  // Set before the thread starts and only read by it, so it needs no atomic. The flags below are
  // written by the worker while the test reads them.
  SourceEntry* source = nullptr;
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> timedOut{false};
};

// The waits of the three kinds of worker: a file worker polls its change notification, a
// script worker waits on its entry's condition, an SNMP worker on its action task's.
bool FileWorkerWait(ProcessEntry* entry, WorkerState* state, int handle) {
  // Both conditions must hold: the handle is readable and the entry asks for shutdown. The handle
  // is an eventfd with a count of 0, so a shutdown request without a signal on it leaves the
  // worker running until its deadline. A poll that times out after 20 ms returns false and the
  // caller's loop tries again.
  pollfd wait = {handle, POLLIN, 0};
  return poll(&wait, 1, 20) == 1 && entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}
bool ScriptWorkerWait(ProcessEntry* entry, WorkerState*) {
  qth::pthread_mutex_lock(&entry->TaskMutex);
  // The mutex is held from this check into the wait, so a wake-up sent under the mutex can't fall
  // between the two. The state is read again afterwards because a timed wait also returns on a
  // time-out or a spurious wake-up.
  if (entry->ThreadControl != QAVP_SHUTDOWN_PROCESS)
    QAV0_ConditionTimedWait(&entry->TaskCondition, &entry->TaskMutex, 1);
  bool done = entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
  qth::pthread_mutex_unlock(&entry->TaskMutex);
  return done;
}
// Two locks take part: WorkerLock guards the status, WorkerMutex belongs to the condition.
// WorkerLock is given back before the wait because the wait releases only the mutex; a thread that
// needs WorkerLock to set the status would otherwise be blocked for the whole wait.
bool SnmpWorkerWait(ActionWorkerTaskEntry* task) {
  qth::pthread_mutex_lock(&task->WorkerMutex);
  BSS1_GetLock(&task->WorkerLock);
  bool done = task->ActionWorkerStatus == QAVP_ACTION_WORKER_SHUTDOWN;
  BSS1_ReleaseLock(&task->WorkerLock);
  if (!done) QAV0_ConditionTimedWait(&task->WorkerCondition, &task->WorkerMutex, 1);
  qth::pthread_mutex_unlock(&task->WorkerMutex);
  BSS1_GetLock(&task->WorkerLock);
  done = task->ActionWorkerStatus == QAVP_ACTION_WORKER_SHUTDOWN;
  BSS1_ReleaseLock(&task->WorkerLock);
  return done;
}

void Worker(ProcessEntry* entry) {
  auto* state = static_cast<WorkerState*>(entry->TaskParm);
  SourceEntry* source = state->source;
  // Held until the worker has finished its loop, so whoever takes this lock waits for the worker's
  // end. It is taken before running is set: once the test sees running, the lock is already held.
  BSS1_GetLock(&entry->TerminationLock);
  // The worker polls a duplicate, so closing the source's own handle during the deletion neither
  // ends the poll's descriptor nor lets its number be reused under the worker. Other source types
  // poll nothing and keep -1.
  int handle = source->SourceType == 'F' ? dup(source->WaitFileHandle) : -1;
  state->running = true;
  auto deadline = Clock::now() + kWorkerDeadline;
  for (;;) {
    bool done = source->SourceType == 'F'   ? FileWorkerWait(entry, state, handle)
                : source->SourceType == 'P' ? ScriptWorkerWait(entry, state)
                                            : SnmpWorkerWait(source->pActionWorkerTask);
    if (done) break;
    if (Clock::now() > deadline) {
      state->timedOut = true;
      break;
    }
  }
  if (handle >= 0) close(handle);
  // Set before the lock is released, so a thread that then obtains the lock sees it as true. The
  // state is not touched after this, and the source and entry are last used by the call that ends
  // the task.
  state->ended = true;
  BSS1_ReleaseLock(&entry->TerminationLock);
  QAVP_EndSourceTask(source, entry);
}

class DeleteTest : public ModelTest {
 protected:
  SourceEntry* Source(TableEntry* table, const char* type, const char* text) {
    int fileUsed = 0;
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor(), table, type, text, nullptr, &fileUsed);
    EXPECT_NE(source, nullptr) << type;
    return source;
  }
  // Gives the source what its kind of worker waits on, before the thread exists: an eventfd for
  // 'F', an action task for 'N'. A 'P' source needs nothing more, as its worker waits on the
  // process entry itself.
  void StartWorker(WorkerState* state) {
    SourceEntry* source = state->source;
    if (source->SourceType == 'F') source->WaitFileHandle = eventfd(0, EFD_CLOEXEC);
    if (source->SourceType == 'N') {
      auto* task =
          static_cast<ActionWorkerTaskEntry*>(QAV0_GetStorage(sizeof(ActionWorkerTaskEntry)));
      BSS1_InitializeLock(&task->WorkerLock);
      QAV0_InitializeMutex(&task->WorkerMutex);
      QAV0_InitializeCondVar(&task->WorkerCondition);
      source->pActionWorkerTask = task;
      // Remembered here so that the test can free the task itself once the deletion is over.
      tasks_.push_back(task);
    }
    ProcessEntry* entry = nullptr;
    // The source names its worker before the worker runs.
    BSS1_GetLock(&source->EntryLock);
    // The worker gets the state back as TaskParm, so the WorkerState must outlive the thread.
    ASSERT_EQ(QAVP_CreateProcess(anchor(), 0, state, &Worker, 0, &entry), 1);
    source->pOwnTask = entry;
    BSS1_ReleaseLock(&source->EntryLock);
  }
  // Call only after the workers have ended, since an SNMP worker uses the task's lock and mutex on
  // every pass. The loop variable is a copy, so the vector still holds the old pointers until it
  // is cleared.
  void FreeTasks() {
    for (ActionWorkerTaskEntry* task : tasks_) {
      BSS1_DestroyLock(&task->WorkerLock);
      qth::pthread_mutex_destroy(&task->WorkerMutex);
      qth::pthread_cond_destroy(&task->WorkerCondition);
      QAV0_FreeStorage(&task);
    }
    tasks_.clear();
  }
  std::vector<ActionWorkerTaskEntry*> tasks_;
};

TEST_F(DeleteTest, WorkersEndBeforeTheirSourcesGoWhileLookupsRun) {
  std::atomic<bool> stop{false};
  std::atomic<long> lookups{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] {
      // The results are ignored because a lookup may run before, during or after a deletion, and
      // either outcome is right. What counts is that walking the model stays valid while
      // applications come and go.
      while (!stop) {
        QAVP_LocateSourceBySubNode(anchor(), "mfhost:ORDERSFILESAB");
        QAVP_LocatePolicySourceBySubNode(anchor(), "mfhost:ORDERSXX");
        ++lookups;
      }
    });
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    ApplicationEntry* application = Application("ORDERS");
    ASSERT_NE(application, nullptr);
    WorkerState file, script, snmp;
    file.source = Source(Table(application, "FILES"), "FILE", "/var/log/orders.log");
    script.source = Source(Table(application, "SCRIPTS"), "SCRIPT", "/bin/true");
    SourceEntry* sock = Source(Table(application, "SOCKS"), "SOCK", "127.0.0.2[7000]");
    snmp.source = Source(Table(application, "SNMPS"), "SNMP", "127.0.0.3");
    ASSERT_FALSE(HasFailure());
    // Active is a state from which a socket source is taken offline through the request state
    // machine, which the counts below rely on.
    for (SourceEntry* s : {file.source, script.source, sock, snmp.source})
      QAVP_UpdateSourceEntryState(s, QAVP_Active);
    for (WorkerState* state : {&file, &script, &snmp}) StartWorker(state);
    // Without this wait the deletion could start before a worker holds its TerminationLock, and
    // the round would not show that the deletion waits for running threads.
    for (WorkerState* state : {&file, &script, &snmp})
      while (!state->running) std::this_thread::yield();
    // Drops the calls recorded while the model was built, so the counts below belong to the
    // deletion alone.
    runtime_.Clear();

    QAVP_DeleteExistingApplication(anchor(), application);

    // Read straight after the deletion returns, with no further waiting: the deletion itself must
    // have waited. A worker that gave up at its deadline has also ended, so timedOut is checked
    // separately.
    for (WorkerState* state : {&file, &script, &snmp}) {
      EXPECT_TRUE(state->ended) << "round " << round;
      EXPECT_FALSE(state->timedOut) << "round " << round << ": the worker was never woken";
    }
    std::vector<Call> calls = runtime_.Calls();
    auto count = [&](const std::string& name) {
      int n = 0;
      for (const Call& c : calls) n += c.name == name;
      return n;
    };
    EXPECT_EQ(count("CloseChangeNotification"), 1);
    EXPECT_EQ(count("SendSelectInterrupt"), 1);  // the SOCK source only
    EXPECT_EQ(count("ProcessSockRequestByState"), 1);
    // The two names are added up because the release may be recorded under either one, but only
    // once.
    EXPECT_EQ(count("Register") + count("Unregister"), 1);
    std::vector<Call> offline;
    for (const Call& c : calls)
      if (c.name == "ProcessSockRequestByState") offline.push_back(c);
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].detail, "Inactive");
    EXPECT_EQ(runtime_.LogMessages(),
              (std::vector<LogMessage>{{10, {"ORDERS", "(null)", "(null)", "(null)"}}}));
    EXPECT_EQ(anchor()->pFirstAE, nullptr);
    EXPECT_EQ(pFirstCombinedApplInfo, nullptr);
    EXPECT_EQ(anchor()->pFirstIO, nullptr);
    FreeTasks();
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  // Shows that the readers really ran beside the deletions; otherwise the rounds would prove
  // nothing about lookups.
  EXPECT_GT(lookups.load(), 0);
}

TEST_F(DeleteTest, SocketSourcesGoOfflineByTheirState) {
  struct Case {
    int dpType;
    int state;
    int expiresIn;  // seconds from now
    int runs;       // of the request state machine
    int finalState;
    int interrupts;
  };
  // The two Ready rows differ only in expiry: with data good for another 60 seconds the state
  // machine runs once and reports Inactive, while data that expired 60 seconds ago cause no run.
  // Both still send one interrupt.
  const Case cases[] = {
      {QAVP_DP_ASFS, QAVP_Active, 0, 1, QAVP_Inactive, 1},
      {QAVP_DP_SOCK, QAVP_Input, 0, 1, QAVP_Inactive, 1},
      {QAVP_DP_ASFS, QAVP_Output, 0, 1, QAVP_Inactive, 1},
      {QAVP_DP_ASFS, QAVP_Ready, 60, 1, QAVP_Inactive, 1},
      {QAVP_DP_ASFS, QAVP_Ready, -60, 0, QAVP_Ready, 1},  // its data have expired already
      {QAVP_DP_ASFS, QAVP_Connected, 0, 0, QAVP_Connected, 1},
      {QAVP_DP_POST, QAVP_Active, 0, 0, QAVP_Inactive, 0},  // no run on a post provider
      {QAVP_DP_APIS, QAVP_Active, 0, 1, QAVP_Inactive, 0},
  };
  for (const Case& c : cases) {
    TestAnchor other(c.dpType);
    int fileUsed = 0;
    ApplicationEntry* application =
        QAVP_InitializeApplicationEntry(other.get(), "STATES", 0, nullptr);
    TableEntry* table = QAVP_InitializeTableEntry(application, "T", "P", "60", nullptr, c.dpType);
    SourceEntry* source =
        QAVP_InitializeSourceEntry(other.get(), table, "SOCK", "127.0.0.2", nullptr, &fileUsed);
    ASSERT_NE(source, nullptr);
    // Written directly, so each row starts in exactly the state it names.
    source->SourceState = static_cast<int16_t>(c.state);
    source->DataExpireTime = time(nullptr) + c.expiresIn;
    // A TCP partner's own connection.
    int socket = dup(0);
    source->pIOEntry->sock = static_cast<uint32_t>(socket);
    source->pIOEntry->TCPconnection = 1;
    source->pIOEntry->FlowEnable = 1;
    runtime_.Clear();
    runtime_.AnswerRegistration(QAVP_Ready);
    QAVP_DeleteExistingApplication(other.get(), application);
    EXPECT_EQ(runtime_.Count("ProcessSockRequestByState"), c.runs) << c.dpType << " " << c.state;
    EXPECT_EQ(runtime_.Count("SendSelectInterrupt"), c.interrupts) << c.dpType << " " << c.state;
    std::vector<Call> calls = runtime_.Calls();
    std::string before;
    // Stops at the first registration call, so only the state machine's last run before it counts.
    for (const Call& call : calls)
      if (call.name == "Unregister" || call.name == "Register")
        break;
      else if (call.name == "ProcessSockRequestByState")
        before = call.detail;
    // The final state is compared only for rows with a run, because it is read from the detail of
    // that recorded call.
    if (c.runs > 0) EXPECT_EQ(before, QAVP_SourceStateName(c.finalState));
    // F_GETFD fails with -1 on a closed descriptor, which makes it a test for closure without side
    // effects.
    EXPECT_EQ(fcntl(socket, F_GETFD), -1) << "the partner's socket is closed";
  }
}

TEST_F(DeleteTest, AUdpPartnersSessionLeavesTheServersListenSocketOpen) {
  TestAnchor other(QAVP_DP_SOCK);
  int fileUsed = 0;
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(other.get(), "UDPS", 0, nullptr);
  TableEntry* table = QAVP_InitializeTableEntry(application, "T", "P", "60", nullptr, QAVP_DP_SOCK);
  SourceEntry* source =
      QAVP_InitializeSourceEntry(other.get(), table, "SOCK", "127.0.0.2", nullptr, &fileUsed);
  ASSERT_NE(source, nullptr);
  source->SourceState = static_cast<int16_t>(QAVP_Input);
  // Set up like the sockets of the state table above, except that TCPconnection is left unset.
  // That flag decides the expected result: the descriptor must survive the deletion, so the test
  // closes it itself.
  int listen = dup(0);
  source->pIOEntry->sock = static_cast<uint32_t>(listen);
  source->pIOEntry->FlowEnable = 1;
  runtime_.Clear();
  runtime_.AnswerRegistration(QAVP_Ready);
  QAVP_DeleteExistingApplication(other.get(), application);
  EXPECT_NE(fcntl(listen, F_GETFD), -1) << "the other partners' listen socket stays open";
  close(listen);
}

TEST_F(DeleteTest, RoutingAndSnmpApplications) {
  TestAnchor snmpAnchor(QAVP_DP_SNMP);
  ApplicationEntry* application =
      QAVP_InitializeApplicationEntry(snmpAnchor.get(), "MIB", 0, nullptr);
  application->SNMPappl = 1;
  TableEntry* output =
      QAVP_InitializeTableEntry(application, "OUT", "P", "60", nullptr, QAVP_DP_SNMP);
  TableEntry* input =
      QAVP_InitializeTableEntry(application, "IN", "P", "60", nullptr, QAVP_DP_SNMP);
  TableEntry* alone =
      QAVP_InitializeTableEntry(application, "ALONE", "P", "60", nullptr, QAVP_DP_SNMP);
  ASSERT_NE(alone, nullptr);
  // OUT is the block's output table and IN its first input table, while ALONE belongs to no block.
  // Only the first two may therefore lead to a RemoveTableFromIRB call.
  InternalRoutingBlock block{};
  block.pOutputTable = output;
  block.pFirstInputTable = input;
  snmpAnchor->pFirstIRB = &block;
  output->pIRB = &block;
  runtime_.Clear();
  QAVP_DeleteExistingApplication(snmpAnchor.get(), application);
  // The block lives on this function's stack and is destroyed before the anchor, so the anchor
  // must not keep pointing to it.
  snmpAnchor->pFirstIRB = nullptr;
  // The order is part of the check: both tables leave the routing block before the application
  // goes offline.
  std::vector<Call> expected = {
      {"RemoveTableFromIRB", "OUT"}, {"RemoveTableFromIRB", "IN"}, {"SNMPapplOffline", "MIB"}};
  std::vector<Call> calls;
  // Other recorded calls are left out, so the comparison covers just these two kinds and their
  // order.
  for (const Call& c : runtime_.Calls())
    if (c.name == "RemoveTableFromIRB" || c.name == "SNMPapplOffline") calls.push_back(c);
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(runtime_.LogMessages(),
            (std::vector<LogMessage>{{10, {"MIB", "(null)", "(null)", "(null)"}}}));
}

}  // namespace
}  // namespace xdpudp::testing
