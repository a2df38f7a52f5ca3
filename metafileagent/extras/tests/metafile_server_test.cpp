// The metafile server and its client task in one process, each on an anchor of its own:
// GETMETA answers byte for byte from a raw TCP client, the names that must stay inside
// the metafile directory, the reader's remote branch through the client task, the roles
// the task picks, and hostile peers on both sides (silent, trickling, oversized,
// flooding, forged, closing mid-answer).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qavengine/getmeta_protocol.h"
#include "qavengine/metafile_server.h"
#include "qtest/case_directory.h"
#include "qtest/free_port.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/storage.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEnableDPlogEntry = 14;

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// An anchor of the test's own with its metafile directory; the tasks started on it are
// ended and the anchor freed with it.
class TestAnchor {
 public:
  explicit TestAnchor(const std::string& metaPath) {
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
    anchor_->DCHtransportType = 'I';
    std::string path = metaPath + "/";
    anchor_->MetaPath = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(path.size() + 1)));
    memcpy(anchor_->MetaPath, path.c_str(), path.size());
  }
  ~TestAnchor() {
    QAVP_ShutdownCleanUp(anchor_, 1);
    while (DPlogWE* entry = QAVP_GetNextDPlogRequest(anchor_)) QAV0_FreeStorage(&entry);
    xdpudp::ReleaseProviderLog(anchor_);
    xdpudp::DestroyAnchor(anchor_);
  }
  DP_Anchor* get() const { return anchor_; }

  // Starts the metafile server task for the host as the runtime does: true when it did
  // not report a failed start.
  bool StartTask(const char* host) {
    ProcessEntry* task = nullptr;
    if (QAVP_CreateProcess(anchor_, -1, const_cast<char*>(host), QAVP_MetaServerTask, 1, &task) ==
        0)
      return false;
    BSS1_Time deadline{};
    BSS1_GetTime(&deadline);
    deadline.seconds += 5;
    qth::pthread_cond_timedwait(&task->TaskCondition, &task->TaskMutex, &deadline);
    bool failed = task->ThreadControl == 1;
    qth::pthread_mutex_unlock(&task->TaskMutex);
    if (failed) QAVP_ReleaseProcessResources(anchor_, task);
    return !failed;
  }

  // The provider-log messages sent so far, by number, with their first texts.
  std::vector<std::pair<int, std::string>> TakeLog() {
    while (DPlogWE* entry = QAVP_GetNextDPlogRequest(anchor_)) {
      std::string texts;
      for (const char* text : entry->texts) {
        if (text == nullptr) break;
        texts += std::string(text) + "|";
      }
      log_.emplace_back(entry->number, texts);
      QAV0_FreeStorage(&entry);
    }
    return log_;
  }
  bool Logged(int number) {
    for (auto& [n, texts] : TakeLog())
      if (n == number) return true;
    return false;
  }
  std::string LogText(int number) {
    for (auto& [n, texts] : TakeLog())
      if (n == number) return texts;
    return "";
  }

 private:
  DP_Anchor* anchor_;
  std::vector<std::pair<int, std::string>> log_;
};

// A raw TCP client of the server.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  bool Send(const std::string& text) {
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // What arrives until the answer is whole or ms pass without more.
  std::string Receive(int ms = 2000) {
    std::string got;
    qavengine::MetaFileAnswerParser parser;
    for (;;) {
      pollfd watched{fd_, POLLIN, 0};
      if (poll(&watched, 1, ms) <= 0) return got;
      char piece[4096];
      ssize_t n = recv(fd_, piece, sizeof piece, 0);
      if (n <= 0) return got;
      got.append(piece, static_cast<size_t>(n));
      if (parser.Feed(std::string_view(piece, static_cast<size_t>(n)))) return got;
    }
  }
  std::string Ask(const std::string& request) {
    EXPECT_TRUE(Send(request));
    return Receive();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class MetafileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    xdpudp::RegisterRuntimeTable();
    ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
    ASSERT_EQ(QAV0_UpdateProductSpec(kEnableDPlogEntry, "Y"), 1);
    port_ = qtest::FreeLoopbackPort();
    QAV0_PutEnv(("QAVP_META_SERVER_PORT=" + std::to_string(port_)).c_str());
    QAV0_PutEnv("QAVP_META_TRANSPORT=I");
    QAV0_PutEnv("QAVP_META_IO_WAIT=2");
    served_ = qtest::NamedDirectory("served", true);
    outside_ = qtest::NamedDirectory("outside", true);
    Write(served_ + "/THREE.mdl", "//APPL THREE\n\n//NAME T S 300\n\n\nLine D 128\n");
    Write(outside_ + "/secret.mdl", "//APPL SECRET\nkey=hidden\n");
    std::filesystem::create_symlink(outside_ + "/secret.mdl", served_ + "/link.mdl");
  }
  void StartServer() {
    server_ = std::make_unique<TestAnchor>(served_);
    ASSERT_TRUE(server_->StartTask("127.0.0.1"));
    ASSERT_TRUE(Within(5000, [&] { return server_->get()->MetaServerActive != 0; }));
  }

  int port_ = 0;
  std::string served_;
  std::string outside_;
  std::unique_ptr<TestAnchor> server_;
};

