// The custom query class and its element parsers: performance-object names, the can-send
// flag, request information, the cache rule, JMX task routing and the properties file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "custom_peer_fixture.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/ptr_vector.h"

namespace gnxhost::testing {
namespace {

CustomQueryClass* Query(const char* group) {
  return dynamic_cast<CustomQueryClass*>(Utilities::getClientClassList()->getClientClass(group));
}

void Parse(const std::string& definition) {
  ConfigXMLParser dispatcher;
  parseAgentDefinition(definition, &dispatcher);
  ASSERT_EQ("", dispatcher.fatalMessage());
}

TEST(CustomElements, NameThePerformanceObject) {
  Parse(R"(<agent>
    <custom app="A" ag="C1" client_name="c"/>
    <jdbc app="A" ag="J1" client_name="c" data_format="UTF-8"/>
    <vistrel_jms app="A" ag="V1" name="queue one"/>
    <vistrel_jms app="A" ag="V2"/>
    <vistrel_rest app="A" ag="V3" name="rest"/>
    <jmx app="A" ag="X1" name="java.lang:type=Memory"/>
    <jmx app="A" ag="X2" name="a=b;c=d"/>
    <jmx app="A" ag="X3" name="Heap"/>
    <jmx app="A" ag="X4"/>
  </agent>)");
  struct Case {
    const char* group;
    const char* name;
  } cases[] = {{"C1", "C1"},     {"J1", "J1"}, {"V1", "queue one"}, {"V2", ""}, {"V3", "rest"},
               {"X1", "Memory"}, {"X2", "b"},  {"X3", "Heap"},      {"X4", ""}};
  for (const Case& c : cases) {
    CustomQueryClass* query = Query(c.group);
    ASSERT_NE(nullptr, query) << c.group;
    EXPECT_STREQ(c.name, query->getPerfObjectName()) << c.group;
    EXPECT_EQ(CustomQueryClass::kObjectType, query->getObjectType());
  }
  EXPECT_STREQ("UTF-8", Query("J1")->getDataFormat());
  deleteGlobalQueryClasses();
}

TEST(CustomQueryClassState, SendsOnlyAfterStartAndCopiesSendAtOnce) {
  Parse(R"(<agent><custom_provider_client_list><custom_provider_client name="c"/>
    </custom_provider_client_list><custom app="A" ag="G" client_name="c" data_format="UTF-8">
    <metric name="Name" type="STRING_DATA"/></custom></agent>)");
  CustomQueryClass* query = Query("G");
  ASSERT_NE(nullptr, query);
  EXPECT_FALSE(query->canSend());
  query->start();
  EXPECT_TRUE(query->canSend());
  std::unique_ptr<ZJClientClass> copy(query->subnodeCopy("S1", nullptr));
  auto* custom_copy = dynamic_cast<CustomQueryClass*>(copy.get());
  ASSERT_NE(nullptr, custom_copy);
  EXPECT_TRUE(custom_copy->canSend());
  EXPECT_STREQ("S1", custom_copy->getSubnodeKey());
  copy.reset();
  // The main node's texts and the server outlive the copy.
  EXPECT_STREQ("c", query->getClientName());
  EXPECT_STREQ("UTF-8", query->getDataFormat());
  EXPECT_NE(nullptr, CustomProviderServer::getCPS());
  EXPECT_TRUE(CustomProviderServer::getCPS()->hasClient("c"));

  // A group that receives request information is collected on every request.
  query->collectData(const_cast<char*>("R"));
  EXPECT_FALSE(query->isExpired()) << "cached";
  AttributeGroupMeta meta("A", "G");
  meta.addReceiveRequest("Name");
  query->setAttributeGroupMeta(&meta);
  EXPECT_TRUE(query->isExpired());
  query->setAttributeGroupMeta(nullptr);

  // The first main-node class to go stops the server for good.
  deleteGlobalQueryClasses();
  EXPECT_TRUE(CustomProviderServer::shuttingDown());
  EXPECT_EQ(nullptr, CustomProviderServer::getCPS());
}

TEST_F(CustomProviderPeer, RequestInformationIsKeptPerIdentifier) {
  auto client = Connect(ClientConfig("{\"G\": {\"rows\": []}}"));
  auto first = std::make_unique<RequestInfoList>();
  first->entries.push_back({"Name", "one", std::nullopt, std::nullopt});
  auto second = std::make_unique<RequestInfoList>();
  second->entries.push_back({"Name", "two", std::nullopt, std::nullopt});
  g_->setRequestInfo("R", std::move(first));
  g_->setRequestInfo("R", std::move(second));
  ASSERT_TRUE(g_->requestInfo("R"));
  ASSERT_EQ(1u, g_->requestInfo("R")->size());
  EXPECT_EQ("two", g_->requestInfo("R")->front().value);
  Collect(g_, "R");
  client->Received("<startRequestInfo");
  client->Received("<startRequestInfo");
  EXPECT_NE(std::string::npos, client->Received("<dataRequest").find("value=\"two\""));
  g_->removeRequestInfo("R");
  EXPECT_FALSE(g_->requestInfo("R"));
  // An identifier never stored still tells the client that its request stopped.
  g_->removeRequestInfo("never");
  EXPECT_EQ("<stopRequestInfo ag=\"G\" requestStartedID=\"R\" shuttingDown=\"false\"/>",
            client->Received("<stopRequestInfo"));
  EXPECT_EQ("<stopRequestInfo ag=\"G\" requestStartedID=\"never\" shuttingDown=\"false\"/>",
            client->Received("<stopRequestInfo"));
}

// JMX tasks go to "javaClient" when it is defined, else to "jmxClient".
class JmxRouting : public ::testing::Test {
 protected:
  void Start(bool with_java_client) {
    dir_ = qtest::NamedDirectory("jmx", true);
    std::string clients = "<custom_provider_client name=\"jmxClient\"/>";
    if (with_java_client) clients += "<custom_provider_client name=\"javaClient\"/>";
    Parse("<agent><custom_provider_client_list>" + clients +
          "</custom_provider_client_list>"
          "<jmx app=\"A\" ag=\"JMXG\" client_name=\"jmxClient\"/>" +
          (with_java_client ? "<jmx app=\"A\" ag=\"JAVAG\" client_name=\"javaClient\"/>" : "") +
          "</agent>");
    Query("JMXG")->start();
    server_ = CustomProviderServer::getCPS();
    const std::string tasks = "\"tasks\": {\"JMX_MBEANS\": {\"rc\": 0, \"echo\": true}}";
    jmx_ = std::make_unique<Client>(server_->port(),
                                    "{\"groups\": [[\"JMXG\", \"1\"]], " + tasks + "}", dir_);
    java_ = std::make_unique<Client>(server_->port(),
                                     "{\"groups\": [[\"JAVAG\", \"1\"]], " + tasks + "}", dir_);
    ASSERT_NE("", jmx_->WaitFor("READY"));
    ASSERT_NE("", java_->WaitFor("READY"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!server_->socket()->isAttrGroupConnected("JMXG") ||
            !server_->socket()->isAttrGroupConnected("JAVAG")) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void TearDown() override { deleteGlobalQueryClasses(); }

  int32_t Run() {
    JmxTasks tasks;
    PtrVector instances, output;
    int32_t rc = tasks.handleTaskRequest("JMX_MBEANS", "JMX_MBEANS *:*", "n", nullptr, nullptr,
                                         &instances, &output);
    for (int32_t i = 0; i < output.size(); ++i) std::free(output.elementAt(i));
    for (int32_t i = 0; i < instances.size(); ++i) std::free(instances.elementAt(i));
    return rc;
  }

  std::string dir_;
  CustomProviderServer* server_ = nullptr;
  std::unique_ptr<Client> jmx_, java_;
};

TEST_F(JmxRouting, GoesToJavaClientWhenDefined) {
  Start(true);
  EXPECT_EQ(0, Run());
  EXPECT_NE("", java_->Received("<taskRequest", 5));
  EXPECT_EQ("", jmx_->Received("<taskRequest", 1));
}

TEST_F(JmxRouting, GoesToJmxClientOtherwise) {
  Start(false);
  EXPECT_EQ(0, Run());
  EXPECT_NE("", jmx_->Received("<taskRequest", 5));
  EXPECT_EQ("", java_->Received("<taskRequest", 1));
}

// A client that the host does not start learns the port from the properties file, which
// is written whole, owner-only, through a temporary file of a fresh name: a link another
// user placed at a guessable name is not written through.
TEST(CustomPropertiesFile, HoldsThePortForClientsStartedElsewhere) {
  std::string home = qtest::NamedDirectory("home", true);
  std::filesystem::create_directories(home + "/mudarn6");
  const std::string planted = home + "/planted-target";
  const std::string guessable = home + "/mudarn6/kxd_cps.properties.tmp" + std::to_string(getpid());
  ASSERT_EQ(0, symlink(planted.c_str(), guessable.c_str()));
  ASSERT_EQ(0, ::setenv("QUENDAL_HOME", home.c_str(), 1));
  Parse(R"(<agent><custom_provider_client_list product_code="kxd">
    <custom_provider_client name="c"><executable value=""/></custom_provider_client>
    </custom_provider_client_list><custom app="A" ag="G" client_name="c"/></agent>)");
  Query("G")->start();
  CustomProviderServer* server = CustomProviderServer::getCPS();
  ASSERT_NE(nullptr, server);
  EXPECT_EQ(-1, server->clientPid("c")) << "an empty command is not started";
  std::ifstream in(home + "/mudarn6/kxd_cps.properties");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("CP_PORT=" + std::to_string(server->port()), text);
  struct stat info {};
  ASSERT_EQ(0, stat((home + "/mudarn6/kxd_cps.properties").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  EXPECT_FALSE(std::filesystem::exists(planted)) << "written through the planted link";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home + "/mudarn6"))
    if (entry.path() != guessable) ++files;
  EXPECT_EQ(1, files) << "no temporary file left";
  deleteGlobalQueryClasses();
}

}  // namespace
}  // namespace gnxhost::testing
