// Helpers of the SNMP provider's tests: the hand-written datagrams of
// tests/fixtures/snmp_agent/, the agent double in its golden mode, and a loopback socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"

namespace snmp_test {

using Bytes = std::vector<uint8_t>;

inline std::string SourceDir() {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return source != nullptr ? source : ".";
}

// The path of an installed program in /usr/sbin or /usr/bin, empty when it is missing.
inline std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

inline std::string FixturePath(const std::string& name) {
  return SourceDir() + "/tests/fixtures/snmp_agent/" + name + ".txt";
}

// Hex byte tokens, "XX*N" for N copies.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  for (std::string token; in >> token;) {
    size_t star = token.find('*');
    int count = star == std::string::npos ? 1 : std::stoi(token.substr(star + 1));
    auto byte = static_cast<uint8_t>(std::stoul(token.substr(0, star), nullptr, 16));
    out.insert(out.end(), static_cast<size_t>(count), byte);
  }
  return out;
}

// The datagrams of a fixture in order, whoever sends them.
inline std::vector<Bytes> FixtureDatagrams(const std::string& name) {
  std::vector<Bytes> datagrams;
  std::ifstream in(FixturePath(name));
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "repeat") words >> word >> word;
    if (word == "from")
      words >> word;
    else if (word != "agent")
      continue;
    std::string rest;
    std::getline(words, rest);
    datagrams.push_back(Hex(rest));
  }
  return datagrams;
}

// The agent double of tests/peers/snmp_agent/ answering every request with a fixture.
class GoldenAgent {
 public:
  explicit GoldenAgent(const std::string& fixture)
      : child_({"/usr/bin/python3", SourceDir() + "/tests/peers/snmp_agent/snmp_agent.py", "--mode",
                "golden", "--fixture", FixturePath(fixture)}) {
    const std::string ready = child_.WaitFor("ready ", 60);
    if (ready.rfind("ready ", 0) == 0) port_ = static_cast<uint16_t>(std::stoi(ready.substr(6)));
  }
  uint16_t port() const { return port_; }
  sockaddr_in address() const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
  }
  // The requests' bytes seen so far, waiting up to the seconds for at least n.
  std::vector<Bytes> Requests(size_t n, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (requests_.size() < n && std::chrono::steady_clock::now() < end) {
      const std::string line = child_.ReadLine(1);
      if (line.rfind("request golden ", 0) != 0) continue;
      Bytes bytes;
      std::string hex = line.substr(15);
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      requests_.push_back(bytes);
    }
    return requests_;
  }

 private:
  qtest::ChildProcess child_;
  uint16_t port_ = 0;
  std::vector<Bytes> requests_;
};

// A UDP socket bound to 127.0.0.1 on a free port.
class LoopbackUdp {
 public:
  LoopbackUdp() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~LoopbackUdp() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackUdp(const LoopbackUdp&) = delete;
  LoopbackUdp& operator=(const LoopbackUdp&) = delete;
  int fd() const { return fd_; }
  // The port the socket is bound to; 0 when it has none.
  uint16_t port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
  }

 private:
  int fd_;
};

// sysDescr.0 as an identifier field.
inline const Bytes kSysDescr = Hex("06 08 2B 06 01 02 01 01 01 00");

}  // namespace snmp_test
