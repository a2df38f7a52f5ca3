// A stand-in for the metafile agent engine's API server, written from the request
// stream's wire form: it takes "QAVPAPI300" requests as datagrams and on TCP sessions
// at one loopback port, and console commands as datagrams at a second port, records
// them, and answers from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qavtest {

struct Answer {
  enum class Kind {
    kReply,          // send text back to the sender
    kSilence,        // send nothing
    kFromOtherPort,  // send text from another socket (a forged answer), then nothing
    kFlood,          // send text `count` times
    kTrickle,        // on a TCP session: the first byte of text, then nothing for 3 s
  };
  Kind kind = Kind::kReply;
  std::string text;
  int count = 1;
  std::vector<std::string> then = {};  // further datagrams to the same command, 20 ms apart
};

class ApiDouble {
 public:
  // A port of 0 is a free one; a fixed port (7700, 7600) needs a namespace of its own.
  explicit ApiDouble(std::uint16_t console_port = 0, std::uint16_t request_port = 0);
  ApiDouble(const ApiDouble&) = delete;
  ApiDouble& operator=(const ApiDouble&) = delete;
  ~ApiDouble();

  int port() const { return port_; }
  int console_port() const { return console_port_; }
  // Answers taken in order, one per request or console command; after them `fallback`.
  void script(std::vector<Answer> answers);
  void set_fallback(Answer answer);
  std::vector<std::string> requests();
  std::vector<std::string> console_commands();
  // The sender port of every request datagram, in order.
  std::vector<int> request_ports();

 private:
  void serve();
  Answer next_answer();
  void answer_datagram(int fd, const void* peer, unsigned peer_length, const std::string& got,
                       std::vector<std::string>& record);

  int udp_ = -1;
  int listener_ = -1;
  int console_ = -1;
  int forger_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  int console_port_ = 0;
  std::mutex mutex_;
  std::deque<Answer> script_;
  Answer fallback_{Answer::Kind::kReply, "0 1", 1};
  std::vector<std::string> requests_;
  std::vector<std::string> console_commands_;
  std::vector<int> request_ports_;
  std::thread thread_;
};

// The bytes of a fixture file under tests/peers/api/fixtures.
std::string api_fixture(const std::string& name);

}  // namespace qavtest
