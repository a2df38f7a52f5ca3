// The double's state: the export requests it holds, the rows it stores, and the
// switches that make it answer as a faulty or older proxy would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "proxy_bodies.h"

namespace proxy {

struct Options {
  uint16_t level = 610;         // answered by QYS_QueryServerInfo: 610, 101 or 100
  int posts = 1;                // status posts after the final buffer: 0, 1 or 2
  uint32_t post_status = 0;     // the export status posted
  std::string post_from;        // a host to post from instead of this process's sockets
  int refuse_op = -1;           // answered with a fault every time
  int drop_op = -1;             // answered with a fault the first time only
  uint32_t send_status = 0;     // QYS_SendData's status (56: handle does not resolve)
  bool long_info = false;       // the server-info string longer than the one sent
  uint32_t answer_drep = monitor::kLittleAscii;  // representation of the answers
  bool rows = true;             // report every stored row
  int hold_op = -1;             // the first call of it waits until Release (or 30 s)
};

// A status post the double is to make: to the first entry of the notification list.
struct Post {
  std::string notify;
  uint32_t client_handle = 0;
  uint32_t status = 0;
  std::string from;
};

class Proxy {
 public:
  Proxy(Options options, std::function<void(const std::string&)> report,
        std::function<void(const Post&)> post)
      : options_(std::move(options)), report_(std::move(report)), post_(std::move(post)) {}

  // Answers one request body (read in the sender's representation) with the answer body
  // in the double's representation; refusals are raised as faults and reported.
  std::vector<uint8_t> Serve(uint32_t op, const uint8_t* body, uint32_t length, uint32_t drep);

  const Options& options() const { return options_; }

  // Lets the held call answer.
  void Release();

 private:
  struct Request {
    Create create;
    uint64_t rows = 0;
  };
  void Answer(uint32_t op, Reader& in, Writer& out);
  void HoldOnce(uint32_t op);

  Options options_;
  std::function<void(const std::string&)> report_;
  std::function<void(const Post&)> post_;
  std::mutex mutex_;
  std::map<uint32_t, Request> requests_;
  uint32_t next_handle_ = 1;
  bool dropped_ = false;
  std::mutex hold_mutex_;
  std::condition_variable released_event_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace proxy
