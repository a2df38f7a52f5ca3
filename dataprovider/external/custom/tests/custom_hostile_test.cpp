// The custom-provider server against hostile peers of the host's own user, with its bounds
// at small values (this program's environment): GNX_CPS_MAX_CONNECTIONS=30 (so fifteen for
// one user id), GNX_CPS_REGISTER_TIMEOUT=2, GNX_CPS_LISTENTIME=1 and the default
// GNX_CPS_MAX_HELD_BYTES (64 MiB). The client "real" is started by the host (and started
// again once when it goes) and serves G; the client "open" is started elsewhere and serves H.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "custom_peer_fixture.h"
#include "loopback_peer.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace gnxhost::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kHeldCap = 64 * 1024 * 1024;

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Whether the host has closed the connection (reads what it sent until the end).
bool ClosedByHost(int fd, int seconds) {
  timeval wait{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;
  }
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Bytes the process's heap holds live. Resident memory would also count what the allocator
// keeps after a free (the address sanitizer's quarantine, pages not yet given back), which
// grows with the load of the machine rather than with what the server holds.
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

class CustomHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("custom-hostile", true);
    WriteFile(dir_ + "/real.json",
              "{\"ver\": 5, \"groups\": [[\"G\", \"1\"]], "
              "\"answers\": {\"G\": {\"rows\": [[\"real\", 1, 2]]}}}");
    const std::string definition =
        "<agent><custom_provider_client_list product_code=\"kxd\">"
        "<custom_provider_client name=\"real\"><executable value=\"/usr/bin/python3 " +
        std::string(CPCI_CLIENT) + " --config " + dir_ +
        "/real.json\" restart_count=\"1\"/></custom_provider_client>"
        "<custom_provider_client name=\"open\"/></custom_provider_client_list>"
        "<custom app=\"KXD\" ag=\"G\" client_name=\"real\"><metric name=\"Name\" "
        "type=\"STRING_DATA\"/><metric name=\"A\"/><metric name=\"B\"/></custom>"
        "<custom app=\"KXD\" ag=\"H\" client_name=\"open\"><metric name=\"Name\" "
        "type=\"STRING_DATA\"/><metric name=\"A\"/><metric name=\"B\"/></custom></agent>";
    ConfigXMLParser dispatcher;
    parseAgentDefinition(definition.c_str(), &dispatcher);
    ASSERT_EQ("", dispatcher.fatalMessage());
    g_ = Query("G");
    h_ = Query("H");
    ASSERT_TRUE(g_ && h_);
    g_->start();
    h_->start();
    server_ = CustomProviderServer::getCPS();
    ASSERT_NE(nullptr, server_);
    ASSERT_GT(server_->port(), 0);
    ASSERT_TRUE(WaitConnected("G", true)) << trace_.Text();
  }
  void TearDown() override { deleteGlobalQueryClasses(); }

  static CustomQueryClass* Query(const char* group) {
    return dynamic_cast<CustomQueryClass*>(Utilities::getClientClassList()->getClientClass(group));
  }
  bool WaitConnected(const std::string& group, bool connected, int seconds = 10) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
      if (server_->socket()->isAttrGroupConnected(group) == connected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::vector<Row> CollectG() {
    g_->collectData(const_cast<char*>("R"));
    return Rows(*g_, {"Name", "A", "B"});
  }

  qtest::TraceCapture& trace_ = qtest::TraceCapture::Lasting();
  std::string dir_;
  CustomQueryClass* g_ = nullptr;
  CustomQueryClass* h_ = nullptr;
  CustomProviderServer* server_ = nullptr;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a process of the same user reads of every process's environment and command line.
std::string EveryEnvironmentAndCommandLine() {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* file : {"/environ", "/cmdline"})
      all += FileText(entry.path().string() + file) + '\n';
  }
  return all;
}

// Every run of 32 hexadecimal digits in the text: what an impostor would try as tokens.
std::set<std::string> TokenLike(const std::string& text) {
  std::set<std::string> found;
  size_t run = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
      ++run;
      continue;
    }
    if (run == 32) found.insert(text.substr(i - run, run));
    run = 0;
  }
  return found;
}

