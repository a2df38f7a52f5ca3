// The network symbolic name file and the node community file, read in namespaces whose
// /etc/hosts names the nodes (namespace_child.h).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "namespace_child.h"
#include "qtest/child_entry.h"
#include "qtest/trace_capture.h"
#include "test_anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_networks.h"
#include "xdpudp/storage.h"

namespace {

// A sockaddr_in6 has room for either family, so one return type serves both. A colon selects IPv6.
// The structure starts zeroed, which leaves the port 0, and text must be a valid numeric address
// because the result of inet_pton is not examined.
sockaddr_in6 Address(const char* text) {
  sockaddr_in6 address{};
  if (strchr(text, ':') != nullptr) {
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, text, &v4.sin_addr);
  }
  return address;
}

// Takes over the storage of text: the characters are copied before the release, so the result
// outlives it. Use it only on results the caller owns, such as those of the two network name
// lookups.
std::string Taken(char* text) {
  std::string out = text != nullptr ? text : "(none)";
  QAV0_FreeStorage(&text);
  return out;
}

// Unlike Taken, this does not free the result: the returned pointer is only read and copied into
// the string.
std::string Community(const char* address) {
  sockaddr_in6 a = Address(address);
  const char* community = QAVP_LocateSNMPnodeCommunityName(reinterpret_cast<sockaddr*>(&a));
  return community != nullptr ? community : "(none)";
}

// Must run before a load, since the loads take their file names from the product profile. The
// names are bare; RunInNamespace points QAV_WORK_PATH at the same directory the children write
// their files to.
void UseFiles() {
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  QAV0_UpdateProductSpec(25, "comm.txt");
  QAV0_UpdateProductSpec(27, "names.txt");
}

QTEST_CHILD(NetworkNames) {
  // RunInNamespace sets this variable; a std::string cannot be built from the null pointer getenv
  // gives without it, so the child has to be started that way.
  std::string dir = getenv("SNMP_TEST_DIR");
  // The record over 1024 bytes ends where a second record would begin if it were cut.
  std::string overlong = "10.5 " + std::string(1021, 'x') + "10.6 tail";
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // the load. Its last record has no line end on purpose.
  std::ofstream(dir + "/names.txt") << "* a comment\n"
                                       "10.1 tennet\r\n"
                                       "172 bignet\n"
                                       "10.2.0.0  twoblanks\n"
                                       "bad.addr refused\n"
                                       "192.168.7.0 lab more words\n"
                                       "2001:db8:: sixnet\n"
                                       "10.3\n"
                                       "   10.4 leading\n"
                                    << overlong << "\n"
                                    << "10.7.0.0 last";
  UseFiles();
  qtest::TraceCapture capture("ALL");
  // Refused records do not fail the load: it still returns 1 and keeps the good ones.
  ASSERT_EQ(QAVP_LoadSNMPNetworkName(), 1);
  struct Case {
    const char* address;
    const char* name;
  } cases[] = {{"10.1.0.0", "tennet"},   {"172.0.0.0", "bignet"}, {"192.168.7.0", "lab"},
               {"2001:db8::", "sixnet"}, {"10.4.0.0", "leading"}, {"10.7.0.0", "last"},
               {"10.2.0.0", "(none)"},   {"10.5.0.0", "(none)"},  {"10.6.0.0", "(none)"},
               {"10.1.0.1", "(none)"}};
  for (const Case& c : cases)
    EXPECT_EQ(Taken(QAVP_LocateSNMPnetworkSymbolicName(Address(c.address))), c.name) << c.address;
  EXPECT_EQ(Taken(QAVP_LocateNetworkBySymbolicName("lab")), "192.168.7.0");
  EXPECT_EQ(Taken(QAVP_LocateNetworkBySymbolicName("bignet")), "172.0.0.0");
  EXPECT_EQ(Taken(QAVP_LocateNetworkBySymbolicName("LAB")), "(none)") << "case counts";
  EXPECT_TRUE(capture.Has("input <bad.addr> is not a recognized IP address, ignored"));
  EXPECT_TRUE(capture.Has("network name record over 1024 bytes, ignored"));

  // The discovered networks take their names from the list.
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  SNMPDiscoveredNetworkList discovered;
  SNMPDiscoveredNetwork other{nullptr, AF_INET, {10, 9, 0, 0}, 0xFFFF0000u, nullptr};
  SNMPDiscoveredNetwork named{&other, AF_INET, {10, 1, 0, 0}, 0xFFFF0000u, nullptr};
  // Four bytes cannot hold "tennet" and its terminator, so the update has to replace this storage
  // rather than write into it.
  named.SymbolicName = static_cast<char*>(QAV0_GetStorage(4));
  discovered.pFirst = &named;
  anchor->pDiscoveredNetworks = &discovered;
  QAVP_UpdateMonitorNetworkSymbolicName(anchor.get());
  EXPECT_STREQ(named.SymbolicName, "tennet");
  EXPECT_EQ(other.SymbolicName, nullptr);
  QAV0_FreeStorage(&named.SymbolicName);
  // The anchor was declared before the list and is destroyed after it, so it must not keep a
  // pointer to these stack objects.
  anchor->pDiscoveredNetworks = nullptr;

  // A load that cannot open the file keeps the list; the release empties it.
  std::remove((dir + "/names.txt").c_str());
  // A missing file still gives 1; the result 0 is seen in NoFileNames, where no file name is
  // defined.
  EXPECT_EQ(QAVP_LoadSNMPNetworkName(), 1);
  QAVP_FreeSNMPNetworkNameList();
  EXPECT_EQ(Taken(QAVP_LocateNetworkBySymbolicName("lab")), "(none)");
}

