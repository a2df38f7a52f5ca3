// The host's end of the custom-provider protocol: the listening socket on 127.0.0.1, one
// listener thread that accepts and reads every client connection, the registry of the
// attribute groups clients registered, and the hand-over of each response to the request
// that waits for it.
//
// Connections are accepted only from processes of the host's own user, of root, or of a
// user id that GNX_CPS_ALLOWED_UIDS names (the owner of the peer socket, as the kernel's
// socket diagnostics tell it). No peer holds more than its share: at most
// GNX_CPS_MAX_CONNECTIONS connections, of them at most GNX_CPS_MAX_USER_CONNECTIONS of one
// user id that are not started clients' (past either, a newer connection takes the place of
// the oldest of the user holding the most, or is refused), at most
// GNX_CPS_MAX_HELD_BYTES of unfinished lines across them (the newest holders are closed),
// GNX_CPS_REGISTER_TIMEOUT seconds to register; at the descriptor limit the listener pauses
// accepting instead of spinning. A group whose client the host started belongs to that
// client: a registration of it must carry the client's launch token and come on a connection
// whose far end a process of the client's process group holds, or it is refused and its
// connection closed; once one passes, the client's launch channel closes. Each request waits
// on a record of its own; a response reaches only the request of its id that was sent on the
// same connection, and nothing after that request has ended. Sockets are non-blocking: a send waits
// no longer than its request's deadline, so a client that stops reading fails only its own
// requests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_custom/cpci_messages.h"
#include "gnxhost_host/request_info.h"
#include "gnxhost_runtime/ptr_vector.h"

namespace gnxhost {

class LaunchChannel;
class LoopbackPeerLookup;

// What the listener thread hands to the client manager.
class CpsListener {
 public:
  virtual ~CpsListener() = default;
  virtual void setEventData(const cpci::CPCDataResponseXMLHandler& event) = 0;
  virtual void attrGroupDisconnected(const std::string& group) = 0;
  // While true, events and lost connections are only traced.
  virtual bool isShuttingDown() const = 0;
};

struct CpsLimits {
  int32_t collection_timeout_seconds = 60;
  int32_t action_timeout_seconds = 20;
  size_t line_limit = 16 * 1024 * 1024;
  std::set<uid_t> allowed_users;  // besides the host's own user and root
  size_t max_connections = 64;
  size_t max_user_connections = 32;  // of them, for one user id (started clients aside)
  size_t max_held_bytes = 64 * 1024 * 1024;
  int32_t register_timeout_seconds = 30;
  // From the settings.
  static CpsLimits FromSettings();
};

class CPS_Socket {
 public:
  // Task results of executeTask besides the client's own codes.
  static constexpr int32_t kTaskTimedOut = -2;
  static constexpr int32_t kGroupNotConnected = -99;
  static constexpr int32_t kNoMemory = -100;

  CPS_Socket(CpsListener* listener, CpsLimits limits);
  ~CPS_Socket();
  CPS_Socket(const CPS_Socket&) = delete;
  CPS_Socket& operator=(const CPS_Socket&) = delete;

  // Binds 127.0.0.1 at the port (0: the system chooses) and listens. False, traced, when
  // that failed; requests then fail as not registered.
  bool open(int32_t port);
  int32_t port() const { return port_; }
  // Starts the listener thread (once).
  void startListenerThread();

  // Sends a data request and waits for its response. The response, or null with
  // *error_flag/*error_code: 1/2 not registered or not connected, 1/1 the send failed,
  // 0/0 no response in time.
  std::unique_ptr<cpci::CPCDataResponseXMLHandler> collectData(
      const std::string& group, int32_t* error_flag, int32_t* error_code,
      const std::string& request_started_id, const char* subnode,
      const std::vector<RequestInfoEntry>* filters);
  // Sends a task request and waits for its response: the client's code, kTaskTimedOut,
  // kGroupNotConnected, or cannot_send when the send failed. Output lines and their
  // instances are appended (malloc'd copies) to the two lists.
  int32_t executeTask(const std::string& group, const char* command, const char* subnode,
                      const char* user, int32_t cannot_send, PtrVector* instances,
                      PtrVector* outputs);

  // The group belongs to the client the host started with this launch token, which leads
  // the process group (replacing an earlier start's); the start's launch channel is closed
  // once the client's registration passes.
  void setGroupOwner(const std::string& group, const std::string& launch_token, pid_t process_group,
                     std::shared_ptr<LaunchChannel> channel);

