// Managed node lists over the recording engine: the names, pauses and rows as tables; a
// list task that polls loopback hosts (SNMP answers from the recording engine, echoes
// from the host itself) on a shortened cycle: full rows, then short rows, the console
// messages, a node taken off the list, a node that stops answering SNMP, the end.
#include "node_list_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "qfn/ber.h"
#include "xdpudp/ber.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;

// The condition is tested before the clock, so it is checked at least once even with 0 seconds. It
// runs on the calling thread about every 20 ms, so it must not block.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(NodeListNames, ShortNamesListNamesAndPauses) {
  struct NameCase {
    const char* resolved;
    const char* domain;
    const char* expected;
  } names[] = {
      {"db1.example.com", "example.com", "db1"},
      {"www.example.com", "example.com", "www.example.com"},
      {"WWW.example.com", "example.com", "WWW.example.com"},
      {"db1.other.org", "example.com", "db1.other.org"},
      {"xexample.com", "example.com", "xexample.com"},
      {"db2.example.com", nullptr, "db2.example.com"},
  };
  // The domain is cut only where a dot stands before it: "db1.example.com" gives "db1", while
  // "xexample.com" merely ends in the same text and stays whole. A first label of "www" in either
  // case keeps the full name, and so does a null domain.
  for (const NameCase& c : names)
    EXPECT_EQ(qavsnmp::ShortNodeName(c.resolved, c.domain), c.expected) << c.resolved;

  // The "*hostname" keyword matches in either case and gives the host name up to its first dot.
  // Another name starting with "*" gives an empty string, and a plain name passes through
  // unchanged.
  EXPECT_EQ(qavsnmp::ListNodeName("*hostname", "box.lab.example"), "box");
  EXPECT_EQ(qavsnmp::ListNodeName("*HOSTNAME", "box"), "box");
  EXPECT_EQ(qavsnmp::ListNodeName("*OTHER", "box"), "");
  EXPECT_EQ(qavsnmp::ListNodeName("Servers", "box"), "Servers");

  qavsnmp::NodeListTiming timing;  // the provider's own: 60 s cycles, 30 s at most
  // The pause is what is left of the 60 s cycle, held to 30 s. After 10 s of polling 50 s are
  // left, so 30; after 45 s the remaining 15 are used as they are. With nothing left (60) or an
  // overrun (70) the pause is the full 30, not zero or negative.
  EXPECT_EQ(qavsnmp::NodeListPause(10, timing), 30);
  EXPECT_EQ(qavsnmp::NodeListPause(45, timing), 15);
  EXPECT_EQ(qavsnmp::NodeListPause(70, timing), 30);
  EXPECT_EQ(qavsnmp::NodeListPause(60, timing), 30);
}

// A null type or description leaves that field at its default, which is how the row cases ask for
// the fallback texts. RespTime is 17 even for an off-line node, so the 0 in that row must come
// from the row builder.
ManagedNodeListNodeEntry Node(bool online, const char* type, const char* description) {
  ManagedNodeListNodeEntry node;
  node.pNodeName = "db1";
  node.pNodeAddrString = "10.1.2.3";
  node.Online = online ? 1 : 0;
  node.RespTime = 17;
  if (type != nullptr) node.pNodeType = type;
  if (description != nullptr) node.pNodeDesc = description;
  return node;
}

