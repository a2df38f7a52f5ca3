// The agent loader's settings: the pool size, the event-log rule, the impatient time-out
// and groups that want request information. Each case loads a definition, runs the
// loader and shuts it down again.
#include <cstdlib>

#include "dp_harness.h"
#include "gnxhost_host/agent_loader.h"
#include "gnxhost_runtime/thread_pool.h"

namespace dptest {
namespace {

using namespace gnxhost;

constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
  <metadata>
    <ag name="LogA" table="KXDLOGA"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="LogB" table="KXDLOGB"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Asks" table="KXDASKS"><attr name="TIMESTAMP" type="1" size="16"/><receive_req name="_FILTER"/></ag>
  </metadata>
  <test_query name="LogA" object_type="EVENTLOG"><metric name="N" type="STRING_DATA" key="true" size="8"/></test_query>
  <test_query name="LogB" object_type="EVENTLOG"><metric name="N" type="STRING_DATA" key="true" size="8"/></test_query>
  <test_query name="Asks"><metric name="N" type="STRING_DATA" key="true" size="8"/></test_query>
</agent>)";

// A setting for the length of a case.
class Setting {
 public:
  Setting(const char* name, const char* value) : name_(name) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Setting() { unsetenv(name_); }

 private:
  const char* name_;
};

class Loader : public DataProviderTest {};

TEST_F(Loader, PoolImpatienceAndRequestInformation) {
  struct Case {
    const char* name;
    const char* event_log_type;  // object type of LogA and LogB
    const char* pool_size;       // GNX_DP_THREAD_POOL_SIZE or unset
    const char* impatient;       // GNX_DP_IMPATIENT_COLLECTOR_TIMEOUT or unset
    int32_t threads;             // 0: no pool
    int32_t timeout;
    int32_t log_interval;  // refresh interval the event logs end with
  };
  const Case cases[] = {
      {"nothing set, no event log", "99", nullptr, nullptr, 0, 0, 0},
      // One pool thread per event log, each refreshed every minute.
      {"two event logs", "14", nullptr, nullptr, 2, 0, 60},
      {"size 0 with event logs", "14", "0", nullptr, 0, 0, 0},
      {"impatience without a pool", "99", nullptr, "5", 0, 0, 0},
      {"impatience with a pool", "99", "1", "5", 1, 5, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Setting size("GNX_DP_THREAD_POOL_SIZE", c.pool_size);
    Setting impatient("GNX_DP_IMPATIENT_COLLECTOR_TIMEOUT", c.impatient);
    Setting refresh("GNX_DP_REFRESH_INTERVAL", nullptr);
    std::string definition = kDefinition;
    for (size_t at; (at = definition.find("EVENTLOG")) != std::string::npos;)
      definition.replace(at, 8, c.event_log_type);
    ConfigXMLParser dispatcher;
    parseAgentDefinition(definition, &dispatcher);
    ASSERT_EQ("", dispatcher.fatalMessage());
    ASSERT_EQ(0u, load_agents()) << c.name;
    ThreadPool* pool = getThreadPool();
    EXPECT_EQ(c.threads, pool != nullptr ? pool->statistics().threads : 0) << c.name;
    EXPECT_EQ(c.timeout, getImpatientCollectorTimeout()) << c.name;
    EXPECT_EQ(c.log_interval, globalQueryClassList().getClientClass("LogA")->getRefreshInterval())
        << c.name;
    // Every group got its table, and a group that wants request information is kept
    // off the pool.
    EXPECT_NE(nullptr, manager("LogB")) << c.name;
    EXPECT_FALSE(globalQueryClassList().getClientClass("Asks")->getUseThreadPool()) << c.name;
    EXPECT_TRUE(globalQueryClassList().getClientClass("LogA")->getUseThreadPool()) << c.name;
    JqTerminate(false);
    EXPECT_EQ(nullptr, getThreadPool()) << c.name;
    EXPECT_EQ(nullptr, getAttributeGroupMeta("LogA")) << c.name;
  }
}

}  // namespace
}  // namespace dptest
