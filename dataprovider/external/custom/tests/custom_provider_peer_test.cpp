// The custom-provider server in this process against client doubles over loopback:
// registration, framing, requests matched by id, rows, status codes, events, take actions
// and the refusal of other users' connections.
#include <unistd.h>

#include <future>
#include <set>

#include "custom_peer_fixture.h"
#include "gnxhost_runtime/ptr_vector.h"

namespace gnxhost::testing {
namespace {

// The texts of a PtrVector of malloc'd texts, freed.
std::vector<std::string> Take(PtrVector& texts) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < texts.size(); ++i) {
    char* text = static_cast<char*>(texts.elementAt(i));
    out.emplace_back(text ? text : "<null>");
    std::free(text);
  }
  texts.removeAll();
  return out;
}

TEST_F(CustomProviderPeer, RegistrationsSetVersionAndThreading) {
  auto client = Connect("{\"no_register\": true}", {});
  // Hand-written registrations: without ver, with 4 and threaded, with 5 and threaded.
  client->Send(
      "raw <cpciRegister threaded=\"1\"><attrGroupList><attrGroup name=\"G\" ver=\"1\"/>"
      "</attrGroupList></cpciRegister>\\n");
  client->Send(
      "raw <cpciRegister ver=\"4\" threaded=\"1\"><attrGroupList><attrGroup name=\"H\" "
      "ver=\"1\"/></attrGroupList></cpciRegister>\\n");
  client->Send(
      "raw <cpciRegister ver=\"5\" threaded=\"1\"><attrGroupList><attrGroup name=\"T\" "
      "ver=\"3\"/></attrGroupList></cpciRegister>\\n");
  ASSERT_TRUE(WaitConnected("G", true));
  ASSERT_TRUE(WaitConnected("H", true));
  ASSERT_TRUE(WaitConnected("T", true));
  EXPECT_FALSE(server_->socket()->isAttrGroupThreaded("G")) << "no version: 1";
  EXPECT_FALSE(server_->socket()->isAttrGroupThreaded("H")) << "threading needs version 5";
  EXPECT_TRUE(server_->socket()->isAttrGroupThreaded("T"));
}

TEST_F(CustomProviderPeer, RegistrationWithoutGroupsClosesItsConnection) {
  auto client = std::make_unique<Client>(server_->port(), "{\"groups\": []}", dir_);
  ASSERT_NE("", client->WaitFor("READY"));
  EXPECT_NE("", client->WaitFor("GONE", 10)) << "the host closed it";
  EXPECT_TRUE(trace_.Has("registered no attribute group"));
}

// A second connection takes over only the groups it names; the first one stays open while
// it owns a group and is closed once it owns none.
TEST_F(CustomProviderPeer, ReRegistrationMovesOnlyTheNamedGroups) {
  auto first = Connect(ClientConfig());
  auto second = Connect(
      "{\"groups\": [[\"G\", \"1\"]], \"answers\": {\"G\": {\"rows\": [[\"second\", 1, 2]]}}}", {});
  ASSERT_TRUE(WaitTrace("Re-register client"));
  Collect(g_);
  EXPECT_EQ((std::vector<Row>{{"second", "1", "2"}}), Rows(*g_, {"Name", "A", "B"}));
  EXPECT_EQ("", first->Received("<dataRequest", 1)) << "G left the first";
  EXPECT_TRUE(server_->socket()->isAttrGroupConnected("H")) << "H stays with the first";
  EXPECT_EQ(2u, server_->socket()->openConnections());

  // The first still serves H; when H moves too, the first connection is closed.
  first->Send("config {\"answers\": {\"H\": {\"rows\": [[\"first\", 3, 4]]}}}");
  Collect(h_);
  EXPECT_EQ((std::vector<Row>{{"first", "3", "4"}}), Rows(*h_, {"Name", "A", "B"}));
  second->Send(
      "raw <cpciRegister ver=\"5\"><attrGroupList><attrGroup name=\"H\" ver=\"2\"/>"
      "</attrGroupList></cpciRegister>\\n");
  EXPECT_NE("", first->WaitFor("GONE", 10));
  EXPECT_EQ(1u, server_->socket()->openConnections());
}