const std::string kThreeAnswer = "0 \n3 \n//APPL THREE\n//NAME T S 300\nLine D 128\n";

TEST_F(MetafileServer, AnswersAsciiByteForByte) {
  StartServer();
  struct Case {
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      // Empty lines left out and not counted; ".mdl" tried as the reader tries it.
      {"GETMETA THREE", kThreeAnswer},
      {"GETMETA THREE.mdl", kThreeAnswer},
      {"GETMETA THREE\r\n", kThreeAnswer},
      {"GETMETA NOPE", "1 \n"},
      // Names that lead out of the metafile directory, and an in-memory text.
      {"GETMETA ../outside/secret", "1 \n"},
      {"GETMETA ../outside/secret.mdl", "1 \n"},
      {"GETMETA ..\\outside\\secret", "1 \n"},
      {"GETMETA " + outside_ + "/secret.mdl", "1 \n"},
      {"GETMETA link", "1 \n"},
      {"GETMETA &MEM", "1 \n"},
  };
  RawClient client(port_);
  ASSERT_TRUE(client.connected());
  for (const Case& c : cases) EXPECT_EQ(client.Ask(c.request), c.answer) << c.request;
  EXPECT_TRUE(Within(2000, [&] { return server_->Logged(44); }));
  EXPECT_NE(server_->LogText(44).find("THREE|3|"), std::string::npos) << server_->LogText(44);
  EXPECT_TRUE(server_->Logged(39));
  EXPECT_TRUE(server_->Logged(40));
  EXPECT_TRUE(server_->Logged(42));
  EXPECT_TRUE(server_->Logged(45)) << "no records: not sent";
}

TEST_F(MetafileServer, RequestsWithoutNameOrVerbGetNoAnswerAndKeepTheConnection) {
  StartServer();
  RawClient client(port_);
  ASSERT_TRUE(client.connected());
  for (const char* request : {"GETMETA", "GETMETA   ", "HELLO THREE", "getmeta THREE"}) {
    ASSERT_TRUE(client.Send(request));
    EXPECT_EQ(client.Receive(300), "") << request;
  }
  EXPECT_EQ(client.Ask("GETMETA THREE"), kThreeAnswer);
}

TEST_F(MetafileServer, Utf8TextArrivesByteForByte) {
  std::string text = "//APPL UTF\nNote D 64 HELP='gr\xC3\xBC\xC3\x9F \xE2\x82\xAC'\n";
  Write(served_ + "/UTF.mdl", text);
  StartServer();
  RawClient client(port_);
  EXPECT_EQ(client.Ask("GETMETA UTF"), "0 \n2 \n" + text);
}

TEST_F(MetafileServer, LongLineComesInPiecesOfTheRecordSize) {
  QAV0_PutEnv("QAVP_META_MAX_RECORD_SIZE=256");
  std::string longLine(600, 'x');
  Write(served_ + "/LONG.mdl", longLine + "\n");
  StartServer();
  RawClient client(port_);
  std::string answer = client.Ask("GETMETA LONG");
  QAV0_PutEnv("QAVP_META_MAX_RECORD_SIZE=4096");
  EXPECT_EQ(answer, "0 \n3 \n" + longLine + "\n");
}

