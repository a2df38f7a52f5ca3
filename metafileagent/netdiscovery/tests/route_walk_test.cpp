// The route-table walk, the liveness scan and the interface exclusion table over an engine
// whose agents answer from MIB tables a test fills: what the walk adds and excludes, the
// bounds against agents that repeat an instance or never end a table, and which routers
// are walked and with which community.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery_fixture.h"
#include "interface_exclusion.h"
#include "qavsnmp/discovery_tasks.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "router_tasks.h"
#include "task_doubles.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::MibValue;
using qavsnmp::ProviderTable;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::FakeHosts;
using qavsnmp::testing::Ip;
using qavsnmp::testing::ManualClock;

// Turns an instance or object identifier into numbers: ".1.10" gives {1, 10}, and "1.10" gives the
// same because a leading dot is skipped. Empty text gives no arcs. A trailing dot or two dots in a
// row leave an empty piece, on which std::stoul throws, so the keys put in the tables must be well
// formed.
std::vector<uint32_t> ArcsOf(const std::string& dotted) {
  std::vector<uint32_t> arcs;
  size_t at = 0;
  while (at < dotted.size()) {
    if (dotted[at] == '.') ++at;
    // At the last arc find gives npos; the length passed to substr is then huge and is cut at the
    // end of the text.
    size_t end = dotted.find('.', at);
    arcs.push_back(static_cast<uint32_t>(std::stoul(dotted.substr(at, end - at))));
    at = end == std::string::npos ? dotted.size() : end;
  }
  return arcs;
}

// Orders keys number by number, as GETNEXT needs: ".9" comes before ".10", which plain string
// order would reverse. A key that is the start of another sorts first, so a column's identifier
// comes before its rows.
struct ByArcs {
  bool operator()(const std::string& a, const std::string& b) const {
    return ArcsOf(a) < ArcsOf(b);
  }
};

// Builds an ASN.1 INTEGER (tag 0x02), high byte first. Values from -128 to 127 take one byte,
// others two: 200 becomes 00 C8, whose leading zero keeps it positive. Only the low 16 bits
// survive, so keep values between -32768 and 32767.
MibValue Integer(int32_t value) {
  std::string bytes;
  if (value >= -128 && value <= 127) {
    bytes.push_back(static_cast<char>(value));
  } else {
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(value & 0xFF));
  }
  return {0x02, bytes};
}
// Tag 0x40 is the SNMP IpAddress type. The four bytes are copied as they lie in memory, so they
// keep the byte order that Ip gives.
MibValue Address(const char* dotted) {
  uint32_t address = Ip(dotted);
  return {0x40, std::string(reinterpret_cast<const char*>(&address), 4)};
}

// Agents answering GET and GETNEXT from one table each; an agent may be set to answer
// every GETNEXT with the instance asked, or to make up ever later rows.
class TableEngine : public qavsnmp::testing::RecordingEngine {
 public:
  enum class Mode { kTable, kSameInstance, kEndless };
  void Set(const char* agent, const std::string& oid, MibValue value) {
    tables_[Ip(agent)][oid] = std::move(value);
  }
  void SetMode(Mode mode) { mode_ = mode; }
  void SetCommunity(const char* agent, const std::string& community) {
    communities_[Ip(agent)] = community;
  }
  // An agent without an entry gives an empty string, which leaves the choice of community to the
  // caller; RoutesAddNetworksRoutersAndExclusions then expects "public" on the wire.
  std::string LocateSNMPnodeCommunityName(uint32_t address) override {
    auto found = communities_.find(address);
    return found == communities_.end() ? "" : found->second;
  }
  MibValue RetrieveOneMIBvariable(int, uint32_t, uint32_t agent, const std::string& community,
                                  const std::string& oid) override {
    used_.insert(community);
    ++gets_;
    if (mode_ != Mode::kTable) {
      if (oid.rfind(qavsnmp::kIpRouteDest, 0) == 0 || oid.rfind(qavsnmp::kIpRouteMask, 0) == 0)
        return Address("192.0.2.0");
      if (oid.rfind(qavsnmp::kIpRouteNextHop, 0) == 0) return Address("0.0.0.0");
      return Integer(1);
    }
    // Indexing creates an empty table for an agent no test has filled; its lookups then find
    // nothing and give an empty MibValue, as for a missing object.
    auto& table = tables_[agent];
    auto found = table.find(oid);
    return found == table.end() ? MibValue{} : found->second;
  }
  std::string RetrieveNextInstance(uint32_t agent, const std::string& community,
                                   const std::string& base, const std::string& instance) override {
    used_.insert(community);
    ++getNexts_;
    if (mode_ == Mode::kSameInstance) return instance.empty() ? ".1" : instance;
    // Counts the single arc up by one, ".7" to ".8", so each answer is a later row and only the
    // walk's own bounds can end it.
    if (mode_ == Mode::kEndless)
      return instance.empty() ? ".1" : "." + std::to_string(std::stoul(instance.substr(1)) + 1);
    auto& table = tables_[agent];
    // The first key strictly after base plus instance is the next row. With an empty instance the
    // search starts at the column's own identifier and finds its first row; with rows .2 and .10,
    // asking after .2 gives ".10".
    for (auto it = table.upper_bound(base + instance); it != table.end(); ++it) {
      // A later key of another column means this one has ended. The added dot keeps a column
      // ending in 1 from matching one ending in 10. Either way the loop returns on its first turn.
      if (it->first.rfind(base + ".", 0) != 0) return "";
      return it->first.substr(base.size());
    }
    return "";
  }
  // Holds each community seen by a GET or a GETNEXT since the last clear, so comparing it with a
  // set of one name proves that no request used another.
  std::set<std::string> Communities() const { return used_; }
  void ClearCommunities() { used_.clear(); }
  int GetNexts() const { return getNexts_; }