// Framing: two messages in one read, one message over three reads, unrecognised and empty
// lines between them.
TEST_F(CustomProviderPeer, ResponsesAreFramedByLineFeedsOnly) {
  auto client = Connect(
      "{\"groups\": [[\"G\", \"1\"], [\"H\", \"1\"]], "
      "\"answers\": {\"G\": {\"silent\": true}, \"H\": {\"silent\": true}}}");
  auto g = std::async(std::launch::async, [&] { Collect(g_); });
  auto h = std::async(std::launch::async, [&] { Collect(h_); });
  std::set<std::string> requests = {client->Received("<dataRequest"),
                                    client->Received("<dataRequest")};
  ASSERT_EQ(2u, requests.size());
  std::string g_id, h_id;
  for (const std::string& r : requests) {
    std::string id = r.substr(r.find("id=\"") + 4);
    id = id.substr(0, id.find('"'));
    (r.find("name=\"G\"") != std::string::npos ? g_id : h_id) = id;
  }
  // Unrecognised and empty lines, then both responses in one write.
  client->Send("raw hello\\n\\n<dataResponse id=\"" + g_id +
               "\"><attrGroup name=\"NOPE\"><in><al><a v=\"x\"/></al></in></attrGroup>"
               "</dataResponse>\\n<dataResponse id=\"" +
               g_id +
               "\"><attrGroup name=\"G\"><in><al><a v=\"g&amp;1\"/><a v=\"1\"/><a v=\"2\"/></al>"
               "</in></attrGroup></dataResponse>\\n<dataResponse id=\"" +
               h_id +
               "\"><attrGroup name=\"H\"><in><al><a v=\"h\"/><a v=\"3\"/><a v=\"4\"/></al></in>"
               "</attrGroup></dataResponse>\\n");
  g.get();
  h.get();
  EXPECT_EQ((std::vector<Row>{{"g&1", "1", "2"}}), Rows(*g_, {"Name", "A", "B"}));
  EXPECT_EQ((std::vector<Row>{{"h", "3", "4"}}), Rows(*h_, {"Name", "A", "B"}));
  EXPECT_TRUE(trace_.Has("Unrecognized data: hello"));
  EXPECT_TRUE(trace_.Has("Requested ag NOPE does not exist")) << "dropped, the next line read";

  // One message over three writes, cut inside an attribute value.
  auto again = std::async(std::launch::async, [&] { Collect(g_); });
  std::string request = client->Received("<dataRequest");
  std::string id = request.substr(request.find("id=\"") + 4);
  id = id.substr(0, id.find('"'));
  client->Send("raw <dataResponse id=\"" + id + "\"><attrGroup name=\"G\"><in><al><a v=\"sp");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client->Send("raw lit\"/><a v=\"5\"/>");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client->Send("raw <a v=\"6\"/></al></in></attrGroup></dataResponse>\\n");
  again.get();
  EXPECT_EQ((std::vector<Row>{{"split", "5", "6"}}), Rows(*g_, {"Name", "A", "B"}));
}

// A client that writes every byte on its own: each byte offset is a cut.
TEST_F(CustomProviderPeer, ByteWiseWritesGiveWholeMessages) {
  auto client = Connect(
      "{\"bytewise\": true, \"groups\": [[\"G\", \"1\"], [\"H\", \"1\"]], \"answers\": {\"G\": "
      "{\"rows\": [[\"a<b\", 1, 2], [\"c\", 3, 4]]}}, \"tasks\": {\"ECHO\": {\"rc\": 3, "
      "\"output\": [[\"one\", \"i1\"], [\"two\", null]]}}}");
  Collect(g_);
  EXPECT_EQ((std::vector<Row>{{"a<b", "1", "2", "3"}, {"c", "3", "4", "7"}}),
            Rows(*g_, {"Name", "A", "B", "Sum"}));
  PtrVector instances, output;
  EXPECT_EQ(3, server_->handleTaskRequest("ECHO", "ECHO x", "node", nullptr, nullptr, &instances,
                                          &output));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), Take(output));
  EXPECT_EQ((std::vector<std::string>{"i1", ""}), Take(instances)) << "no inst: an empty entry";
}

