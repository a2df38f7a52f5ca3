// The scheduler's timed steps on the test's own thread: file wake-ups and their count,
// delayed registrations, one parked copy expired per pass, and the socket partners'
// tests with the bounded connect probe.
#include "xdpudp/scheduler_steps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

namespace {

// An anchor with no tasks (so nothing takes what is queued) and its model released at
// the end; queued sources are taken off the work queue first.
class StepAnchor {
 public:
  StepAnchor() {
    QAVP_RuntimeServices services = xdpudp::RuntimeTable();
    services.InitializeFileSpecControl = [](SourceEntry*) { return 1; };
    QAVP_RegisterRuntimeServices(&services);
    anchor_ = QAVP_StartupInitialization(1);
  }
  ~StepAnchor() {
    for (SourceEntry* queued = anchor_->pDCHworkQueue; queued != nullptr;) {
      SourceEntry* next = queued->pNextIO;
      queued->pNextIO = nullptr;
      queued = next;
    }
    anchor_->pDCHworkQueue = nullptr;
    anchor_->pDCHwaitQueue = nullptr;
    QAVP_ReleaseGlobalResources(anchor_, 0);
    xdpudp::RegisterRuntimeTable();
  }
  DP_Anchor* get() const { return anchor_; }
  DP_Anchor* operator->() const { return anchor_; }

  // An application with one table and one source of the type.
  SourceEntry* Source(const std::string& name, const char* type, const char* sourceText,
                      int state) {
    std::string applName = "STEP" + name;  // names shorter than three are refused
    ApplicationEntry* application =
        QAVP_InitializeApplicationEntry(anchor_, applName.c_str(), 1, nullptr);
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "T", nullptr, nullptr, nullptr, anchor_->DPtype);
    int used = 0;
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor_, table, type, sourceText, nullptr, &used);
    if (source != nullptr) QAVP_UpdateSourceEntryState(source, state);
    return source;
  }

  std::vector<SourceEntry*> WorkQueue() const {
    std::vector<SourceEntry*> queued;
    for (SourceEntry* s = anchor_->pDCHworkQueue; s != nullptr; s = s->pNextIO) queued.push_back(s);
    return queued;
  }

 private:
  DP_Anchor* anchor_;
};

TEST(SchedulerSteps, FileWakeupsAndTheirActivity) {
  StepAnchor anchor;
  ASSERT_NE(anchor.get(), nullptr);
  SourceEntry* readyOpen = anchor.Source("A1", "FILE", "/nonexistent/a1.log", QAVP_Ready);
  SourceEntry* activeOpen = anchor.Source("A2", "FILE", "/nonexistent/a2.log", QAVP_Active);
  SourceEntry* waiting = anchor.Source("A3", "FILE", "/nonexistent/a3.log", QAVP_Pending);
  SourceEntry* idle = anchor.Source("A4", "FILE", "/nonexistent/a4.log", QAVP_Pending);
  ASSERT_TRUE(readyOpen && activeOpen && waiting && idle);
  FILE* open1 = tmpfile();
  FILE* open2 = tmpfile();
  readyOpen->pIOEntry->srcFileFD = open1;
  activeOpen->pIOEntry->srcFileFD = open2;
  ProcessEntry* task = QAVP_InitializeProcessEntry(anchor.get());
  waiting->pOwnTask = task;  // runs, without its file: it waits for it

  xdpudp::ScanSettings settings;
  settings.delayCycles = 3;
  int64_t wakeups = 0;
  EXPECT_EQ(xdpudp::WakeFileTasks(anchor.get(), settings, wakeups, false), 0);
  EXPECT_EQ(wakeups, 2) << "the ready source with its file and the waiting one";
  EXPECT_EQ(xdpudp::WakeFileTasks(anchor.get(), settings, wakeups, false), 1)
      << "past the delay cycles: one activity";
  EXPECT_EQ(wakeups, 0);
  EXPECT_EQ(xdpudp::WakeFileTasks(anchor.get(), settings, wakeups, true), 0);
  EXPECT_EQ(wakeups, 0) << "a stopping pass wakes none and the count starts again";

  waiting->pOwnTask = nullptr;
  QAVP_ReleaseProcessResources(nullptr, task);
  readyOpen->pIOEntry->srcFileFD = nullptr;
  activeOpen->pIOEntry->srcFileFD = nullptr;
  fclose(open1);
  fclose(open2);
}

