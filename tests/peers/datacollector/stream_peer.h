// A stand-in for the data collector's TCP side, written from the wire layout of a DCH
// message: a four-byte total length in network order (counting itself), then fields of
// {4-byte length counting the 6-byte header, 2-byte id, value}. It listens on 127.0.0.1
// on a free port, serves one connection at a time (the next after the provider
// reconnects), records every request as bytes and answers each with field 17 (and 128
// for dp_online) from a script. It also pushes messages of its own and closes or resets
// the connection on command.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace datacollector {

// A scripted answer: a status, or none at all.
inline constexpr int kNoAnswer = -1000;

class StreamPeer {
 public:
  StreamPeer();
  ~StreamPeer();
  StreamPeer(const StreamPeer&) = delete;
  StreamPeer& operator=(const StreamPeer&) = delete;

  bool ok() const { return listener_ >= 0; }
  int port() const { return port_; }

  // The answers to the next requests that wait for one, in order; status 0 after them.
  void Script(std::vector<int> answers);
  // The answers to the next requests of one type, taken before the general script.
  void ScriptFor(uint16_t type, std::vector<int> answers);
  // The handle dp_online answers carry (field 128).
  void SetOnlineHandle(uint32_t handle) { onlineHandle_ = handle; }

  // Bytes to the connected provider as they stand; false when none is connected.
  bool Push(const std::vector<uint8_t>& bytes);
  // Ends the current connection: an orderly close, or a reset (linger 0).
  void Close();
  void Reset();

  using Clock = std::chrono::steady_clock;
  // Every request so far, whole, in arrival order.
  std::vector<std::vector<uint8_t>> Requests();
  // When each of them came, in the same order.
  std::vector<Clock::time_point> RequestTimes();
  // Waits at most ms until count requests have come.
  bool WaitForRequests(size_t count, int ms);
  // Waits at most ms until the provider has connected count times in all.
  bool WaitForConnections(int count, int ms);
  int connections() const { return connections_; }
  // Waits at most ms until count connections in all have ended (the provider closed or
  // broke them): when the last of them ended, or none.
  std::optional<Clock::time_point> WaitForConnectionEnds(int count, int ms);

 private:
  void Serve();
  void ServeConnection(int fd);
  void Answer(int fd, const std::vector<uint8_t>& request);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<uint32_t> onlineHandle_{0x01020304};
  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  int current_ = -1;
  std::deque<int> script_;
  std::map<uint16_t, std::deque<int>> typeScripts_;
  std::vector<std::vector<uint8_t>> requests_;
  std::vector<Clock::time_point> arrivals_;
  int ends_ = 0;
  Clock::time_point lastEnd_{};
  std::thread server_;
};

// Request types as the wire carries them.
inline constexpr uint16_t kDpRegister = 0x1010;
inline constexpr uint16_t kDpOnline = 0x1015;
inline constexpr uint16_t kDpUnregister = 0x1020;
inline constexpr uint16_t kDpOffline = 0x1025;
inline constexpr uint16_t kDpData = 0x1030;
inline constexpr uint16_t kDpWaitForAction = 0x1040;
inline constexpr uint16_t kApplNameListAsk = 0x10B0;
inline constexpr uint16_t kDpProvideActionResult = 0x1050;
inline constexpr uint16_t kDpProvideAction = 0x1060;

// The request type of a recorded request (its first field), or 0.
uint16_t RequestType(const std::vector<uint8_t>& request);
// A collector message of the given fields: {id, value bytes}.
std::vector<uint8_t> Message(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& fields);

// A collector's action request (dp_provideAction, 0x1060): field 16 the type, then 256
// the action type (2 bytes), 257 the UTF-8 flag (2 bytes), 288 the ActionID (4 bytes),
// 304 the parameter, 336 the owner, 272 the name and 34 the subnode (texts without a
// terminator). A null text leaves its field out, so does a utf8 of -1.
struct ActionRequest {
  int actionType = 1;
  int utf8 = 0;
  uint32_t actionID = 0;
  const char* parm = nullptr;
  const char* owner = nullptr;
  const char* name = nullptr;
  const char* node = nullptr;
};
std::vector<uint8_t> ProvideAction(const ActionRequest& request);

// The fields of a recorded request after its type: {id, value bytes}; empty when the
// request is malformed.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Fields(const std::vector<uint8_t>& request);

}  // namespace datacollector