 private:
  // The ByArcs order is what makes upper_bound in RetrieveNextInstance step through rows as an
  // agent would.
  std::map<uint32_t, std::map<std::string, MibValue, ByArcs>> tables_;
  std::map<uint32_t, std::string> communities_;
  std::set<std::string> used_;
  Mode mode_ = Mode::kTable;
  int gets_ = 0;
  int getNexts_ = 0;
};

std::string Column(const char* column, const std::string& instance) {
  return std::string(column) + instance;
}

// One route of a router's table, its row instance the destination.
void AddRoute(TableEngine& engine, const char* agent, const char* destination, const char* mask,
              int32_t interfaceIndex, const char* nextHop) {
  // The four columns share this instance, so a GETNEXT on the destination column gives the key
  // under which the other three are read.
  std::string instance = std::string(".") + destination;
  engine.Set(agent, Column(qavsnmp::kIpRouteDest, instance), Address(destination));
  engine.Set(agent, Column(qavsnmp::kIpRouteIfIndex, instance), Integer(interfaceIndex));
  engine.Set(agent, Column(qavsnmp::kIpRouteNextHop, instance), Address(nextHop));
  engine.Set(agent, Column(qavsnmp::kIpRouteMask, instance), Address(mask));
}
void AddInterface(TableEngine& engine, const char* agent, int32_t index, int32_t type) {
  std::string instance = "." + std::to_string(index);
  engine.Set(agent, Column(qavsnmp::kIfIndex, instance), Integer(index));
  engine.Set(agent, Column(qavsnmp::kIfType, instance), Integer(type));
}

class RouteWalkTest : public ::testing::Test {
 protected:
  RouteWalkTest() : fixture_(true) {}
  void SetUp() override {
    QAV0_PutEnv(("QAV_WORK_PATH=" + qtest::FreshDirectory("routewalk") + "/").c_str());
    ASSERT_NE(fixture_.block, nullptr);
    // The walk asks this engine, not the fixture's own.
    fixture_.block->pDPAB = &engine_;
    fixture_.block->pClock = &clock_;
    fixture_.block->NodeCheck = &FakeHosts::Check;
    // FakeHosts is shared by the whole test program; without the reset, answers and recorded calls
    // of an earlier test would show up here. TearDown does the same for the tests that follow.
    FakeHosts::Get().Reset();
    fixture_.AddNetwork("10.1.0.0", "255.255.255.0");
    router_ = fixture_.AddRouter("10.1.0.1", QAVS_ROUTER_VERIFY);
    ASSERT_NE(router_, nullptr);
    // AddRouter leaves a router unconfirmed, and QAVS_DiscoverRouterViaSNMP passes over those.
    router_->Unconfirmed = 0;
    // As the walk thread does; the router task's end clears it.
    fixture_.block->SNMProuterTaskActive = 1;
    // Adding the router asked its system description.
    engine_.ClearCommunities();
  }
  void TearDown() override { FakeHosts::Get().Reset(); }
  static NetworkEntry* Known(const char* address) {
    uint32_t addr = Ip(address);
    return QAVS_LocateKnownNetwork(&addr);
  }
  // Follows the router list from the block's head and gives null when no entry has the address.
  static RouterEntry* Router(const char* address) {
    NetworkConfigurationBlock* block = QAVS_GetNCB();
    for (RouterEntry* router = block->pRE.load(); router != nullptr;
         router = router->pNextRE.load())
      if (router->RouterAddr == Ip(address)) return router;
    return nullptr;
  }

