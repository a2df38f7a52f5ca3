// The post provider end to end: libxdpudp.so loaded and bound by name, started as a POST
// provider with data and status callbacks, in a network and mount namespace of the
// test's own whose /etc/hosts names 127.0.0.2 host.example.com. Real senders (socat, the
// test's own sockets, ICU's uconv for EBCDIC) post over UDP and TCP; hostile ones stay
// silent, trickle, flood, send oversized datagrams and the engine's wake-up text.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_logmonitor/log_monitor_engine.h"
#include "qfn/bss1.h"
#include "qfn/csv1.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPostProvider = 5;
constexpr int kPostPort = 7575;
const std::string kWakeUp = "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*";

// The namespaces, made before main while the process has one thread.
struct Sandbox {
  std::string error;
  Sandbox() {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
      error = "unshare of the mount and network namespaces failed (root is needed)";
      return;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error = "the mounts could not be made private";
      return;
    }
    std::string hosts = "/tmp/qpost-hosts-" + std::to_string(getpid());
    std::ofstream(hosts) << "127.0.0.1 localhost qposthost\n127.0.0.2 host.example.com\n"
                            "::1 localhost ip6-localhost qposthost\n";
    bool bound = mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    unlink(hosts.c_str());
    if (!bound) {
      error = "/etc/hosts could not be bind-mounted";
      return;
    }
    if (!qtest::RunProgram({"ip", "link", "set", "lo", "up"}, "", 30))
      error = "the namespace's loopback did not come up (iproute2 is needed)";
  }
};
Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}
[[maybe_unused]] Sandbox& early_sandbox = TheSandbox();

// A row's attributes by name, and beside them under kTableOfRow the table it came in.
using Row = std::map<std::string, std::string>;
const std::string kTableOfRow = "(table)";
std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<Row> rows;
std::vector<std::string> statuses;  // "table status"

int Data(const char*, const char* table, const char*, const char*, const QAVP_AttributePair* pairs,
         int) {
  Row row;
  row[kTableOfRow] = table;
  for (int i = 0; i < 127; ++i)
    if (pairs[i].name != nullptr)
      row[pairs[i].name] = pairs[i].value != nullptr ? pairs[i].value : "";
  std::lock_guard<std::mutex> hold(calls_lock);
  rows.push_back(row);
  calls_changed.notify_all();
  return 0;
}

int Status(const char*, const char* table, const char*, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  statuses.push_back(std::string(table) + " " + std::to_string(status));
  calls_changed.notify_all();
  return 0;
}

// The first row whose text is the given one, waited for up to the deadline.
std::optional<Row> RowWithText(const std::string& text, int ms = 10000) {
  std::unique_lock<std::mutex> hold(calls_lock);
  std::optional<Row> found;
  calls_changed.wait_for(hold, milliseconds(ms), [&] {
    for (const Row& row : rows)
      if (row.count("Post_Text") != 0 && row.at("Post_Text") == text) {
        found = row;
        return true;
      }
    return false;
  });
  return found;
}