  bool isAttrGroupConnected(const std::string& group);
  // Whether the group's registration asked for threading with version 5 or above.
  bool isAttrGroupThreaded(const std::string& group);
  // Tells the group's client that a request with filters started, and keeps the filters
  // until the request stops: a client that registers the group later (or again) is told
  // them at its registration.
  void sendStartReqInfo(const std::string& group, const std::string& request_started_id,
                        const std::vector<RequestInfoEntry>* filters, const char* subnode);
  void sendStopReqInfo(const std::string& group, const std::string& request_started_id,
                       const char* subnode, bool shutting_down);
  void shutdownClient(const std::string& group);

  // Stops and joins the listener and closes every socket. Waiting requests end at once.
  void shutdown();

  // Requests waiting for a response (tests).
  size_t waitingRequests();
  // Connections in the read set (tests).
  size_t openConnections();
  // Bytes of unfinished lines held across the connections (tests).
  size_t heldBytes() const { return held_bytes_; }

 private:
  struct Connection;
  struct Waiter;
  struct GroupEntry {
    std::string version;
    bool threaded = false;
    std::shared_ptr<Connection> connection;  // null: not connected
  };
  using Clock = std::chrono::steady_clock;

  void run();
  void acceptConnection();
  // Closes connections that did not register in time; the wait until the next one is due
  // (milliseconds, -1: none).
  int closeUnregistered();
  // Closes the newest connections holding unfinished lines until the held bytes fit.
  void closeNewestHolders();
  // Whether a registration may take these groups (traced when not); *started_client is set
  // when it showed the launch token of a client the host started.
  bool mayRegister(const Connection& connection, const cpci::CPCRegisterXMLHandler& registration,
                   bool* started_client);
  // Under connections_mutex_: the connections of the user that count against its share;
  // whether a new connection of the user fits; when it does not, the connection that makes
  // room for it (null: none may, the newcomer is refused).
  size_t sharedConnectionsOf(uid_t user) const;
  bool hasRoom(uid_t user) const;
  std::shared_ptr<Connection> roomFor(uid_t user) const;
  // False when the connection is to be closed.
  bool readConnection(const std::shared_ptr<Connection>& connection);
  void handleLine(const std::shared_ptr<Connection>& connection, std::string& line);
  void handleRegistration(const std::shared_ptr<Connection>& connection, std::string& line);
  void handleResponse(const std::shared_ptr<Connection>& connection, std::string& line, bool task);
  void closeConnection(const std::shared_ptr<Connection>& connection, const char* why);
  // The group's connection, or null (traced) when it is not registered or not connected.
  std::shared_ptr<Connection> connectionOf(const std::string& group);
  void markNotConnected(const std::string& group, const std::shared_ptr<Connection>& connection);
  // The whole text by the deadline; false (the connection then stops) otherwise.
  bool send(Connection& connection, const std::string& text, Clock::time_point deadline);
  void sendNotification(const std::string& group, const std::string& text);
  std::shared_ptr<Waiter> addWaiter(int32_t id, bool task,
                                    const std::shared_ptr<Connection>& connection);
  void removeWaiter(int32_t id);
  enum class WaitEnd { kAnswered, kConnectionLost, kNoAnswer };
  // Waits until the waiter holds a response, its connection closes, the deadline passes or
  // the server stops.
  WaitEnd waitFor(Waiter& waiter, Clock::time_point deadline);
  void traceUnanswered(WaitEnd end, int32_t id, const Waiter& waiter, bool task);

  CpsListener* listener_;
  CpsLimits limits_;
  int32_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the listener's poll
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> request_counter_{-1};
  uint32_t accept_failures_ = 0;
  std::unique_ptr<LoopbackPeerLookup> peers_;  // listener thread only
  Clock::time_point accept_paused_until_{};    // listener thread only
  uint64_t accepted_count_ = 0;                // listener thread only
  std::atomic<size_t> held_bytes_{0};          // changed by the listener thread only

  std::mutex registry_mutex_;
  std::map<std::string, GroupEntry> registry_;
  struct StartedOwner {
    std::string launch_token;
    pid_t process_group = -1;  // the client program's, which it leads
    std::shared_ptr<LaunchChannel> channel;
  };
  std::map<std::string, StartedOwner> owners_;  // group -> its started client
  // group -> started request (its id and subnode) -> the start message of its filters
  std::map<std::string, std::map<std::string, std::string>> started_filters_;

  // Read by the listener thread only, changed under connections_mutex_ so that tests
  // and shutdown can look.
  std::mutex connections_mutex_;
  std::map<int, std::shared_ptr<Connection>> connections_;

  std::mutex waiters_mutex_;
  std::map<int32_t, std::shared_ptr<Waiter>> waiters_;
};

}  // namespace gnxhost