  // The fixture's block points at the engine and the clock. Members are destroyed in reverse
  // order, so both must stay declared before fixture_ to outlive it.
  TableEngine engine_;
  ManualClock clock_;
  DiscoveryFixture fixture_;
  RouterEntry* router_ = nullptr;
};

TEST_F(RouteWalkTest, RoutesAddNetworksRoutersAndExclusions) {
  AddInterface(engine_, "10.1.0.1", 1, 24);  // softwareLoopback
  AddInterface(engine_, "10.1.0.1", 2, 6);   // ethernetCsmacd
  AddInterface(engine_, "10.1.0.1", 3, 23);  // ppp
  AddRoute(engine_, "10.1.0.1", "0.0.0.0", "0.0.0.0", 2, "10.1.0.254");
  AddRoute(engine_, "10.1.0.1", "10.1.0.0", "255.255.255.0", 2, "0.0.0.0");
  AddRoute(engine_, "10.1.0.1", "10.9.0.0", "255.255.0.0", 2, "10.1.0.2");
  AddRoute(engine_, "10.1.0.1", "127.0.0.0", "255.0.0.0", 1, "0.0.0.0");
  AddRoute(engine_, "10.1.0.1", "192.0.2.0", "255.255.255.0", 3, "10.1.0.3");
  AddRoute(engine_, "10.1.0.1", "198.51.100.7", "255.255.255.255", 2, "10.1.0.2");
  AddRoute(engine_, "10.1.0.1", "203.0.113.0", "255.255.255.128", 9, "10.1.0.2");
  // A known network takes the mask of the route.
  fixture_.AddNetwork("10.9.0.0", "255.255.255.0");

  qavsnmp::SnmpSession session;
  // The result counts the rows read, not the networks added, so the default route and the host
  // route are among the seven.
  EXPECT_EQ(qavsnmp::WalkRouter(fixture_.block, router_, session, qavsnmp::RouteWalkPacing()), 7);

  struct Expected {
    const char* network;
    uint32_t mask;
    int32_t state;
  };
  for (const Expected& e : {Expected{"10.9.0.0", 0xFFFF0000u, QAVS_NET_NOT_MANAGED},
                            Expected{"127.0.0.0", 0xFF000000u, QAVS_NET_EXCLUDED_BY_INTERFACE},
                            Expected{"192.0.2.0", 0xFFFFFF00u, QAVS_NET_EXCLUDED_BY_INTERFACE},
                            // Interface 9 is above the highest index seen: not excluded.
                            Expected{"203.0.113.0", 0xFFFFFF80u, QAVS_NET_NOT_MANAGED}}) {
    NetworkEntry* network = Known(e.network);
    ASSERT_NE(network, nullptr) << e.network;
    EXPECT_EQ(static_cast<uint32_t>(network->NetMask), e.mask) << e.network;
    EXPECT_EQ(network->ManagementState.load(), e.state) << e.network;
  }
  // The default route and the host route add no network.
  EXPECT_EQ(Known("0.0.0.0"), nullptr);
  EXPECT_EQ(Known("198.51.100.7"), nullptr);
  EXPECT_EQ(fixture_.block->TotalNet, 5);
  // Next hops, the default route's too, are routers on line; 0.0.0.0 is none.
  for (const char* hop : {"10.1.0.254", "10.1.0.2", "10.1.0.3"}) {
    RouterEntry* router = Router(hop);
    ASSERT_NE(router, nullptr) << hop;
    EXPECT_EQ(router->RouterStatus, QAVS_ROUTER_ONLINE) << hop;
    EXPECT_EQ(router->Unconfirmed.load(), 0) << hop;
  }
  EXPECT_EQ(fixture_.block->TotalRouters, 4);
  EXPECT_EQ(router_->RouterStatus, QAVS_ROUTER_ONLINE);
  // Seven routes less the default route and the host route; networks already known count too.
  EXPECT_EQ(router_->NetCount, 5);
  // Rows: the excluded network shows it, and the walked router has its row.
  bool excludedRow = false;
  for (const std::string& row : engine_.RowTexts(ProviderTable::kNetSummary))
    excludedRow = excludedRow ||
                  (row.rfind("192.0.2;", 0) == 0 && row.find("Excluded-S") != std::string::npos);
  EXPECT_TRUE(excludedRow);
  bool routerRow = false;
  for (const std::string& row : engine_.RowTexts(ProviderTable::kRouter))
    routerRow = routerRow || row.find("10.1.0.1") != std::string::npos;
  EXPECT_TRUE(routerRow);
  EXPECT_EQ(engine_.Communities(), std::set<std::string>{"public"});

  // A second walk finds everything known: no network is added again.
  EXPECT_EQ(qavsnmp::WalkRouter(fixture_.block, router_, session, qavsnmp::RouteWalkPacing()), 7);
  EXPECT_EQ(fixture_.block->TotalNet, 5);
  // The count is still 5 and not 10, so a walk must not add to the count of the walk before.
  EXPECT_EQ(router_->NetCount, 5);
}

