/*
 * Checks the hub object's names, path texts, access decisions and shared-path lifetime, then the
 * turn-taking of the path maker, all in process with no server behind them. Path objects here are
 * hand-built headers whose entry table leads to a counting function, so a test sees how often a
 * path is dropped. That counter and the registered local server are process-wide state: a test
 * sets the counter to zero before it counts, and the local server is taken back once used.
 */
#include "qsoap/hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qsoap/path_maker.h"

namespace {

std::unique_ptr<std::vector<std::string>> Users(std::vector<std::string> users) {
  return std::make_unique<std::vector<std::string>>(std::move(users));
}

TEST(SoapHub, NamesAndPathTexts) {
  // The port becomes part of the displayed name, and the service name comes back in lower case:
  // SOAP gives soap.
  WSQL_Hub withPort("HUB_A", "SOAP", "alpha", "1918");
  EXPECT_STREQ(withPort.getMalvoName(), "HUB_A[1918]");
  EXPECT_STREQ(withPort.getServicePath(), "soap");
  EXPECT_STREQ(withPort.getAlias(), "alpha");
  // There is no path text until setServerPath builds one; that call returns the length of the
  // text.
  EXPECT_EQ(withPort.getPathSpecification(), nullptr);
  const std::string remote =
      "RPX:{SOCKET=ip.pipe:#10.0.0.5[1918]} JQ/DS:{SERVER=SRVR01 USER=QOP TERMPATH=INVOWNER "
      "OWNER=QOP}";
  EXPECT_EQ(withPort.setServerPath("ip.pipe:#10.0.0.5[1918]", "HUB_A"), remote.size());
  EXPECT_EQ(withPort.getPathSpecification(), remote);
  EXPECT_STREQ(withPort.getServerAddress(), "HUB_A");
  EXPECT_EQ(withPort.getValidateMode(), 0u);

  WSQL_LocalServer local;
  local.nodeName = "HUB_LOCAL";
  local.validates = true;
  // 0x110 is 0x100 and 0x10 together. UTF-8 needs both bits, so 0x10 alone further down gives
  // false.
  local.options = 0x110;
  local.attribute100 = 7;
  local.attribute110 = 9;
  WSQL_setLocalServer(&local);
  WSQL_Hub own("HUB_LOCAL", "soap", "local", nullptr);
  // The name given equals the local server's nodeName, so the path text has no RPX part, and the
  // mode, UTF-8 flag and attributes follow the local server. Mode is 3 when it validates and 1
  // when it does not.
  own.setServerPath("ip.pipe:#127.0.0.1[1918]", "HUB_LOCAL");
  EXPECT_STREQ(own.getPathSpecification(), "JQ/DS:{SERVER=SRVR01 USER=QOP}");
  EXPECT_EQ(own.getValidateMode(), 3u);
  EXPECT_TRUE(own.getUTF8());
  EXPECT_EQ(own.getAttribute100(), 7);
  EXPECT_EQ(own.getAttribute110(), 9);
  local.validates = false;
  local.options = 0x10;  // one of the two bits: no UTF-8
  WSQL_setLocalServer(&local);
  WSQL_Hub plain("HUB_LOCAL", "soap", "local", nullptr);
  plain.setServerPath("x", "HUB_LOCAL");
  EXPECT_EQ(plain.getValidateMode(), 1u);
  EXPECT_FALSE(plain.getUTF8());
  // The local server lives on this test's stack while its registration is global, so it is
  // withdrawn before later tests run.
  WSQL_setLocalServer(nullptr);
}

// QOP_UPDATE_CLIENTS is "192.0.2.7,2001:db8::5" for this program.
TEST(SoapHub, AccessWithAndWithoutUserLists) {
  struct Case {
    const char* lists;  // "none", "query-empty", "lists"
    uint32_t mode;
    const char* user;
    const char* client;
    // 1 is query access, 2 is update and 3 is refusal.
    int access;
  };
  const Case cases[] = {
      {"none", 1, "anyone", "127.0.0.1:5000", 2},
      {"none", 1, "anyone", "[::1]:5000", 2},
      {"none", 1, "anyone", "::ffff:127.0.0.9", 2},
      {"none", 1, "anyone", "10.1.1.1:5000", 1},
      {"none", 2, "anyone", "10.1.1.1:5000", 1},
      {"none", 0, nullptr, "10.1.1.1:5000", 1},
      {"none", 1, "anyone", "192.0.2.7:80", 2},  // a configured client
      {"none", 1, "anyone", "[2001:db8::5]:80", 2},
      {"none", 1, "anyone", "192.0.2.8:80", 1},
      {"none", 1, "anyone", "not an address", 1},
      {"none", 3, "anyone", "10.1.1.1:5000", 2},  // the hub checks user ids itself
      {"lists", 1, "upd", "10.1.1.1:5000", 2},    // update covers query
      {"lists", 1, "qry", "10.1.1.1:5000", 1},
      {"lists", 1, "QRY", "127.0.0.1:5000", 3},  // exact comparison
      {"lists", 1, "other", "127.0.0.1:5000", 3},
      {"lists", 1, nullptr, "127.0.0.1:5000", 3},
      {"query-empty", 1, "anyone", "10.1.1.1:5000", 3},
  };
  for (const Case& c : cases) {
    WSQL_Hub hub("HUB", "soap", "a", nullptr);
    hub.setValidateMode(c.mode);
    if (std::string(c.lists) == "lists") {
      hub.setQueryUsers(Users({"qry"}));
      hub.setUpdateUsers(Users({"upd"}));
    } else if (std::string(c.lists) == "query-empty") {
      hub.setQueryUsers(Users({}));
    }
    EXPECT_EQ(hub.verifyUser(c.user, c.client), c.access)
        << c.lists << " " << c.mode << " " << (c.user ? c.user : "(none)") << " " << c.client;
  }
}

// Global because the entry table holds plain function pointers, which cannot carry a test's own
// state.
int drops = 0;
int32_t RecordDrop(uint32_t, SQL1_ObjectHeader*) {
  ++drops;
  return 0;
}

struct NodeStatus : WSQL_HubRequest {
  explicit NodeStatus(bool* gone) : gone_(gone) {}
  ~NodeStatus() override { *gone_ = true; }
  bool* gone_;
};

TEST(SoapHub, OnlyLostConnectionStatusesDropThePath) {
  const SQL1_Entry entries[1] = {reinterpret_cast<SQL1_Entry>(&RecordDrop)};
  const SQL1_Vector vector{1, entries};
  const SQL1_VectorDescriptor descriptor{1, &vector};
  // 149 and 200 lie just outside the range that drops a path, 150 and 199 are its two ends.
  for (int status : {149, 150, 199, 200, 0, 514}) {
    SQL1_ObjectHeader path{};
    path.number = 12;
    path.vector = &descriptor;
    drops = 0;
    // Declared before the hub, as is the path object, so both outlive it: for a status such as 149
    // the hub still holds them when its destructor runs, after the checks.
    bool statusGone = false;
    WSQL_Hub hub("HUB", "soap", "a", nullptr);
    hub.setServerPath("ip.pipe:#10.0.0.5[1918]", "HUB");
    hub.setValidateMode(3);
    hub.setPathState(1);
    // The handle's number must equal the object's number, 12 here, for the drop to reach the
    // object.
    hub.setSharedPath(SQL1_HANDLE{12, 0, &path});
    hub.setNodeStatusRequest(std::make_unique<NodeStatus>(&statusGone));
    EXPECT_EQ(hub.setGlobalPathStatus(status), 0);
    const bool dropped = status >= 150 && status <= 199;
    EXPECT_EQ(drops, dropped ? 1 : 0) << status;
    EXPECT_EQ(hub.getPathSpecification() == nullptr, dropped) << status;
    EXPECT_EQ(hub.getValidateMode(), dropped ? 0u : 3u) << status;
    EXPECT_EQ(hub.getPathState(), dropped ? 0u : 1u) << status;
    EXPECT_EQ(statusGone, dropped) << status;
    EXPECT_EQ(!hub.hasSharedPath(), dropped) << status;
  }
}

TEST(SoapHub, StaleSharedPathIsClearedWithoutADrop) {
  const SQL1_Entry entries[1] = {reinterpret_cast<SQL1_Entry>(&RecordDrop)};
  const SQL1_Vector vector{1, entries};
  const SQL1_VectorDescriptor descriptor{1, &vector};
  SQL1_ObjectHeader path{};
  path.number = -1;  // being destroyed: the handle names it no more
  path.vector = &descriptor;
  drops = 0;
  {
    WSQL_Hub hub("HUB", "soap", "a", nullptr);
    hub.setPathState(1);
    hub.setSharedPath(SQL1_HANDLE{12, 0, &path});
    hub.setGlobalPathStatus(150);
    EXPECT_FALSE(hub.hasSharedPath());
  }
  // Checked after the hub's scope has ended, so its destructor made no drop either.
  EXPECT_EQ(drops, 0);
  // The destructor drops a path still held.
  path.number = 12;
  {
    WSQL_Hub hub("HUB", "soap", "a", nullptr);
    hub.setSharedPath(SQL1_HANDLE{12, 0, &path});
  }
  EXPECT_EQ(drops, 1);
  // A path the hub dropped while a request held it goes with the request's hold: never
  // under the request.
  drops = 0;
  {
    WSQL_Hub hub("HUB", "soap", "a", nullptr);
    hub.setPathState(1);
    hub.setSharedPath(SQL1_HANDLE{12, 0, &path});
    // A second owner: the status below makes the hub let go of its share, and the drop runs only
    // when this last one is reset.
    std::shared_ptr<WSQL_SharedPath> held = hub.getSharedPath();
    hub.setGlobalPathStatus(155);
    EXPECT_FALSE(hub.hasSharedPath());
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(held->handle().object->number, 12);
    held.reset();
    EXPECT_EQ(drops, 1);
  }
  // Still 1 after the hub's destructor, so the path is not dropped twice.
  EXPECT_EQ(drops, 1);
}

}  // namespace

