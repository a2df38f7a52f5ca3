// What the engine's row benchmarks share: free loopback ports, a work directory of the
// run's own, a wait with a deadline, and rsyslogd (a configuration of its own, imudp and
// imtcp to a file) as the peer that is fed the same lines.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace qbench_rows {

inline int FreePort(int type) { return qtest::FreeLoopbackPort(type); }

inline std::string Directory() {
  static const std::string dir = qbench::ScratchDirectory("bench_rows");
  return dir;
}

// Waits for done up to seconds, looking again every pause.
inline bool WaitUntil(const std::function<bool()>& done, int seconds,
                      std::chrono::microseconds pause = std::chrono::milliseconds(5)) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

struct Rsyslog {
  std::unique_ptr<qtest::ChildProcess> child;
  int udpPort = 0;
  int tcpPort = 0;
  std::string output;
  Rsyslog() {
    udpPort = FreePort(SOCK_DGRAM);
    tcpPort = FreePort(SOCK_STREAM);
    output = Directory() + "/rsyslog.out";
    std::string conf = Directory() + "/rsyslog.conf";
    std::ostringstream text;
    text << "global(workDirectory=\"" << Directory() << "\")\n"
         << "module(load=\"imudp\")\ninput(type=\"imudp\" address=\"127.0.0.1\" "
            "port=\""
         << udpPort << "\")\n"
         << "module(load=\"imtcp\")\ninput(type=\"imtcp\" address=\"127.0.0.1\" "
            "port=\""
         << tcpPort << "\")\n"
         << "template(name=\"msg\" type=\"string\" string=\"%rawmsg%\\n\")\n"
         << "*.* action(type=\"omfile\" file=\"" << output << "\" template=\"msg\")\n";
    qbench::WriteFile(conf, text.str());
    child = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"rsyslogd", "-n", "-f", conf, "-i", Directory() + "/rsyslog.pid"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  // Lines written so far, counted on from where the last count stopped.
  long Lines() {
    std::ifstream in(output, std::ios::binary);
    in.seekg(read_, std::ios::beg);
    std::vector<char> buffer(65536);
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
      std::streamsize got = in.gcount();
      for (std::streamsize i = 0; i < got; ++i) lines_ += buffer[i] == '\n' ? 1 : 0;
      read_ += got;
    }
    return lines_;
  }
  // Rows written so far: each record holds "row" once, however the lines were framed.
  long Rows() const {
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    long count = 0;
    for (size_t at = s.find("row"); at != std::string::npos; at = s.find("row", at + 3)) ++count;
    return count;
  }

 private:
  std::streamoff read_ = 0;
  long lines_ = 0;
};

inline Rsyslog& TheRsyslog() {
  static Rsyslog rsyslog;
  return rsyslog;
}

}  // namespace qbench_rows