TEST(NodeListRows, FullShortAndDeleteRows) {
  const char* stamp = "1261219120000000";
  struct Case {
    const char* name;
    ManagedNodeListNodeEntry node;
    bool full;
    std::vector<int> lengths;
    const char* expected;
  } cases[] = {
      {"on line with type and description",
       Node(true, "Hosts", "Linux box"),
       true,
       {},
       "db1;10.1.2.3;On-line ;1261219120000000;Hosts;Linux box;17;"},
      {"on line without either",
       Node(true, nullptr, nullptr),
       true,
       {},
       "db1;10.1.2.3;On-line ;1261219120000000;IP Node;Unavailable;17;"},
      {"off line: no time",
       Node(false, nullptr, nullptr),
       true,
       {},
       "db1;10.1.2.3;Off-line;1261219120000000;Unknown;Unavailable;0;"},
      {"short row",
       Node(true, "Hosts", "Linux box"),
       false,
       {},
       "db1;10.1.2.3;On-line ;1261219120000000;;;17;"},
      {"\";\" of an agent's text",
       Node(true, "Hosts", "Linux; 6.1;x86"),
       true,
       {},
       "db1;10.1.2.3;On-line ;1261219120000000;Hosts;Linux, 6.1,x86;17;"},
      {"cut to the attributes' lengths",
       Node(true, "Hosts", "abcdefgh"),
       true,
       {2, 32, 8, 24, 3, 5, 4},
       "db;10.1.2.3;On-line ;1261219120000000;Hos;abcde;17;"},
      {"never inside a character",
       Node(true, "Hosts", "ab\xC3\xA9z"),
       true,
       {128, 32, 8, 24, 64, 3, 4},
       "db1;10.1.2.3;On-line ;1261219120000000;Hosts;ab;17;"},
  };
  // An empty length list cuts nothing; otherwise there is one length for each of the seven values,
  // in row order. With a description length of 3, "ab" plus a two-byte character is cut to "ab",
  // because the third byte would split that character. An agent's ";" becomes "," since ";"
  // separates the values.
  for (const Case& c : cases)
    EXPECT_EQ(qavsnmp::ManagedNodeRow(c.node, c.full, stamp, c.lengths), c.expected) << c.name;
  // Only the address is filled in, but all seven separators stay, so a delete row splits into the
  // same columns as a data row.
  EXPECT_EQ(qavsnmp::ManagedNodeDeleteRow(Node(true, "Hosts", "x"), {}), ";10.1.2.3;;;;;;");
}

TEST(NodeListArray, DefinitionsBuildAndChangeTheNodes) {
  ManagedNodeListEntry request;
  request.NodeCapacity = 4;
  request.pNodes = std::make_unique<ManagedNodeArray[]>(4);
  // A family of 0 marks the definition as taken out while its address stays in the slot, so the
  // host can still be identified for its removal.
  auto define = [&](int i, const char* address, bool present) {
    auto& in = reinterpret_cast<sockaddr_in&>(request.pNodes[i]);
    in.sin_family = present ? AF_INET : 0;
    in.sin_addr.s_addr = Ip(address);
  };
  define(0, "127.0.0.1", true);
  define(1, "127.0.0.2", false);
  request.NodeCount = 2;
  // The builder reads the definitions only while this flag is set, and clears it when done. Each
  // later change of the slots has to set it again.
  request.ChangeFlag = 1;
  std::vector<ManagedNodeListNodeEntry> nodes;
  QAVS_BuildManagedNodeConfiguration(0, 2, &request, &nodes);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(request.ChangeFlag.load(), 0);
  EXPECT_EQ(nodes[0].NodeState, QAVS_NODE_POLLED);
  EXPECT_EQ(nodes[0].pNodeAddrString, "127.0.0.1");
  EXPECT_EQ(nodes[0].DescAge, 1001);
  EXPECT_EQ(nodes[0].Changed, 1);
  // A definition that is absent from the start still gets an entry, so a node keeps the same index
  // as its definition.
  EXPECT_EQ(nodes[1].NodeState, QAVS_NODE_TO_REMOVE);
  // Unchanged definitions leave the array alone.
  nodes[0].Changed = 0;
  // The flag is still 0 from the first build. Had the definitions been read again, Changed could
  // have gone back to 1.
  QAVS_BuildManagedNodeConfiguration(2, 2, &request, &nodes);
  EXPECT_EQ(nodes[0].Changed, 0);
  // The first taken out, the second back, a third added.
  define(0, "127.0.0.1", false);
  define(1, "127.0.0.2", true);
  define(2, "127.0.0.3", true);
  request.NodeCount = 3;
  request.ChangeFlag = 1;
  // No list task runs here, so the test sets the state a finished removal leaves. The next build
  // must bring such a node back to polled and mark it changed.
  nodes[1].NodeState = QAVS_NODE_REMOVED;
  nodes[1].Changed = 0;
  QAVS_BuildManagedNodeConfiguration(2, 3, &request, &nodes);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].NodeState, QAVS_NODE_TO_REMOVE);
  EXPECT_EQ(nodes[1].NodeState, QAVS_NODE_POLLED);
  EXPECT_EQ(nodes[1].Changed, 1);
  EXPECT_EQ(nodes[2].pNodeAddrString, "127.0.0.3");
}

