// Running a qwb_test_host process and talking to servers with curl or raw sockets.
// Other programs run as qtest::ChildProcess; free ports come from qtest/free_port.h.
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qtest/child_process.h"

namespace qwbtest {

struct ListenerInfo {
  std::string protseq;
  uint16_t port = 0;
  uint16_t well_known = 0;
  std::string role;
};

class HostProcess {
 public:
  // Starts the host with these extra environment entries ("NAME=value").
  explicit HostProcess(const std::vector<std::string>& environment);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return process_.pid(); }
  // The port of the first ip.tcp listener.
  uint16_t port() const;
  const std::vector<ListenerInfo>& listeners() const { return listeners_; }
  void Kill();
  // Stops every thread of the host (false when it could not be stopped), and lets it go on.
  bool Stop() { return process_.Stop(); }
  void Resume() { process_.Signal(SIGCONT); }
  // Whether the host holds a listening socket on port within seconds (not another process
  // on it); false at once when it ended.
  bool Holds(uint16_t port, int seconds);

 private:
  qtest::ChildProcess process_;
  bool ready_ = false;
  std::vector<ListenerInfo> listeners_;
};

// A host that holds its well-known HTTP port, the primary of it: environment gets
// "QTR_TRANSPORT=http:P https:0", P a port free when drawn, and *well_known receives P.
// Another process may take P before the host binds it, and the host then serves as a
// secondary of whatever holds it: it is started again on another port. Null after five.
std::unique_ptr<HostProcess> PrimaryHost(std::vector<std::string> environment,
                                         uint16_t* well_known);

struct Reply {
  int status = 0;          // HTTP status of the last response, 0 when none
  std::string head;        // head of the last response
  std::string body;
  std::string diagnostics; // curl's standard error
  int exit_code = 0;
};

// Runs curl with "-s -S -i" and the given arguments (shell words, already quoted); a
// prefix runs it through another command ("ip netns exec NAME").
Reply Curl(const std::string& arguments, const std::string& prefix = "");

// Sends raw bytes to 127.0.0.1:port and reads until the peer closes or timeout seconds pass.
// closed tells whether the peer closed the connection.
std::string RawExchange(uint16_t port, const std::string& bytes, double timeout, bool* closed);

std::string Header(const std::string& head, const std::string& name);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace qwbtest