// What the client reads, against hand-written golden lines; ids count from 0.
TEST_F(CustomProviderPeer, HostMessagesReachTheClientAsTheGoldenLines) {
  auto client = Connect(ClientConfig("{\"G\": {\"rows\": []}}", false, "{\"ECHO\": {\"rc\": 0}}"));
  auto filters = std::make_unique<RequestInfoList>();
  filters->entries.push_back({"Name", "a<b & \"c\"\nd", std::string("EQ"), std::string("AND")});
  g_->setRequestInfo("R\"1", std::move(filters));
  EXPECT_EQ(
      "<startRequestInfo ag=\"G\" requestStartedID=\"R&quot;1\"><requestInfo name=\"Name\" "
      "value=\"a&lt;b &amp; &quot;c&quot;&#10;d\" op=\"EQ\" logOp=\"AND\"/>"
      "</startRequestInfo>",
      client->Received("<startRequestInfo"));
  Collect(g_, "R\"1");
  EXPECT_EQ(
      "<dataRequest id=\"0\" requestStartedID=\"R&quot;1\" ><attrGroup name=\"G\"/>"
      "<requestInfo name=\"Name\" value=\"a&lt;b &amp; &quot;c&quot;&#10;d\" op=\"EQ\" "
      "logOp=\"AND\"/></dataRequest>",
      client->Received("<dataRequest"));
  g_->removeRequestInfo("R\"1");
  EXPECT_EQ("<stopRequestInfo ag=\"G\" requestStartedID=\"R&quot;1\" shuttingDown=\"false\"/>",
            client->Received("<stopRequestInfo"));
  Collect(g_, "plain");
  EXPECT_EQ(
      "<dataRequest id=\"1\" requestStartedID=\"plain\"><attrGroup name=\"G\"/></dataRequest>",
      client->Received("<dataRequest"));
  PtrVector instances, output;
  server_->handleTaskRequest("ECHO", "ECHO 'x' <y>", "node", nullptr, "sys&admin", &instances,
                             &output);
  EXPECT_EQ(
      "<taskRequest id=\"2\"><task command=\"ECHO &apos;x&apos; &lt;y&gt;\" "
      "user=\"sys&amp;admin\"/></taskRequest>",
      client->Received("<taskRequest"));
  server_->handleTaskRequest("ECHO", "ECHO", "node", nullptr, nullptr, &instances, &output);
  EXPECT_EQ("<taskRequest id=\"3\"><task command=\"ECHO\" /></taskRequest>",
            client->Received("<taskRequest"));
}

// Filters of requests that start while no client serves the group are kept: the client
// that registers it later is told them at its registration, and so is one that registers
// it again; a request stopped meanwhile is not among them.
TEST_F(CustomProviderPeer, FiltersSentBeforeTheClientRegistersReachItAtItsRegistration) {
  ASSERT_FALSE(server_->socket()->isAttrGroupConnected("G"));
  for (const char* request : {"early", "stopped"}) {
    auto filters = std::make_unique<RequestInfoList>();
    filters->entries.push_back({"Name", request, std::string("EQ"), std::nullopt});
    g_->setRequestInfo(request, std::move(filters));
  }
  g_->removeRequestInfo("stopped");
  auto client = Connect(ClientConfig("{\"G\": {\"rows\": []}}"));
  EXPECT_EQ(
      "<startRequestInfo ag=\"G\" requestStartedID=\"early\"><requestInfo name=\"Name\" "
      "value=\"early\" op=\"EQ\"/></startRequestInfo>",
      client->Received("<startRequestInfo"));
  client->Send("register");
  EXPECT_EQ(
      "<startRequestInfo ag=\"G\" requestStartedID=\"early\"><requestInfo name=\"Name\" "
      "value=\"early\" op=\"EQ\"/></startRequestInfo>",
      client->Received("<startRequestInfo", 5))
      << "told again at the registration again";
  EXPECT_EQ("", client->Received("<startRequestInfo ag=\"G\" requestStartedID=\"stopped\"", 1));
  g_->removeRequestInfo("early");
  EXPECT_NE("", client->Received("<stopRequestInfo"));
}

