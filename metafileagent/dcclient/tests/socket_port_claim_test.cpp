// The server role's claim of the fixed data-collector ports, each case inside a network
// namespace of its own (unshare, ip) where socat holds the ports the case needs, so no
// port of the host is touched. The case runs itself again inside the namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qavfeed/dch_socket.h"
#include "qavfeed/utility.h"
#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "xdpudp/product_profile.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kInside[] = "QAVFEED_TEST_IN_NAMESPACE";

std::string SelfPath() {
  char path[4096] = {};
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, length) : "";
}

// Outside: runs the current case again in a new user and network namespace and expects
// it to pass there. Inside: true, and the case goes on.
bool InsideNamespace() {
  if (getenv(kInside) != nullptr) {
    setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
    setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
    return true;
  }
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  qtest::ChildProcess child(
      {"unshare", "-rn", "--", "sh", "-c",
       "ip link set lo up && exec \"$0\" --gtest_filter=\"$1\" 2>&1", SelfPath(), filter},
      {std::string(kInside) + "=1"});
  EXPECT_TRUE(child.started()) << "unshare did not start (util-linux is needed)";
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 90)) << output;
  EXPECT_EQ(child.Finish(10), 0)
      << "the case failed inside its namespace (user namespaces, ip and socat are needed):\n"
      << output;
  return false;
}

bool InUse(int type, int port) {
  int sock = socket(AF_INET, type, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool in_use =
      bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  close(sock);
  return in_use;
}

// socat holding the port on both protocols, until the object goes.
class PortHolder {
 public:
  explicit PortHolder(int port)
      : udp_({"socat", "-u", "UDP4-RECV:" + std::to_string(port) + ",bind=127.0.0.1", "/dev/null"}),
        tcp_({"socat", "-u", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1",
              "/dev/null"}) {
    for (int n = 0; n < 200 && !(InUse(SOCK_DGRAM, port) && InUse(SOCK_STREAM, port)); ++n)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    held_ = InUse(SOCK_DGRAM, port) && InUse(SOCK_STREAM, port);
  }
  bool held() const { return held_; }

 private:
  qtest::ChildProcess udp_;
  qtest::ChildProcess tcp_;
  bool held_ = false;
};

// The configured port taken on both sockets: five attempts, four seconds apart after
// the first two seconds, then a failed start; the host process lives on.
TEST(QavfeedPortClaim, HeldPortRetriesThenFailsTheStart) {
  if (!InsideNamespace()) return;
  PortHolder holder(1919);
  ASSERT_TRUE(holder.held()) << "socat could not hold port 1919";
  auto start = Clock::now();
  ipcSock server(2, 0, nullptr);
  ASSERT_TRUE(server.waitForServerEnd(60));
  double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(waited, 17.5);
  EXPECT_LT(waited, 25);
  EXPECT_EQ(server.errorState(), 1);
  EXPECT_EQ(server.sockError(), 1);
}

// With an instance name and the default port the candidates start at 49219, one
// thousand apart; the one claimed becomes the port of the process's settings.
TEST(QavfeedPortClaim, InstanceNameClaimsTheFirstFreeCandidate) {
  if (!InsideNamespace()) return;
  PortHolder first(49219);
  ASSERT_TRUE(first.held()) << "socat could not hold port 49219";
  QAVA_SetInstanceName("second");
  ipcSock server(2, 0, nullptr);
  ASSERT_EQ(server.errorState(), 0);
  char* buffer = nullptr;
  int size = 0;
  sockaddr_in address = {};
  int address_length = 0;
  char name[256] = "";
  int socket_number = 0;
  server.ipc_get_data(&buffer, &size, &address, &address_length, name, &socket_number);
  EXPECT_STREQ(buffer, "IPC-SERVER_READY");
  free(buffer);
  EXPECT_EQ(server.sockPortUDP(), 50219);
  EXPECT_EQ(server.sockPortTCP(), 50219);
  const char* port = BSS1_GetEnv("QAVA_DCH_PORT", nullptr);
  ASSERT_NE(port, nullptr);
  EXPECT_STREQ(port, "50219");
  EXPECT_EQ(getenv("QAVA_DCH_PORT"), nullptr) << "the process environment stays as it was";
}

// A port offset in the product profile file that is no number from 0 to 57735 is
// refused: the candidates keep their step of one thousand (70000 would have put every
// candidate past the last port).
TEST(QavfeedPortClaim, AnOffsetThatIsNoNumberKeepsTheStepOfOneThousand) {
  if (!InsideNamespace()) return;
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  ASSERT_EQ(QAV0_UpdateProductSpec(22, "70000"), 1);
  QAVA_SetInstanceName("third");
  ipcSock server(2, 0, nullptr);
  ASSERT_EQ(server.errorState(), 0);
  char* buffer = nullptr;
  int size = 0;
  sockaddr_in address = {};
  int address_length = 0;
  char name[256] = "";
  int socket_number = 0;
  server.ipc_get_data(&buffer, &size, &address, &address_length, name, &socket_number);
  EXPECT_STREQ(buffer, "IPC-SERVER_READY");
  free(buffer);
  EXPECT_EQ(server.sockPortUDP(), 49219);
  EXPECT_EQ(server.sockPortTCP(), 49219);
}

// A socat stream client on the default port: its whole message, then its end.
TEST(QavfeedPortClaim, SocatStreamClientOnTheDefaultPort) {
  if (!InsideNamespace()) return;
  ipcSock server(2, 0, nullptr);
  ASSERT_EQ(server.errorState(), 0);
  char* buffer = nullptr;
  int size = 0;
  sockaddr_in address = {};
  int address_length = 0;
  char name[256] = "";
  int socket_number = 0;
  server.ipc_get_data(&buffer, &size, &address, &address_length, name, &socket_number);
  EXPECT_STREQ(buffer, "IPC-SERVER_READY");
  std::string path = "/tmp/qavfeed_socat_" + std::to_string(getpid());
  {
    std::ofstream file(path, std::ios::binary);
    file.write("\x00\x00\x00\x0Bsocat!!", 11);
  }
  qtest::ChildProcess client({"socat", "-u", "OPEN:" + path, "TCP4:127.0.0.1:1919"});
  server.ipc_get_data(&buffer, &size, &address, &address_length, name, &socket_number);
  EXPECT_EQ(std::string(buffer + 4, 7), "socat!!");
  EXPECT_STREQ(name, "127.0.0.1");
  EXPECT_GT(socket_number, 0);
  server.ipc_get_data(&buffer, &size, &address, &address_length, name, &socket_number);
  EXPECT_STREQ(buffer, "DP-DISCONNECT");
  EXPECT_EQ(client.Finish(10), 0);
  free(buffer);
  unlink(path.c_str());
}

}  // namespace
