#include "gnxhost_custom/custom_provider_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "custom_settings.h"
#include "gnxhost_commands/child_process.h"
#include "gnxhost_custom/custom_query_class.h"
#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_host/task_library.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/task_log_environment.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"
#include "host_shutdown.h"
#include "launch_channel.h"
#include "qfn/bss1.h"
#include "qfn/environment.h"
#include "qfn/path.h"
#include "qgn/file_replace.h"
#include "qgn/table_manager.h"

namespace gnxhost {
namespace {

std::mutex instance_mutex;
std::unique_ptr<CustomProviderServer> instance;
std::atomic<bool> shutting_down{false};

// 128 random bits as hex: what a client the host starts shows in its registration.
std::string NewLaunchToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string();
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// Raw type codes whose values are text.
bool IsStringType(int32_t raw_type) { return raw_type == 1 || raw_type == 5 || raw_type == 6; }

}  // namespace

bool HostShuttingDown() { return Novem_QueryShutdown() == 1 || shutting_down; }

CustomProviderServer* CustomProviderServer::getCPS() {
  GNX_TRACE_BLOCK();
  if (shutting_down) {
    GNX_TRACE(trace::kError, "getCPS called while shutting down. Returning NULL");
    return nullptr;
  }
  std::lock_guard lock(instance_mutex);
  if (!instance) instance = std::make_unique<CustomProviderServer>();
  return instance.get();
}

bool CustomProviderServer::shuttingDown() { return shutting_down; }

void CustomProviderServer::shutdown() {
  GNX_TRACE_FUNCTION();
  std::unique_ptr<CustomProviderServer> server;
  {
    std::lock_guard lock(instance_mutex);
    server = std::move(instance);
  }
  if (!server) {
    shutting_down = true;
    return;
  }
  server->shutdownClients();
  shutting_down = true;
  if (server->socket_) server->socket_->shutdown();
  server->stopMonitor();
}

CustomProviderServer::CustomProviderServer() {
  if (BSS1_GetEnv("QUENDAL_HOME", nullptr) != nullptr)
    agent_directory_ = qfn::InstallPath("mudarn6") + "/";
}

CustomProviderServer::~CustomProviderServer() {
  stopMonitor();
  if (socket_) socket_->shutdown();
}

bool CustomProviderServer::hasClient(const char* name) {
  return name != nullptr && clients_.count(name) != 0;
}

ClientDefinition* CustomProviderServer::findClient(const char* name) {
  if (name == nullptr) return nullptr;
  auto found = clients_.find(name);
  return found == clients_.end() ? nullptr : found->second.get();
}

void CustomProviderServer::setClientDefinition(std::unique_ptr<ClientDefinition> definition) {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "Setting client definition: name=%s, cmd=%s, restart=%d",
            definition->name.c_str(), definition->command ? definition->command->c_str() : "",
            definition->max_restarts);
  std::string name = definition->name;
  clients_[name] = std::move(definition);
}

void CustomProviderServer::setQueryClass(CustomQueryClass* query_class) {
  GNX_TRACE_FUNCTION();
  ClientDefinition* client = findClient(query_class->getClientName());
  if (client == nullptr) {
    GNX_TRACE(trace::kError, "Client not found - <%s>", query_class->getClientName());
    return;
  }
  client->groups.push_back(query_class->getAttributeGroup());
  if (socket_ && !client->launch_token.empty())
    socket_->setGroupOwner(query_class->getAttributeGroup(), client->launch_token, client->pid,
                           client->launch_channel);
  query_classes_[query_class->getAttributeGroup()] = query_class;
  GNX_TRACE(trace::kDetail, "Putting attribute group %s (%p) in queryClassHash",
            query_class->getAttributeGroup(), static_cast<void*>(query_class));
}

int32_t CustomProviderServer::port() const { return socket_ ? socket_->port() : port_; }