// Raw and derived attributes; too few values give no row, surplus values are ignored.
TEST_F(CustomProviderPeer, RowsFillRawAttributesInOrder) {
  auto client = Connect(ClientConfig(
      "{\"G\": {\"rows\": [[\"full\", 2, 5], [\"short\", 1], [\"long\", 1, 1, \"extra\"]]}, "
      "\"H\": {\"rows\": [[\"x\", 1, 2]], \"instance_tags\": true}}"));
  Collect(g_);
  EXPECT_EQ((std::vector<Row>{{"full", "2", "5", "7"}, {"long", "1", "1", "2"}}),
            Rows(*g_, {"Name", "A", "B", "Sum"}));
  EXPECT_TRUE(trace_.Has("Ran out trying to fill B"));
  EXPECT_EQ(0, g_->getPerfObjectStatus());
  EXPECT_EQ(kObjectActive, g_->getPerfErrorCode());
  Collect(h_);
  EXPECT_EQ((std::vector<Row>{{"x", "1", "2"}}), Rows(*h_, {"Name", "A", "B"}))
      << "instance and attr elements";
}

// Status and error code for each kind of answer; a declared status enumeration passes,
// others become OBJECT_CURRENTLY_UNAVAILABLE.
TEST_F(CustomProviderPeer, AnswersMapToStatusAndErrorCodes) {
  struct Case {
    const char* what;
    const char* answer;
    int32_t status, code;
    size_t rows;
  } cases[] = {
      {"rows", "{\"rows\": [[\"a\", 1, 2]]}", 0, 0, 1},
      {"no rows", "{\"rows\": []}", 0, 10, 0},
      {"declared error", "{\"error\": \"7\"}", 1, 7, 0},
      {"undeclared error", "{\"error\": \"8\"}", 1, 5, 0},
      {"rows and an error", "{\"rows\": [[\"a\", 1, 2]], \"error\": \"7\"}", 0, 7, 1},
      {"the wrong group", "{\"rows\": [[\"a\", 1, 2]], \"reply_group\": \"H\"}", 1, 1, 0},
  };
  auto client = Connect(ClientConfig());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client->Send(std::string("config {\"answers\": {\"G\": ") + c.answer + "}}");
    Collect(g_);
    EXPECT_EQ(c.status, g_->getPerfObjectStatus());
    EXPECT_EQ(c.code, g_->getPerfErrorCode());
    EXPECT_EQ(c.rows, Rows(*g_, {"Name"}).size());
  }
  // A group no client registered.
  Collect(i_);
  EXPECT_EQ(1, i_->getPerfObjectStatus());
  EXPECT_EQ(kObjectNotFound, i_->getPerfErrorCode());
}

TEST_F(CustomProviderPeer, EventsReachTheirQueryClass) {
  g_->setPureEventBased(true);
  auto client = Connect(ClientConfig());
  // The host caches an event's row before it sets the code: the wait below has to see that
  // write, or it could land after the first case below has reset the code.
  g_->setPerfErrorCode(-1);
  client->Send("event {\"group\": \"G\", \"rows\": [[\"e1\", 1, 2], [\"e2\", 3, 4]]}");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_->getPureEventCacheCount() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1, g_->getPureEventCacheCount()) << "the first row only";
  EXPECT_TRUE(WaitErrorCode(g_, kObjectActive));

  struct Case {
    const char* code;
    int32_t status, error;
  } cases[] = {{"0", 0, 5}, {"7", 1, 7}, {"x", 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_->setPerfErrorCode(-1);
    client->Send(std::string("event {\"group\": \"G\", \"error\": \"") + c.code + "\"}");
    until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_->getPerfErrorCode() == -1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.status, g_->getPerfObjectStatus());
    EXPECT_EQ(c.error, g_->getPerfErrorCode());
  }
  client->Send("event {\"group\": \"NOSUCH\", \"rows\": [[\"e\"]]}");
  client->Send("register");
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!trace_.Has("Did not find a CustomQueryClass") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(
      trace_.Has("Did not find a CustomQueryClass to send event data to for attr group: "
                 "<NOSUCH>"));
}

