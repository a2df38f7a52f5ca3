// Kept connections of the client against a scripted loopback server that, like an HTTP/1.0
// server, serves one request per connection unless its answer kept the connection alive.
// The server holds a finished connection open until the client sends on it or leaves, so a
// close that is still on its way when the client reuses the connection shows every time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qtest/free_port.h"
#include "qwb/qwb.h"

namespace {

class ScriptedServer {
 public:
  // The first request is answered with first_answer; keep says whether the server serves
  // further requests on that connection. Every later request gets a small HTTP/1.0 answer.
  ScriptedServer(std::string first_answer, bool keep) : first_answer_(std::move(first_answer)), keep_(keep) {
    listener_ = qtest::BindLoopback(SOCK_STREAM, 8);
    if (listener_.fd >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const Connection& connection : connections_)
      if (connection.fd >= 0) close(connection.fd);
    if (listener_.fd >= 0) close(listener_.fd);
  }
  bool ready() const { return listener_.fd >= 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/file"; }
  // The connection (numbered from 0 in order of acceptance) of each answered request.
  std::vector<int> answered() {
    std::lock_guard<std::mutex> guard(lock_);
    return answered_;
  }
  // Requests that reached a connection the server had finished with; they are not answered.
  int refused() {
    std::lock_guard<std::mutex> guard(lock_);
    return refused_;
  }

 private:
  struct Connection {
    int fd;
    std::string pending;
    bool finished = false;  // no further request is served on it
  };
  static constexpr size_t kHeadCap = 16384;

  void Run() {
    while (!stop_) {
      std::vector<pollfd> waits{{listener_.fd, POLLIN, 0}};
      for (const Connection& connection : connections_) waits.push_back({connection.fd, POLLIN, 0});
      if (poll(waits.data(), waits.size(), 20) <= 0) continue;
      if (waits[0].revents & POLLIN) {
        int fd = accept(listener_.fd, nullptr, nullptr);
        if (fd >= 0) connections_.push_back({fd, {}});
      }
      for (size_t i = 1; i < waits.size(); ++i)
        if (waits[i].revents) Serve(i - 1);
    }
  }

  void Serve(size_t index) {
    Connection& connection = connections_[index];
    if (connection.fd < 0) return;
    char bytes[4096];
    ssize_t count = recv(connection.fd, bytes, sizeof bytes, 0);
    if (count <= 0 || connection.pending.size() + static_cast<size_t>(count) > kHeadCap) {
      Close(connection);
      return;
    }
    connection.pending.append(bytes, static_cast<size_t>(count));
    if (connection.pending.find("\r\n\r\n") == std::string::npos) return;
    connection.pending.clear();
    std::lock_guard<std::mutex> guard(lock_);
    if (connection.finished) {
      ++refused_;
      Close(connection);
      return;
    }
    bool first = answered_.empty();
    const std::string& answer = first ? first_answer_ : kLaterAnswer;
    answered_.push_back(static_cast<int>(index));
    send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    connection.finished = !(first && keep_);
  }

  static void Close(Connection& connection) {
    close(connection.fd);
    connection.fd = -1;
  }

  inline static const std::string kLaterAnswer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string first_answer_;
  const bool keep_;
  qtest::LoopbackSocket listener_;
  std::vector<Connection> connections_;  // only the server thread touches them while it runs
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<int> answered_;
  int refused_ = 0;
};

// Runs one request through the default client and returns its status and entity.
QWB1_stc_t Request(const std::string& url, uint32_t method, std::string* entity) {
  QWB1_activity_t activity = nullptr;
  QWB1_stc_t status = QWB1_NewActivity(nullptr, &activity, url.c_str(), static_cast<uint32_t>(url.size()), method,
                                       0, nullptr);
  if (status != QWB1_STC_OK) return status;
  QWB1_headers_t* response = nullptr;
  status = QWB1_RequestActivity(activity, &response);
  if (response && QWB1_OpenEntity(activity, nullptr, nullptr) == QWB1_STC_OK) {
    char piece[256];
    uint32_t length = sizeof piece;
    while (QWB1_Get(activity, piece, &length) == QWB1_STC_OK) {
      entity->append(piece, length);
      length = sizeof piece;
    }
  }
  QWB1_DeleteActivity(activity);
  return status;
}

TEST(ClientReuse, ConnectionIsKeptOnlyWhenTheAnswerKeepsIt) {
  const struct {
    const char* name;
    uint32_t method;
    const char* answer;
    QWB1_stc_t status;  // of the first request
    bool server_keeps;
  } cases[] = {
      {"HTTP/1.0 answer to HEAD", QWB1_METHOD_HEAD, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", QWB1_STC_OK,
       false},
      {"HTTP/1.0 not modified", QWB1_METHOD_GET, "HTTP/1.0 304 Not Modified\r\n\r\n", QWB1_STC_NOTMODIFIED, false},
      {"HTTP/1.0 answer to GET", QWB1_METHOD_GET, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       QWB1_STC_OK, false},
      {"HTTP/1.0 answer to HEAD, kept alive", QWB1_METHOD_HEAD,
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\n", QWB1_STC_OK, true},
      {"HTTP/1.1 answer to HEAD", QWB1_METHOD_HEAD, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", QWB1_STC_OK,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.answer, c.server_keeps);
    ASSERT_TRUE(server.ready());
    std::string first;
    EXPECT_EQ(Request(server.url(), c.method, &first), c.status);
    // The next request goes on the kept connection only when the server keeps it.
    std::string second;
    EXPECT_EQ(Request(server.url(), QWB1_METHOD_GET, &second), QWB1_STC_OK);
    EXPECT_EQ(second, "ok");
    EXPECT_EQ(server.refused(), 0);
    EXPECT_EQ(server.answered(), (std::vector<int>{0, c.server_keeps ? 0 : 1}));
  }
}

}  // namespace
