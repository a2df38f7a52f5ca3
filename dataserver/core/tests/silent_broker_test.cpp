// No broker answers on the port this process is pointed at: an address lookup ends, within
// the RPC layer's total deadline, with the broker's failure (not "not registered") and
// finds no socket.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qlbcore/location.h"
#include "qtest/free_port.h"

namespace {

TEST(SilentBroker, LookupEndsWithTheBrokersFailure) {
  // Held by a socket that never answers: a port left unbound could become the lookup's
  // own, and the lookup would hear its request.
  const qtest::SilentUdpPort silent;
  ASSERT_NE(silent.port(), 0);
  const uint16_t port = silent.port();
  const std::string list = "QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port) + "]";
  putenv(strdup(list.c_str()));
  putenv(strdup("QRP_GLBSITES=/nonexistent/glb_site.txt"));
  char socketText[JQDSIP_SOCKET_TEXT_SIZE] = {};
  char portText[JQDSIP_PORT_TEXT_SIZE] = {};
  char serverName[JQDSIP_SERVER_NAME_SIZE] = {};
  const auto start = std::chrono::steady_clock::now();
  const int32_t status =
      JQDSIP_LookupServerAddress("NODEA", nullptr, socketText, portText, serverName);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, 171);
  EXPECT_LT(seconds, 60);
  EXPECT_STREQ(socketText, "");
}

}  // namespace