TEST_F(RouteWalkTest, AWindowOfZeroPausesAfterEveryRoute) {
  // The test program starts with QAVP_SNMP_ROUTEGET_WINDOW=0.
  EXPECT_EQ(qavsnmp::RouteWalkPacing().window, 1);
  AddInterface(engine_, "10.1.0.1", 1, 6);
  for (const char* network : {"10.2.0.0", "10.3.0.0", "10.4.0.0"})
    AddRoute(engine_, "10.1.0.1", network, "255.255.0.0", 1, "0.0.0.0");
  qavsnmp::SnmpSession session;
  EXPECT_EQ(qavsnmp::WalkRouter(fixture_.block, router_, session, qavsnmp::RouteWalkPacing()), 3);
  // One pause after the interface table, one after each route.
  EXPECT_EQ(clock_.Sleeps(), 4);
}

TEST_F(RouteWalkTest, TheRoutersOwnCommunityIsUsedForEveryRequest) {
  engine_.SetCommunity("10.1.0.1", "r0uter");
  AddInterface(engine_, "10.1.0.1", 1, 6);
  AddRoute(engine_, "10.1.0.1", "10.2.0.0", "255.255.0.0", 1, "0.0.0.0");
  qavsnmp::SnmpSession session;
  qavsnmp::WalkRouter(fixture_.block, router_, session, qavsnmp::RouteWalkPacing());
  // Equality, not mere presence, matters: a single GET or GETNEXT with the default community would
  // fail here.
  EXPECT_EQ(engine_.Communities(), std::set<std::string>{"r0uter"});
}

TEST_F(RouteWalkTest, AnAgentRepeatingTheInstanceEndsTheWalkAtOnce) {
  qtest::TraceCapture trace;
  engine_.SetMode(TableEngine::Mode::kSameInstance);
  qavsnmp::SnmpSession session;
  // The repeat comes in the interface table, which is read first, so no route is ever asked for
  // and the result is zero.
  EXPECT_EQ(qavsnmp::WalkRouter(fixture_.block, router_, session, qavsnmp::RouteWalkPacing()), 0);
  // The first GETNEXT gives .1, the second .1 again: the walk of this router ends there.
  EXPECT_EQ(engine_.GetNexts(), 2);
  EXPECT_TRUE(trace.Has("not a later row"));
  EXPECT_EQ(fixture_.block->TotalNet, 1);
}

TEST_F(RouteWalkTest, AnEndlessTableStopsAtTheBounds) {
  qtest::TraceCapture trace("ERROR");
  engine_.SetMode(TableEngine::Mode::kEndless);
  qavsnmp::SnmpSession session;
  EXPECT_EQ(qavsnmp::WalkRouter(fixture_.block, router_, session, qavsnmp::RouteWalkPacing()),
            qavsnmp::kMaxRoutesPerRouter);
  // The exact sum shows that each table stops at its bound without one more GETNEXT to see whether
  // rows remain.
  EXPECT_EQ(engine_.GetNexts(), qavsnmp::kMaxInterfaceIndexes + qavsnmp::kMaxRoutesPerRouter);
  EXPECT_EQ(trace.Count("interfaces; the rest are ignored"), 1u);
  EXPECT_EQ(trace.Count("routes; the rest are ignored"), 1u);
}

