// Running a qwb_test_host process and talking to servers with curl or raw sockets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qwbtest {

// A free loopback TCP port, found by binding port 0.
uint16_t FreePort();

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
  // The port of the first ip.tcp listener.
  uint16_t port() const;
  const std::vector<ListenerInfo>& listeners() const { return listeners_; }
  void Kill();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
  std::vector<ListenerInfo> listeners_;
};

// Any program, its standard output readable line by line; ended by its id when destroyed.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& arguments, const std::string& directory = "");
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  // The next line of output (without its line end); empty at the end.
  std::string ReadLine();
  // Waits for the program to end by itself (at most seconds), then ends it.
  void Finish(int seconds);

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

struct Reply {
  int status = 0;          // HTTP status of the last response, 0 when none
  std::string head;        // head of the last response
  std::string body;
  std::string diagnostics; // curl's standard error
  int exit_code = 0;
};

// Runs curl with "-s -S -i" and the given arguments (shell words, already quoted).
Reply Curl(const std::string& arguments);

// Sends raw bytes to 127.0.0.1:port and reads until the peer closes or timeout seconds pass.
// closed tells whether the peer closed the connection.
std::string RawExchange(uint16_t port, const std::string& bytes, double timeout, bool* closed);

std::string Header(const std::string& head, const std::string& name);
// A directory of its own for the test under the test root.
std::string TestDirectory(const std::string& name);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace qwbtest
