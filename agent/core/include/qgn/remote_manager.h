// The process's remote manager: the registry of table managers, the routing of start,
// stop and sample traffic, the take-action command callbacks and the hooks a server
// connection fills. The connection itself (the RPC subclass) plugs in through
// RemoteManager::Install; without one the agent is not connected.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qgn/locks.h"
#include "qgn/request.h"
#include "qgn/status.h"

class SampleSenders;
class SubnodeRequest;
class SubnodeRequestList;
class TableManager;

class RemoteManager {
 public:
  RemoteManager();
  virtual ~RemoteManager();
  RemoteManager(const RemoteManager&) = delete;
  RemoteManager& operator=(const RemoteManager&) = delete;

  // ---- the connection's slots ----
  virtual int ConnectToProxy() { return VEXO_NOT_CONNECTED_STATUS; }
  virtual int Stopped(ContextInfo* context, unsigned long status);
  virtual int Sample(DataSample* sample, ContextInfo* context);
  // A send failed: the connection starts its reconnect.
  virtual void sendFailed() {}
  // Sends a subnode batch (the connection's subnode operation).
  virtual int RegisterSubnodes(short length, const char* list, const char* affinity,
                               const char* product, const char* version, const char* kind) {
    return VEXO_NOT_CONNECTED_STATUS;
  }
  // The current server's name, or null while not connected.
  virtual const char* CurrentServer() { return nullptr; }
  // ---- the persisted request-list exchange (a connection's; none without one) ----
  // Acknowledges the server's request list with the agent's request ids filled in.
  virtual int sendRequestListAck(char* node, StoredRequest* list, int count) {
    return VEXO_NOT_CONNECTED_STATUS;
  }
  // 0 when an exchange may start (it then runs), 3 while one runs.
  virtual int beginPersistExchange() { return 0; }
  virtual void finishedPersistExchange() {}
  virtual int PersistExchangeInProgress() { return 0; }
  // Waits until a running connect ends; 0x2106000D when the agent shuts down meanwhile.
  virtual int WaitOnReconnect() { return 0; }

  // The process's manager (a local, unconnected one until a connection installs its own).
  static RemoteManager* GetManager();
  // Makes manager the process's manager (null: back to the local one). Table managers
  // registered with the previous one move over.
  static void Install(RemoteManager* manager);
  RES1_Handle Handle() const { return 0; }
  void Drop() {}

  static int RegisterClassA(TableManager* manager);
  int AddTableManager(TableManager* manager);
  int RemoveTableManager(TableManager* manager);
  // The manager of the table (the application is not compared, "*" names any).
  TableManager* FindTableManager(const char* application, const char* table);
  int ForEachTableManager(void* argument, int (*function)(void*, TableManager*));
  int Shutdown(unsigned long reason);

  // Hands a start to the table's manager; takes the detail's instructions and predicate over.
  int Start(TargetTable* target, StartDetail start, ContextInfo* context);
  static int Stop(ContextInfo* context);

  int ActiveProxyConnection();
  // Hands a send of sampled rows to this connection's sender threads, so that the pass
  // that sampled them goes on; false when it could not be queued (the caller sends).
  bool SendLater(std::function<void()> send);
  static unsigned long SendSubnodeStatus();
  static void SendSubnodeStatus(unsigned long value);
  static const char* GetGlobalNodelist();
  // The process-wide subnode objects, created by the first subnode call: the pending batch,
  // the online entries, the offline and delete batches, and the global node list (null until
  // first asked for). The online entries belong to the subnode service, which creates them
  // when the framework asks it to.
  static SubnodeRequest* _sn_req;
  static SubnodeRequestList* _onlineRequests;
  static SubnodeRequest* _offlineRequest;
  static SubnodeRequest* _deleteRequest;
  static SubnodeRequest* _globalNodelist;
  Novem_Predicate* GetUserThresholds(vexo* request, Novem_Predicate* predicate);
  Novem_CommandCallback FindCommandCallback(const char* command);
  void DestroySendtoManager();
  // A manager bound to a fixed destination (SENDTO(); made by the factory the connection
  // installs, null without one (the rows then go the usual way).
  static RemoteManager* CreateSendtoManager(const char* destination);
  using SendtoFactory = RemoteManager* (*)(const char* destination);
  static void SetSendtoFactory(SendtoFactory factory);

 protected:
  void ActiveProxyConnection(int active);
  // Whether a new request may start now: never during shutdown; while not connected only
  // requests started inside the agent (server request id 0) or whose results leave the agent
  // another way (SENDTO(, HIST(, AUTO( in the instructions).
  bool AllowRequestToStart(TargetTable* target, const StartDetail& start, ContextInfo* context);

 private:
  static constexpr int VEXO_NOT_CONNECTED_STATUS = static_cast<int>(VEXO_ST_NOT_CONNECTED);
  Vexo_RWLock registry_;
  std::map<std::string, TableManager*> tables_;
  Vexo_Lock connectLock_;
  int32_t active_ = 0;
  std::mutex sendersMutex_;                 // guards the creation of senders_
  std::unique_ptr<SampleSenders> senders_;  // made by the first SendLater
};

// 0; 3 when the prefix is already registered.
int Novem_RegisterCommandCallback(const char* prefix, Novem_CommandCallback callback);