// Each of the three routers offers a different network, so the networks known afterwards tell
// which routers were walked.
TEST_F(RouteWalkTest, TheWalkTakesConfirmedRoutersOfNetworksNotExcluded) {
  AddInterface(engine_, "10.1.0.1", 1, 6);
  AddRoute(engine_, "10.1.0.1", "10.2.0.0", "255.255.0.0", 1, "0.0.0.0");
  RouterEntry* unconfirmed = fixture_.AddRouter("10.1.0.5", QAVS_ROUTER_VERIFY);
  AddInterface(engine_, "10.1.0.5", 1, 6);
  AddRoute(engine_, "10.1.0.5", "10.5.0.0", "255.255.0.0", 1, "0.0.0.0");
  ASSERT_EQ(unconfirmed->Unconfirmed.load(), 1);
  fixture_.AddNetwork("10.6.0.0", "255.255.255.0")->ManagementState = QAVS_NET_EXCLUDED;
  RouterEntry* behindExcluded = fixture_.AddRouter("10.6.0.1", QAVS_ROUTER_VERIFY);
  behindExcluded->Unconfirmed = 0;
  AddInterface(engine_, "10.6.0.1", 1, 6);
  AddRoute(engine_, "10.6.0.1", "10.7.0.0", "255.255.0.0", 1, "0.0.0.0");

  QAVS_DiscoverRouterViaSNMP(fixture_.block);
  EXPECT_NE(Known("10.2.0.0"), nullptr);
  EXPECT_EQ(Known("10.5.0.0"), nullptr);
  EXPECT_EQ(Known("10.7.0.0"), nullptr);
  // SetUp left this flag at 1, so the zero shows that the call clears it when it ends.
  EXPECT_EQ(fixture_.block->SNMProuterTaskActive.load(), 0);
}

TEST_F(RouteWalkTest, AStoppedTaskStopsTheWalk) {
  engine_.SetMode(TableEngine::Mode::kEndless);
  clock_.OnSleep([&](int64_t) {
    // With a window of one, the first pause follows the interface table and the next two follow a
    // route each. Clearing the flag in the third pause therefore ends the walk with two routes.
    if (clock_.Sleeps() == 3) fixture_.block->SNMProuterTaskActive = 0;
  });
  qavsnmp::SnmpSession session;
  int routes = qavsnmp::WalkRouter(fixture_.block, router_, session, qavsnmp::RouteWalkPacing());
  EXPECT_EQ(routes, 2);
}

TEST(InstanceOrder, LaterRowsOnly) {
  struct Case {
    const char* next;
    const char* current;
    bool later;
  };
  // Arcs compare as numbers, and a longer instance follows its own beginning. An empty current
  // stands before the first row. A next that is empty, lacks the leading dot, has an empty or
  // non-numeric arc, or has an arc above 32 bits is never later, so a malformed answer ends a
  // walk.
  for (const Case& c :
       {Case{".1", "", true}, Case{".2", ".1", true}, Case{".1.0", ".1", true},
        Case{".10", ".9", true}, Case{".1", ".1", false}, Case{".1", ".2", false},
        Case{".1", ".1.0", false}, Case{"", "", false}, Case{"1", "", false},
        Case{".1..2", ".1", false}, Case{".99999999999", ".1", false}, Case{".1.x", "", false}})
    EXPECT_EQ(qavsnmp::InstanceAfter(c.next, c.current), c.later)
        << c.next << " after " << c.current;
}

class LivenessTest : public RouteWalkTest {};

TEST_F(LivenessTest, RoutersGoOnLineByPingOrByGetAndOffLineWithNeither) {
  router_->RouterStatus = QAVS_ROUTER_OFFLINE;
  RouterEntry* snmpOnly = fixture_.AddRouter("10.1.0.2", QAVS_ROUTER_OFFLINE);
  RouterEntry* silent = fixture_.AddRouter("10.1.0.3", QAVS_ROUTER_ONLINE);
  RouterEntry* verify = fixture_.AddRouter("10.1.0.4", QAVS_ROUTER_VERIFY);
  RouterEntry* nowhere = fixture_.AddRouter("192.0.2.1", QAVS_ROUTER_ONLINE);
  FakeHosts::Get().Answer(Ip("10.1.0.1"));
  engine_.Set("10.1.0.2", qavsnmp::kSysServices, Integer(78));
  // An answer that is no number does not count as a sign of life, so this router goes off line.
  engine_.Set("10.1.0.3", qavsnmp::kSysServices, {0x04, "not a number"});
  engine_.Clear();

  qavsnmp::SnmpSession session;
  qavsnmp::ScanRouterLiveness(fixture_.block, session);
  EXPECT_EQ(router_->RouterStatus, QAVS_ROUTER_ONLINE);
  EXPECT_EQ(snmpOnly->RouterStatus, QAVS_ROUTER_ONLINE);
  EXPECT_EQ(silent->RouterStatus, QAVS_ROUTER_OFFLINE);
  EXPECT_EQ(verify->RouterStatus, QAVS_ROUTER_VERIFY);
  EXPECT_EQ(nowhere->RouterStatus, QAVS_ROUTER_OFFLINE);
  std::set<std::string> pinged;
  for (const auto& call : FakeHosts::Get().Calls()) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &call.host, text, sizeof(text));
    pinged.insert(text);
    EXPECT_EQ(call.waitMs, 3000);
    EXPECT_FALSE(call.wholeNetwork);
  }
  // Neither the router in status 2 nor the one of no known network is pinged.
  EXPECT_EQ(pinged, (std::set<std::string>{"10.1.0.1", "10.1.0.2", "10.1.0.3"}));
  // Each router whose status changed has its row: all but the one in status 2.
  EXPECT_EQ(engine_.RowTexts(ProviderTable::kRouter).size(), 4u);
}