// Concurrent take actions on a threaded client: each request keeps its own outputs.
TEST_F(CustomProviderPeer, ConcurrentTakeActionsKeepTheirOwnOutput) {
  auto client = Connect(ClientConfig("{}", true,
                                     "{\"SLOW\": {\"rc\": 4, \"delay\": 0.3, "
                                     "\"echo\": true}}"));
  std::vector<std::future<std::pair<int32_t, std::vector<std::string>>>> runs;
  for (int i = 0; i < 6; ++i)
    runs.push_back(std::async(std::launch::async, [this, i] {
      PtrVector instances, output;
      std::string command = "SLOW " + std::to_string(i);
      int32_t rc = server_->handleTaskRequest("SLOW", command.c_str(), "node", nullptr, nullptr,
                                              &instances, &output);
      Take(instances);
      return std::make_pair(rc, Take(output));
    }));
  for (int i = 0; i < 6; ++i) {
    auto [rc, output] = runs[i].get();
    EXPECT_EQ(4, rc);
    EXPECT_EQ((std::vector<std::string>{"SLOW " + std::to_string(i)}), output);
  }
  EXPECT_EQ(0u, server_->socket()->waitingRequests());
}

TEST_F(CustomProviderPeer, TakeActionsWithoutAServingClient) {
  PtrVector instances, output;
  EXPECT_EQ(-2, server_->handleTaskRequest("UNKNOWN", "UNKNOWN", "n", nullptr, nullptr, &instances,
                                           &output))
      << "no client holds the task";
  EXPECT_EQ(12,
            server_->handleTaskRequest("IDLE", "IDLE", "n", nullptr, nullptr, &instances, &output))
      << "its client has no registered group: the cannot-send code";
  EXPECT_EQ(9,
            server_->handleTaskRequest("ECHO", "ECHO", "n", nullptr, nullptr, &instances, &output));
  EXPECT_EQ(-2, server_->handleTaskRequest("NOCODE", "NOCODE", "n", nullptr, nullptr, &instances,
                                           &output))
      << "no cannotSendRC";
}

// A lost connection fails the groups at once; the client registers again and serves.
TEST_F(CustomProviderPeer, DisconnectAndReconnect) {
  auto client = Connect(ClientConfig("{\"G\": {\"rows\": [[\"a\", 1, 2]]}}"));
  client->Send("close");
  ASSERT_TRUE(WaitConnected("G", false));
  EXPECT_TRUE(WaitErrorCode(g_, kGenericError));
  EXPECT_EQ(1, g_->getPerfObjectStatus());
  Collect(g_);
  EXPECT_EQ(kObjectNotFound, g_->getPerfErrorCode()) << "fails at once";
  client->Send("reconnect");
  ASSERT_NE("", client->WaitFor("READY"));
  ASSERT_TRUE(WaitConnected("G", true));
  Collect(g_);
  EXPECT_EQ(kObjectActive, g_->getPerfErrorCode());
  EXPECT_EQ((std::vector<Row>{{"a"}}), Rows(*g_, {"Name"}));
}

// A request whose connection closes before its answer ends then, as no answer can come on
// another connection: waiting out its time-out (60 s for data, 20 s for actions here) would
// hold the collection thread, and every group behind it, for nothing.
TEST_F(CustomProviderPeer, RequestsEndWhenTheirConnectionCloses) {
  const std::string config = ClientConfig("{\"G\": {\"silent\": true}}", false,
                                          "{\"SLOW\": {\"rc\": 4, \"delay\": 3600}}");
  auto client = Connect(config);
  auto collected = std::async(std::launch::async, [&] { Collect(g_); });
  ASSERT_NE("", client->Received("<dataRequest"));
  client->Send("close");
  ASSERT_EQ(std::future_status::ready, collected.wait_for(std::chrono::seconds(15)))
      << "the collection waited for its time-out";
  EXPECT_EQ(1, g_->getPerfObjectStatus());
  EXPECT_EQ(kGenericError, g_->getPerfErrorCode());

  client = Connect(config);
  PtrVector instances, output;
  auto acted = std::async(std::launch::async, [&] {
    return server_->handleTaskRequest("SLOW", "SLOW", "n", nullptr, nullptr, &instances, &output);
  });
  ASSERT_NE("", client->Received("<taskRequest"));
  client->Send("close");
  ASSERT_EQ(std::future_status::ready, acted.wait_for(std::chrono::seconds(10)))
      << "the action waited for its time-out";
  EXPECT_EQ(CPS_Socket::kTaskTimedOut, acted.get()) << "no answer";
  EXPECT_TRUE(Take(output).empty());
}