QTEST_CHILD(NodeCommunities) {
  std::string dir = getenv("SNMP_TEST_DIR");
  std::ofstream(dir + "/comm.txt") << "10.0.0.9 c0mmFirst\n"
                                      "10.0.0.2   c0mmSecond trailing\n"
                                      "10.0.0.9 c0mmThird\n"
                                      "nosuchhost c0mmLost\n"
                                      "node9 c0mmByName\n"
                                      "10.0.0.7\n"
                                      "* 10.0.0.8 c0mmComment\n"
                                   << "10.0.0.3 c0mm" << std::string(1100, 'L') << "\n";
  UseFiles();
  qtest::TraceCapture capture("ALL");
  ASSERT_EQ(QAVP_LoadSNMPcommunityName(), 1);
  struct Case {
    const char* address;
    const char* community;
  } cases[] = {{"10.0.0.9", "c0mmFirst"}, {"10.0.0.2", "c0mmSecond"}, {"10.0.0.5", "(none)"},
               {"10.0.0.7", "(none)"},    {"10.0.0.8", "(none)"},     {"10.0.0.3", "(none)"},
               {"10.0.0.10", "(none)"}};
  for (const Case& c : cases) EXPECT_EQ(Community(c.address), c.community) << c.address;
  EXPECT_TRUE(capture.Has("Node nosuchhost in community file"));
  EXPECT_TRUE(capture.Has("community record over 1024 bytes"));
  // Every community in the file starts with c0mm, so one search covers them all, also those of
  // refused and comment records. The digit zero keeps the word "community" in the messages from
  // matching.
  EXPECT_EQ(capture.Text().find("c0mm"), std::string::npos) << "no community reaches the trace";
  QAVP_FreeSNMPcommunityNameList();
  EXPECT_EQ(Community("10.0.0.9"), "(none)");
}

// Without a product profile there are no file names, and nothing loads.
QTEST_CHILD(NoFileNames) {
  qtest::TraceCapture capture("ALL");
  // UseFiles is deliberately not called here, and the child is a process of its own, so no profile
  // from the other children is present.
  EXPECT_EQ(QAVP_LoadSNMPNetworkName(), 0);
  EXPECT_EQ(QAVP_LoadSNMPcommunityName(), 0);
  EXPECT_TRUE(capture.Has("Network symbolic file name not defined"));
  EXPECT_TRUE(capture.Has("Node community file name not defined. Load community name bypassed"));
}

TEST(NameFiles, InNamespaces) {
  for (const char* child : {"NetworkNames", "NodeCommunities", "NoFileNames"}) {
    std::string output;
    // Checks the child's exit code itself and prints its output on failure, so the returned code
    // is not needed here. Separate processes keep the loaded lists and the profile of one child
    // out of the next.
    snmp_test::RunInNamespace(child, {}, &output);
  }
}

}  // namespace
