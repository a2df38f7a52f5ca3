// Server objects, services, responses and sessions, served in this process and reached
// through the layer's own client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "qtest/free_port.h"
#include "qtest/thread_stack.h"
#include "server_block.h"

namespace {

std::atomic<int> session_ends{0};
std::atomic<uintptr_t> ended_value{0};
std::atomic<QWB1_stc_t> second_response{0};
std::atomic<QWB1_stc_t> client_call_on_request{0};

void SessionEnd(void*, uintptr_t value) {
  ++session_ends;
  ended_value = value;
}

QWB1_stc_t Reply(QWB1_session_t* request, const char* text) {
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, 0);
  QWB1_Printf(request, "%s", text);
  return QWB1_STC_OK;
}

QWB1_stc_t Sess(QWB1_session_t* request) {
  bool fresh = request->session_value == 0;
  if (fresh) QWB1_NewSession(request, 7);
  return Reply(request, fresh ? "new" : "old");
}

QWB1_stc_t Twice(QWB1_session_t* request) {
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  second_response = QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  // A request is no client activity.
  client_call_on_request = QWB1_RequestActivity(reinterpret_cast<QWB1_activity_t>(request), nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, 2);
  QWB1_Put(request, "ok", 2);
  return QWB1_STC_OK;
}

QWB1_stc_t Bad(QWB1_session_t*) { return QWB1_STC_MEDIASYNTAXERROR; }

std::atomic<int> late_answered{0};

// Answers only once the peer has gone and the server has let go of the connection's own
// hold on it: the response is then all that still keeps the connection.
QWB1_stc_t Late(QWB1_session_t* request) {
  qwb::Connection* connection = qwb::RequestOf(request->handle)->connection;
  for (int i = 0; i < 500; ++i) {
    uint32_t uses = 0;
    {
      qwb::BlockLock lock(connection->lock);
      uses = connection->uses;
    }
    if (uses <= 1) break;  // this request's own use
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ++late_answered;
  return Reply(request, "late");
}

QWB1_stc_t Quick(QWB1_session_t* request) { return Reply(request, "quick"); }

// "<count>/<letter>": count copies of the letter, written in pieces.
QWB1_stc_t Blob(QWB1_session_t* request) {
  std::string path(request->path, request->path_length);
  size_t count = strtoul(path.c_str(), nullptr, 10);
  std::string piece(16384, path.empty() ? '?' : path.back());
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_OCTET_STREAM, static_cast<uint32_t>(count));
  for (size_t done = 0; done < count;) {
    uint32_t part = static_cast<uint32_t>(std::min(piece.size(), count - done));
    if (QWB1_Put(request, piece.data(), part) != QWB1_STC_OK) break;
    done += part;
  }
  return QWB1_STC_OK;
}

// A callback that holds its thread until the test opens the gate (or 20 s pass).
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    opened_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
  }
  void Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    opened_.wait_for(hold, std::chrono::seconds(20), [this] { return open_; });
    --waiting_;
  }
  int waiting() {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
  int waiting_ = 0;
};
Gate gate;

QWB1_stc_t Hold(QWB1_session_t* request) {
  gate.Pass();
  return Reply(request, "held");
}

// Holds its thread as Hold does, inside a wait outside the server when one is admitted.
std::atomic<int> waits_admitted{0};
std::atomic<int> waits_refused{0};
QWB1_stc_t WaitOutside(QWB1_session_t* request) {
  if (QWB1_BeginWait(request) == QWB1_STC_OK) {
    ++waits_admitted;
    EXPECT_EQ(QWB1_BeginWait(request), QWB1_STC_OK) << "a second begin of the same request";
  } else {
    ++waits_refused;
  }
  gate.Pass();
  return Reply(request, "held");  // a wait still begun ends with the callback
}

