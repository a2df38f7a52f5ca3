// The metafile server and its client task in one process, each on an anchor of its own:
// GETMETA answers byte for byte from a raw TCP client, the names that must stay inside
// the metafile directory, the reader's remote branch through the client task, the roles
// the task picks, and hostile peers on both sides (silent, trickling, oversized,
// flooding, forged, closing mid-answer).
#include <cstdio>
#include <memory>

#include "metafile_server_fixture.h"

namespace {

using namespace metaserver_test;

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

// Clients that ask for a 14 MB metafile and never read: other clients are served
// meanwhile, each such fetch is dropped at its deadline (10 s), and while the bound of
// fetches at once is reached a further request waits in its connection until one ends.
TEST_F(MetafileServer, ClientsThatDoNotReadAreDroppedAtTheDeadlineWhileOthersAreServed) {
  Write(served_ + "/BIG.mdl", std::string(14 << 20, 'b') + "\n");
  StartServer();
  auto asked = Clock::now();
  std::vector<std::unique_ptr<RawClient>> stuck;
  for (int i = 0; i < 3; ++i) {
    stuck.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(stuck.back()->Send("GETMETA BIG"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RawClient fair(port_);
  auto served = Clock::now();
  EXPECT_EQ(fair.Ask("GETMETA THREE"), kThreeAnswer);
  EXPECT_LT(Clock::now() - served, std::chrono::seconds(2))
      << "served while three fetches wait for clients that do not read";
  RawClient fourth(port_);
  ASSERT_TRUE(fourth.Send("GETMETA BIG"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RawClient waiting(port_);
  ASSERT_TRUE(waiting.Send("GETMETA THREE"));
  EXPECT_EQ(waiting.Receive(15000), kThreeAnswer);
  double waited = std::chrono::duration<double>(Clock::now() - asked).count();
  std::printf("a request beyond the bound was answered %.1f s after the first stuck fetch\n",
              waited);
  EXPECT_GE(waited, 9.5) << "four fetches at once: the request waits for one to end";
  EXPECT_LT(waited, 14.0) << "the stuck fetches are dropped at their deadline";
  auto dropped = [&] {
    int count = 0;
    for (const auto& [number, texts] : server_->TakeLog()) count += number == 41 ? 1 : 0;
    return count;
  };
  EXPECT_TRUE(Within(2000, [&] { return dropped() >= 3; }))
      << "the three clients that did not read are let go, " << dropped();
  RawClient after(port_);
  EXPECT_EQ(after.Ask("GETMETA THREE"), kThreeAnswer);
}

TEST_F(MetafileServer, TheStartGoesOnAtTheTasksSignal) {
  // The start waits up to 5 s for a task that never answers; a server that started
  // answers at once.
  auto start = Clock::now();
  StartServer();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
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
      {"NOPE", 1}, {"../outside/secret", 1}, {std::string(248, 'N'), -3},  // not sent at all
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
      {"closing mid-answer",
       [](int fd) { SendText(fd, "0 \n3 \nA\n"), shutdown(fd, SHUT_RDWR); },
       -2,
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

TEST_F(MetafileClient, PendingConnectIsReportedAndShutdownEndsTheRetryPause) {
  // A listener that never accepts, its queue full: a further connect stays pending.
  qtest::LoopbackSocket full = qtest::BindLoopback(SOCK_STREAM, 1);
  ASSERT_GE(full.fd, 0);
  QAV0_PutEnv(("QAVP_META_SERVER_PORT=" + std::to_string(full.port)).c_str());
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&full.address), sizeof full.address);
    queued.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  local_ = qtest::NamedDirectory("local", true);
  auto client = std::make_unique<TestAnchor>(local_);
  ASSERT_TRUE(client->StartTask("localhost")) << "the start is not held by the connect";
  EXPECT_TRUE(Within(10000, [&] { return client->Logged(52); }));
  EXPECT_EQ(client->get()->MetaFileRequestArea, nullptr) << "no area before a connection";
  auto start = Clock::now();
  client.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "the 60 s pause gives way";
  for (int fd : queued) close(fd);
  close(full.fd);
}

}  // namespace