// Text values reach the rows as UTF-8, through the group's UTF-8 reading (U) and through
// the conversion from the process's code page (G, here UTF-8): an "é" sent in UTF-8 arrives
// as it was sent through both; one sent in Latin-1 becomes the replacement character in the
// conversion.
TEST_F(CustomProviderPeer, NonAsciiValuesThroughBothConversions) {
  CustomQueryClass* u = Query("U");
  ASSERT_NE(nullptr, u);
  u->start();
  auto client = Connect(
      "{\"groups\": [[\"G\", \"1\"], [\"U\", \"1\"]], \"answers\": "
      "{\"G\": {\"silent\": true}, \"U\": {\"silent\": true}}}",
      {"G", "U"});
  struct Case {
    const char* name;
    CustomQueryClass* group;
    const char* value;  // the value's bytes, as the double's escapes
    const char* row;    // the UTF-8 bytes of the row's value
  } cases[] = {
      {"UTF-8 read as UTF-8", u, "caf\\xC3\\xA9", "caf\xC3\xA9"},
      {"UTF-8 converted", g_, "caf\\xC3\\xA9", "caf\xC3\xA9"},
      {"Latin-1 converted", g_, "caf\\xE9", "caf\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.group == u ? "U" : "G";
    auto collected = std::async(std::launch::async, [&] { Collect(c.group); });
    std::string request = client->Received("<dataRequest");
    std::string id = request.substr(request.find("id=\"") + 4);
    id = id.substr(0, id.find('"'));
    std::string more = name == "G" ? "<a v=\"1\"/><a v=\"2\"/>" : "";
    client->Send("raw <dataResponse id=\"" + id + "\"><attrGroup name=\"" + name +
                 "\"><in><al><a v=\"" + c.value + "\"/>" + more +
                 "</al></in></attrGroup></dataResponse>\\n");
    collected.get();
    EXPECT_EQ((std::vector<Row>{{c.row}}), Rows(*c.group, {"Name"}));
  }
}

// A response reaches only the request of its id on the connection it was sent to.
TEST_F(CustomProviderPeer, ResponsesFromAnotherConnectionAreDropped) {
  auto client = Connect(ClientConfig("{\"G\": {\"silent\": true}}"));
  auto other = Connect("{\"groups\": [[\"X\", \"1\"]]}", {"X"});
  auto g = std::async(std::launch::async, [&] { Collect(g_); });
  std::string request = client->Received("<dataRequest");
  std::string id = request.substr(request.find("id=\"") + 4);
  id = id.substr(0, id.find('"'));
  std::string answer = "raw <dataResponse id=\"" + id + "\"><attrGroup name=\"G\"><in><al><a v=\"";
  other->Send(answer +
              "forged\"/><a v=\"1\"/><a v=\"1\"/></al></in></attrGroup></dataResponse>\\n");
  // The real answer goes only once the host has read and dropped the forged one.
  const std::string dropped = "Received response with id " + id + " that no request waits for";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!trace_.Has(dropped) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(trace_.Has(dropped)) << "the forged answer was not dropped";
  client->Send(answer + "real\"/><a v=\"1\"/><a v=\"1\"/></al></in></attrGroup></dataResponse>\\n");
  g.get();
  EXPECT_EQ((std::vector<Row>{{"real"}}), Rows(*g_, {"Name"}));
}

// Another user's process cannot connect; the wire protocol stays as it is.
TEST_F(CustomProviderPeer, AConnectionFromAnotherUserIsRefused) {
  ASSERT_EQ(0u, geteuid()) << "setpriv needs root to run the double as another user";
  ASSERT_EQ(0, system("command -v setpriv >/dev/null")) << "setpriv (util-linux) is missing";
  auto client = std::make_unique<Client>(
      server_->port(), ClientConfig(), dir_,
      std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  ASSERT_NE("", client->WaitFor("READY")) << client->process().seen();
  EXPECT_NE("", client->WaitFor("GONE", 10)) << "closed by the host";
  EXPECT_FALSE(server_->socket()->isAttrGroupConnected("G"));
  EXPECT_TRUE(trace_.Has("user id 65534 may not connect"));
}

}  // namespace
}  // namespace gnxhost::testing
