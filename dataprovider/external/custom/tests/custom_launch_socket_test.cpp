// A client program the host starts reads its launch token on its standard input, a socket
// whose other end the host holds: the token and a line feed, then the end of the input, so
// that a client that reads all of its input for the token goes on to register. The socket
// hangs up only once the host has taken the registration (and looked at the client's
// descriptors), which is when a client may make itself non-dumpable.
#include <fstream>

#include "custom_peer_fixture.h"

namespace gnxhost::testing {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LaunchSocket, EndsAfterTheTokenAndHangsUpOnceTheRegistrationIsTaken) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  const std::string dir = qtest::NamedDirectory("launch-socket", true);
  const std::string log = dir + "/launch.log";
  // The double reads its input to the end and writes what the launch socket did to the log.
  WriteFile(dir + "/client.json", "{\"ver\": 5, \"groups\": [[\"G\", \"1\"]], \"launch_log\": \"" +
                                      log +
                                      "\", \"answers\": {\"G\": {\"rows\": [[\"own\", 1, 2]]}}}");
  const std::string definition =
      "<agent><custom_provider_client_list product_code=\"kxd\">"
      "<custom_provider_client name=\"reader\"><executable value=\"/usr/bin/python3 " +
      std::string(CPCI_CLIENT) + " --config " + dir +
      "/client.json\" restart_count=\"0\"/></custom_provider_client>"
      "</custom_provider_client_list>"
      "<custom app=\"KXD\" ag=\"G\" client_name=\"reader\"><metric name=\"Name\" "
      "type=\"STRING_DATA\"/><metric name=\"A\"/><metric name=\"B\"/></custom></agent>";
  ConfigXMLParser dispatcher;
  parseAgentDefinition(definition.c_str(), &dispatcher);
  ASSERT_EQ("", dispatcher.fatalMessage());
  auto* g = dynamic_cast<CustomQueryClass*>(Utilities::getClientClassList()->getClientClass("G"));
  ASSERT_NE(nullptr, g);
  g->start();
  CustomProviderServer* server = CustomProviderServer::getCPS();
  ASSERT_NE(nullptr, server);

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while ((Lines(log).size() < 3 || !server->socket()->isAttrGroupConnected("G")) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The end of the input after the token; the socket still open as the registration goes;
  // its hang-up once the host has taken it.
  EXPECT_EQ((std::vector<std::string>{"END", "OPEN", "HUNG UP"}), Lines(log)) << trace.Text();
  ASSERT_TRUE(server->socket()->isAttrGroupConnected("G")) << trace.Text();
  g->collectData(const_cast<char*>("R"));
  EXPECT_EQ((std::vector<Row>{{"own", "1", "2"}}), Rows(*g, {"Name", "A", "B"}));
  deleteGlobalQueryClasses();
}

}  // namespace
}  // namespace gnxhost::testing