TEST(RouterReports, AnHourAtMost) {
  NetworkConfigurationBlock block;
  for (auto [ttl, interval] :
       {std::pair<int32_t, int64_t>{1200, 1200}, {3600, 3600}, {14400, 3600}}) {
    // The interval follows the lifetime up to 3600 seconds and stays there: 14400 still gives
    // 3600.
    block.NetDataTTL = ttl;
    EXPECT_EQ(qavsnmp::RouterReportInterval(&block), interval) << ttl;
  }
}

TEST(InterfaceExclusion, LinesOfTheFile) {
  struct Case {
    const char* line;
    int type;
    bool excluded;
  };
  // Types 24 and 28 start out excluded, 6 and 35 do not. E, or a word such as exclude, excludes;
  // another word, even X, includes; a number alone leaves the type as it was. Starred lines and
  // malformed numbers change nothing. The rows for 36 and -1 look at the neighbouring types 35 and
  // 0, to show that an index out of range is not moved to the nearest entry.
  for (const Case& c :
       {Case{"24 I", 24, false}, Case{"6 E", 6, true}, Case{"  6 exclude", 6, true},
        Case{"*6 E", 6, false}, Case{"  * 6 E", 6, false}, Case{"23 include", 23, false},
        Case{"28 X", 28, false}, Case{"36 E", 35, false}, Case{"-1 E", 0, false},
        Case{"6x E", 6, false}, Case{"6", 6, false}, Case{"24", 24, true}, Case{"", 24, true},
        Case{"0 E", 0, true}, Case{"35\tE", 35, true}}) {
    // A new table for each case, so that no line acts on what an earlier one set.
    qavsnmp::InterfaceExclusions table;
    table.ApplyLine(c.line);
    EXPECT_EQ(table.Excluded(c.type), c.excluded) << "\"" << c.line << "\"";
  }
}

TEST(InterfaceExclusion, AFileWithCommentsAndAnOverLongLine) {
  std::string path = qtest::FreshDirectory("exclusion") + "/QAVSEXIF";
  {
    // The inner block closes the stream, which writes its buffer out before the file is opened for
    // reading.
    std::ofstream file(path);
    file << "* loopback routes are monitored here\n24 I\r\n6 E\n";
    // Type 23 is excluded by default and a short "23 I" would include it, so the check on 23 below
    // can tell whether this line was applied.
    file << "23 I" << std::string(300, ' ') << "\n";
    file << "99 E\n28\n";
  }
  // Closes the file on every way out, the early return of the ASSERT included; the deleter is not
  // called for a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "r"), &fclose);
  ASSERT_NE(file, nullptr);
  qavsnmp::InterfaceExclusions table;
  table.ReadFile(file.get());
  EXPECT_FALSE(table.Excluded(24));
  EXPECT_TRUE(table.Excluded(6));
  EXPECT_TRUE(table.Excluded(23));  // the over-long line changed nothing
  EXPECT_TRUE(table.Excluded(28));
  EXPECT_FALSE(table.Excluded(99));
}

TEST(InterfaceExclusion, TypesOutsideTheTableAreNotExcluded) {
  qtest::TraceCapture trace;
  EXPECT_EQ(QAVS_IsExcludeInterfaceType(-1), 0);
  // Valid types run from 0 to 35, so 36 is the first one past the end.
  EXPECT_EQ(QAVS_IsExcludeInterfaceType(36), 0);
  EXPECT_TRUE(trace.Has("input interface type 36 invalid"));
}

}  // namespace