TEST(SchedulerSteps, DelayedRegistrationsOfApplicationsAndTheProviderLog) {
  StepAnchor anchor;
  SourceEntry* pending = anchor.Source("P1", "BASE", nullptr, QAVP_Pending);
  SourceEntry* ready = anchor.Source("P2", "BASE", nullptr, QAVP_Ready);
  SourceEntry* pending2 = anchor.Source("P3", "BASE", nullptr, QAVP_Pending);
  ASSERT_TRUE(pending && ready && pending2);
  EXPECT_EQ(xdpudp::HandOverDelayedRegistrations(anchor.get()), 2);
  EXPECT_EQ(pending->SourceState, QAVP_Register);
  EXPECT_EQ(pending2->SourceState, QAVP_Register);
  EXPECT_EQ(ready->SourceState, QAVP_Ready);
  EXPECT_EQ(anchor.WorkQueue(), (std::vector<SourceEntry*>{pending, pending2}));

  // The provider log's source goes first, and alone.
  SourceEntry* log = anchor.Source("DPLOG", "BASE", nullptr, QAVP_Register);
  SourceEntry* pending3 = anchor.Source("P4", "BASE", nullptr, QAVP_Pending);
  anchor->dpLogSE = log;
  qtest::TraceCapture trace;
  EXPECT_EQ(xdpudp::HandOverDelayedRegistrations(anchor.get()), 1);
  EXPECT_EQ(log->SourceState, QAVP_Ready) << "a log source in Register is made Ready";
  EXPECT_TRUE(trace.Has("Enqueue delayed dp_online"));
  EXPECT_EQ(pending3->SourceState, QAVP_Pending) << "nothing else in that pass";
  QAVP_UpdateSourceEntryState(log, QAVP_Pending);
  log->pNextIO = nullptr;
  EXPECT_EQ(xdpudp::HandOverDelayedRegistrations(anchor.get()), 1);
  EXPECT_EQ(log->SourceState, QAVP_Register);
  EXPECT_TRUE(trace.Has("Enqueue delayed application registration 1"));
  anchor->dpLogSE = nullptr;
}

// A parked copy as the offline step leaves one: a source record of its own.
struct ParkedCopy {
  explicit ParkedCopy(time_t expires) {
    copy = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    BSS1_InitializeLock(&copy->EntryLock);
    copy->SourceState = QAVP_Ready;
    copy->DataExpireTime = expires;
  }
  ~ParkedCopy() {
    BSS1_DestroyLock(&copy->EntryLock);
    QAV0_FreeStorage(&copy);
  }
  SourceEntry* copy;
};

TEST(SchedulerSteps, OneParkedCopyExpiresPerPass) {
  const time_t now = 1000000;
  ParkedCopy later(now + 60), first(now - 5), second(now);
  StepAnchor anchor;  // gone before the copies it queues
  later.copy->pNextWait = first.copy;
  first.copy->pNextWait = second.copy;
  anchor->pDCHwaitQueue = later.copy;

  EXPECT_EQ(xdpudp::HandBackExpiredCopy(anchor.get(), now), true);
  EXPECT_EQ(first.copy->SourceState, QAVP_Inactive);
  EXPECT_EQ(second.copy->SourceState, QAVP_Ready) << "one per pass";
  EXPECT_EQ(xdpudp::HandBackExpiredCopy(anchor.get(), now), true);
  EXPECT_EQ(second.copy->SourceState, QAVP_Inactive);
  EXPECT_EQ(xdpudp::HandBackExpiredCopy(anchor.get(), now), false) << "the rest has not expired";
  EXPECT_EQ(later.copy->SourceState, QAVP_Ready);
  EXPECT_EQ(anchor.WorkQueue(), (std::vector<SourceEntry*>{first.copy, second.copy}));
  EXPECT_EQ(xdpudp::HandBackExpiredCopy(anchor.get(), now + 60), true);
  EXPECT_EQ(later.copy->SourceState, QAVP_Inactive);
}

// A loopback listener whose accept queue can be filled, so that a further connect is
// never answered.
class Listener {
 public:
  explicit Listener(int backlog) : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket_, backlog);
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    memcpy(&address_, &address, sizeof address);
  }
  ~Listener() { Close(); }
  void Close() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }
  const sockaddr_in6& address() const { return address_; }

 private:
  int socket_;
  sockaddr_in6 address_{};
};

TEST(PartnerProbe, AnswerRefusalAndBoundedSilence) {
  Listener listener(8);
  EXPECT_EQ(xdpudp::ProbePartner(listener.address(), 2000), 0);
  sockaddr_in6 closed = listener.address();
  listener.Close();
  EXPECT_EQ(xdpudp::ProbePartner(closed, 2000), ECONNREFUSED);

  // A partner whose queue is full does not answer: the probe gives up at its bound.
  Listener full(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<const sockaddr*>(&full.address()), sizeof(sockaddr_in));
    fillers.push_back(filler);
  }
  usleep(100000);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(xdpudp::ProbePartner(full.address(), 300), ETIMEDOUT);
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  for (int filler : fillers) close(filler);
}