TEST_F(MetafileServer, HostilePeersDoNotHoldTheServer) {
  StartServer();
  // Silent: connected, says nothing.
  RawClient silent(port_);
  ASSERT_TRUE(silent.connected());
  // Trickling: each piece is a request of its own, none valid.
  RawClient trickle(port_);
  for (char c : std::string("GETMETA THREE")) {
    ASSERT_TRUE(trickle.Send(std::string(1, c)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Oversized: far more than one request's 256 bytes; a name cut at the limit is unknown.
  RawClient oversized(port_);
  ASSERT_TRUE(oversized.Send("GETMETA " + std::string(100000, 'A')));
  // Flooding: many connections and many requests on one.
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 100; ++i) crowd.push_back(std::make_unique<RawClient>(port_));
  RawClient flood(port_);
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "GETMETA NOPE";
  ASSERT_TRUE(flood.Send(burst));
  RawClient fair(port_);
  EXPECT_EQ(fair.Ask("GETMETA THREE"), kThreeAnswer);
  // A client that never reads a large answer: the send gives up, the server goes on.
  Write(served_ + "/BIG.mdl", std::string(1 << 20, 'b') + "\n");
  {
    RawClient stuck(port_);
    ASSERT_TRUE(stuck.Send("GETMETA BIG"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  RawClient after(port_);
  EXPECT_EQ(after.Ask("GETMETA THREE"), kThreeAnswer);
}

TEST_F(MetafileServer, ShutdownWakesTheServerAndClearsItsMark) {
  StartServer();
  EXPECT_EQ(QAVP_IsMetaServerActive('I'), 1) << "the UDP mark is held";
  EXPECT_EQ(QAVP_IsMetaServerActive('R'), -1);
  auto start = Clock::now();
  QAVP_ShutdownCleanUp(server_->get(), 1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(server_->get()->MetaServerActive, 0);
  EXPECT_TRUE(server_->Logged(43));
  EXPECT_EQ(QAVP_IsMetaServerActive('I'), 0);
}

// The client task and the reader's remote branch against the server of another anchor.
class MetafileClient : public MetafileServer {
 protected:
  void StartClient(const char* host = "127.0.0.1") {
    local_ = qtest::NamedDirectory("local", true);
    client_ = std::make_unique<TestAnchor>(local_);
    ASSERT_TRUE(client_->StartTask(host));
    ASSERT_TRUE(Within(5000, [&] { return client_->get()->MetaFileRequestArea != nullptr; }));
  }
  // The records the reader gives for the name, or none with *opened false.
  std::vector<std::string> Read(const std::string& name, bool* opened) {
    std::vector<std::string> records;
    DP_Anchor* anchor = client_->get();
    int utf8 = 0;
    std::string copy = name;
    void* handle = QAVP_OpenMetaFile(anchor, copy.data(), 0, &utf8);
    *opened = handle != nullptr;
    if (handle == nullptr) return records;
    char record[4096];
    while (QAVP_ReadMetaFile(anchor, handle, record, sizeof record) != nullptr)
      records.emplace_back(record);
    QAVP_CloseMetaFile(anchor, handle);
    return records;
  }
  int AreaStatus() { return client_->get()->MetaFileRequestArea->Status; }

  std::string local_;
  std::unique_ptr<TestAnchor> client_;
};

TEST_F(MetafileClient, OwnHostWithThePortHeldBecomesClientAndFetches) {
  StartServer();
  StartClient();
  EXPECT_TRUE(Within(2000, [&] { return client_->Logged(48); }));
  bool opened = false;
  EXPECT_EQ(Read("THREE", &opened),
            (std::vector<std::string>{"//APPL THREE", "//NAME T S 300", "Line D 128"}));
  EXPECT_TRUE(opened);
  // A local metafile is read locally, nothing asked.
  Write(local_ + "/MINE.mdl", "//APPL MINE\n");
  EXPECT_EQ(Read("MINE", &opened), std::vector<std::string>{"//APPL MINE\n"});
  struct Case {
    std::string name;
    int status;
  };
  const Case refused[] = {
      {"NOPE", 1},
      {"../outside/secret", 1},
      {std::string(248, 'N'), -3},  // not sent at all
  };
  for (const Case& c : refused) {
    EXPECT_TRUE(Read(c.name, &opened).empty()) << c.name.substr(0, 20);
    EXPECT_FALSE(opened);
    EXPECT_EQ(AreaStatus(), c.status) << c.name.substr(0, 20);
  }
  for (auto& [number, texts] : server_->TakeLog())
    EXPECT_FALSE(number == 42 && texts.find("NNNN") != std::string::npos) << "sent: " << texts;
}

TEST_F(MetafileClient, TransportRIsRefusedAndReported) {
  QAV0_PutEnv("QAVP_META_TRANSPORT=R");
  local_ = qtest::NamedDirectory("local", true);
  TestAnchor client(local_);
  EXPECT_FALSE(client.StartTask("127.0.0.1")) << "the server role, refused";
  EXPECT_FALSE(client.StartTask("localhost")) << "the client role, refused";
  client.get()->DCHtransportType = 'R';
  QAV0_PutEnv("QAVP_META_TRANSPORT=I");
  EXPECT_FALSE(client.StartTask("127.0.0.1")) << "the port probe of transport R";
  EXPECT_EQ(client.get()->MetaFileRequestArea, nullptr);
}

TEST_F(MetafileClient, UnresolvedHostIsAFailedStart) {
  local_ = qtest::NamedDirectory("local", true);
  TestAnchor client(local_);
  EXPECT_FALSE(client.StartTask("no-such-host.invalid"));
  EXPECT_TRUE(client.Logged(46));
}

// A scripted server on the port: each request gets what the script does with the socket.
class ScriptedServer {
 public:
  ScriptedServer(int port, std::function<void(int fd)> answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(listener_, 4) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  bool ok() const { return ok_; }

 private:
  void Serve() {
    while (!stop_) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char request[256];
      while (!stop_) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 100) <= 0) continue;
        if (recv(fd, request, sizeof request, 0) <= 0) break;
        answer_(fd);
      }
      close(fd);
    }
  }
  std::function<void(int)> answer_;
  int listener_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void SendText(int fd, const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

TEST_F(MetafileClient, HostileServersGiveTheRequesterAStatusInTime) {
  struct Case {
    const char* what;
    std::function<void(int)> answer;
    int status;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"silent", [](int) {}, -1, {}},
      {"trickling",
       [](int fd) {
         for (char c : std::string("0 \n2 \nA\nB\n")) {
           SendText(fd, std::string(1, c));
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
       },
       0,
       {"A", "B"}},
      {"cut short", [](int fd) { SendText(fd, "0 \n5 \nA\n"); }, -3, {}},
      {"forged status", [](int fd) { SendText(fd, "zero \n1 \nA\n"); }, -3, {}},
      {"count below one", [](int fd) { SendText(fd, "0 \n0 \n"); }, -3, {}},
      {"server status", [](int fd) { SendText(fd, "7 \n"); }, 7, {}},
      {"oversized",
       [](int fd) {
         SendText(fd, "0 \n2 \n");
         std::string block(1 << 20, 'z');
         for (int i = 0; i < 17; ++i) SendText(fd, block);
       },
       -3,
       {}},
      {"closing mid-answer", [](int fd) { SendText(fd, "0 \n3 \nA\n"), shutdown(fd, SHUT_RDWR); }, -2,
       {}},
  };
  for (const Case& c : cases) {
    int port = qtest::FreeLoopbackPort();
    QAV0_PutEnv(("QAVP_META_SERVER_PORT=" + std::to_string(port)).c_str());
    ScriptedServer server(port, c.answer);
    ASSERT_TRUE(server.ok());
    StartClient("localhost");
    auto start = Clock::now();
    bool opened = false;
    std::vector<std::string> records = Read("ANY", &opened);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << c.what;
    EXPECT_EQ(AreaStatus(), c.status) << c.what;
    EXPECT_EQ(records, c.records) << c.what;
    client_.reset();
  }
}

TEST_F(MetafileClient, LostServerGivesMinusTwoAndNoWait) {
  StartServer();
  StartClient();
  bool opened = false;
  EXPECT_FALSE(Read("THREE", &opened).empty());
  server_.reset();
  EXPECT_TRUE(Read("THREE", &opened).empty());
  EXPECT_EQ(AreaStatus(), -2);
  EXPECT_TRUE(Within(2000, [&] { return client_->Logged(50); }));
  auto start = Clock::now();
  EXPECT_TRUE(Read("THREE", &opened).empty()) << "while reconnecting";
  EXPECT_EQ(AreaStatus(), -2);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
