// The location-broker registration task against the runtime's brokers in this process,
// on the test's clock: which names are registered for which socket, the monitoring-server
// list, re-registration after a broker lost an entry, a failing pass, and the stop.
#include "qysware/register_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broker_host.h"
#include "qtest/trace_capture.h"
#include "qys/settings.h"
#include "qysdb/clock.h"

namespace {

constexpr const char* kObject = "85f536a00000.02.0a.09.fe.31.00.00.00";
constexpr const char* kType = "85f532330000.02.0a.09.fe.31.00.00.00";
constexpr const char* kInterface = "865fc14a0000.02.0a.09.fe.31.00.00.00";

std::atomic<time_t> now{1'700'000'000};
// Reads of the clock: the task reads it for its wait's deadline and then at every look.
std::atomic<int> clockReads{0};
time_t Now() {
  ++clockReads;
  return now.load();
}

template <typename F>
bool WaitUntil(F done, int seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether the task took its wait's deadline from the clock: two reads from now on (the
// deadline, then the wait's first look). A move of the clock after it counts against that
// deadline, also where a loaded machine runs the task late.
bool TaskWaits() {
  const int read = clockReads.load();
  return WaitUntil([&] { return clockReads.load() >= read + 2; });
}

uuid__t Uuid(const char* text) {
  uuid__t id{};
  status__t st = 0;
  uuid__decode(text, &id, &st);
  EXPECT_EQ(0u, st);
  return id;
}

// The broker's entries of the export interface under an annotation.
std::vector<lb__entry_t> Lookup(const std::string& annotation) {
  uuid__t object = Uuid(kObject), type = Uuid(kType), interface = Uuid(kInterface);
  char field[64] = {};
  std::memcpy(field, annotation.data(), std::min<size_t>(annotation.size(), 63));
  std::vector<lb__entry_t> entries(10);
  uint32_t handle = 0, count = 0;
  status__t st = 0;
  lb__lookup_range(&object, &type, &interface, field, nullptr, 0, &handle, 10, &count,
                   entries.data(), &st);
  entries.resize(st == 0 ? count : 0);
  return entries;
}

class RegisterTask : public ::testing::Test {
 protected:
  void SetUp() override {
    JQSetProxyClock(&Now);
    ASSERT_EQ(0u, brokers().status());
    for (int i : {0, 1}) ASSERT_EQ(0, sockets_.AddSocket(Socket(i).c_str(), true)) << Socket(i);
  }
  void TearDown() override {
    if (task_) task_->stopRegisterTask();
    task_.reset();
    TheGlobalParms = nullptr;
    parameters_.reset();
    JQSetProxyClock(nullptr);
  }
  static lbtest::BrokerHost& brokers() {
    static lbtest::BrokerHost* host = new lbtest::BrokerHost();  // serves until the process ends
    return *host;
  }
  // The task under the setting (null: unset), started.
  JQRPCRegisterTask& Start(const char* list, JQBrokerCalls calls = {}) {
    if (list != nullptr)
      setenv("QYS_WAREHOUSE_HALVEX_LIST", list, 1);
    else
      unsetenv("QYS_WAREHOUSE_HALVEX_LIST");
    parameters_ = std::make_unique<JQGlobalParameters>("qystest");
    TheGlobalParms = parameters_.get();
    task_ = std::make_unique<JQRPCRegisterTask>(kObject, kType, Uuid(kInterface), &sockets_, calls);
    EXPECT_EQ(0, task_->startThread());
    return *task_;
  }
  // Waits for the first pass: as many addresses as the pass makes.
  std::vector<JQRPCRegisterTask::Address> Addresses(JQRPCRegisterTask& task, size_t expected) {
    std::vector<JQRPCRegisterTask::Address> out;
    WaitUntil([&] {
      task.acquireRegInfoLock();
      out.assign(task.addresses().begin(), task.addresses().end());
      task.releaseRegInfoLock();
      return out.size() >= expected;
    });
    return out;
  }
  std::vector<std::string> Halvexes(JQRPCRegisterTask& task) {
    task.acquireRegInfoLock();
    std::vector<std::string> out(task.halvexes().begin(), task.halvexes().end());
    EXPECT_EQ(static_cast<int32_t>(out.size()), task.halvexCount());
    task.releaseRegInfoLock();
    return out;
  }
  // Two hosts: the broker keeps one entry per host address and annotation.
  std::string Socket(int i) const {
    return "ip.udp:127.0.0." + std::to_string(i + 1) + "[" + std::to_string(ports_[i]) + "]";
  }

  uint16_t ports_[2] = {qtest::FreeLoopbackPort(SOCK_DGRAM), qtest::FreeLoopbackPort(SOCK_DGRAM)};
  JQRPCAddressList sockets_;
  std::unique_ptr<JQGlobalParameters> parameters_;
  std::unique_ptr<JQRPCRegisterTask> task_;
};

TEST(HalvexList, TokensAndNameCheck) {
  EXPECT_EQ((std::vector<std::string_view>{"A", "B", "C", "D"}),
            JQHalvexTokens(" A,B;\tC\r\n D,,"));
  EXPECT_TRUE(JQHalvexTokens(" ,;\n").empty());
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"HUB_1.site-a:x *", true},
               {"hub#1", false},
               {"h\xc3\xa9", false},
               {"", true},
               {"a/b", false}};
  for (const Case& c : cases) EXPECT_EQ(c.valid, ValidateNode(c.name)) << c.name;
  EXPECT_FALSE(ValidateNode(std::string_view("a\0b", 3)));
}

// Unset, empty and without a valid name: every socket once under the default annotation.
TEST_F(RegisterTask, DefaultAnnotationWithoutAValidName) {
  for (const char* list : {static_cast<const char*>(nullptr), "", "bad#name"}) {
    SCOPED_TRACE(list != nullptr ? list : "(unset)");
    JQRPCRegisterTask& task = Start(list);
    std::vector<JQRPCRegisterTask::Address> addresses = Addresses(task, 2);
    ASSERT_EQ(2u, addresses.size());
    EXPECT_EQ("\"Quendal_Warehouse_Proxy\": " + Socket(0), addresses[0].text);
    EXPECT_EQ("\"Quendal_Warehouse_Proxy\": " + Socket(1), addresses[1].text);
    EXPECT_EQ(0u, addresses[0].status);
    EXPECT_EQ(now.load(), addresses[0].time);
    EXPECT_EQ(2u, Lookup(kDefaultAnnotation).size());
    EXPECT_FALSE(task.hasAnnotationList());
    task.stopRegisterTask();
    EXPECT_TRUE(Lookup(kDefaultAnnotation).empty()) << "the stop withdraws every entry";
    task_.reset();
  }
}

TEST_F(RegisterTask, NamedServersAndTheirList) {
  const std::string name63(63, 'n'), name64(64, 'x'), name40 = std::string(40, 'f');
  std::string list = "HUB_A, HUB_B;hub#c *any " + name63 + " " + name64 + "," + name40;
  JQRPCRegisterTask& task = Start(list.c_str());
  // Five valid names ("*any" among them) for each of the two sockets.
  std::vector<JQRPCRegisterTask::Address> addresses = Addresses(task, 10);
  ASSERT_EQ(10u, addresses.size());
  EXPECT_EQ("\"HUB_A\": " + Socket(0), addresses[0].text);
  EXPECT_EQ("\"HUB_B\": " + Socket(0), addresses[1].text);
  EXPECT_EQ("\"Quendal_Warehouse_Proxy\": " + Socket(0), addresses[2].text) << "*ANY in any case";
  EXPECT_EQ("\"" + name63 + "\": " + Socket(0), addresses[3].text);
  EXPECT_EQ("\"HUB_A\": " + Socket(1), addresses[5].text);
  for (const auto& a : addresses) EXPECT_EQ(0u, a.status) << a.text;
  for (const std::string& annotation : {std::string("HUB_A"), std::string("HUB_B"), name63,
                                        std::string(kDefaultAnnotation), name40})
    EXPECT_EQ(2u, Lookup(annotation).size()) << annotation;
  EXPECT_TRUE(Lookup("hub#c").empty()) << "a name with \"#\" is listed but not registered";
  EXPECT_TRUE(Lookup(name64.substr(0, 63)).empty());
  // Every name shorter than 64, valid or not, in the monitoring-server list, cut to 32.
  EXPECT_EQ((std::vector<std::string>{"HUB_A", "HUB_B", "hub#c", "*any", name63.substr(0, 32),
                                      name40.substr(0, 32)}),
            Halvexes(task));
  EXPECT_EQ(5, task.validCount());
  EXPECT_EQ("HUB_A,HUB_B,*any," + name63 + "," + name40, task.annotationList());
}

// A broker that lost an entry: the next check registers everything again at once.
TEST_F(RegisterTask, LostEntryIsRegisteredAgainAtTheNextCheck) {
  qtest::TraceCapture trace("ALL");
  setenv("QYS_REGCHK_INIT_WAIT", "5", 1);
  JQRPCRegisterTask& task = Start("HUB_A");
  ASSERT_EQ(2u, Addresses(task, 2).size());
  ASSERT_TRUE(TaskWaits());
  std::vector<lb__entry_t> entries = Lookup("HUB_A");
  ASSERT_EQ(2u, entries.size());
  // The check looks an entry up by its names alone: the broker lost it once no entry of
  // the name is left, as after the broker's restart.
  for (const lb__entry_t& entry : entries) {
    status__t st = 0;
    lb__unregister(&entry, &st);
    ASSERT_EQ(0u, st);
  }
  ASSERT_TRUE(Lookup("HUB_A").empty());
  now += 4 * 60;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(trace.Has("LB re-registration required")) << "no check before the wait ends";
  now += 60;
  ASSERT_TRUE(WaitUntil([&] { return trace.Has("LB re-registration required"); }));
  ASSERT_TRUE(WaitUntil([&] { return Lookup("HUB_A").size() == 2; }));
  // With every entry present the next check comes after QYS_REGCHK_WAIT (15) minutes.
  ASSERT_TRUE(WaitUntil([&] { return trace.Has("Sarvik Export Server Ready for Operations"); }));
}

// Broker calls that refuse the second socket's registration.
std::atomic<int> g_unregistered{0};
uint16_t g_refusedPort = 0;
void RefuseSecond(const uuid__t* o, const uuid__t* t, const uuid__t* i, uint32_t flags,
                  const char* annotation, const uint8_t* saddr, uint32_t length, lb__entry_t* entry,
                  status__t* status) {
  status__t st = 0;
  if (socket__inq_port(saddr, length, &st) == g_refusedPort) {
    *status = 0x16c9a0d6;
    return;
  }
  lb__register(o, t, i, flags, annotation, saddr, length, entry, status);
}
void CountUnregister(const lb__entry_t* entry, status__t* status) {
  ++g_unregistered;
  lb__unregister(entry, status);
}

TEST_F(RegisterTask, FailingSecondSocketWithdrawsTheFirst) {
  g_refusedPort = ports_[1];
  JQBrokerCalls calls;
  calls.registerEntry = &RefuseSecond;
  calls.unregisterEntry = &CountUnregister;
  JQRPCRegisterTask& task = Start(nullptr, calls);
  std::vector<JQRPCRegisterTask::Address> addresses = Addresses(task, 2);
  ASSERT_EQ(2u, addresses.size());
  EXPECT_EQ(0u, addresses[0].status);
  EXPECT_EQ(kRegistrationFailed, addresses[1].status);
  EXPECT_TRUE(WaitUntil([] { return g_unregistered.load() == 1; }));
  EXPECT_TRUE(Lookup(kDefaultAnnotation).empty());
  // The next pass, after QYS_REGCHK_INIT_WAIT minutes, starts from an empty list again.
  g_refusedPort = 0;
  ASSERT_TRUE(TaskWaits());
  now += 5 * 60;
  EXPECT_TRUE(WaitUntil([] { return Lookup(kDefaultAnnotation).size() == 2; }));
}

TEST_F(RegisterTask, StopDuringASleepEndsAtOnce) {
  JQRPCRegisterTask& task = Start("HUB_A");
  ASSERT_EQ(2u, Addresses(task, 2).size());
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(0, task.stopRegisterTask());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(Lookup("HUB_A").empty());
  EXPECT_EQ(0, task.addressCount());
  task_.reset();
}

TEST_F(RegisterTask, WithoutSocketsTheThreadEndsAtOnce) {
  parameters_ = std::make_unique<JQGlobalParameters>("qystest");
  TheGlobalParms = parameters_.get();
  qtest::TraceCapture trace("ALL");
  JQRPCRegisterTask task(kObject, kType, Uuid(kInterface), nullptr);
  ASSERT_EQ(0, task.startThread());
  EXPECT_EQ(0, task.stopRegisterTask());
  EXPECT_TRUE(trace.Has("Input parm socketList is NULL"));
}

}  // namespace