sockaddr_in Address(const char* text, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

// A socket bound to the sender's address.
int SenderSocket(int type, const char* from) {
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in local = Address(from, 0);
  bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
  return s;
}

void SendDatagram(const std::string& data, const char* from = "127.0.0.2") {
  int s = SenderSocket(SOCK_DGRAM, from);
  sockaddr_in server = Address("127.0.0.1", kPostPort);
  sendto(s, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  close(s);
}

// A TCP connection to the post port, or -1.
int Connect(const char* from = "127.0.0.2") {
  int s = SenderSocket(SOCK_STREAM, from);
  sockaddr_in server = Address("127.0.0.1", kPostPort);
  if (connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Bytes read from the socket until count came, the peer closed or the deadline passed.
std::string ReadUpTo(int s, size_t count, int ms) {
  std::string got;
  auto deadline = Clock::now() + milliseconds(ms);
  while (got.size() < count && Clock::now() < deadline) {
    pollfd p{s, POLLIN, 0};
    int left =
        static_cast<int>(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
    if (poll(&p, 1, std::max(left, 0)) <= 0) break;
    char buffer[4096];
    ssize_t n = recv(s, buffer, std::min(sizeof buffer, count - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool PortAnswers() {
  int s = Connect("127.0.0.1");
  if (s < 0) return false;
  close(s);
  return true;
}

// The provider loaded from the build's library, started, and stopped at the end.
class PostProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheSandbox().error.empty()) << TheSandbox().error;
    ASSERT_NE(std::getenv("QUENDAL_LIB_DIR"), nullptr) << "QUENDAL_LIB_DIR names the build's lib";
    std::string work = qtest::FreshDirectory("post-work");
    ASSERT_FALSE(work.empty());
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str()), 0);
    ASSERT_EQ(CSV1_Load(&library_, "xdpudp.dll"), 0);
    const char* names[] = {"QAVP_StartCommonProvider", "QAVP_StopCommonProvider",
                           "QAVP_RegisterStatusCallback", "QAVP_RegisterDataCallback"};
    void* entries[4] = {};
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(CSV1_Entry(library_, names[i], &entries[i]), 0) << names[i];
    stop_ = reinterpret_cast<QAVP_StopCommonProviderFn>(entries[1]);
    ASSERT_EQ(reinterpret_cast<QAVP_StartCommonProviderFn>(entries[0])(&handle_, kPostProvider), 0);
    ASSERT_EQ(reinterpret_cast<QAVP_RegisterStatusCallbackFn>(entries[2])(handle_, Status), 0);
    ASSERT_EQ(reinterpret_cast<QAVP_RegisterDataCallbackFn>(entries[3])(handle_, Data), 0);
    // The routines can only be registered with the handle the start returns, and the post
    // table may come online before that, its status then told to no one. The server listens
    // only once its table is online, so the listening port shows the provider ready.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!PortAnswers() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(PortAnswers()) << "the post port listens";
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(stop_(handle_), 0);
    }
    if (library_ != nullptr) {
      EXPECT_EQ(CSV1_Unload(library_), 0);
    }
  }
  // Stops the provider; true when the post port closed within a second of the stop.
  bool StopEndsTheServerWithinASecond() {
    auto started = Clock::now();
    std::thread stopping([&] { EXPECT_EQ(stop_(handle_), 0); });
    while (PortAnswers() && Clock::now() - started < std::chrono::seconds(5))
      std::this_thread::sleep_for(milliseconds(10));
    auto took = Clock::now() - started;
    stopping.join();
    handle_ = nullptr;
    return took < std::chrono::seconds(1);
  }

  CSV1_Handle library_ = nullptr;
  QAVP_Handle handle_ = nullptr;
  QAVP_StopCommonProviderFn stop_ = nullptr;
};

TEST_F(PostProvider, PostsOfRealSendersBecomeRows) {
  std::optional<std::string> udp = qtest::RunProgram(
      {"sh", "-c", "printf 'disk full;W' | socat -u - UDP4-SENDTO:127.0.0.1:7575,bind=127.0.0.2"},
      "", 30);
  ASSERT_TRUE(udp.has_value()) << "socat is needed";
  std::optional<Row> row = RowWithText("disk full");
  ASSERT_TRUE(row.has_value()) << "the UDP post became a row";
  EXPECT_EQ((*row)[kTableOfRow], "dpPost")
      << "rows reach the host through the handle of the table's online";
  EXPECT_EQ((*row)["Post_Origin"], "host");
  EXPECT_EQ((*row)["Post_Category"], "Warning");
  ASSERT_EQ((*row)["Post_Ack_Stamp"].size(), 26u);
  EXPECT_EQ((*row)["Post_Ack_Stamp"].substr(0, 8), "0200007F");
  EXPECT_EQ((*row)["Post_Ack_Stamp"][20], 'W');

  // Over TCP each read is one post, answered with exactly its 26-byte stamp.
  std::optional<std::string> tcp =
      qtest::RunProgram({"sh", "-c",
                         "( printf 'tcp one;C'; sleep 0.5; printf 'tcp two;A'; sleep 1 ) |"
                         " socat -t 2 - TCP4:127.0.0.1:7575,bind=127.0.0.2"},
                        "", 30);
  ASSERT_TRUE(tcp.has_value());
  ASSERT_EQ(tcp->size(), 52u) << *tcp;
  std::optional<Row> one = RowWithText("tcp one");
  std::optional<Row> two = RowWithText("tcp two");
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_EQ(tcp->substr(0, 26), (*one)["Post_Ack_Stamp"]);
  EXPECT_EQ(tcp->substr(26), (*two)["Post_Ack_Stamp"]);
  EXPECT_EQ((*two)["Post_Category"], "Alert");

  // An unnamed sender is its address.
  SendDatagram("from three", "127.0.0.3");
  std::optional<Row> three = RowWithText("from three");
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ((*three)["Post_Origin"], "127.0.0.3");
  EXPECT_EQ((*three)["Post_Ack_Stamp"].substr(0, 8), "0300007F");

  // Other scripts and punctuation arrive as sent.
  const std::string cyrillic = "\xd0\x94\xd0\xb8\xd1\x81\xd0\xba;W";
  SendDatagram(cyrillic);
  EXPECT_TRUE(RowWithText("\xd0\x94\xd0\xb8\xd1\x81\xd0\xba").has_value());
  SendDatagram("!!!");
  EXPECT_TRUE(RowWithText("!!!").has_value());

  // EBCDIC from uconv: translated, and over TCP the stamp comes back in EBCDIC.
  std::optional<std::string> ebcdic =
      qtest::RunProgram({"uconv", "-f", "utf-8", "-t", "cp037"}, "DISK FULL;W", 30);
  ASSERT_TRUE(ebcdic.has_value() && !ebcdic->empty()) << "uconv (icu-devtools) is needed";
  int s = Connect();
  ASSERT_GE(s, 0);
  ASSERT_EQ(send(s, ebcdic->data(), ebcdic->size(), 0), static_cast<ssize_t>(ebcdic->size()));
  std::string reply = ReadUpTo(s, 27, 3000);
  close(s);
  std::optional<Row> translated = RowWithText("DISK FULL");
  ASSERT_TRUE(translated.has_value());
  EXPECT_EQ((*translated)["Post_Category"], "Warning");
  std::optional<std::string> expected = qtest::RunProgram({"uconv", "-f", "utf-8", "-t", "cp037"},
                                                          (*translated)["Post_Ack_Stamp"], 30);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(reply, *expected);

  // The wake-up text from a sender stops nothing; a shorter one is a post.
  SendDatagram(kWakeUp);
  SendDatagram("*DP*SOCKET*SELECT*DELETE*INTERRUPT*");
  SendDatagram("*");
  EXPECT_TRUE(RowWithText("*").has_value());
  SendDatagram("still here");
  EXPECT_TRUE(RowWithText("still here").has_value()) << "the provider runs on";
  {
    std::lock_guard<std::mutex> hold(calls_lock);
    for (const Row& r : rows) EXPECT_NE(r.at("Post_Text"), kWakeUp);
    // The online status may have come before the routine was there; no other came.
    for (const std::string& status : statuses) EXPECT_EQ(status, "dpPost 1");
  }
  EXPECT_TRUE(StopEndsTheServerWithinASecond());
}

TEST_F(PostProvider, HostileSendersHoldNothing) {
  // A second TCP sender is refused while the first is connected, and the first keeps
  // sending; once the first has gone, the next is taken.
  int first = Connect();
  ASSERT_GE(first, 0);
  ASSERT_EQ(send(first, "first;S", 7, 0), 7);
  EXPECT_EQ(ReadUpTo(first, 26, 3000).size(), 26u);
  int second = Connect();
  ASSERT_GE(second, 0);
  EXPECT_EQ(ReadUpTo(second, 1, 3000), "") << "the second sender is refused";
  pollfd refused{second, POLLIN, 0};
  EXPECT_EQ(poll(&refused, 1, 0), 1) << "its connection is closed";
  close(second);
  ASSERT_EQ(send(first, "still first;S", 13, 0), 13);
  EXPECT_EQ(ReadUpTo(first, 26, 3000).size(), 26u) << "the first sender is not cut off";
  EXPECT_TRUE(RowWithText("still first").has_value());
  close(first);
  std::this_thread::sleep_for(milliseconds(200));

  // A silent sender is let go at its idle limit (5 s), and the next sender is taken.
  int silent = Connect();
  ASSERT_GE(silent, 0);
  auto connected = Clock::now();
  EXPECT_EQ(ReadUpTo(silent, 1, 8000), "") << "the silent sender's connection is closed";
  auto held = Clock::now() - connected;
  EXPECT_GE(held, milliseconds(4500));
  EXPECT_LT(held, milliseconds(7500));
  close(silent);
  int newer = Connect();
  ASSERT_GE(newer, 0);
  ASSERT_EQ(send(newer, "newer;S", 7, 0), 7);
  EXPECT_EQ(ReadUpTo(newer, 26, 3000).size(), 26u);

  // A trickling sender: each read is a post; the server goes on serving others meanwhile.
  for (char c : std::string("trickle")) {
    ASSERT_EQ(send(newer, &c, 1, 0), 1);
    std::this_thread::sleep_for(milliseconds(30));
  }
  SendDatagram("during trickle");
  EXPECT_TRUE(RowWithText("during trickle").has_value());
  close(newer);

  // Oversized: a 60000-byte datagram is read to the post's 4096 bytes, the text cut to
  // its 512.
  SendDatagram(std::string(60000, 'o'));
  EXPECT_TRUE(RowWithText(std::string(512, 'o')).has_value());

  // A flood of datagrams: a TCP post is still answered and the stop still ends the
  // server within a second. The flood is bounded in count and time.
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    int s = SenderSocket(SOCK_DGRAM, "127.0.0.3");
    sockaddr_in server = Address("127.0.0.1", kPostPort);
    auto until = Clock::now() + std::chrono::seconds(8);
    for (int i = 0; i < 400000 && flooding && Clock::now() < until; ++i)
      sendto(s, "flood;D", 7, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&server), sizeof server);
    close(s);
  });
  std::this_thread::sleep_for(milliseconds(300));
  int during = Connect();
  ASSERT_GE(during, 0);
  ASSERT_EQ(send(during, "during flood;C", 14, 0), 14);
  EXPECT_EQ(ReadUpTo(during, 26, 5000).size(), 26u) << "answered during the flood";
  close(during);
  EXPECT_TRUE(StopEndsTheServerWithinASecond()) << "stopped during the flood";
  flooding = false;
  flood.join();
}

}  // namespace
