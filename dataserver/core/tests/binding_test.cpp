// An RPC handle bound to a server's socket text, pinged while the server answers and once
// it is gone, and freed. The server is the RPC layer's loopback server in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "loopback_server.h"
#include "qlbcore/location.h"
#include "qtest/trace_capture.h"

namespace {

JQDSIP_SocketName SocketNameOf(const LoopbackServer& server) {
  char text[JQDSIP_SOCKET_TEXT_SIZE] = {};
  uint32_t length = sizeof text - 1;
  uint32_t port = 0;
  status__t status = 0;
  socket__to_numeric_name(server.address(), server.length(), text, &length, &port, &status);
  EXPECT_EQ(status, 0u);
  JQDSIP_SocketName name{};
  name.length = static_cast<uint32_t>(
      std::snprintf(name.text, sizeof name.text, "%.*s[%u]", static_cast<int>(length), text, port));
  return name;
}

TEST(Binding, PingAnswersUntilTheServerIsGone) {
  LoopbackServer server;
  const JQDSIP_SocketName name = SocketNameOf(server);
  handle_t handle = nullptr;
  ASSERT_EQ(JQDSIP_BindServer(&name, &handle), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(JQDSIP_Ping(handle), 0);
  server.Stop();
  status__t status = 0;
  rpc__set_short_timeout(handle, 1, &status);  // a dead server is given up on sooner
  {
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(JQDSIP_Ping(handle), 155);
    // The runtime reports a call that got no answer as a fault, which the ping catches.
    EXPECT_TRUE(trace.Has("JQ/DS RPC Error: DSR054 - rrpc__are_you_there RPC abend"));
  }
  EXPECT_EQ(JQDSIP_FreeServerHandle(handle), 0);
}

TEST(Binding, SocketTextOfAnUnknownFamilyIsRefused) {
  struct Case {
    const char* text;
    uint32_t length;
    int32_t status;
  };
  const Case cases[] = {{"nosuchfamily:host[1]", 20, 183}, {"xx:[1]", 6, 183}};
  for (const Case& c : cases) {
    JQDSIP_SocketName name{};
    std::memcpy(name.text, c.text, c.length);
    name.length = c.length;
    handle_t handle = nullptr;
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(JQDSIP_BindServer(&name, &handle), c.status) << c.text;
    EXPECT_EQ(handle, nullptr) << c.text;
    EXPECT_TRUE(trace.Has("DSR038 - socket__from name abnormal return")) << c.text;
  }
  // A length beyond the text's field is cut to it.
  JQDSIP_SocketName name{};
  std::memset(name.text, 'x', sizeof name.text);
  name.length = 100000;
  handle_t handle = nullptr;
  EXPECT_NE(JQDSIP_BindServer(&name, &handle), 0);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
