// The agent's connection to its monitoring server over RPC: binding, registration, the
// connect loop and the sends of samples and stop notices. One process manager; further
// managers bound to a fixed destination serve requests that send elsewhere.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/socket_owner.h"
#include "qgn/registration.h"
#include "qgn/remote_manager.h"
#include "qgn/timer.h"

inline constexpr uint32_t VEXO_ST_SHUTDOWN_PROGRESS = 0x2106000D;    // the agent is shutting down
inline constexpr uint32_t VEXO_ST_NO_DYNAMIC_AFFINITY = 0x21010202;  // server below version 620
inline constexpr uint32_t NOVEM_FRAMEWORK_LEVEL = 620;

class RPC_RemoteManager : public RemoteManager {
 public:
  RPC_RemoteManager();
  ~RPC_RemoteManager() override;

  int ConnectToProxy() override;
  int Stopped(ContextInfo* context, unsigned long status) override;
  int Sample(DataSample* sample, ContextInfo* context) override;
  void sendFailed() override;
  int RegisterSubnodes(short length, const char* list, const char* affinity, const char* product,
                       const char* version, const char* kind) override;
  const char* CurrentServer() override;

  // Starts the detached connect thread; 3 when a connect is already pending.
  int StartConnectToProxy(unsigned long reason);
  // At agent shutdown: joins the connect thread once the shutdown flag has ended it, so that
  // it is not left unjoined at exit; one still inside a connect attempt after a few seconds
  // is left to end on its own.
  void EndConnectThreadAtShutdown();
  // Registers with the server of the connection record; 0 on success.
  int RegisterWithProxy();
  // A binding for one call, released with ReleaseHandle; null with the status set.
  handle_t GetHandleToProxy(uint32_t* status);
  static void ReleaseHandle(handle_t handle);
  // The status to report for a failed call; communication failures close the connection.
  uint32_t evaluateStatus(const char* operation, const ContextInfo* context, uint32_t status);
  // Wakes the connect thread's pause (shutdown).
  static void exitConnectThread();
  // After a registration: in 300 seconds, reconnect unless the server started the
  // heartbeat request by then.
  void CheckHeartbeatRequest();
  static void TimeoutHeartbeat(JQRA_Timerspec_* spec);
  static void TimeoutErrorHeartbeat(JQRA_Timerspec_* spec);
  int WaitOnReconnect() override;

  // ---- the persisted request-list exchange ----
  // Sends the persisted situations' list to the server; 0 or a status.
  int sendRequestList();
  int sendRequestListAck(char* node, StoredRequest* list, int count) override;
  int beginPersistExchange() override;
  void finishedPersistExchange() override;
  int PersistExchangeInProgress() override;

  uint32_t ServerVersion() const { return version_; }
  uint32_t ServerBuild() const { return build_; }
  uint32_t AutostartStatus() const { return autostart_; }
  int Internationalized();
  // Copies the current server host into buffer; 0, 1 for bad arguments, 2 when none.
  int CurrentHost(char* buffer, int length);
  uint32_t ListenPort() const { return listenPort_; }

  // A connection record filled by the lookup: the server's address and name.
  void SetServer(const uint8_t* address, uint32_t length, const char* name);
  // Records the server-list entry through which the server was found.
  void SetCurrentHost(const char* host);
  // The server an agent command asked to switch to, tried first and once at the next
  // connect: "" when none. Setting returns whether one was set already; "" clears it.
  std::string SwitchToServer();
  bool SetSwitchToServer(const char* name);

  // Callers the agent obeys: the host of the server it registers with, and the hosts it
  // sends rows to itself (SENDTO(). Hosts are numeric names ("127.0.0.1").
  bool IsServerHost(const char* host);
  void AddSendtoHost(const char* host);
  void RemoveSendtoHost(const char* host);
  bool IsSendtoHost(const char* host);
  // The numeric host of the server this manager is bound to; false when it has none.
  bool ServerHost(char (&host)[101]);
  // The transport address of the server's endpoint this manager registers with (empty
  // when it has none).
  std::vector<uint8_t> ServerAddress();
  // What held the server's endpoint on this host when the server last registered: its
  // user and its socket (the datagram socket, or the pipe's listener); while a registration
  // is under way, what held it when the registration began. None when the endpoint was not
  // on this host or no registration holds. The caller check knows the
  // server by it: whoever holds the endpoint once that socket has closed is not the server,
  // and a server that comes back is known again when it registers again.
  std::optional<qfn::LocalSocket> RegisteredServerSocket();

