// The local node of one process: its logical units, started programs, conversations,
// listening programs and session limits; every verb runs against it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "link.h"

namespace wappc {

struct Conversation {
  std::unique_ptr<Link> link;
  uint64_t tp_id = 0;
  std::string partner;  // qualified, ASCII
  std::string mode;     // ASCII, blank-filled
  uint8_t sync_level = 0;
  bool outbound = false;
  std::mutex lock;  // guards the fields below
  bool sending = false;
  bool ending = false;           // confirmation of a deallocation is due
  std::vector<uint8_t> pending;  // sent data not yet framed
  std::vector<uint8_t> rest;     // received data the caller had no room for
  size_t rest_at = 0;
  uint8_t rest_flags = 0;
};

struct Inbound {
  int fd;
  AllocateFrame allocate;
};

class Listener;

class Node {
 public:
  Node(std::vector<LocalLu> units, std::string directory, int wake_fd);
  ~Node();
  void Verb(uint8_t* block);
  // Ends every wait and conversation and joins the listeners' threads.
  void Close();

  int frame_timeout() const { return frame_timeout_; }
  int max_inbound() const { return max_inbound_; }
  int wake_fd() const { return wake_fd_; }
  bool closing() const { return closing_.load(); }

 private:
  using Return = std::pair<uint16_t, uint32_t>;
  Return TpStarted(uint8_t* block);
  Return GetTpProperties(uint8_t* block);
  Return TpEnded(uint8_t* block);
  Return Allocate(uint8_t* block);
  Return SendData(uint8_t* block);
  Return Flush(uint8_t* block);
  Return PrepareToReceive(uint8_t* block);
  Return ReceiveAndWait(uint8_t* block);
  Return Confirmed(uint8_t* block);
  Return Deallocate(uint8_t* block);
  Return SessionLimits(uint8_t* block);
  Return ReceiveAllocate(uint8_t* block);

  std::shared_ptr<Conversation> Find(uint32_t id);
  void End(uint32_t id);
  uint32_t Add(std::shared_ptr<Conversation> conversation);
  bool SendPending(Conversation& conversation, uint8_t flags, bool always);
  int LuOfTp(uint64_t tp_id);
  std::shared_ptr<Listener> ListenerFor(int lu, const std::string& tp_name, bool* in_use);

  const std::vector<LocalLu> units_;
  const std::string directory_;
  const int wake_fd_;
  const int frame_timeout_;
  const int max_inbound_;
  std::atomic<bool> closing_{false};

  std::mutex lock_;              // guards the maps below
  std::map<uint64_t, int> tps_;  // started program: its unit
  std::map<uint32_t, std::shared_ptr<Conversation>> conversations_;
  std::map<std::string, int> limits_;  // "LU MODE" of a partner: its session limit
  std::vector<std::shared_ptr<Listener>> listeners_;
  uint64_t next_tp_ = 0;
  uint32_t next_conversation_ = 0;
};

// The socket of a listening program; its thread takes connections, checks their owner and
// first frame, and queues them for RECEIVE_ALLOCATE.
class Listener {
 public:
  Listener(Node& node, int lu, std::string tp_name, int fd, std::string path);
  ~Listener();
  // The next checked inbound conversation; false when the node closes.
  bool Take(Inbound* inbound);
  int lu() const { return lu_; }
  const std::string& tp_name() const { return tp_name_; }
  void Stop();

 private:
  void Run();

  Node& node_;
  const int lu_;
  const std::string tp_name_;
  const int fd_;
  const std::string path_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Inbound> queue_;
  bool stopped_ = false;
  std::thread thread_;
};

// The socket path of a program of a unit.
std::string SocketPath(const std::string& directory, const std::string& lu,
                       const std::string& tp_name);
std::string Trim(const std::string& text);
std::string Pad(const std::string& text, size_t width);

}  // namespace wappc