void CustomProviderServer::run() {
  GNX_TRACE_FUNCTION();
  if (started_) return;
  started_ = true;
  if (BSS1_GetEnv(custom::kPort.name, nullptr) != nullptr)
    port_ = static_cast<int32_t>(qfn::ReadSetting(custom::kPort));
  if (BSS1_GetEnv(custom::kListenTime.name, nullptr) != nullptr)
    listen_time_ = static_cast<int32_t>(qfn::ReadSetting(custom::kListenTime));
  socket_ = std::make_unique<CPS_Socket>(this, CpsLimits::FromSettings());
  socket_->open(port_);
  socket_->startListenerThread();
  if (listen_time_ > 0) monitor_ = std::thread([this] { monitorClientConnections(); });

  std::string assignment = "CP_PORT=" + std::to_string(socket_->port());
  GNX_TRACE(trace::kDetail, "CPS: exporting: %s", assignment.c_str());
  BSS1_PutEnv(assignment.c_str());
  for (const char* name : {"AGENT_BIN_DIR", "AGENT_ETC_DIR", "AGENT_LIB_DIR"}) {
    if (const char* value = BSS1_GetEnv(name, nullptr))
      BSS1_PutEnv((std::string(name) + "=" + value).c_str());
  }

  bool properties_needed = false;
  {
    std::lock_guard lock(clients_mutex_);
    for (auto& [name, client] : clients_) {
      if (client->command && !client->command->empty()) {
        GNX_TRACE(trace::kDetail, "Starting client %s", name.c_str());
        client->pid = launchClient(*client);
      } else {
        GNX_TRACE(trace::kDetail, "Not requested to start client %s", name.c_str());
        properties_needed = true;
      }
      for (auto& [task, code] : client->tasks) {
        GNX_TRACE(trace::kDetail, "Registering for task: %s", task.c_str());
        registerTaskHandler(task.c_str(), this);
      }
    }
  }
  if (properties_needed) writePropertiesFile();
}

void CustomProviderServer::writePropertiesFile() {
  GNX_TRACE_FUNCTION();
  if (agent_directory_.empty()) {
    GNX_TRACE(trace::kError, "Could not find a directory to write the CPS properties to.");
    return;
  }
  std::string path = agent_directory_ + product_code_ + "_cps.properties";
  GNX_TRACE(trace::kDetail, "Writing file %s", path.c_str());
  // A fresh temporary name (mkstemp), owner-only, renamed over the file once complete.
  const std::string text = "CP_PORT=" + std::to_string(port());
  if (Novem_ReplaceFile(path, std::vector<uint8_t>(text.begin(), text.end())) != 0)
    GNX_TRACE(trace::kError, "Error writing %s", path.c_str());
}

// Each start gets a token of its own; the client's groups take only a registration that
// shows it on a connection of the client's own process group, so another process of the
// same user cannot take them over.
pid_t CustomProviderServer::launchClient(ClientDefinition& client) {
  GNX_TRACE_FUNCTION();
  client.launch_token = NewLaunchToken();
  if (client.launch_token.empty()) {
    GNX_TRACE(trace::kError, "No launch token for client %s: no random bytes", client.name.c_str());
    return -1;
  }
  // The groups are the new start's before it can read its token, and so before it can
  // register them.
  return startProcess(*client.command, client.launch_token,
                      [&](pid_t pid, std::shared_ptr<LaunchChannel> channel) {
                        client.launch_channel = channel;
                        if (socket_)
                          for (const std::string& group : client.groups)
                            socket_->setGroupOwner(group, client.launch_token, pid, channel);
                      });
}