 protected:
  // A manager bound to a fixed destination (the send-to form): no agent interface is
  // recorded and no server is looked for.
  explicit RPC_RemoteManager(const char* destination);

  // One sample call to the server; the status of the call.
  virtual uint32_t SendSample(DataSample* sample, ContextInfo* context);
  // After an extended registration with the server's situations started: begins the
  // exchange and sends the list; when the send fails, ends the exchange, stops the
  // heartbeat request (so that the agent reconnects) and, after a second failure in a
  // row, switches the persisted situations off. The send's status, 0 when none was made.
  int startRequestListExchange(ContextInfo* heartbeat, int16_t persisted);
  // The request-list call (server operation 6) and its acknowledgement (operation 7).
  virtual uint32_t CallRequestList(const char* node, int32_t lastIndex, StoredRequest* list);
  virtual uint32_t CallRequestListAck(const char* node, int32_t lastIndex, StoredRequest* list);

 private:
  int finishExtRegistration(uint32_t heartbeat, int16_t persisted);
  // Whether holder, the socket holding server's endpoint on this host (none: the endpoint
  // is elsewhere or nothing holds it now), may be that server's: a socket of the server's
  // user (root's and the agent's own user's too). A refusal is traced.
  bool HeldByServersUser(const lb__entry_t& server, const std::optional<qfn::LocalSocket>& holder);

  std::mutex sendtoMutex_;
  std::vector<std::string> sendtoHosts_;  // one entry per send-to connection
  qfn::Lock bindMutex_;                   // guards binding_, bindTime_ and the connection record
  lb__entry_t server_{};
  std::optional<qfn::LocalSocket> registeredSocket_;  // of server_, at its last registration
  // The user whose socket held the endpoint of the first server on this host this manager
  // registered with: a server on this host is known by it. None before such a registration.
  std::optional<uid_t> serversUser_;
  uint32_t listenPort_ = 0;
  handle_t binding_ = nullptr;
  int32_t bindTime_ = 0;
  char switchTo_[139] = {};
  char currentHost_[141] = {};
  uint32_t version_ = 0;
  uint32_t build_ = 0;
  uint32_t autostart_ = 0;
  int32_t internationalized_ = 0;
  std::mutex pendingMutex_;
  unsigned long pending_ = 0;
  std::condition_variable connectDone_;
  // The connect thread, owned here: joined before the next one starts and when the
  // manager goes (EndConnectThread, under connectThreadMutex_).
  void EndConnectThread();
  std::mutex connectThreadMutex_;
  std::thread connectThread_;
  bool failedOnce_ = false;
  // Set while a request-list exchange runs.
  int32_t exchange_ = 0;
};

// The server's answer to the request list, handed to the thread that processes it.
struct StoredRequestParm {
  char node[132];
  int32_t count;
  StoredRequest* list;  // count entries, malloc-allocated (Novem_RpxToStoredRequest)
};
// Processes the server's answer: each entry to the persisted situations, the processed
// ones acknowledged. Owns the block and its list; always 0.
int Novem_processRequestList(StoredRequestParm* block);

// The socket of this host holding a server endpoint (the datagram socket, or the listener
// of a pipe endpoint's process); none when the endpoint is not on this host.
std::optional<qfn::LocalSocket> Novem_EndpointSocket(const uint8_t* address, uint32_t length);

// Creates the process's manager (destination null) or one bound to a destination.
RPC_RemoteManager* CreateRPC_RemoteManager(const char* destination);

// The largest row data one sample call carries.
inline constexpr uint32_t NOVEM_SAMPLE_MAX_DATA = 16776704;
// Rows of rowSize bytes that one sample call carries (0 for rowSize 0).
uint32_t Novem_RowsPerSampleCall(uint32_t rowSize);

const char* Novem_GetCurrentMalvo();
uint32_t Novem_GetCurrentMalvoversion();
uint32_t Novem_GetCurrentMalvobuildNum();
int Novem_IsInternationalizedMalvo();
int Novem_GetCurrentMalvoHost(char* buffer, int length);

// Agent interface manager routines and their registration.
uint32_t RegisterAgentInterface();
// The instruction text with a SENDTO( or REGISTER( host naming the caller as seen here.
char* CreateInstructions(handle_t handle, const char* text, int16_t lastIndex);
// Rewrites the host part of text to callerName; null when nothing changes.
char* Novem_RewriteInstructionHost(const char* text, const char* callerName);
// The registration work buffer for a patch-level text.
int Populate_Reserved_Buffer(Novem_RPX_RegEx_WorkA_t* work, const char* patch);
