// Node list files and the configuration file that names them: keywords, node names with
// ports, comments and line ends, duplicates, unresolvable and removed nodes, and where the
// files are looked for. Addresses are resolved by the real libxdpudp.so; the sources'
// workers run in a network namespace with nothing but a loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_ping/node_list_file.h"
#include "gnxhost_ping/ping_query_class.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "qtest/case_directory.h"
#include "qtest/network_namespace.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

// Texts without a LISTNAME line are expected to give an empty list_name, so the file name passed
// here must not turn into one.
NodeListText Parse(const std::string& text) {
  std::istringstream in(text);
  return ParseNodeList(in, "nodes.lst");
}

// Writes each node as "name:port" for comparison and omits port 0, so "a[0]" and "a" look the
// same. An IPv6 name simply gets one more part: fd00::1 with port 7 reads "fd00::1:7".
std::vector<std::string> Names(const NodeListText& list) {
  std::vector<std::string> names;
  for (const NodeName& node : list.nodes)
    names.push_back(node.name + (node.port != 0 ? ":" + std::to_string(node.port) : ""));
  return names;
}

// The rows differ in which end is cut: 'R' needs a CR one before the end, so "a\r\n" gives "a" but
// "ab\n" keeps its LF; 'F' takes the final LF and leaves a CR before it.
TEST(NodeListFile, LineEndsAreRemovedAsTheModeSays) {
  struct Case {
    const char* text;
    char mode;
    const char* result;
  } cases[] = {
      {"a b\r\n", 'B', "a b"}, {"a\rbc\n", 'B', "a bc"},  // a CR inside becomes a blank
      {"a\r\n", 'R', "a"},     {"a\r\n", 'F', "a\r"},     // CR one before the end
      {"ab\n", 'R', "ab\n"},   {"a\nbcd", 'F', "a bcd"}, {"a\nb", 'F', "a"}, {"", 'B', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(removeCRandLF(c.text, c.mode), c.result);
  }
}

TEST(NodeListFile, NodeNamesWithPorts) {
  struct Case {
    const char* line;
    // Expected names in the form that Names gives. A bad port drops only its own name: of "a[x]
    // b[99999] c[] d", d remains, 99999 being above the highest port, 65535.
    std::vector<std::string> names;
  } cases[] = {
      {"10.0.0.1 10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
      {"  host-a   host-b  ", {"host-a", "host-b"}},
      {"10.0.0.1[161] fd00::1[7]", {"10.0.0.1:161", "fd00::1:7"}},
      {"a[b][80]", {"a[b]:80"}},       // the last "[" opens the port
      {"a[80", {"a[80"}},              // no "]": part of the name
      {"a[x] b[99999] c[] d", {"d"}},  // bad ports: left out
      {"[80]", {}},                    // a port without a name
      {"a[0]", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<NodeName> names;
    ParseNodeNames(c.line, &names);
    NodeListText list;
    // Wrapped in a list only because Names takes a whole NodeListText.
    list.nodes = names;
    EXPECT_EQ(Names(list), c.names);
  }
}

TEST(NodeListFile, ListNameAndFilterKeywords) {
  struct Case {
    const char* text;
    // A list name keeps at most 16 characters: the 26 letters are cut after "p".
    const char* list_name;
    int32_t mode;
    // The filter value without its asterisks, whose places choose the mode: "gw*" is a prefix,
    // "**gw" a suffix, and "*gw*x" a contained text that ends at the second asterisk. Type letters
    // become words in an order of their own, each followed by a blank, so "rha" starts with
    // Applications.
    const char* filter;
    std::vector<std::string> names;
  } cases[] = {
      {"listname= Routers\n10.0.0.1\n", "Routers", kNoFilter, "", {"10.0.0.1"}},
      {"LISTNAME=first\nLISTNAME=second\n", "second", kNoFilter, "", {}},
      {"LISTNAME=abcdefghijklmnopqrstuvwxyz\n", "abcdefghijklmnop", kNoFilter, "", {}},
      {"FILTER=(NAME gw*)\n", "", kNameFilterPrefix, "gw", {}},
      {"FILTER=(NAME **gw)\n", "", kNameFilterSuffix, "gw", {}},
      {"FILTER=(NAME *gw*x)\n", "", kNameFilterContains, "gw", {}},
      {"FILTER=( type  rha)\n", "", kTypeFilter, "Applications Hosts Repeaters ", {}},
      {"FILTER=(DESC 'core switch')\n", "", kDescFilter, "core switch", {}},
      {"FILTER=(EOID 1.3.6.1 rest)\n", "", kEoidFilter, "1.3.6.1", {}},
      {"FILTER=(COLOR red)\n", "", kNoFilter, "", {}},
      {"FILTER=(NAME)\n", "", kNoFilter, "", {}},  // no value: no filter
      {"* LISTNAME=hidden\n*10.0.0.9\n\n\r\n10.0.0.1\r\n", "", kNoFilter, "", {"10.0.0.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NodeListText list = Parse(c.text);
    EXPECT_EQ(list.list_name, c.list_name);
    EXPECT_EQ(list.filter_mode, c.mode);
    EXPECT_EQ(list.filter_text, c.filter);
    EXPECT_EQ(Names(list), c.names);
  }
}

TEST(NodeListFile, RepeatedKeywordsAreWarnedAbout) {
  qtest::TraceCapture trace;
  // Three FILTER lines give two warnings, since the first has nothing to replace. The third counts
  // as a repeat although it has no value and so sets no filter.
  Parse("LISTNAME=a\nLISTNAME=b\nFILTER=(NAME x)\nFILTER=(NAME y)\nFILTER=(NAME)\n");
  EXPECT_TRUE(trace.Has("Only the last LISTNAME will be used: b"));
  EXPECT_TRUE(trace.Has("Only the last FILTER will be used: Type <NAME> Value <y>"));
  EXPECT_EQ(trace.Count("Only the last FILTER will be used"), 2);  // the last one without type
}

TEST(NodeListFile, LongLinesAreReadInRecordsOfTheirLimit) {
  // A name across the 1023-character boundary is cut in two.
  std::string first(1020, ' ');
  // 1020 blanks and "abc" fill the first record of 1023 characters; "def" starts the second, hence
  // two names and two records.
  NodeListText list = Parse(first + "abcdef\n");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(list.records, 2);
}

// The extension goes and the rest is cut to 16 characters, the same limit as for a LISTNAME value.
TEST(NodeListFile, DefaultListNameComesFromTheFileName) {
  EXPECT_EQ(DefaultListName("routers.lst"), "routers");
  EXPECT_EQ(DefaultListName("averyveryverylongname.lst"), "averyveryverylon");
  EXPECT_EQ(DefaultListName("plain"), "plain");
}

TEST(NodeListFile, PauseBetweenRounds) {
  struct Case {
    int32_t round;
    // In seconds. From 30 to 60 the pause fills the round up to a minute, as 45 + 15 or 59 + 1; a
    // shorter round gets the full 30, and so does one of 75, which is past the minute.
    int32_t pause;
  } cases[] = {{0, 30}, {10, 30}, {30, 30}, {45, 15}, {59, 1}, {60, 0}, {75, 30}};
  for (const Case& c : cases) EXPECT_EQ(PauseAfterRound(c.round), c.pause) << c.round;
}

// ---- lists loaded by a ping source (its workers ping addresses nobody answers) ----

// A ping source over the given configuration lines and node list files. It is made in a
// network namespace of its own with only a loopback, so that its workers' echoes go
// nowhere.
struct Configured {
  std::string dir;
  // Members are destroyed in reverse order: the source, then the stay in the namespace, then the
  // namespace itself. Reordering them would take the namespace away from under running workers.
  std::unique_ptr<qtest::NetworkNamespace> isolated;
  std::unique_ptr<qtest::EnterNetworkNamespace> inside;
  std::unique_ptr<PingQueryClass> query;  // destroyed first
};

Configured Load(const std::string& config,
                const std::vector<std::pair<std::string, std::string>>& files) {
  Configured result;
  result.dir = qtest::NamedDirectory("lists", true);
  // Each temporary stream is closed at the end of its statement, so the text is on disk before the
  // source reads it.
  for (const auto& [name, text] : files) std::ofstream(result.dir + "/" + name) << text;
  std::ofstream(result.dir + "/nodes.cfg") << config;
  // Replaces the value left by an earlier test; the variable stays set after this one.
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (result.dir + "/nodes.cfg").c_str(), 1);
  result.isolated = std::make_unique<qtest::NetworkNamespace>("nl");
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(result.isolated->ok()) << result.isolated->error();
  // Must come before the source is made: a new thread starts in the network namespace of the
  // thread that creates it, and the workers start with the source.
  result.inside = std::make_unique<qtest::EnterNetworkNamespace>(*result.isolated);
  EXPECT_TRUE(result.inside->entered()) << "setns into " << result.isolated->name();
  result.query = std::make_unique<PingQueryClass>("XDP", "Ping_Nodes");
  return result;
}

// Gives the numeric text of each address without its port. inet_ntop writes one form for every
// spelling, so 2001:DB8:0:0::1 appears as 2001:db8::1.
std::vector<std::string> Addresses(const ManagedNodeListEntry& list) {
  std::vector<std::string> texts;
  for (const sockaddr_storage& node : list.nodes) {
    char text[64] = "";
    if (node.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(node).sin_addr, text, sizeof text);
    else
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(node).sin6_addr, text,
                sizeof text);
    texts.push_back(text);
  }
  return texts;
}

TEST(NodeListLoad, DuplicatesRemovedAndUnresolvedNodesAreLeftOut) {
  qtest::TraceCapture trace;
  // Addresses in TEST-NET-3 and a documentation prefix: never answered, never routed.
  Configured c = Load("* node lists\r\nfirst.lst  second.lst\n",
                      {{"first.lst",
                        "LISTNAME=Edge\n203.0.113.7 203.0.113.7[161] -203.0.113.8\n"
                        "2001:db8::1 2001:DB8:0:0::1 no-such-host.invalid\n"},
                       {"second.lst", "203.0.113.7\n"}});
  ASSERT_EQ(c.query->nodeListCount(), 2u);
  EXPECT_EQ(c.query->getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  const ManagedNodeListEntry& first = c.query->nodeList(0);
  EXPECT_EQ(first.list_name, "Edge");
  // Six names leave two addresses: one is marked as removed, one does not resolve, and two repeat
  // an address already taken.
  EXPECT_EQ(Addresses(first), (std::vector<std::string>{"203.0.113.7", "2001:db8::1"}));
  EXPECT_EQ(trace.Count("is already being monitored"), 2);
  EXPECT_TRUE(trace.Has("Skipping removed node <-203.0.113.8>"));
  EXPECT_TRUE(trace.Has("Input node name <no-such-host.invalid>"));
  // The same address in another list is that list's own node.
  EXPECT_EQ(c.query->nodeList(1).list_name, "second");
  EXPECT_EQ(Addresses(c.query->nodeList(1)), (std::vector<std::string>{"203.0.113.7"}));
}

TEST(NodeListLoad, SubnodeCopyLoadsTheListsAgainWithWorkersOfItsOwn) {
  Configured c = Load("a.lst b.lst\n", {{"a.lst", "203.0.113.8\n"}, {"b.lst", "203.0.113.9\n"}});
  // The caller owns the copy. It is declared after the configuration and so destroyed first, while
  // the namespace its workers run in still exists.
  std::unique_ptr<ZJClientClass> copy(c.query->subnodeCopy("SUB1", nullptr));
  auto* ping = dynamic_cast<PingQueryClass*>(copy.get());
  ASSERT_NE(ping, nullptr);
  EXPECT_STREQ(ping->getPerfObjectName(), "Ping_Nodes");
  EXPECT_EQ(ping->getMetricCount(), 7);
  ASSERT_EQ(ping->nodeListCount(), 2u);
  // Different addresses show that the copy has list entries of its own instead of sharing those of
  // the source.
  EXPECT_NE(&ping->nodeList(0), &c.query->nodeList(0));
  EXPECT_TRUE(ping->nodeList(0).workerRunning());
  EXPECT_TRUE(c.query->nodeList(0).workerRunning());
}

TEST(NodeListLoad, ListsBeyondTheCapAreBypassed) {
  std::string config;
  std::vector<std::pair<std::string, std::string>> files;
  // Runs up to and including the cap, which makes one list too many. Its number equals the cap, so
  // the l256.lst expected below has to change together with kMaxNodeLists.
  for (size_t i = 0; i <= kMaxNodeLists; ++i) {
    std::string name = "l" + std::to_string(i) + ".lst";
    config += name + "\n";
    files.push_back({name, "203.0.113.8\n"});
  }
  qtest::TraceCapture trace;
  Configured c = Load(config, files);
  EXPECT_EQ(c.query->nodeListCount(), kMaxNodeLists);
  EXPECT_TRUE(trace.Has("node lists; l256.lst is bypassed"));
}

TEST(NodeListLoad, ListsWithoutNodesOrFilterAreDiscarded) {
  struct Case {
    const char* text;
    size_t lists;
  } cases[] = {
      {"* only a comment\n", 0},
      {"LISTNAME=named but empty\n", 0},
      {"FILTER=(NAME gw*)\n", 1},  // a filter alone keeps the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Made anew for each case and destroyed at the end of the pass, so one source and its
    // namespace are gone before the next are set up.
    Configured configured = Load("only.lst\n", {{"only.lst", c.text}});
    EXPECT_EQ(configured.query->nodeListCount(), c.lists);
    // A source left without lists reports an error, not merely an empty result.
    EXPECT_EQ(configured.query->getPerfErrorCode(), c.lists == 0 ? GENERIC_ERROR : OBJECT_ACTIVE);
  }
}

TEST(NodeListLoad, FilesAreLookedForBesideTheConfigurationFile) {
  std::string other = qtest::NamedDirectory("elsewhere", true);
  std::ofstream(other + "/far.lst") << "203.0.113.9\n";
  Configured c =
      Load("near.lst " + other + "/far.lst missing.lst\n", {{"near.lst", "203.0.113.8\n"}});
  ASSERT_EQ(c.query->nodeListCount(), 2u);
  // A bare name is taken relative to the directory of nodes.cfg, while a full path is used as it
  // stands. The missing third file adds no entry.
  EXPECT_EQ(c.query->nodeList(0).file_path, c.dir + "/near.lst");
  EXPECT_EQ(c.query->nodeList(1).file_path, other + "/far.lst");
}

TEST(NodeListLoad, WithoutConfigurationTheSourceIsInactive) {
  // Earlier tests in the same process may have left this set, and the source would then load their
  // lists.
  unsetenv("XDP_NETMAN_HOTLIST_CONFIG_FILE");
  unsetenv("AGENT_BIN_DIR");
  PingQueryClass query("XDP", "Ping_Nodes");
  EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(query.getPerfErrorCode(), GENERIC_ERROR);
  // Collecting from an inactive source must be possible and give no rows.
  query.internalCollectData(nullptr);
  EXPECT_EQ(query.getNewResultInstanceCursor().hasMoreElements(), false);
}

TEST(NodeListLoad, PingElementOfTheDefinitionMakesTheSource) {
  Configured c = Load("a.lst\n", {{"a.lst", "203.0.113.8\n"}});
  // Only the files, the variable and the namespace are needed from here on. The first source goes,
  // so that the one made from the definition is the only one running.
  c.query.reset();
  ConfigXMLParser dispatcher;
  parseAgentDefinition(R"(<agent><ping app="XDP" ag="Ping_Status"/></agent>)", &dispatcher);
  EXPECT_EQ(dispatcher.fatalMessage(), "");
  // The list keeps ownership; this pointer is valid until the global classes are deleted at the
  // end.
  auto* query = dynamic_cast<PingQueryClass*>(globalQueryClassList().getClientClass("Ping_Status"));
  ASSERT_NE(query, nullptr);
  EXPECT_STREQ(query->getPerfObjectName(), "Ping_Status");
  EXPECT_EQ(query->nodeListCount(), 1u);
  // The built-in attributes in row order, texts and numbers.
  std::vector<std::string> names;
  for (ListCursor m = query->getMetricCursor(); m.hasMoreElements(); m.setToNext()) {
    auto* metric = static_cast<Metric*>(m.getCurrentElement());
    names.push_back(std::string(metric->getName()) + ":" +
                    std::to_string(metric->getRawMetricType()) + ":" +
                    std::to_string(metric->getSize()));
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"Address:1:32", "Current_Response_Time:0:4", "Name:1:128",
                                      "Node_Description:1:256", "Node_Status:0:4", "Node_Type:0:4",
                                      "Status_Timestamp:1:16"}));
  // The global list would outlive the test. Deleting its classes here ends the source before the
  // namespace it was made in is given up.
  deleteGlobalQueryClasses();
}

}  // namespace
}  // namespace gnxhost
