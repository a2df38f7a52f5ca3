// The process-wide manager of custom-provider client programs: the client list of the
// agent definition, the client programs it starts (each in its own process group, in the
// agent directory), the port it publishes, and the path between the custom query classes
// and the socket server: collections become data requests and responses become rows,
// events reach their query class, take actions go to the client that serves their task.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_custom/cps_socket.h"
#include "gnxhost_host/request_info.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/task_handler.h"

namespace gnxhost {

class CustomQueryClass;
class LaunchChannel;

// Error codes the server gives query classes.
inline constexpr int32_t kObjectActive = 0;
inline constexpr int32_t kGenericError = 1;
inline constexpr int32_t kObjectNotFound = 2;
inline constexpr int32_t kObjectCurrentlyUnavailable = 5;
inline constexpr int32_t kNoInstancesReturned = 10;

// One custom_provider_client element.
struct ClientDefinition {
  struct ReturnCode {
    std::string message;
    int32_t status = 0;  // of the status keyword
  };
  std::string name;
  std::optional<std::string> command;  // unset: the host does not start this client
  int32_t max_restarts = 3;
  int32_t restart_count = 0;
  pid_t pid = -1;
  std::vector<std::string> groups;  // one per query class served, in order
  std::string launch_token;         // of the last start; empty before the first
  std::shared_ptr<LaunchChannel> launch_channel;  // ... and its channel, until it registers
  std::map<std::string, ReturnCode> return_codes;
  std::map<std::string, std::optional<std::string>> tasks;  // task name -> cannot-send code
};

class CustomProviderServer : public TaskHandler, public CpsListener {
 public:
  // The manager, made on first use; null once the host is shutting down.
  static CustomProviderServer* getCPS();
  // Set once by shutdown; never cleared.
  static bool shuttingDown();
  // Stops every client and the socket server and destroys the manager.
  static void shutdown();

  CustomProviderServer();
  ~CustomProviderServer() override;

  // From the client list element.
  void setPort(int32_t port) { port_ = port; }
  void setListenTime(int32_t seconds) { listen_time_ = seconds; }
  void setProductCode(const char* code) { product_code_ = code ? code : ""; }
  bool hasClient(const char* name);
  void setClientDefinition(std::unique_ptr<ClientDefinition> definition);

  // Opens the socket server, publishes the port, starts the client programs and registers
  // the clients' tasks. Once.
  void run();
  void setQueryClass(CustomQueryClass* query_class);
  void collectData(CustomQueryClass* query_class, const char* request_started_id,
                   const std::vector<RequestInfoEntry>* filters);
  void setRequestInfo(const char* group, const char* request_started_id,
                      const std::vector<RequestInfoEntry>* filters, const char* subnode);
  void removeRequestInfo(CustomQueryClass* query_class, const char* request_started_id,
                         const char* subnode);

  int32_t handleTaskRequest(const char* task_name, const char* command, const char* node,
                            const char* subnode_key, const char* user, PtrVector* instances,
                            PtrVector* output) override;
  int32_t executeTask(const char* client, const char* task_name, const char* command,
                      const char* node, const char* subnode_key, const char* user,
                      int32_t cannot_send, PtrVector* instances, PtrVector* output);

  // The listener thread's calls.
  void setEventData(const cpci::CPCDataResponseXMLHandler& event) override;
  void attrGroupDisconnected(const std::string& group) override;
  bool isShuttingDown() const override { return shuttingDown(); }

  // One response row as a row of the query class, or null when it has too few values.
  std::unique_ptr<ResultInstance> buildResultInstance(const std::vector<std::string>& values,
                                                      CustomQueryClass& query_class);
  // A client's error code as the query class's error code.
  int32_t processRC(CustomQueryClass& query_class, const std::string& code);

  int32_t port() const;
  CPS_Socket* socket() { return socket_.get(); }
  // The agent directory ($QUENDAL_HOME/mudarn6), empty without QUENDAL_HOME.
  const std::string& agentDirectory() const { return agent_directory_; }
  // The started program of a client, -1 when none (tests).
  pid_t clientPid(const char* name);
  // The launch token of a client's last start, empty when none (tests).
  std::string launchToken(const char* name);
  int32_t restartCount(const char* name);
  void printClientList();

 private:
  ClientDefinition* findClient(const char* name);
  // Starts the definition's command; the pid or -1.
  pid_t launchClient(ClientDefinition& client);
  // Starts the command with the launch token on its standard input; started(pid, channel)
  // runs once the process exists, before the token is written on the channel, which stays
  // open for as long as the callee keeps it.
  pid_t startProcess(const std::string& command, const std::string& launch_token,
                     const std::function<void(pid_t, std::shared_ptr<LaunchChannel>)>& started);
  // SIGTERM to the program's process group, SIGKILL after a grace period, then reaped.
  void endProcess(pid_t pid);
  // Under clients_mutex_.
  void restartClient(ClientDefinition& definition);
  void writePropertiesFile();
  void monitorClientConnections();
  void shutdownClients();
  void stopMonitor();

  std::unique_ptr<CPS_Socket> socket_;
  int32_t port_ = 0;
  int32_t listen_time_ = 0;
  std::string product_code_;
  std::string agent_directory_;
  // Filled while the agent definition is read, before run; read-only afterwards except
  // for restart counts and pids, which change under clients_mutex_.
  std::map<std::string, std::unique_ptr<ClientDefinition>> clients_;
  std::map<std::string, CustomQueryClass*> query_classes_;
  std::mutex clients_mutex_;
  bool started_ = false;

  std::thread monitor_;
  std::mutex monitor_mutex_;
  std::condition_variable monitor_wake_;
  bool monitor_stop_ = false;
};

// Reads the custom_provider_client_list element and its children into the manager.
class ClientProviderXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  ClientProviderXMLConfigParser() : RegisteredXMLConfigParser("custom_provider_client_list") {}
  void startElement(const char* name, const StringHashtable& attributes) override;
  void endElement(const char* name) override;
  void fatalError(const char* message) override;

 private:
  std::unique_ptr<ClientDefinition> current_;
};

}  // namespace gnxhost
