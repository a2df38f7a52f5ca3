// The request base inside the data-server host: the host's entries answer what the test
// sets, and the requester heap made inside the host is handed to its storage hook. Runs
// in its own process, since the heap is made once per process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data_server_host.h"
#include "qfn/anc1.h"
#include "qlbcore/host.h"
#include "qlbcore/qlbds.h"

namespace {

TEST(HostServices, NoHostNoAnswers) {
  ASSERT_EQ(qlbcore::HostServices(), nullptr);
  const char* value = nullptr;
  EXPECT_NE(qlbcore::HostEnvironment("NODEID", &value), 0);
  EXPECT_FALSE(qlbcore::HostSettingIs("FTO", "YES"));
  SQL1_HostServerInfo* record = nullptr;
  EXPECT_NE(qlbcore::HostServerInformation(nullptr, &record), 0);
  EXPECT_EQ(qlbcore::HostNumberedSetting(3), nullptr);
}

TEST(HostServices, EntriesAnswerWhatTheHostHolds) {
  dataserverhost::DataServerHost host;
  host.SetEnvironment("NODEID", "HUB:NODE1");
  host.SetSetting("FTO", "YES");
  host.SetNumberedSetting(3, "/catalog/file");
  host.SetServerIdentity("SERVER:ONE", 2);
  ASSERT_NE(qlbcore::HostServices(), nullptr);

  const char* value = nullptr;
  EXPECT_EQ(qlbcore::HostEnvironment("NODEID", &value), 0);
  EXPECT_STREQ(value, "HUB:NODE1");
  EXPECT_NE(qlbcore::HostEnvironment("CATALOGCACHE", &value), 0);

  struct Comparison {
    const char* name;
    const char* value;
    bool same;
  };
  for (const Comparison& c : {Comparison{"FTO", "YES", true}, Comparison{"FTO", "NO", false},
                              Comparison{"STATS", "ON", false}})
    EXPECT_EQ(qlbcore::HostSettingIs(c.name, c.value), c.same) << c.name << "=" << c.value;

  SQL1_HostServerInfo* record = nullptr;
  EXPECT_EQ(qlbcore::HostServerInformation("OBJ", &record), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(record->nodeIdentity, 10), "SERVER:ONE");
  EXPECT_EQ(record->count, 2);
  EXPECT_EQ(host.InformationAsked(), std::vector<std::string>{"OBJ"});

  EXPECT_STREQ(qlbcore::HostNumberedSetting(3), "/catalog/file");
  EXPECT_EQ(qlbcore::HostNumberedSetting(9), nullptr);
}

TEST(HostServices, RequesterHeapGoesToTheStorageHookOnce) {
  dataserverhost::DataServerHost host;
  // Inside the host the heap holds 128 KiB: more than the 64 KiB it has outside.
  void* first = qlbdsmal(100000, __FILE__, __LINE__);
  ASSERT_NE(first, nullptr);
  void* second = qlbdsmal(64, __FILE__, __LINE__);
  ASSERT_NE(second, nullptr);
  qlbdsfre(second, __FILE__, __LINE__);
  qlbdsfre(first, __FILE__, __LINE__);

  void* anchor = nullptr;
  ASSERT_EQ(ANC1_LocateAnchorAddress("JQDSHEAP", 8, &anchor), 0);
  GMM1_Handle anchored;
  std::memcpy(&anchored, anchor, sizeof anchored);
  const auto heaps = host.HeapsReceived();
  ASSERT_EQ(heaps.size(), 1u);
  EXPECT_EQ(heaps[0].check, anchored.check);
  EXPECT_EQ(heaps[0].space, anchored.space);
}

}  // namespace
