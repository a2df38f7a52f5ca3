// The double's state and its answers to the monitoring-server operations,
// apart from the RPC runtime: registered nodes, the requests it started, the
// request lists agents sent, and one report line per event.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "row_report.h"
#include "server_interface.h"
#include "wire.h"

namespace monitor {

// Nodes the double keeps at most; a registration or request list of one
// more is refused with kNoRoom.
inline constexpr size_t kMaxNodes = 1024;
inline constexpr uint32_t kNoRoom = 0x1C01001A;

struct Options {
  std::string name = "QGN_MONITOR_DOUBLE";  // annotation of the broker entry
  uint32_t version = 620;                   // server version in registration replies
  uint32_t build = 1;
  uint32_t autostart = 1;  // 0: the server's situation autostarts are not done
  bool utf8 = true;        // the reply's work buffer flag
  bool old_server = false;  // operations 5 and 8 answered as unknown
  bool compare = true;      // a request list is answered with a compare call
  uint32_t sender = kLittleAscii;  // representation of the calls to agents
  const AttributeCatalog* attributes = nullptr;  // table layouts for decoded rows
  bool hex_rows = false;  // every row in hexadecimal as well
};

// When a request came: the wall clock stamped into its report line and the steady clock
// its delay is counted with.
struct ReceiveTime {
  int64_t wall_us = 0;
  RowReport::Clock::time_point steady;
  static ReceiveTime Now();
};

// Where an agent listens, from its registration.
struct AgentEndpoint {
  std::vector<uint8_t> address;  // socket address of the caller with the listen port
  uint32_t heartbeat = 0;
};

class Monitor {
 public:
  using Print = std::function<void(const std::string& lines)>;
  // Runs work that calls an agent back, outside the server call.
  using Schedule = std::function<void(std::function<void()>)>;

  Monitor(Options options, Print print, Schedule schedule);

  // Served operations. drep is the sender's representation word; caller is
  // the caller's socket address (the agent's host), empty when unknown.
  RegistrationReply Register(uint32_t op, const Registration& r, uint32_t drep,
                             const std::vector<uint8_t>& caller);
  uint32_t Stopped(const StopNotice& notice);
  // drep: the sender's representation word (the rows are in its byte order).
  uint32_t TakeSample(const Sample& sample, uint32_t drep = kLittleAscii);
  // A sample taken from the wire by another part of the double at `received`.
  uint32_t TakeSample(const Sample& sample, uint32_t drep, const ReceiveTime& received);
  uint32_t Subnodes(const SubnodeRequest& request);
  void ListRecords(const ListRecordsRequest& request);
  // Operations 6 and 7: the entries to write back.
  std::vector<StoredRequest> RequestList(uint32_t op, const RequestListMessage& message);

  // Control side.
  uint32_t NextProxyId();
  std::optional<AgentEndpoint> Agent(const std::string& node) const;
  // An agent the double was told about rather than one that registered.
  void AddAgent(const std::string& node, const std::vector<uint8_t>& address);
  void Started(const std::string& node, const ContextInfo& context, uint32_t status);
  // The agent id and node of a request the double started.
  std::optional<std::pair<std::string, ContextInfo>> Request(uint32_t proxy_id) const;
  void Forget(uint32_t proxy_id);
  // The list the double keeps for a node: what the agent last sent, with
  // server numbers given to the entries that had none, each asked to run
  // (request status 1, situation type 0).
  std::vector<StoredRequest> KeptList(const std::string& node);
  void Report(const std::string& lines) const { print_(lines); }
  // The rows of the requests the double knows, and their timing.
  RowReport& rows() { return rows_; }

  // Set by the program to send a compare call for a node.
  std::function<void(const std::string& node)> on_request_list;

  const Options& options() const { return options_; }

 private:
  std::string NodeOf(uint32_t proxy_id) const;  // "?" when unknown

  Options options_;
  Print print_;
  Schedule schedule_;
  RowReport rows_;
  mutable std::mutex lock_;
  uint32_t last_proxy_id_ = 1000;
  std::map<std::string, AgentEndpoint> agents_;
  std::map<uint32_t, std::pair<std::string, ContextInfo>> requests_;  // by proxy id
  std::map<uint32_t, std::string> heartbeats_;                         // proxy id -> node
  std::map<std::string, std::vector<StoredRequest>> lists_;
};

// Report helpers, shared with the control side.
std::string Hex(const uint8_t* data, size_t size);
std::string Quote(const std::string& text);  // "text" with \" and \\ and \xNN escapes
std::string EntryLine(const StoredRequest& e);

}  // namespace monitor