// A list task of two loopback hosts on a one-second cycle.
class ListTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fixture_.block, nullptr);
    // The timing is shared beyond this fixture, so it is set before a task starts, and TearDown
    // puts the defaults back.
    qavsnmp::SetNodeListTiming({1, 1, 100});
    request_.ListName = "Servers";
    request_.NodeCapacity = 4;
    request_.pNodes = std::make_unique<ManagedNodeArray[]>(4);
    Define(0, "127.0.0.2", true);
    Define(1, "127.0.0.3", true);
    request_.NodeCount = 2;
    request_.ChangeFlag = 1;
    // 127.0.0.2 answers SNMP: sysServices 72, a description with ";".
    fixture_.engine.SetMibValue(Ip("127.0.0.2"), "1.3.6.1.2.1.1.7.0",
                                {qfn::ber::kInteger, std::string(1, '\x48')});
    fixture_.engine.SetMibValue(Ip("127.0.0.2"), "1.3.6.1.2.1.1.1.0",
                                {qfn::ber::kOctetString, "Linux; lab box"});
  }
  void TearDown() override {
    // The task works on request_ and fixture_.block, so it has to be joined before these members
    // are destroyed. Destroying a thread that is still joinable would also end the process.
    Stop();
    qavsnmp::SetNodeListTiming({});
  }
  void Define(int i, const char* address, bool present) {
    // The slot and the change flag are written under one hold of the lock, since a running task
    // may be using the list. NodeCount is left alone, so a new slot counts only once the caller
    // raises it.
    std::lock_guard<std::mutex> hold(request_.ListLock);
    auto& in = reinterpret_cast<sockaddr_in&>(request_.pNodes[i]);
    in.sin_family = present ? AF_INET : 0;
    in.sin_addr.s_addr = Ip(address);
    request_.ChangeFlag = 1;
  }
  void Start() {
    task_ = std::thread([this] { QAVS_ManagedNodeListTask(&request_, fixture_.block); });
  }
  // Sets the flag the task published through TaskStopIndicator, then waits for the task to end.
  // The flag is a plain int32_t shared between threads, hence the atomic_ref. A second call, such
  // as TearDown's after a test's own Stop, returns at the joinable check.
  void Stop() {
    if (!task_.joinable()) return;
    int32_t* stop = request_.TaskStopIndicator.load();
    if (stop != nullptr) std::atomic_ref<int32_t>(*stop).store(1);
    task_.join();
  }
  // The rows of a node (by address) without their time stamps.
  std::vector<std::string> RowsOf(const std::string& address, int control) {
    std::vector<std::string> rows;
    for (const auto& row : fixture_.engine.ListRows()) {
      if (row.control != control || row.text.find(";" + address + ";") == std::string::npos)
        continue;
      std::string text = row.text;
      size_t third = text.find(';', text.find(';', text.find(';') + 1) + 1);
      size_t fourth = text.find(';', third + 1);
      rows.push_back(text.erase(third + 1, fourth - third - 1));
    }
    return rows;
  }
  int ConsoleCount(const std::string& text) {
    int count = 0;
    for (const auto& line : fixture_.engine.ConsoleMessages())
      count += line.text.find(text) != std::string::npos && line.category == "NetworkStatus";
    return count;
  }
  // Gets the name from the same routine that sets up node entries, so the expected rows hold
  // whatever name this machine gives a loopback address.
  std::string NameOf(const char* address) {
    ManagedNodeArray definition{};
    auto& in = reinterpret_cast<sockaddr_in&>(definition);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = Ip(address);
    ManagedNodeListNodeEntry node;
    QAVS_InitializeManagedNodeNodeEntry(definition, &node);
    return node.pNodeName;
  }

  DiscoveryFixture fixture_;
  ManagedNodeListEntry request_;
  std::thread task_;
};