std::string Registration(const std::string& group) {
  return "<cpciRegister ver=\"5\"><attrGroupList><attrGroup name=\"" + group +
         "\" ver=\"1\"/></attrGroupList></cpciRegister>\n";
}

// Whether any file under the directory holds the text.
bool AnyFileHolds(const std::string& dir, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

// Another process of the same user reads every process's environment and command line it
// can, and the started client's standard input (the pipe its token came on): the token is in
// none of them. It registers G without a token, with a guessed one and with every run of 32
// hexadecimal digits it found: each registration is refused with an error line, its
// connection closed, and G's requests still reach the client the host started. The token is
// neither in the trace nor in a file. A group whose client the host did not start is still
// taken by whoever registers it.
TEST_F(CustomHostile, ImpostorCannotTakeTheGroupOfAStartedClient) {
  const std::vector<Row> real = {{"real", "1", "2"}};
  EXPECT_EQ(real, CollectG());
  const pid_t started = server_->clientPid("real");
  const std::string token = server_->launchToken("real");
  EXPECT_EQ(32u, token.size()) << "128 bits in hex";
  const std::string readable = EveryEnvironmentAndCommandLine();
  EXPECT_EQ(readable.find(token), std::string::npos)
      << "the token is in an environment or a command line";
  EXPECT_NE(FileText("/proc/" + std::to_string(started) + "/environ").find("CP_LAUNCH_TOKEN_FD=0"),
            std::string::npos)
      << "the started client's environment names the descriptor";
  int input = open(("/proc/" + std::to_string(started) + "/fd/0").c_str(),
                   O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  char left[64];
  EXPECT_LE(input < 0 ? 0 : read(input, left, sizeof left), 0)
      << "the token pipe still holds bytes";
  if (input >= 0) close(input);
  std::vector<std::string> tries = {"null", "\"00112233445566778899aabbccddeeff\""};
  const std::set<std::string> found = TokenLike(readable);
  for (const std::string& candidate : found) {
    if (tries.size() >= 10) break;
    tries.push_back("\"" + candidate + "\"");
  }
  std::printf(
      "the impostor read %zu bytes of environments and command lines, found %zu token-like texts\n",
      readable.size(), found.size());
  for (const std::string& forged : tries) {
    SCOPED_TRACE(forged);
    Client impostor(server_->port(),
                    "{\"ver\": 5, \"token\": " + forged +
                        ", \"groups\": [[\"G\", \"1\"]], "
                        "\"answers\": {\"G\": {\"rows\": [[\"forged\", 6, 6]]}}}",
                    dir_);
    EXPECT_NE("", impostor.WaitFor("READY"));
    EXPECT_NE("", impostor.WaitFor("GONE")) << "the impostor's connection stays open";
    EXPECT_TRUE(trace_.Has("registration refused: ag=G belongs to the client program"));
    EXPECT_TRUE(server_->socket()->isAttrGroupConnected("G"));
    EXPECT_EQ(real, CollectG());
  }
  std::printf("impostor registrations of G refused; G answered \"%s\" throughout\n",
              CollectG().empty() ? "" : CollectG()[0][0].c_str());
  EXPECT_EQ(server_->clientPid("real"), started) << "the started client kept its place";
  EXPECT_FALSE(trace_.Has("00112233445566778899aabbccddeeff"));
  EXPECT_FALSE(trace_.Has(token));
  EXPECT_FALSE(AnyFileHolds(dir_, token));

  Client first(server_->port(), "{\"ver\": 5, \"groups\": [[\"H\", \"1\"]]}", dir_);
  EXPECT_NE("", first.WaitFor("READY"));
  ASSERT_TRUE(WaitConnected("H", true));
  Client second(server_->port(), "{\"ver\": 5, \"groups\": [[\"H\", \"1\"]]}", dir_);
  EXPECT_NE("", second.WaitFor("READY"));
  EXPECT_NE("", first.WaitFor("GONE")) << "H moves to the newer registration";
}

// The whole of a /proc file, "" when it cannot be read: the process may end while it is read,
// and a plain read then fails where a file stream would throw.
std::string ProcText(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  close(fd);
  return text;
}

// Reads what it can of every descriptor of the process, as soon as it sees it: an open of
// /proc/<pid>/fd/N and a non-blocking read (the way a pipe on the standard input gives up
// what it holds to any process of the same user).
std::string DrainDescriptors(pid_t pid) {
  std::string taken;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code none;
  for (auto entry = std::filesystem::directory_iterator(dir, none);
       entry != std::filesystem::directory_iterator(); entry.increment(none)) {
    int fd = open(entry->path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    char bytes[4096];
    for (ssize_t n; (n = read(fd, bytes, sizeof bytes)) > 0;) taken.append(bytes, n);
    close(fd);
  }
  return taken;
}

// Whether the process's writable memory holds the text (read through /proc/<pid>/mem, which
// a process of the same user may read).
bool MemoryHolds(pid_t pid, const std::string& text) {
  std::istringstream maps(ProcText("/proc/" + std::to_string(pid) + "/maps"));
  int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return false;
  bool found = false;
  for (std::string line; !found && std::getline(maps, line);) {
    unsigned long from = 0, to = 0;
    char mode[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, mode) != 3 || mode[0] != 'r' ||
        mode[1] != 'w' || to - from > (256ul << 20))
      continue;
    std::string region(to - from, '\0');
    ssize_t got = pread(memory, region.data(), region.size(), static_cast<off_t>(from));
    found = got > 0 && region.find(text) != std::string::npos;
  }
  close(memory);
  return found;
}

// A process of the same user watches /proc for every new start of the client program and at
// once drains each of its descriptors; then, once the client has registered, it looks for
// the token in the client's memory. It registers G with every token-like text the
// descriptors gave and with the token itself, as one that read it from the memory would. Across two
// starts of the client (the host starts it again once when it goes), none of this takes G: the
// connection is not the client's own, and the client keeps answering.
TEST_F(CustomHostile, ImpostorDrainingEveryNewClientTakesNoGroupAcrossRestarts) {
  const std::vector<Row> real = {{"real", "1", "2"}};
  std::atomic<bool> watching{true};
  std::mutex taken_mutex;
  std::map<pid_t, std::string> drained;  // by process: what its descriptors gave
  std::thread watcher([&] {
    const std::string marker = dir_ + "/real.json";
    // A process is looked at until its command line is its own (a child shows its parent's
    // until it has started its program) for a while; the started client is drained then.
    std::map<pid_t, Clock::time_point> looked;
    while (watching) {
      const auto now = Clock::now();
      std::error_code none;
      for (auto entry = std::filesystem::directory_iterator("/proc", none);
           entry != std::filesystem::directory_iterator(); entry.increment(none)) {
        const std::string name = entry->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        auto first = looked.emplace(pid, now).first;
        if (now - first->second > std::chrono::seconds(1)) continue;
        {
          std::lock_guard lock(taken_mutex);
          if (drained.count(pid)) continue;
        }
        if (ProcText("/proc/" + name + "/cmdline").find(marker) == std::string::npos) continue;
        std::string taken = DrainDescriptors(pid);
        std::lock_guard lock(taken_mutex);
        drained[pid] = taken;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto tryTokens = [&](const std::set<std::string>& tokens) {
    for (const std::string& token : tokens) {
      SCOPED_TRACE(token);
      Client impostor(server_->port(),
                      "{\"ver\": 5, \"token\": \"" + token +
                          "\", \"groups\": [[\"G\", \"1\"]], "
                          "\"answers\": {\"G\": {\"rows\": [[\"forged\", 6, 6]]}}}",
                      dir_);
      EXPECT_NE("", impostor.WaitFor("READY"));
      EXPECT_NE("", impostor.WaitFor("GONE")) << "the impostor's connection stays open";
      EXPECT_EQ(real, CollectG());
    }
  };
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    ASSERT_TRUE(WaitConnected("G", true)) << trace_.Text();
    EXPECT_EQ(real, CollectG());
    const pid_t pid = server_->clientPid("real");
    const std::string token = server_->launchToken("real");
    std::string taken;
    for (int i = 0; i < 100 && taken.empty(); ++i) {
      {
        std::lock_guard lock(taken_mutex);
        for (const auto& [process, text] : drained)
          if (process == pid) taken = text + " ";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(taken.empty()) << "the watcher never saw the started client " << pid;
    std::set<std::string> tokens = TokenLike(taken);
    const bool inMemory = MemoryHolds(pid, token);
    std::printf(
        "start %d: the impostor drained %zu bytes of the client's descriptors (%zu "
        "token-like texts); the token is %sin the client's memory\n",
        start + 1, taken.size() - 1, tokens.size(), inMemory ? "" : "not ");
    // Whether from the memory or otherwise: an impostor that knows the token itself.
    tokens.insert(token);
    tryTokens(tokens);
    EXPECT_TRUE(trace_.Has("the connection is not held by that program")) << trace_.Text();
    EXPECT_EQ(server_->clientPid("real"), pid) << "the started client kept its place";
    if (start == 0) {
      // The client goes; the host starts it again.
      kill(-pid, SIGKILL);
      ASSERT_TRUE(WaitConnected("G", false, 20));
      for (int i = 0; i < 500 && server_->clientPid("real") == pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_NE(server_->clientPid("real"), pid) << "the host did not start the client again";
    }
  }
  watching = false;
  watcher.join();
}

// Forty silent connections of the host's own user: fifteen are held beside the started
// client's (the user's share), each newer one taking the place of the oldest; those that
// never register are closed after GNX_CPS_REGISTER_TIMEOUT, while G keeps its connection and
// answers.
TEST_F(CustomHostile, ConnectionsAreCappedAndSilentOnesTimeOut) {
  std::vector<int> sockets;
  for (int i = 0; i < 40; ++i) {
    int fd = ConnectTo(server_->port());
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
  }
  auto until = Clock::now() + std::chrono::seconds(5);
  while (!trace_.Has("Accepted client connection") && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(16u, server_->socket()->openConnections());
  auto start = Clock::now();
  size_t closed = 0;
  for (int fd : sockets) closed += ClosedByHost(fd, 5) ? 1 : 0;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("40 silent connections: 15 held, all closed after %.2f s\n", seconds);
  EXPECT_EQ(40u, closed);
  EXPECT_LT(seconds, 4.0);
  EXPECT_TRUE(trace_.Has("registered no group within 2 s"));
  EXPECT_TRUE(trace_.Has("the oldest of a user holding its share of the connections"));
  EXPECT_EQ(1u, server_->socket()->openConnections());
  for (int fd : sockets) close(fd);
  EXPECT_EQ((std::vector<Row>{{"real", "1", "2"}}), CollectG());
}

// Twenty registered connections each send 15 MiB of one unfinished line (each under the
// line limit): the bytes held across them stay at GNX_CPS_MAX_HELD_BYTES, the newest
// holders are closed, and the started client is served meanwhile.
TEST_F(CustomHostile, PartialLinesStayUnderTheHeldBytesCap) {
  const size_t before = LiveHeapBytes();
  std::atomic<size_t> peak{0};
  std::atomic<size_t> peak_heap{0};
  std::atomic<bool> sending{true};
  std::thread watch([&] {
    while (sending) {
      peak = std::max(peak.load(), server_->socket()->heldBytes());
      peak_heap = std::max(peak_heap.load(), LiveHeapBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> senders;
  std::atomic<int> cut{0};
  for (int i = 0; i < 20; ++i) {
    senders.emplace_back([&, i] {
      int fd = ConnectTo(server_->port());
      if (fd < 0) return;
      std::string registration = "<cpciRegister ver=\"5\"><attrGroupList><attrGroup name=\"X" +
                                 std::to_string(i) +
                                 "\" ver=\"1\"/></attrGroupList></cpciRegister>\n";
      send(fd, registration.data(), registration.size(), MSG_NOSIGNAL);
      const std::string piece(64 * 1024, 'p');
      bool refused = false;
      for (size_t sent = 0; sent < 15u * 1024 * 1024 && !refused;) {
        ssize_t n = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        refused = n <= 0;
        if (n > 0) sent += static_cast<size_t>(n);
      }
      // A sender whose last bytes still wait in the socket may be closed by the host
      // after its loop ended: closed ones read their end, held ones stay open.
      if (refused || ClosedByHost(fd, 3)) ++cut;
      close(fd);
    });
  }
  for (std::thread& t : senders) t.join();
  sending = false;
  watch.join();
  const size_t grown = peak_heap > before ? peak_heap - before : 0;
  std::printf(
      "20 connections x 15 MiB of partial line: at most %.1f MiB held (cap %.0f MiB), %d "
      "connections closed, the live heap grew at most %.1f MiB\n",
      peak / 1048576.0, kHeldCap / 1048576.0, cut.load(), grown / 1048576.0);
  EXPECT_LE(peak.load(), kHeldCap + 4096);
  EXPECT_GE(cut.load(), 15);
  EXPECT_LT(grown, 3 * kHeldCap);
  EXPECT_TRUE(trace_.Has("bytes of unfinished lines are held across the connections"));
  EXPECT_EQ((std::vector<Row>{{"real", "1", "2"}}), CollectG());
}

// A process of the host's own user tries to hold 64 connections, each registering a group of
// its own and opened again whenever the host closes it. It holds the user's share (fifteen),
// not every connection: when the started client goes, the host starts it again and its new
// connection takes the place of the impostor's oldest; G is answered by it again.
TEST_F(CustomHostile, UserHoldingItsShareCannotKeepTheStartedClientOut) {
  std::atomic<bool> holding{true};
  std::atomic<uint64_t> reopened{0};
  std::thread impostor([&] {
    std::vector<int> sockets(64, -1);
    while (holding) {
      for (size_t i = 0; i < sockets.size(); ++i) {
        if (sockets[i] >= 0) {
          char byte;
          ssize_t n = recv(sockets[i], &byte, 1, MSG_DONTWAIT);
          if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
          close(sockets[i]);
          ++reopened;
        }
        sockets[i] = ConnectTo(server_->port());
        if (sockets[i] < 0) continue;
        std::string line = Registration("D" + std::to_string(i));
        send(sockets[i], line.data(), line.size(), MSG_NOSIGNAL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : sockets)
      if (fd >= 0) close(fd);
  });
  // The impostor's connections come as fast as the machine lets it reconnect: wait for the
  // share to fill, then watch a little more, in which any connection beyond it would show.
  // The most seen counts: one the host has just closed is reopened by the impostor's next
  // round, so a single look may fall between the two.
  const auto settle = Clock::now() + std::chrono::seconds(30);
  while (server_->socket()->openConnections() < 16 && Clock::now() < settle)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  size_t held = 0;
  for (const auto watched = Clock::now() + std::chrono::milliseconds(500);
       Clock::now() < watched;) {
    held = std::max(held, server_->socket()->openConnections());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t first = server_->clientPid("real");
  ASSERT_GT(first, 0);
  kill(-first, SIGKILL);
  ASSERT_TRUE(WaitConnected("G", false));
  auto until = Clock::now() + std::chrono::seconds(15);
  while ((server_->clientPid("real") == first || !server_->socket()->isAttrGroupConnected("G")) &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int answered = 0;
  for (int i = 0; i < 10; ++i)
    answered += CollectG() == std::vector<Row>{{"real", "1", "2"}} ? 1 : 0;
  const size_t held_after = server_->socket()->openConnections();
  holding = false;
  impostor.join();
  std::printf(
      "an impostor trying to hold 64 connections held %zu with the started client, %zu after its "
      "restart (reopened %llu); %d of 10 collections of G answered by the restarted client\n",
      held, held_after, static_cast<unsigned long long>(reopened.load()), answered);
  EXPECT_EQ(16u, held) << "the user's share and the started client";
  EXPECT_NE(server_->clientPid("real"), first) << "the client was started again";
  EXPECT_EQ(10, answered);
  EXPECT_LE(held_after, 16u);
}

// With the process's descriptors used up, connections wait in the backlog: the listener
// pauses accepting instead of spinning, and takes them once descriptors come back.
TEST_F(CustomHostile, ListenerAtTheDescriptorLimitWaitsWithoutSpinning) {
  qtest::ChildProcess dialer(
      {"/usr/bin/python3", "-c",
       "import socket,sys\nsys.stdin.readline()\n"
       "s=[socket.create_connection(('127.0.0.1'," +
           std::to_string(server_->port()) +
           ")) for i in range(10)]\nprint('CONNECTED',flush=True)\nsys.stdin.readline()\n"});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every number below the limit taken: the gaps filled with /dev/null.
  int open_now = 0;
  for (int fd = 0; fd < 65536; ++fd)
    if (fcntl(fd, F_GETFD) >= 0) open_now = fd + 1;
  std::vector<int> fillers;
  for (;;) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    if (fd >= open_now) {
      close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  rlimit tight{static_cast<rlim_t>(open_now), saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  dialer.Send("go");
  std::string connected = dialer.WaitFor("CONNECTED", 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu_before = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double cpu = ProcessCpuSeconds() - cpu_before;
  const size_t held_at_limit = server_->socket()->openConnections();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (int fd : fillers) close(fd);
  std::printf("at the descriptor limit: %.3f s of CPU in 2 s of waiting\n", cpu);
  EXPECT_FALSE(connected.empty());
  EXPECT_EQ(1u, held_at_limit) << "only the started client's connection";
  EXPECT_LT(cpu, 0.2);
  EXPECT_TRUE(trace_.Has("Accept failed with errno=24"));
  auto until = Clock::now() + std::chrono::seconds(5);
  while (server_->socket()->openConnections() < 11 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(11u, server_->socket()->openConnections()) << "taken once descriptors are back";
  dialer.Send("end");
  dialer.Finish(5);
}

// The owner of a connection's peer socket comes from the kernel for that one socket: the
// time it takes does not grow with the connections the machine has open.
TEST(LoopbackPeer, CostDoesNotGrowWithTheOpenConnections) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4096), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  auto pair = [&](int* ours) {
    int theirs = ConnectTo(port);
    *ours = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return theirs;
  };
  LoopbackPeerLookup lookup;
  auto median_micros = [&](int fd) {
    std::vector<double> times;
    for (int i = 0; i < 101; ++i) {
      auto start = Clock::now();
      std::optional<uid_t> user = lookup.userOf(fd);
      times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      EXPECT_EQ(user, std::optional<uid_t>(geteuid()));
    }
    std::sort(times.begin(), times.end());
    return times[50];
  };
  int probe = -1;
  int probe_peer = pair(&probe);
  ASSERT_GE(probe, 0);
  const double alone = median_micros(probe);

  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit wide{std::max<rlim_t>(saved.rlim_cur, 20000), std::max<rlim_t>(saved.rlim_max, 20000)};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &wide), 0) << "cannot open 8,000 sockets";
  std::vector<int> crowd;
  for (int i = 0; i < 4000; ++i) {
    int ours = -1;
    int theirs = pair(&ours);
    ASSERT_GE(theirs, 0);
    ASSERT_GE(ours, 0);
    crowd.push_back(theirs);
    crowd.push_back(ours);
  }
  const double crowded = median_micros(probe);
  std::printf("peer user look-up: %.0f us alone, %.0f us with 8,000 more sockets open\n", alone,
              crowded);
  EXPECT_LT(crowded, 3 * alone + 200);
  for (int fd : crowd) close(fd);
  close(probe);
  close(probe_peer);
  close(listener);
  setrlimit(RLIMIT_NOFILE, &saved);
  int gone = -1;
  int gone_peer = pair(&gone);
  close(gone_peer);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lookup.userOf(gone), std::nullopt) << "a peer that has gone has no owner";
  close(gone);
}

}  // namespace
}  // namespace gnxhost::testing