pid_t CustomProviderServer::startProcess(
    const std::string& command, const std::string& launch_token,
    const std::function<void(pid_t, std::shared_ptr<LaunchChannel>)>& started) {
  GNX_TRACE_FUNCTION();
  std::string line = Utilities::substituteEnvVars(command.c_str(), nullptr, nullptr, false);
  if (!product_code_.empty()) {
    std::string env_file = product_code_ + "env";
    GNX_TRACE(trace::kDetail, "Setting logging with env file: %s", env_file.c_str());
    setQfnRas1EnvironmentVariable(env_file.c_str());
  } else {
    GNX_TRACE(trace::kDetail, "Could not get product code to set logging variables");
  }
  int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  struct stat info;
  const char* directory = !agent_directory_.empty() && stat(agent_directory_.c_str(), &info) == 0 &&
                                  S_ISDIR(info.st_mode)
                              ? agent_directory_.c_str()
                              : nullptr;
  // The token goes over a socket pair whose other end becomes the child's standard input:
  // an environment or a command line can be read by any process of the user, and so can a
  // pipe (through /proc/<pid>/fd), but a socket cannot be opened by its name there. It is
  // written once the child exists and its groups wait for it, and the child's input ends
  // there; the host's end closes (the child's hangs up) once the child's registration has
  // passed. The child's environment names the descriptor only.
  int token_pair[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, token_pair) != 0) {
    GNX_TRACE(trace::kError, "Error: [%d] handing the launch token to command=<%s>", errno,
              line.c_str());
    if (output >= 0) ::close(output);
    return -1;
  }
  std::string block;
  for (const std::string& entry : qfn::MergedEnvironment(line))
    if (entry.rfind(std::string(custom::kLaunchTokenDescriptorVariable) + "=", 0) != 0 &&
        entry.rfind(std::string(custom::kOldLaunchTokenVariable) + "=", 0) != 0)
      block += entry + '\0';
  block += std::string(custom::kLaunchTokenDescriptorVariable) + "=0" + '\0';
  block += '\0';
  SpawnedChild child =
      SpawnCommandLine(line.c_str(), block.c_str(), output, directory, token_pair[1]);
  ::close(token_pair[1]);
  if (output >= 0) ::close(output);
  if (child.error != 0) {
    ::close(token_pair[0]);
    GNX_TRACE(trace::kError, "Error: [%d] creating a child process command=<%s>", child.error,
              line.c_str());
    return -1;
  }
  auto channel = std::make_shared<LaunchChannel>(token_pair[0]);
  started(child.pid, channel);
  if (!channel->SendLast(launch_token + "\n"))
    GNX_TRACE(trace::kError, "Error: [%d] handing the launch token to command=<%s>", errno,
              line.c_str());
  GNX_TRACE(trace::kDetail, "Child process <%s> started successfully", line.c_str());
  return child.pid;
}

