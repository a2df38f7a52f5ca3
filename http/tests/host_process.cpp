#include "host_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qtest/peer_on_free_port.h"

namespace qwbtest {

HostProcess::HostProcess(const std::vector<std::string>& environment)
    : process_({QWB_TEST_HOST}, environment) {
  // The host lists its listeners, then says it is ready.
  for (;;) {
    std::string line = process_.ReadLine(60);
    if (line.empty()) break;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "ready") {
      ready_ = true;
      break;
    }
    if (word == "listen") {
      ListenerInfo info;
      words >> info.protseq >> info.port >> info.well_known >> info.role;
      listeners_.push_back(info);
    }
  }
}

// The host ends when its input closes; it gets a few seconds before it is killed.
HostProcess::~HostProcess() { process_.Finish(3); }

uint16_t HostProcess::port() const {
  for (const ListenerInfo& info : listeners_)
    if (info.protseq == "ip.tcp") return info.port;
  return 0;
}

void HostProcess::Kill() { process_.Finish(0); }

bool HostProcess::Holds(uint16_t port, int seconds) {
  return qtest::WaitUntilHolds(process_, SOCK_STREAM, port, seconds);
}

std::unique_ptr<HostProcess> PrimaryHost(std::vector<std::string> environment,
                                         uint16_t* well_known) {
  environment.push_back("");
  return qtest::StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
    environment.back() = "QTR_TRANSPORT=http:" + std::to_string(ports[0]) + " https:0";
    auto host = std::make_unique<HostProcess>(environment);
    // The election for the well-known port follows the start; a secondary never holds it.
    if (!host->ready() || !host->Holds(ports[0], 20)) return std::unique_ptr<HostProcess>();
    *well_known = ports[0];
    return host;
  });
}

Reply Curl(const std::string& arguments, const std::string& prefix) {
  Reply reply;
  char errors[] = "/tmp/qwb_curl_XXXXXX";
  int fd = mkstemp(errors);
  close(fd);
  std::string command = (prefix.empty() ? "" : prefix + " ") + "curl -s -S -i -m 10 " + arguments +
                        " 2>" + errors;
  FILE* pipe = popen(command.c_str(), "r");
  std::string all;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, count);
  int status = pclose(pipe);
  reply.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream diagnostics(errors);
  reply.diagnostics.assign(std::istreambuf_iterator<char>(diagnostics), std::istreambuf_iterator<char>());
  unlink(errors);
  // The last response (after any interim ones).
  size_t at = 0;
  for (;;) {
    size_t end = all.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    std::string head = all.substr(at, end - at);
    reply.head = head;
    reply.status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    reply.body = all.substr(end + 4);
    if (reply.status >= 200 || all.compare(end + 4, 5, "HTTP/") != 0) break;
    at = end + 4;
  }
  return reply;
}

std::string RawExchange(uint16_t port, const std::string& bytes, double timeout, bool* closed) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string received;
  *closed = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return received;
  }
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(timeout * 1000));
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, left) <= 0) break;
    char buffer[4096];
    ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) {
      *closed = true;
      break;
    }
    received.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return received;
}

std::string Header(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        line[name.size()] == ':') {
      size_t start = line.find_first_not_of(' ', name.size() + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return std::string();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

}  // namespace qwbtest