TEST(SchedulerSteps, SocketPartnersExpireAndAreDisconnected) {
  StepAnchor anchor;
  Listener listener(8);
  // Partners as the socket provider keeps them: an I/O entry per partner.
  auto partner = [&](const char* name, bool tcp, const sockaddr_in6& address) {
    SourceEntry* source = anchor.Source(name, "BASE", nullptr, QAVP_Input);
    IOEntry* io = QAVP_InitializeIOEntry(nullptr, nullptr, QAVP_SOURCE_BASE);
    io->IOtype = QAVP_SOURCE_SOCK;
    io->pSSE = source;
    IOEntry** all = &anchor->pFirstIO;
    while (*all != nullptr) all = &(*all)->pNext;
    *all = io;
    IOEntry** sockets = &anchor->pFirstSockIO;
    while (*sockets != nullptr) sockets = &(*sockets)->pNextOfType;
    *sockets = io;
    io->sourceAddr = address;
    io->FlowEnable = 1;
    io->TCPconnection = tcp ? 1 : 0;
    io->InitialSockInput = 0;
    return io;
  };
  // A partner whose accept queue is full never answers the probe.
  Listener full(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<const sockaddr*>(&full.address()), sizeof(sockaddr_in));
    fillers.push_back(filler);
  }
  usleep(100000);
  IOEntry* udp = partner("U1", false, listener.address());
  udp->ConnectionExpireTime = 900;
  IOEntry* answering = partner("T1", true, listener.address());
  Listener gone(8);
  sockaddr_in6 refusing = gone.address();
  gone.Close();
  IOEntry* refused = partner("T2", true, refusing);
  IOEntry* lost = partner("T3", true, full.address());
  int fakeSocket = socket(AF_INET, SOCK_STREAM, 0);
  lost->sock = static_cast<uint32_t>(fakeSocket);
  lost->pSSE->DataExpireTime = 500;

  xdpudp::ScanSettings settings;
  time_t lastTest = 1000 - 181;
  qtest::TraceCapture trace;
  int activity = xdpudp::TestSocketPartners(anchor.get(), settings, 1000, lastTest);
  EXPECT_EQ(activity, 2 * settings.activityDelayCycles) << "one expiry and one lost partner";
  EXPECT_EQ(lastTest, 1000);
  EXPECT_EQ(udp->pSSE->SourceState, QAVP_Inactive);
  EXPECT_EQ(udp->FlowEnable, 0);
  EXPECT_EQ(udp->InitialSockInput, 1);
  EXPECT_TRUE(trace.Has("UDP contact expired for"));
  EXPECT_EQ(answering->pSSE->SourceState, QAVP_Input);
  EXPECT_EQ(refused->pSSE->SourceState, QAVP_Input) << "a refusing partner stays";
  EXPECT_EQ(lost->pSSE->SourceState, QAVP_Inactive);
  EXPECT_EQ(lost->TCPconnection, 0);
  EXPECT_EQ(lost->sock, 0u);
  EXPECT_EQ(lost->pSSE->DataExpireTime, 1000);
  EXPECT_TRUE(trace.Has("due to TCP outage detection or TTL interval expired"));
  errno = 0;
  EXPECT_EQ(fcntl(fakeSocket, F_GETFD), -1) << "the lost partner's socket is closed";
  EXPECT_EQ(errno, EBADF);

  // Within the window nothing is tested; with QAVP_TCP_DISCONNECT_BY_TTL other than "Y"
  // nothing is disconnected.
  QAVP_UpdateSourceEntryState(lost->pSSE, QAVP_Input);
  lost->TCPconnection = 1;
  lost->pSSE->DataExpireTime = 0;
  EXPECT_EQ(xdpudp::TestSocketPartners(anchor.get(), settings, 1100, lastTest), 0);
  settings.tcpDisconnectByTtl = false;
  EXPECT_EQ(xdpudp::TestSocketPartners(anchor.get(), settings, 1200, lastTest), 0);
  EXPECT_EQ(lastTest, 1200);
  EXPECT_EQ(lost->pSSE->SourceState, QAVP_Input);
  for (int filler : fillers) close(filler);
  for (IOEntry* io : {udp, answering, refused, lost}) io->sock = 0;
}

}  // namespace