// Counts the callbacks running at once, each for 100 ms.
std::atomic<int> running{0};
std::atomic<int> most_running{0};
QWB1_stc_t Count(QWB1_session_t* request) {
  int now = ++running;
  for (int seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  --running;
  return Reply(request, "counted");
}

// A connection whose peer sends a request and then reads nothing, with a small receive
// window so that the server's output backs up at once.
class SilentReader {
 public:
  SilentReader(uint16_t port, const std::string& request) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int window = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(request.size());
  }
  ~SilentReader() { close(fd_); }
  SilentReader(const SilentReader&) = delete;
  SilentReader& operator=(const SilentReader&) = delete;
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Splits what a connection received into the entities of its responses, in order.
std::vector<std::string> Entities(const std::string& received) {
  std::vector<std::string> entities;
  size_t at = 0;
  while (at < received.size()) {
    size_t end = received.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    std::string head = received.substr(at, end - at);
    size_t length = strtoul(qwbtest::Header(head, "Content-Length").c_str(), nullptr, 10);
    entities.push_back(received.substr(end + 4, length));
    at = end + 4 + length;
  }
  return entities;
}

// The leader's list after one pass: the connection it served least lately comes first,
// a new one before any served, and a connection's pipelined requests keep their order.
TEST(ListenTurns, LeastLatelyServedConnectionIsServedFirst) {
  struct Case {
    const char* name;
    std::vector<uint64_t> turns;     // of connections 0, 1, 2...
    std::vector<int> arrivals;       // the connection of each request, as the pass parsed them
    std::vector<std::string> order;  // "<connection>.<its request>" as they are served
  };
  const Case cases[] = {
      {"all served in one pass before", {1, 2, 3}, {0, 1, 2}, {"0.0", "1.0", "2.0"}},
      {"the first one served again since", {4, 2, 3}, {0, 1, 2}, {"1.0", "2.0", "0.0"}},
      {"the last one missed a pass", {5, 6, 3}, {0, 1, 2}, {"2.0", "0.0", "1.0"}},
      {"a new connection", {7, 0, 8}, {0, 1, 2}, {"1.0", "0.0", "2.0"}},
      {"pipelined requests",
       {4, 2, 9},
       {0, 1, 0, 2, 1, 0},
       {"1.0", "1.1", "0.0", "0.1", "0.2", "2.0"}},
      {"equal turns keep the parse order", {0, 0}, {1, 0, 1}, {"1.0", "0.0", "1.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<qwb::Connection>> connections;
    for (uint64_t turn : c.turns) {
      connections.push_back(std::make_unique<qwb::Connection>());
      connections.back()->last_turn = turn;
    }
    std::vector<std::unique_ptr<qwb::Request>> requests;
    std::vector<std::string> labels;
    std::vector<int> per_connection(c.turns.size(), 0);
    qwb::ListenRole role;
    for (int index : c.arrivals) {
      requests.push_back(std::make_unique<qwb::Request>());
      requests.back()->connection = connections[index].get();
      labels.push_back(std::to_string(index) + "." + std::to_string(per_connection[index]++));
      qwb::KeepInTurn(role, requests.back().get());
    }
    std::vector<std::string> served;
    qwb::Request* last = nullptr;
    for (qwb::Request* request = role.ready_first; request; request = request->next_ready) {
      for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i].get() == request) served.push_back(labels[i]);
      last = request;
    }
    EXPECT_EQ(role.ready_last, last);
    EXPECT_EQ(served, c.order);
  }
}

class InProcessServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string transport = "http:" + std::to_string(qtest::FreeLoopbackPort()) + " https:0";
    setenv("QTR_TRANSPORT", transport.c_str(), 1);
    setenv("QWB_CONFIG", "/nonexistent/qwbcfg", 1);
    QWB1_Initialize();
    qwb::ServerBlock* block = qwb::Server();
    // The listen thread fills in the ports, then sets the listening flag: the ports are read
    // only once the flag shows.
    for (int i = 0; i < 500 && !(block->state.load() & qwb::kServerListening); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(block->state.load() & qwb::kServerListening);
    ASSERT_NE(block->listeners, nullptr);
    port_ = static_cast<uint16_t>(block->listeners->endpoint);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }

  void Serve(uint32_t max_age, uint32_t threads = 4) {
    ASSERT_EQ(QWB1_New(&server_, "t", nullptr, nullptr, max_age, SessionEnd), QWB1_STC_OK);
    ASSERT_EQ(QWB1_Register(server_, "sess", Sess, nullptr), QWB1_STC_OK);
    ASSERT_EQ(QWB1_Register(server_, "twice", Twice, nullptr), QWB1_STC_OK);
    ASSERT_EQ(QWB1_Register(server_, "bad", Bad, nullptr), QWB1_STC_OK);
    ASSERT_EQ(QWB1_Register(server_, "late", Late, nullptr), QWB1_STC_OK);
    ASSERT_EQ(QWB1_Register(server_, "quick", Quick, nullptr), QWB1_STC_OK);
    listener_ = std::thread([this, threads] { listened_ = QWB1_Listen(server_, threads); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  void TearDown() override {
    if (listener_.joinable()) {
      QWB1_Delete(server_);
      listener_.join();
    }
  }

  // status, reason and entity of one GET, with an optional cookie.
  std::string Get(const std::string& path, QWB1_stc_t* status, const std::string& cookie = "",
                  std::string* set_cookie = nullptr) {
    std::string url = base_ + path;
    QWB1_header_t header{QWB1_HDR_COOKIE, static_cast<uint32_t>(cookie.size()), cookie.c_str()};
    QWB1_activity_t activity = nullptr;
    *status = QWB1_NewActivity(nullptr, &activity, url.c_str(), static_cast<uint32_t>(url.size()),
                               QWB1_METHOD_GET, cookie.empty() ? 0 : 1, &header);
    if (*status != QWB1_STC_OK) return "";
    QWB1_headers_t* headers = nullptr;
    *status = QWB1_RequestActivity(activity, &headers);
    std::string text;
    const char* value = nullptr;
    uint32_t length = 0;
    if (set_cookie && QWB1_GetHeader(headers, QWB1_HDR_SETCOOKIE, 0, &value, &length) == QWB1_STC_OK)
      *set_cookie = std::string(value, length);
    if (QWB1_GetHeader(headers, QWB1_HDR_SYS_RESPONSEREASON, 0, &value, &length) == QWB1_STC_OK)
      text = std::string(value, length) + "|";
    if (QWB1_OpenEntity(activity, nullptr, nullptr) == QWB1_STC_OK) {
      char piece[4096];
      for (;;) {
        uint32_t count = sizeof piece;
        if (QWB1_Get(activity, piece, &count) != QWB1_STC_OK) break;
        text.append(piece, count);
      }
    }
    QWB1_DeleteActivity(activity);
    return text;
  }

  std::string base_;
  uint16_t port_ = 0;
  QWB1_server_t server_ = 0;
  std::thread listener_;
  std::atomic<QWB1_stc_t> listened_{1};
};

TEST_F(InProcessServer, ServicesAreOrderedByNameLengthAndNamesAreUnique) {
  Serve(0);
  EXPECT_EQ(qwb::Server()->max_age, 3600u);  // no http_maxage keyword
  for (const char* name : {"a", "bb", "c"}) ASSERT_EQ(QWB1_Register(server_, name, Sess, nullptr), QWB1_STC_OK);
  std::string order;
  for (qwb::ServiceEntry* entry = qwb::Server()->servers->services; entry; entry = entry->next)
    order += entry->name + ",";
  EXPECT_EQ(order, "a,c,bb,bad,sess,late,twice,quick,");  // equal lengths keep their order
  EXPECT_EQ(QWB1_Register(server_, "SESS", Sess, nullptr), QWB1_STC_DUPLICATESERVICE);
  EXPECT_EQ(QWB1_Register(server_, "x/y", Sess, nullptr), QWB1_STC_BADSERVERNAME);
  EXPECT_EQ(QWB1_Register(server_, "   ", Sess, nullptr), QWB1_STC_BADSERVERNAME);
  QWB1_server_t other = 0;
  EXPECT_EQ(QWB1_New(&other, "QWB", nullptr, nullptr, 0, nullptr), QWB1_STC_DUPLICATESERVICE);
  EXPECT_EQ(QWB1_New(&other, "T", nullptr, nullptr, 0, nullptr), QWB1_STC_DUPLICATESERVICE);
  EXPECT_EQ(QWB1_Register(0xFFFFFFF0u, "z", Sess, nullptr), QWB1_STC_BADHANDLE);
  EXPECT_EQ(QWB1_Listen(server_, 1), QWB1_STC_ALREADYLISTENING);
}

TEST_F(InProcessServer, ResponsesAndErrorPages) {
  Serve(0);
  QWB1_stc_t status = 0;
  EXPECT_EQ(Get("/t/twice", &status), "OK|ok");
  EXPECT_EQ(second_response.load(), QWB1_STC_RESPONSEDECLARED);
  EXPECT_EQ(client_call_on_request.load(), QWB1_STC_SERVERACTIVITY);
  std::string page = Get("/t/bad", &status);
  EXPECT_EQ(status, QWB1_STC_INTERNALSERVERERROR);
  EXPECT_NE(page.find("JQ Status Name: QWB1_STC_INTERNALSERVERERROR"), std::string::npos);
  EXPECT_NE(page.find("OP Status Code: 0x7C4C8042"), std::string::npos);
  Get("/t/none", &status);
  EXPECT_EQ(status, QWB1_STC_NOTFOUND);  // the root service of "t" has no callback
}

TEST_F(InProcessServer, UnusedSessionExpiresAfterItsMaximumAge) {
  Serve(1);
  QWB1_stc_t status = 0;
  std::string set_cookie;
  EXPECT_EQ(Get("/t/sess", &status, "", &set_cookie), "OK|new");
  ASSERT_EQ(set_cookie.rfind("QWB1_session_t=c", 0), 0u) << set_cookie;  // the latest of the four forms
  std::string token = set_cookie.substr(16, 32);
  // Used within its age: still there.
  EXPECT_EQ(Get("/t/sess", &status, "QWB1_session_t=c" + token), "OK|old");
  // Then left alone for more than a full interval.
  for (int i = 0; i < 60 && session_ends == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(session_ends, 1);
  EXPECT_EQ(ended_value, 7u);
  EXPECT_EQ(Get("/t/sess", &status, "QWB1_session_t=c" + token), "OK|new");
}

// Clients that send requests and leave at once: responses are queued for connections nobody
// reads any more, while serving threads and the sending thread still use them.
TEST_F(InProcessServer, ResponsesForPeersThatAlreadyLeftReleaseTheConnectionOnce) {
  Serve(0);
  const int kClients = 64;
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([this, t] {
      for (int i = t; i < kClients; i += 4) {
        bool closed = false;
        qwbtest::RawExchange(port_, "GET /t/late HTTP/1.1\r\nHost: x\r\n\r\n", 0, &closed);
      }
    });
  // And clients that pipeline several requests and leave before the answers.
  std::string pipelined;
  for (int r = 0; r < 4; ++r) pipelined += "GET /t/quick HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([this, pipelined] {
      for (int i = 0; i < kClients / 4; ++i) {
        bool closed = false;
        qwbtest::RawExchange(port_, pipelined, 0, &closed);
      }
    });
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < 1000 && late_answered < kClients; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(late_answered, kClients);
  // The server still answers afterwards.
  QWB1_stc_t status = 0;
  EXPECT_EQ(Get("/t/twice", &status), "OK|ok");
}

// Several connections, each pipelining small and large responses served in parallel: a
// response goes out from the thread that finished it or, once the peer stops taking bytes,
// from the sending thread, but never two at once and never out of order or in part.
TEST_F(InProcessServer, PipelinedResponsesOfManyConnectionsArriveWholeAndInOrder) {
  Serve(0);
  ASSERT_EQ(QWB1_Register(server_, "blob", Blob, nullptr), QWB1_STC_OK);
  const size_t kSizes[] = {100, 300000, 5, 70000, 1, 900000};
  const int kRequests = 12;
  const int kConnections = 6;
  std::vector<std::string> received(kConnections);
  // One element per client thread: a vector<bool> would pack them into shared words.
  std::vector<char> closed(kConnections);
  std::vector<std::thread> clients;
  for (int c = 0; c < kConnections; ++c)
    clients.emplace_back([&, c] {
      std::string requests;
      for (int r = 0; r < kRequests; ++r)
        requests += "GET /t/blob/" + std::to_string(kSizes[(r + c) % 6]) + "/" +
                    std::string(1, static_cast<char>('a' + r)) + " HTTP/1.1\r\nHost: x\r\n" +
                    (r == kRequests - 1 ? "Connection: close\r\n" : "") + "\r\n";
      bool gone = false;
      received[c] = qwbtest::RawExchange(port_, requests, 30, &gone);
      closed[c] = gone;
    });
  for (std::thread& client : clients) client.join();
  for (int c = 0; c < kConnections; ++c) {
    SCOPED_TRACE("connection " + std::to_string(c));
    EXPECT_TRUE(closed[c]);
    std::vector<std::string> entities = Entities(received[c]);
    ASSERT_EQ(entities.size(), static_cast<size_t>(kRequests));
    for (int r = 0; r < kRequests; ++r)
      EXPECT_EQ(entities[r], std::string(kSizes[(r + c) % 6], static_cast<char>('a' + r)))
          << "response " << r;
  }
  // Every connection is let go once its peer has gone: no use of it is left behind.
  qwb::ServerBlock* block = qwb::Server();
  uint32_t open = 0;
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> hold(block->open_lock);
      open = block->open_count;
    }
    if (open == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(open, 0u);
}

// A request is served on the thread that read it; while its callback runs, the listening
// passes to another thread, so long callbacks hold only their own requests: requests of
// other connections, to the same server (while it has a thread left) or another, are
// answered meanwhile, however many times the listening has passed on.
TEST_F(InProcessServer, LongCallbacksDoNotHoldOtherConnections) {
  Serve(0);
  ASSERT_EQ(QWB1_Register(server_, "hold", Hold, nullptr), QWB1_STC_OK);
  struct Case {
    int holds;  // long callbacks running at once (the server allows 4)
    const char* other;
  };
  const Case kCases[] = {{1, "/t/quick"}, {1, "/qwb/index.xml"}, {3, "/t/quick"}, {3, "/"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.holds) + " " + c.other);
    gate.Close();
    std::vector<std::string> held(c.holds);
    std::vector<std::thread> holders;
    for (int h = 0; h < c.holds; ++h) {
      holders.emplace_back([&, h] {
        bool closed = false;
        held[h] = qwbtest::RawExchange(
            port_, "GET /t/hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 25, &closed);
      });
      for (int i = 0; i < 500 && gate.waiting() <= h; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(gate.waiting(), c.holds);
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    std::string reply = qwbtest::RawExchange(
        port_, std::string("GET ") + c.other + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
        10, &closed);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
    EXPECT_TRUE(closed);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(gate.waiting(), c.holds) << "the long callbacks were still running";
    gate.Open();
    for (std::thread& holder : holders) holder.join();
    for (const std::string& one : held)
      EXPECT_NE(one.find("\r\nheld\r\n"), std::string::npos) << one;
  }
}

// Callbacks that wait outside the server leave their threads' places to the requests
// behind them: with two threads allowed, four such callbacks hold at once and another
// request is answered meanwhile. Past the wait limit (8) a wait is not admitted and its
// callback keeps its place; the waits end with their callbacks, so that the next round is
// admitted as the first.
TEST_F(InProcessServer, CallbacksWaitingOutsideLeaveTheirPlacesToOthers) {
  Serve(0, 2);
  ASSERT_EQ(QWB1_Register(server_, "wait", WaitOutside, nullptr), QWB1_STC_OK);
  for (int holds : {4, 10, 4}) {
    SCOPED_TRACE(std::to_string(holds) + " waiting callbacks");
    gate.Close();
    waits_admitted = 0;
    waits_refused = 0;
    std::vector<std::string> held(holds);
    std::vector<std::thread> holders;
    for (int h = 0; h < holds; ++h)
      holders.emplace_back([&, h] {
        bool closed = false;
        held[h] = qwbtest::RawExchange(
            port_, "GET /t/wait HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 25, &closed);
      });
    for (int i = 0; i < 1000 && gate.waiting() < holds; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gate.waiting(), holds) << "callbacks queued behind the waiting ones";
    const int admitted = holds < 8 ? holds : 8;
    EXPECT_EQ(waits_admitted, admitted);
    EXPECT_EQ(waits_refused, holds - admitted);
    if (holds < 8) {
      const auto start = std::chrono::steady_clock::now();
      bool closed = false;
      const std::string reply = qwbtest::RawExchange(
          port_, "GET /t/quick HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 10, &closed);
      EXPECT_NE(reply.find("\r\nquick\r\n"), std::string::npos) << reply;
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                5.0);
    }
    gate.Open();
    for (std::thread& holder : holders) holder.join();
    for (const std::string& one : held)
      EXPECT_NE(one.find("\r\nheld\r\n"), std::string::npos) << one;
  }
}

// A peer that reads its large response slowly (here: not at all) holds the thread that
// writes the response, not the listening: another connection is answered meanwhile.
TEST_F(InProcessServer, SlowReadingPeerDoesNotHoldOtherConnections) {
  Serve(0);
  ASSERT_EQ(QWB1_Register(server_, "blob", Blob, nullptr), QWB1_STC_OK);
  SilentReader reader(port_, "GET /t/blob/8000000/s HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(reader.connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its output backs up
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    std::string reply = qwbtest::RawExchange(
        port_, "GET /t/quick HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 10, &closed);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(reply.find("\r\nquick\r\n"), std::string::npos) << reply;
    EXPECT_LT(seconds, 5.0);
  }
}

// Requests served on the reading thread count against the server's allowed threads as
// those its own threads serve: with two allowed, no more than two callbacks run at once,
// and the requests beyond wait their turn rather than being dropped.
TEST_F(InProcessServer, AllowedThreadsBoundCallbacksWhereverTheyRun) {
  Serve(0, 2);
  ASSERT_EQ(QWB1_Register(server_, "count", Count, nullptr), QWB1_STC_OK);
  running = 0;
  most_running = 0;
  const int kClients = 12;
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      bool closed = false;
      replies[c] = qwbtest::RawExchange(
          port_, "GET /t/count HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 20, &closed);
    });
  for (std::thread& client : clients) client.join();
  for (const std::string& reply : replies)
    EXPECT_NE(reply.find("\r\ncounted\r\n"), std::string::npos) << reply;
  EXPECT_LE(most_running, 2);
  EXPECT_GE(most_running, 1);
}

// Callbacks that report the stack of the thread they run on; each holds until three run at
// once (or a second passes), so that service threads beside the caller of QWB1_Listen take
// some of them.
std::atomic<int> stack_callers{0};
QWB1_stc_t StackSize(QWB1_session_t* request) {
  ++stack_callers;
  for (int i = 0; i < 100 && stack_callers < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Reply(request, ("stack=" + std::to_string(qtest::CurrentThreadStackSize()) + ";").c_str());
}

// QWB_THREADSTACKSIZE 300 (units of 2 KiB) rounds up to 320: 655360 bytes (at least that
// under ThreadSanitizer: qtest::RunsOnTheStackAskedFor).
class ServiceThreadStacks : public InProcessServer {
 protected:
  void SetUp() override {
    setenv("QWB_THREADSTACKSIZE", "300", 1);
    InProcessServer::SetUp();
  }
};

TEST_F(ServiceThreadStacks, ServiceThreadsRunOnTheStackTheSettingNames) {
  ASSERT_TRUE(qtest::StackCacheIsOff()) << "the C library's stack cache hides the stack size";
  constexpr size_t kExpected = 320 * 2048;
  EXPECT_EQ(qwb::Server()->stack_size, kExpected);
  uint32_t shared = 0;
  ASSERT_EQ(qth::pthread_attr_getstacksize(&qwb::Server()->attributes, &shared), 0);
  EXPECT_EQ(shared, kExpected) << "the queue managers' and the root server's threads";

  Serve(0, 4);
  ASSERT_EQ(QWB1_Register(server_, "stack", StackSize, nullptr), QWB1_STC_OK);
  // The caller of QWB1_Listen serves too, on its own stack; every other thread is the layer's.
  size_t listener = 0;
  {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(listener_.native_handle(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &listener);
    pthread_attr_destroy(&attributes);
  }
  ASSERT_NE(listener, kExpected);
  const int kClients = 6;
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      bool closed = false;
      replies[c] = qwbtest::RawExchange(
          port_, "GET /t/stack HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 20, &closed);
    });
  for (std::thread& client : clients) client.join();
  int onServiceThreads = 0;
  for (const std::string& reply : replies) {
    size_t at = reply.find("stack=");
    ASSERT_NE(at, std::string::npos) << reply;
    size_t size = std::stoull(reply.substr(at + 6));
    const bool onServiceThread = size != listener && qtest::RunsOnTheStackAskedFor(size, kExpected);
    EXPECT_TRUE(onServiceThread || size == listener) << reply;
    if (onServiceThread) ++onServiceThreads;
  }
  EXPECT_GE(onServiceThreads, 1) << "no callback ran on a service thread";
}

// The caller of QWB1_Listen may let go of what its callbacks use once it returns: it does
// not return while one of them still runs, whichever thread runs it.
TEST_F(InProcessServer, ListenReturnsOnlyOnceNoCallbackRuns) {
  Serve(0);
  ASSERT_EQ(QWB1_Register(server_, "hold", Hold, nullptr), QWB1_STC_OK);
  gate.Close();
  std::string held;
  std::thread holder([&] {
    bool closed = false;
    held = qwbtest::RawExchange(
        port_, "GET /t/hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 25, &closed);
  });
  for (int i = 0; i < 500 && gate.waiting() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(gate.waiting(), 1);
  ASSERT_EQ(QWB1_Delete(server_), QWB1_STC_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(listened_, 1) << "QWB1_Listen returned while a callback ran";
  gate.Open();
  listener_.join();
  holder.join();
  EXPECT_EQ(listened_, QWB1_STC_OK);
  EXPECT_NE(held.find("\r\nheld\r\n"), std::string::npos) << held;
}

TEST_F(InProcessServer, ListenReturnsWhenTheServerIsDeleted) {
  Serve(0);
  ASSERT_EQ(QWB1_Delete(server_), QWB1_STC_OK);
  listener_.join();
  EXPECT_EQ(listened_, QWB1_STC_OK);
  EXPECT_EQ(QWB1_Delete(server_), QWB1_STC_BADHANDLE);
}

}  // namespace