void CustomProviderServer::endProcess(pid_t pid) {
  GNX_TRACE_FUNCTION();
  if (pid <= 0) {
    GNX_TRACE(trace::kError, "Error: pid not set - not terminating process.");
    return;
  }
  // The child leads a process group of its own: its helpers end with it.
  if (kill(-pid, SIGTERM) != 0 && kill(pid, SIGTERM) != 0)
    GNX_TRACE(trace::kError, "Error: [%d] terminating child process. May be already ended.", errno);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(custom::kStopGraceSeconds);
  for (;;) {
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void CustomProviderServer::restartClient(ClientDefinition& definition) {
  GNX_TRACE_FUNCTION();
  endProcess(definition.pid);
  definition.pid = -1;
  GNX_TRACE(trace::kDetail, "Restarting client %s", definition.name.c_str());
  if (definition.command) definition.pid = launchClient(definition);
  ++definition.restart_count;
}

void CustomProviderServer::monitorClientConnections() {
  GNX_TRACE_FUNCTION();
  for (;;) {
    std::vector<std::string> not_connected;
    auto disconnected = [&](const ClientDefinition& client) {
      if (!client.command || client.restart_count >= client.max_restarts) return false;
      for (const std::string& group : client.groups)
        if (socket_->isAttrGroupConnected(group)) return false;
      return true;
    };
    {
      std::lock_guard lock(clients_mutex_);
      for (auto& [name, client] : clients_)
        if (disconnected(*client)) {
          GNX_TRACE(trace::kDetail, "Adding client %s to list of not connected clients",
                    name.c_str());
          not_connected.push_back(name);
        }
    }
    {
      std::unique_lock lock(monitor_mutex_);
      monitor_wake_.wait_for(lock, std::chrono::seconds(listen_time_),
                             [this] { return monitor_stop_; });
      if (monitor_stop_) return;
    }
    if (shutting_down) return;
    std::lock_guard lock(clients_mutex_);
    for (const std::string& name : not_connected) {
      ClientDefinition& client = *clients_[name];
      if (!disconnected(client)) continue;
      GNX_TRACE(trace::kDetail,
                "Client %s is still in the not connected list and will be restarted", name.c_str());
      restartClient(client);
    }
  }
}

void CustomProviderServer::stopMonitor() {
  {
    std::lock_guard lock(monitor_mutex_);
    monitor_stop_ = true;
  }
  monitor_wake_.notify_all();
  if (monitor_.joinable() && monitor_.get_id() != std::this_thread::get_id()) monitor_.join();
}

void CustomProviderServer::shutdownClients() {
  if (!socket_) return;
  for (auto& [name, client] : clients_)
    for (const std::string& group : client->groups)
      if (socket_->isAttrGroupConnected(group)) socket_->shutdownClient(group);
}

void CustomProviderServer::collectData(CustomQueryClass* query_class,
                                       const char* request_started_id,
                                       const std::vector<RequestInfoEntry>* filters) {
  GNX_TRACE_FUNCTION();
  std::string group = query_class->getAttributeGroup();
  int32_t flag = 1;
  int32_t code = kObjectNotFound;
  std::unique_ptr<cpci::CPCDataResponseXMLHandler> response;
  if (socket_)
    response =
        socket_->collectData(group, &flag, &code, request_started_id ? request_started_id : "",
                             query_class->getSubnodeKey(), filters);
  if (code == 0) {
    if (!response) {
      GNX_TRACE(trace::kError, "Unable to retrieve data for attrGroup: %s", group.c_str());
      flag = 1;
      code = kGenericError;
    } else if (response->attributeGroup() != group) {
      GNX_TRACE(trace::kError, "Response for attribute group %s answered a request for %s",
                response->attributeGroup().c_str(), group.c_str());
      flag = 1;
      code = kGenericError;
    } else if (response->rows().empty()) {
      if (response->hasError()) {
        GNX_TRACE(trace::kError, "Received an error with no instances");
        flag = 1;
        code = processRC(*query_class, response->errorCode());
      } else {
        GNX_TRACE(trace::kDetail, "No instances returned.");
        flag = 0;
        code = kNoInstancesReturned;
      }
    } else {
      {
        std::lock_guard lock(clients_mutex_);
        if (ClientDefinition* client = findClient(query_class->getClientName()))
          client->restart_count = 0;
        else
          GNX_TRACE(trace::kError, "No client definition found for client %s",
                    query_class->getClientName());
      }
      for (const std::vector<std::string>& values : response->rows())
        if (std::unique_ptr<ResultInstance> row = buildResultInstance(values, *query_class))
          query_class->addResultInstance(std::move(row));
      flag = 0;
      code = kObjectActive;
      if (response->hasError()) {
        GNX_TRACE(trace::kError, "Received an error with some instances");
        code = processRC(*query_class, response->errorCode());
      }
    }
  } else if (code == kGenericError) {
    GNX_TRACE(trace::kError, "Data collection resulted in a GENERIC_ERROR");
    printClientList();
    bool restarted = false;
    {
      std::lock_guard lock(clients_mutex_);
      ClientDefinition* client = findClient(query_class->getClientName());
      if (client && client->command && client->restart_count < client->max_restarts) {
        GNX_TRACE(trace::kError, "Client %s will be restarted", client->name.c_str());
        restartClient(*client);
        restarted = true;
      } else if (client && client->command) {
        GNX_TRACE(trace::kError, "Client has reached maximum restarts and will not be restarted.");
      } else {
        GNX_TRACE(trace::kError, "Client was not started by us and will not be restarted.");
      }
    }
    // Gives the new program time to register.
    if (restarted) std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  }
  query_class->setPerfObjectStatus(flag);
  query_class->setPerfErrorCode(code);
}

std::unique_ptr<ResultInstance> CustomProviderServer::buildResultInstance(
    const std::vector<std::string>& values, CustomQueryClass& query_class) {
  GNX_TRACE_BLOCK();
  auto row = std::make_unique<ResultInstance>("", query_class.getCustomMetricCount());
  bool utf8 = std::strcmp(query_class.getDataFormat(), "UTF-8") == 0;
  size_t next = 0;
  for (ListCursor c = query_class.getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    if (metric->getMetricType() != 0) continue;
    if (next >= values.size()) {
      GNX_TRACE(trace::kError,
                "Didn't get enough data back from the client.  Ran out trying to fill %s",
                metric->getName());
      break;
    }
    const std::string& value = values[next++];
    if (IsStringType(metric->getRawMetricType())) {
      auto text = std::make_unique<UTF8String>();
      if (utf8)
        text->initFromUTF8String(value.c_str());
      else
        text->initFromASCIIString(value.c_str());
      row->addMetric(std::make_unique<ResultMetric>(metric, std::move(text)));
    } else {
      row->addMetric(parseNumericString(metric, value.c_str()));
    }
  }
  if (row->getActualMetricCount() != row->getExpectedMetricCount()) {
    GNX_TRACE(trace::kError, "Expected metric cound=%d, actual metric count=%d",
              row->getExpectedMetricCount(), row->getActualMetricCount());
    return nullptr;
  }
  return row;
}

int32_t CustomProviderServer::processRC(CustomQueryClass& query_class, const std::string& code) {
  GNX_TRACE_BLOCK();
  ClientDefinition* client = findClient(query_class.getClientName());
  const ClientDefinition::ReturnCode* entry = nullptr;
  if (client) {
    auto found = client->return_codes.find(code);
    if (found != client->return_codes.end()) entry = &found->second;
  }
  if (entry)
    GNX_TRACE(entry->status != 0 ? trace::kError : trace::kDetail,
              "Received error code %s from client. Message: %s", code.c_str(),
              entry->message.c_str());
  else
    GNX_TRACE(trace::kError,
              "Received error code %s from client. Didn't find a message to go with it.",
              code.c_str());
  if (ZJClientClass::isAgentPerfObjEnum(code.c_str())) {
    if (std::optional<int32_t> n = cpci::ParseDecimal(code.c_str())) return *n;
  }
  return kObjectCurrentlyUnavailable;
}

void CustomProviderServer::setEventData(const cpci::CPCDataResponseXMLHandler& event) {
  GNX_TRACE_FUNCTION();
  if (shutting_down) return;
  CustomQueryClass* target = nullptr;
  auto found = query_classes_.find(event.attributeGroup());
  CustomQueryClass* main_node = found == query_classes_.end() ? nullptr : found->second;
  SubnodeManager* subnodes = nullptr;
  if (event.subnode()) {
    subnodes = &SubnodeManager::getSubnodeManager();
    subnodes->acquireLock();
    acquirePureEventLock();
    if (main_node)
      target = dynamic_cast<CustomQueryClass*>(subnodes->getSubnodeQueryClassByKey(
          event.subnode()->c_str(), main_node->getAttributeGroupMeta()));
  } else {
    target = main_node;
  }
  if (target == nullptr) {
    GNX_TRACE(trace::kError,
              "Did not find a CustomQueryClass to send event data to for attr group: <%s>",
              event.attributeGroup().c_str());
    GNX_TRACE(trace::kError, "queryClassHash contents:");
    for (auto& [group, query_class] : query_classes_)
      GNX_TRACE(trace::kError, "  %s = %p (%s)", group.c_str(), static_cast<void*>(query_class),
                query_class->getClientName());
  } else if (event.hasError()) {
    target->setPerfObjectStatus(event.errorCode() == "0" ? 0 : 1);
    target->setPerfErrorCode(processRC(*target, event.errorCode()));
  } else if (!event.rows().empty()) {
    // An event carries one row; further rows are ignored.
    if (std::unique_ptr<ResultInstance> row = buildResultInstance(event.rows().front(), *target)) {
      target->sendEventData(std::move(row));
      target->setPerfObjectStatus(0);
      target->setPerfErrorCode(kObjectActive);
    } else {
      GNX_TRACE(trace::kError, "No data sent, result instance is null.");
    }
  } else {
    GNX_TRACE(trace::kError, "Did not find any instance of event data to parse.");
  }
  if (subnodes) {
    releasePureEventLock();
    subnodes->releaseLock();
  }
}

void CustomProviderServer::attrGroupDisconnected(const std::string& group) {
  GNX_TRACE_FUNCTION();
  auto found = query_classes_.find(group);
  if (found == query_classes_.end()) return;
  found->second->setPerfObjectStatus(1);
  found->second->setPerfErrorCode(kGenericError);
}

void CustomProviderServer::setRequestInfo(const char* group, const char* request_started_id,
                                          const std::vector<RequestInfoEntry>* filters,
                                          const char* subnode) {
  if (socket_ && group && request_started_id)
    socket_->sendStartReqInfo(group, request_started_id, filters, subnode);
}

void CustomProviderServer::removeRequestInfo(CustomQueryClass* query_class,
                                             const char* request_started_id, const char* subnode) {
  if (socket_ && request_started_id)
    socket_->sendStopReqInfo(query_class->getAttributeGroup(), request_started_id, subnode,
                             Novem_QueryShutdown() == 1);
}

int32_t CustomProviderServer::handleTaskRequest(const char* task_name, const char* command,
                                                const char* node, const char* subnode_key,
                                                const char* user, PtrVector* instances,
                                                PtrVector* output) {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "Received task name %s with request request: %s",
            task_name ? task_name : "", command ? command : "");
  if (task_name == nullptr) return CPS_Socket::kTaskTimedOut;
  for (auto& [name, client] : clients_) {
    auto task = client->tasks.find(task_name);
    if (task == client->tasks.end()) continue;
    int32_t cannot_send = CPS_Socket::kTaskTimedOut;
    if (task->second && !task->second->empty()) {
      cannot_send = static_cast<int32_t>(std::strtol(task->second->c_str(), nullptr, 10));
    } else {
      GNX_TRACE(trace::kError, "Can not find value for cannotSendRC");
    }
    return executeTask(name.c_str(), task_name, command, node, subnode_key, user, cannot_send,
                       instances, output);
  }
  GNX_TRACE(trace::kError, "Did not find a client associated with tasks %s", task_name);
  return CPS_Socket::kTaskTimedOut;
}

int32_t CustomProviderServer::executeTask(const char* client_name, const char* task_name,
                                          const char* command, const char* node,
                                          const char* subnode_key, const char* user,
                                          int32_t cannot_send, PtrVector* instances,
                                          PtrVector* output) {
  GNX_TRACE_FUNCTION();
  if (!socket_) {
    GNX_TRACE(trace::kError, "cpsSocket is null");
    return cannot_send;
  }
  ClientDefinition* client = findClient(client_name);
  if (client == nullptr) {
    GNX_TRACE(trace::kError, "Didn't find client name %s", client_name ? client_name : "");
    return cannot_send;
  }
  for (const std::string& group : client->groups) {
    int32_t rc =
        socket_->executeTask(group, command, subnode_key, user, cannot_send, instances, output);
    if (rc != CPS_Socket::kGroupNotConnected) {
      GNX_TRACE(trace::kDetail, "task return code: %d", rc);
      return rc;
    }
  }
  GNX_TRACE(trace::kError, "no attribute groups are registered for client %s", client_name);
  return cannot_send;
}

pid_t CustomProviderServer::clientPid(const char* name) {
  std::lock_guard lock(clients_mutex_);
  ClientDefinition* client = findClient(name);
  return client ? client->pid : -1;
}

std::string CustomProviderServer::launchToken(const char* name) {
  std::lock_guard lock(clients_mutex_);
  ClientDefinition* client = findClient(name);
  return client ? client->launch_token : std::string();
}

int32_t CustomProviderServer::restartCount(const char* name) {
  std::lock_guard lock(clients_mutex_);
  ClientDefinition* client = findClient(name);
  return client ? client->restart_count : -1;
}

void CustomProviderServer::printClientList() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kDetail)) return;
  GNX_TRACE(trace::kDetail, "Number of clients %d", static_cast<int>(clients_.size()));
  for (auto& [name, client] : clients_) {
    GNX_TRACE(trace::kDetail, "  client %s cmd=%s restarts=%d/%d", name.c_str(),
              client->command ? client->command->c_str() : "", client->restart_count,
              client->max_restarts);
    for (const std::string& group : client->groups)
      GNX_TRACE(trace::kDetail, "    ag %s", group.c_str());
  }
}

}  // namespace gnxhost