// One maker at a time: the first to take makes; those who come while it does wait for its
// outcome (a failure included) and are not made makers; one whose deadline passes first
// is told so; the turn after an ended one is a new maker's.
TEST(SoapHub, OneMakerAndTheOthersTakeItsOutcome) {
  using Clock = std::chrono::steady_clock;
  WSQL_PathMaker maker;
  int outcome = -1;
  // Nobody is making yet, so a deadline of now does not matter and the turn is given at once.
  ASSERT_EQ(maker.take(Clock::now(), &outcome), WSQL_PathMaker::Turn::kMake);
  // The turn is still open, and even the thread that holds it waits like others: after 50 ms it is
  // told the time is up.
  EXPECT_EQ(maker.take(Clock::now() + std::chrono::milliseconds(50), &outcome),
            WSQL_PathMaker::Turn::kTimedOut);
  constexpr int kWaiters = 3;
  // Sized before the threads start, so each writes only its own element and no lock is needed.
  std::vector<WSQL_PathMaker::Turn> turns(kWaiters);
  std::vector<int> outcomes(kWaiters, -1);
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w)
    waiters.emplace_back(
        [&, w] { turns[w] = maker.take(Clock::now() + std::chrono::seconds(60), &outcomes[w]); });
  const auto until = Clock::now() + std::chrono::seconds(20);
  // done must not come before all three wait, since a thread arriving after it would be made the
  // next maker. The 20 seconds here stay well below the waiters' 60.
  while (maker.waiting() < kWaiters && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(maker.waiting(), uint32_t{kWaiters});
  maker.done(155);
  // Joining first makes the threads' writes visible to the checks below.
  for (std::thread& waiter : waiters) waiter.join();
  for (int w = 0; w < kWaiters; ++w) {
    EXPECT_EQ(turns[w], WSQL_PathMaker::Turn::kMade) << w;
    EXPECT_EQ(outcomes[w], 155) << w;
  }
  EXPECT_EQ(maker.take(Clock::now(), &outcome), WSQL_PathMaker::Turn::kMake);
  maker.done(0);
}