TEST_F(ListTask, FullRowsThenShortRowsRemovalAndEnd) {
  const std::string snmp = NameOf("127.0.0.2");
  const std::string ping = NameOf("127.0.0.3");
  // 72 is the '\x48' that SetUp gives as the sysServices answer (4 * 16 + 8). The returned text is
  // the caller's to release, so it is copied before QAV0_FreeStorage.
  char* type = QAV0_DetermineNodeServiceType(72);
  ASSERT_NE(type, nullptr);
  const std::string services = type;
  QAV0_FreeStorage(&type);
  Start();
  // Waiting for two rows makes both rows[0] and rows[1] valid below.
  ASSERT_TRUE(WaitFor([&] { return RowsOf("127.0.0.2", qavsnmp::kOneRowSet).size() >= 2; }, 30));
  EXPECT_EQ(fixture_.engine.ListSources(), std::vector<std::string>{"Servers"});
  std::vector<std::string> rows = RowsOf("127.0.0.2", qavsnmp::kOneRowSet);
  // The full row first (the response time varies), then short rows.
  ASSERT_EQ(rows[0].rfind(snmp + ";127.0.0.2;On-line ;;" + services + ";Linux, lab box;", 0), 0u)
      << rows[0];
  // rfind with position 0 can match only at the start, so a result of 0 means the row has this
  // prefix. The four separators after the status enclose the erased stamp, the empty type and the
  // empty description.
  EXPECT_EQ(rows[1].rfind(snmp + ";127.0.0.2;On-line ;;;;", 0), 0u) << rows[1];
  ASSERT_TRUE(WaitFor([&] { return !RowsOf("127.0.0.3", qavsnmp::kOneRowSet).empty(); }, 30));
  EXPECT_EQ(RowsOf("127.0.0.3", qavsnmp::kOneRowSet)[0].rfind(
                ping + ";127.0.0.3;On-line ;;IP Node;Unavailable;", 0),
            0u)
      << "answered the echo, not SNMP";
  // The node has been polled at least twice by now, so a count of 1 shows the message goes with
  // the change to on line, not with each poll.
  EXPECT_EQ(ConsoleCount("Managed Node List: Servers Member Node: " + snmp + "(127.0.0.2) Online"),
            1);
  EXPECT_EQ(ConsoleCount("Managed Node List: Servers Member Node: " + ping + "(127.0.0.3) Online"),
            1);

  // Taken off the list: one delete row and the message, no rows after it.
  Define(1, "127.0.0.3", false);
  ASSERT_TRUE(WaitFor([&] { return !RowsOf("127.0.0.3", qavsnmp::kDeleteRow).empty(); }, 30));
  EXPECT_EQ(RowsOf("127.0.0.3", qavsnmp::kDeleteRow), std::vector<std::string>{";127.0.0.3;;;;;;"});
  // This is checked without a wait, so the message has to be out before the delete row is
  // recorded.
  EXPECT_EQ(ConsoleCount("Member Node: " + ping + "(127.0.0.3) removed from management"), 1);
  size_t after = RowsOf("127.0.0.3", qavsnmp::kOneRowSet).size();

  // SNMP goes silent: the echo keeps the node on line, without type and description.
  fixture_.engine.SetMibValue(Ip("127.0.0.2"), "1.3.6.1.2.1.1.7.0", {});
  size_t seen = RowsOf("127.0.0.2", qavsnmp::kOneRowSet).size();
  // Earlier rows were short, so finding the fallback texts shows that a changed answer brings a
  // full row again.
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& row : RowsOf("127.0.0.2", qavsnmp::kOneRowSet))
          if (row.find(";IP Node;Unavailable;") != std::string::npos) return true;
        return false;
      },
      30))
      << "no full row without SNMP after " << seen << " rows";
  // The wait above spanned further polls of the other host, so an unchanged count means the
  // removed one was left out of them.
  EXPECT_EQ(RowsOf("127.0.0.3", qavsnmp::kOneRowSet).size(), after);
  EXPECT_EQ(ConsoleCount("Offline"), 0);

  Stop();
  // The pointer leads to the task's stop flag, so the task clears it on ending and nobody can
  // write through it afterwards.
  EXPECT_EQ(request_.TaskStopIndicator.load(), nullptr);
  EXPECT_EQ(fixture_.engine.ClosedListSources(), std::vector<int>{1});
  // At the end every node's row is withdrawn.
  EXPECT_EQ(RowsOf("127.0.0.2", qavsnmp::kDeleteRow), std::vector<std::string>{";127.0.0.2;;;;;;"});
  // One delete row came when the host was taken off the list and the second at the end, which
  // covers removed nodes too.
  EXPECT_EQ(RowsOf("127.0.0.3", qavsnmp::kDeleteRow).size(), 2u);
}

TEST_F(ListTask, WithoutTheTableTemplateTheTaskEndsAtOnce) {
  fixture_.engine.SetNodeListTemplate(false);
  Start();
  // The join comes without a stop, so the test would hang here if the task went on polling.
  task_.join();  // no source: the task ends without being told
  EXPECT_EQ(request_.TaskStopIndicator.load(), nullptr);
  EXPECT_TRUE(fixture_.engine.ListRows().empty());
  // No source was opened, so none may be closed.
  EXPECT_TRUE(fixture_.engine.ClosedListSources().empty());
}

}  // namespace
