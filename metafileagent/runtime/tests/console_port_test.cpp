// The test for another provider of the type on this system: the console port taken,
// free, and the modes and transports that never check. Runs with the local host name set
// to the loopback address, so that the console socket binds loopback only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qfn/bss1.h"
#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/provider_environment.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"

namespace {

// A UDP socket on a port of the loopback address chosen by the system.
class TakenPort {
 public:
  TakenPort() : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { Free(); }
  void Free() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }
  int port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

TEST(CheckDPalreadyActive, ByModeTransportAndConsolePort) {
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  anchor->DCHtransportType = 'R';
  EXPECT_EQ(QAVP_CheckDPalreadyActive(anchor), 0) << "common provider mode never checks";
  anchor->CommonProviderMode = 0;
  EXPECT_EQ(QAVP_CheckDPalreadyActive(anchor), 1) << "the R transport is not served";

  anchor->DCHtransportType = 'I';
  TakenPort taken;
  ASSERT_GT(taken.port(), QAVP_DP_FILE);
  std::string setting = "QAVP_DPCONSOLE_PORT=" + std::to_string(taken.port() - QAVP_DP_FILE);
  ASSERT_EQ(BSS1_PutEnv(setting.c_str()), 0);
  {
    qtest::TraceCapture trace;
    EXPECT_EQ(QAVP_CheckDPalreadyActive(anchor), 1);
    EXPECT_TRUE(trace.Has("***** Same type DP <FILE> already running on this system, errno: " +
                          std::to_string(EADDRINUSE)));
  }
  taken.Free();
  EXPECT_EQ(QAVP_CheckDPalreadyActive(anchor), 0) << "the port is free again";
  ASSERT_EQ(BSS1_PutEnv("QAVP_DPCONSOLE_PORT="), 0);
  anchor->CommonProviderMode = 1;
  QAVP_ReleaseGlobalResources(anchor, 0);
}

}  // namespace
