// A custom-provider server double for tests of client programs: listens on a loopback
// port of its own, takes one client and speaks to it with the hand-written messages
// below. It shares no code with the client library or the data provider; what it sends
// and how (whole, in pieces, a byte at a time, or nothing at all) is up to the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "qtest/free_port.h"

namespace cpci_double {

// ---- the server's messages, as the protocol gives them --------------------------------

inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        out += "&#10;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Filter {
  std::string name;   // empty: left out
  std::string value;  // empty: left out
  std::string op;
};

inline std::string Filters(const std::vector<Filter>& filters) {
  std::string out;
  for (const Filter& f : filters) {
    out += "<requestInfo";
    if (!f.name.empty()) out += " name=\"" + Escape(f.name) + "\"";
    if (!f.value.empty()) out += " value=\"" + Escape(f.value) + "\"";
    if (!f.op.empty()) out += " op=\"" + Escape(f.op) + "\"";
    out += "/>";
  }
  return out;
}

inline std::string DataRequest(const std::string& id, const std::string& group,
                               const std::string& started = "7",
                               const std::vector<Filter>& filters = {},
                               const std::string& subnode = "") {
  std::string sub = subnode.empty() ? "" : " subnode=\"" + Escape(subnode) + "\"";
  return "<dataRequest id=\"" + id + "\" requestStartedID=\"" + started + "\"" + sub +
         "><attrGroup name=\"" + Escape(group) + "\"/>" + Filters(filters) + "</dataRequest>\n";
}

inline std::string TaskRequest(const std::string& id, const std::string& command,
                               const std::string& user = "") {
  std::string u = user.empty() ? "" : " user=\"" + Escape(user) + "\"";
  return "<taskRequest id=\"" + id + "\"><task command=\"" + Escape(command) + "\"" + u +
         "/></taskRequest>\n";
}

inline std::string StartRequestInfo(const std::string& group, const std::string& started,
                                    const std::vector<Filter>& filters = {}) {
  return "<startRequestInfo ag=\"" + Escape(group) + "\" requestStartedID=\"" + started + "\">" +
         Filters(filters) + "</startRequestInfo>\n";
}

// shutting_down empty: the attribute is left out.
inline std::string StopRequestInfo(const std::string& group, const std::string& started,
                                   const std::string& shutting_down) {
  std::string sd = shutting_down.empty() ? "" : " shuttingDown=\"" + shutting_down + "\"";
  return "<stopRequestInfo ag=\"" + Escape(group) + "\" requestStartedID=\"" + started + "\"" + sd +
         "/>\n";
}

inline std::string Shutdown() { return "<shutdown/>\n"; }

// ---- the listening double --------------------------------------------------------------

class ServerDouble {
 public:
  ServerDouble() {
    qtest::LoopbackSocket s = qtest::BindLoopback(SOCK_STREAM, 8);
    listener_ = s.fd;
    port_ = s.port;
  }
  ~ServerDouble() {
    closeClient();
    if (listener_ >= 0) ::close(listener_);
  }
  ServerDouble(const ServerDouble&) = delete;
  ServerDouble& operator=(const ServerDouble&) = delete;

  bool ok() const { return listener_ >= 0; }
  int port() const { return port_; }
  int client() const { return client_; }

  // Takes the next connection within the time; a small receive buffer makes a client
  // that writes to a double that stops reading meet a full window soon.
  bool accept(int ms = 5000, int receive_buffer = 0) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, ms) <= 0) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ >= 0 && receive_buffer > 0)
      setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    return client_ >= 0;
  }

  bool send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The bytes in pieces at the offsets given, with a pause after each piece.
  bool sendSplit(const std::string& bytes, const std::vector<size_t>& cuts, int pause_ms) {
    size_t from = 0;
    for (size_t cut : cuts) {
      if (!send(bytes.substr(from, cut - from))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      from = cut;
    }
    return send(bytes.substr(from));
  }

  // One line of the client, its line feed included; empty when none came within the time
  // or the line passed the cap.
  std::string readLine(int ms = 5000, size_t cap = 64 << 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Only the bytes not searched yet, so that a long line costs one pass.
    size_t searched = 0;
    for (;;) {
      size_t end = pending_.find('\n', searched);
      searched = pending_.size();
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        return line;
      }
      if (pending_.size() > cap) return "";
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return "";
      pollfd entry{client_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left)) <= 0) return "";
      std::vector<char> chunk(65536);
      ssize_t n = ::recv(client_, chunk.data(), chunk.size(), 0);
      if (n <= 0) return "";
      pending_.append(chunk.data(), static_cast<size_t>(n));
    }
  }

  void closeClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  int client_ = -1;
  std::string pending_;
};

}  // namespace cpci_double
