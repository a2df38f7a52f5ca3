// The manager's start and end, with SNMP_MGR_LOG_LEVEL out of range in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost_manager/snmp_mgr_init.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "qtest/case_directory.h"

namespace gnxhost {
namespace {

TEST(SnmpManagerInit, StartsTheEngineOnceAndRegistersTheHost) {
  // The test reads the variable but does not set it, so the runner must provide "9". That lies
  // outside 0..7, and the level is still expected to be 0 after the start.
  ASSERT_STREQ(std::getenv("SNMP_MGR_LOG_LEVEL"), "9");
  ASSERT_EQ(snmpInitialize(0, nullptr, nullptr), 0);
  EXPECT_EQ(plfmSnmpLogLevel(), 0);
  uint32_t length = 0;
  const uint8_t* id = snmp_local_engine_id(&length);
  ASSERT_GT(length, 0u);
  // Copied out because id is fetched again below; comparing two pointers would not show a changed
  // engine id.
  const std::vector<uint8_t> first(id, id + length);
  EXPECT_EQ(snmp_engine_boots(), 1u);
  EXPECT_EQ(snmp_engine_max_message_size(), 8192);

  // Later calls on any thread leave the engine as it is.
  std::vector<std::thread> threads;
  // The size is fixed before the threads start and each thread writes its own element, so no lock
  // is needed. A slot left at -1 means a call that gave no result.
  std::vector<int32_t> results(4, -1);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = snmpInitialize(0, nullptr, nullptr); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(results, std::vector<int32_t>(4, 0));
  id = snmp_local_engine_id(&length);
  EXPECT_EQ(std::vector<uint8_t>(id, id + length), first);

  const snmpHostCallbacks& host = snmp_host();
  ASSERT_NE(host.snmp_mib_get_object_info, nullptr);
  ASSERT_NE(host.snmp_oid_to_name_string, nullptr);
  ASSERT_NE(host.plfmSnmpLogMessage, nullptr);
  snmpContainer* oid = snmp_create_oid_container("1.3.6.1.2.1.1.5.0");
  snmpObjectInfo info{};
  // The engine itself has no object information for this identifier, and the name falls back to
  // the dotted number.
  EXPECT_EQ(host.snmp_mib_get_object_info(oid, &info), -2);
  char* name = host.snmp_oid_to_name_string(oid);
  EXPECT_STREQ(name, "1.3.6.1.2.1.1.5.0");
  std::free(name);
  snmp_free_container(oid);
}

TEST(SnmpManagerInit, ArgumentsAndTheConfigurationFile) {
  snmpConfigEntry* list = nullptr;
  EXPECT_EQ(snmpInitialize(1, nullptr, &list), -41);
  EXPECT_EQ(snmpInitialize(0, "snmp.cfg", nullptr), -69);
  EXPECT_EQ(snmpTerminate(nullptr), -69);

  const std::string path = qtest::NamedDirectory("init", true) + "/snmp.cfg";
  // The temporary stream closes at the end of the statement, so both rows are on disk before the
  // next line reads them.
  std::ofstream(path) << "10.0.0.1 161 snmpv1 public\n::1 - snmpv2c -\n";
  ASSERT_EQ(snmpInitialize(0, path.c_str(), &list), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->version, 2);
  EXPECT_EQ(snmpTerminate(list), 0);

  std::ofstream(path) << "10.0.0.1 161 snmpv7 public\n";
  // The pointer already passed to snmpTerminate is still in list; without this reset the null
  // check below could not pass.
  list = nullptr;
  EXPECT_EQ(snmpInitialize(0, path.c_str(), &list), -74);
  EXPECT_EQ(list, nullptr);
}

// The log file named at start is forgotten at the end.
TEST(SnmpManagerInit, TerminateForgetsTheLogFile) {
  const std::string path = qtest::NamedDirectory("init", true) + "/snmp.log";
  plfmSnmpForceLogLevel(1);
  plfmSnmpSetLogFile(path.c_str());
  plfmSnmpLogMessage(SNMP_LOG_ERROR, "before");
  // The call reports the missing list, yet still does its work: its own error line reaches the
  // file first, and only then is the file dropped.
  EXPECT_EQ(snmpTerminate(nullptr), -69);
  plfmSnmpLogMessage(SNMP_LOG_ERROR, "after");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("before"), std::string::npos);
  EXPECT_NE(text.find("headEntry is NULL"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
}

}  // namespace
}  // namespace gnxhost
