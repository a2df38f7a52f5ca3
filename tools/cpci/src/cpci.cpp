#include "cpci_client/cpci.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpci_client/client_request_xml_handler.h"
#include "cpci_client/client_socket.h"
#include "cpci_inspect.h"
#include "cpci_response.h"
#include "cpci_settings.h"
#include "cpci_trace.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "gnxhost_runtime/xml_parser.h"
#include "launch_token.h"
#include "qfn/bss1.h"
#include "qfn/settings.h"

namespace cpci {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kPortLine = "CP_PORT=";
constexpr const char* kMultithreadedLine = "CP_MULTITHREADED=";
constexpr int32_t kReceiveCapacity = 256;
constexpr int32_t kResponseGrowth = 100;

struct RegisteredAttrGroup {
  std::string name;
  int version;
  void* handle;
};

// A request the client has still to answer. A data request builds its response in a
// buffer of its own, so that two requests of one group in a multithreaded client do not
// mix their rows. Callers hold the entry while they use it, so that an answer given on
// another thread never frees a buffer still being filled.
struct PendingRequest {
  RegisteredAttrGroup* group = nullptr;  // null for a task request
  std::mutex lock;                       // guards the fields below
  std::unique_ptr<gnxhost::StringBuffer> response;
  bool answered = false;
};
using PendingEntry = std::shared_ptr<PendingRequest>;

// The connection of the process.
struct ClientState {
  // Read by every answering thread of a multithreaded client.
  std::atomic<int> state{CLOSED_STATE};
  int port = -1;
  bool multithreaded = false;
  int32_t initial_size = 4096;
  size_t max_pending = 1024;
  std::unique_ptr<ClientSocket> socket;
  std::vector<std::unique_ptr<RegisteredAttrGroup>> group_records;
  std::unique_ptr<gnxhost::StringHashtable> groups;  // name to RegisteredAttrGroup
  // The request lock guards the pending requests.
  std::unique_ptr<qfn::Lock> request_lock;
  std::unordered_map<std::string, PendingEntry> pending;
  // Messages of several threads must not interleave on the socket.
  std::mutex write_lock;
  std::string launch_token;
  bool token_read = false;
};

ClientState& State() {
  static ClientState state;
  return state;
}

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

bool StartsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool Write(ClientState& s, const gnxhost::StringBuffer& message, bool holds_secret = false) {
  std::lock_guard<std::mutex> hold(s.write_lock);
  return s.socket && s.socket->write(message, holds_secret);
}

PendingEntry FindPending(ClientState& s, const char* id) {
  if (!id || !s.request_lock) return nullptr;
  std::lock_guard<qfn::Lock> hold(*s.request_lock);
  auto it = s.pending.find(id);
  return it == s.pending.end() ? nullptr : it->second;
}

// Removes the entry of a request being answered; null when it is not pending or is of the
// other kind (a data request's answer for a task id, or the reverse).
PendingEntry TakePending(ClientState& s, const char* id, bool data) {
  if (!id || !s.request_lock) return nullptr;
  std::lock_guard<qfn::Lock> hold(*s.request_lock);
  auto it = s.pending.find(id);
  if (it == s.pending.end() || (it->second->group != nullptr) != data) return nullptr;
  PendingEntry request = std::move(it->second);
  s.pending.erase(it);
  return request;
}

// Makes the request pending; false, traced, when its id is pending already (the request
// that holds it goes on) or when the cap of pending requests is reached.
bool AddPending(ClientState& s, const char* id, PendingEntry request) {
  CPCI_TRACE_BLOCK();
  std::lock_guard<qfn::Lock> hold(*s.request_lock);
  if (s.pending.count(id) != 0) {
    CPCI_TRACE(trace::kError, "Request %s is pending already: the repeat is ignored", id);
    return false;
  }
  if (s.pending.size() >= s.max_pending) {
    CPCI_TRACE(trace::kError,
               "%zu requests are pending (GNX_CPCI_MAX_PENDING): request %s is ignored",
               s.pending.size(), id);
    return false;
  }
  s.pending.emplace(id, std::move(request));
  return true;
}

// Takes the pending data request for its answer: the response buffer it built, once the
// thread adding a row to it (if any) is done; null after the "Did not find" trace.
PendingEntry TakeDataRequest(ClientState& s, const char* id,
                             std::unique_ptr<gnxhost::StringBuffer>* response) {
  CPCI_TRACE_BLOCK();
  PendingEntry request = TakePending(s, id, true);
  if (!request) {
    CPCI_TRACE(trace::kError, "Did not find id %s", id ? id : "(null)");
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(request->lock);
  request->answered = true;
  *response = std::move(request->response);
  return request;
}

RegisteredAttrGroup* GroupByName(ClientState& s, const char* name) {
  if (!name || !s.groups) return nullptr;
  return static_cast<RegisteredAttrGroup*>(s.groups->get(name));
}

RegisteredAttrGroup* GroupByHandle(ClientState& s, void* handle) {
  if (!s.groups) return nullptr;
  for (gnxhost::StringHashtableIterator it = s.groups->elements(); it.hasMoreElements();) {
    it.setToNext();
    auto* group = static_cast<RegisteredAttrGroup*>(it.getValue());
    if (group->handle == handle) return group;
  }
  return nullptr;
}

bool ExpectState(ClientState& s, int wanted, const char* wanted_name) {
  CPCI_TRACE_BLOCK();
  if (s.state == wanted) return true;
  CPCI_TRACE(trace::kError, "Called with illegal state.  Expected %d (%s), got %d.", wanted,
             wanted_name, s.state.load());
  return false;
}

void OpenDataResponse(gnxhost::StringBuffer& out, const char* id, const char* group) {
  out.append("<dataResponse");
  AppendAttribute(out, "id", id);
  out.append("><attrGroup");
  AppendAttribute(out, "name", group);
  out.append('>');
}

void AppendRequestInfo(cp_Request* request, const ClientRequestXMLHandler& handler) {
  CPCI_TRACE_BLOCK();
  cp_RequestInfo** tail = &request->requestInfo;
  while (*tail) tail = &(*tail)->next;
  for (const RequestInfoEntry& entry : handler.getRequestInfo()) {
    if (!entry.name || !entry.value) {
      CPCI_TRACE(trace::kError, "Received requestInfo with null name or value");
      continue;
    }
    auto* info = static_cast<cp_RequestInfo*>(std::calloc(1, sizeof(cp_RequestInfo)));
    if (!info) return;
    info->name = Copy(entry.name->c_str());
    info->value = Copy(entry.value->c_str());
    info->op = entry.op ? Copy(entry.op->c_str()) : nullptr;
    info->logOp = entry.logOp ? Copy(entry.logOp->c_str()) : nullptr;
    *tail = info;
    tail = &info->next;
  }
}

// Fills the request from one message; true when it is ready for the caller.
bool Dispatch(ClientState& s, const ClientRequestXMLHandler& handler, cp_Request* request) {
  CPCI_TRACE_BLOCK();
  if (handler.isDataRequest()) {
    CPCI_TRACE(trace::kDetail, "Got data request for attribute group %s",
               handler.getAttrGroup() ? handler.getAttrGroup() : "(null)");
    RegisteredAttrGroup* group = GroupByName(s, handler.getAttrGroup());
    if (!group) {
      CPCI_TRACE(trace::kError, "Requested attribute group was not registered for!!!");
      return false;
    }
    if (!handler.getId()) {
      CPCI_TRACE(trace::kError, "Data request without id ignored");
      return false;
    }
    auto pending = std::make_shared<PendingRequest>();
    pending->group = group;
    pending->response = std::make_unique<gnxhost::StringBuffer>(s.initial_size);
    pending->response->setGrowthPercentage(kResponseGrowth);
    if (!AddPending(s, handler.getId(), std::move(pending))) return false;
    request->handle = group->handle;
    request->type = CP_COLLECTDATA;
    request->id = Copy(handler.getId());
    request->requestStartedID = Copy(handler.getRequestStartedID());
    return true;
  }
  if (handler.isTaskRequest()) {
    if (!handler.getId()) {
      CPCI_TRACE(trace::kError, "Task request without id ignored");
      return false;
    }
    if (!AddPending(s, handler.getId(), std::make_shared<PendingRequest>())) return false;
    request->command = Copy(handler.getTaskCommand());
    request->user = Copy(handler.getUser());
    request->id = Copy(handler.getId());
    request->type = CP_EXECUTETASK;
    return true;
  }
  if (handler.isStartRequestInfo()) {
    const char* name = handler.getAttrGroup() ? handler.getAttrGroup() : "(null)";
    CPCI_TRACE(trace::kDetail, "Got request start for attribute group %s", name);
    RegisteredAttrGroup* group = GroupByName(s, handler.getAttrGroup());
    if (!group) {
      CPCI_TRACE(trace::kError, "Requested attribute group <%s> was not registered!!!", name);
      return false;
    }
    request->handle = group->handle;
    request->type = CP_STARTREQUESTINFO;
    request->requestStartedID = Copy(handler.getRequestStartedID());
    return true;
  }
  if (handler.isStopRequestInfo()) {
    const char* name = handler.getAttrGroup() ? handler.getAttrGroup() : "(null)";
    CPCI_TRACE(trace::kDetail, "Got request stop for attribute group %s", name);
    RegisteredAttrGroup* group = GroupByName(s, handler.getAttrGroup());
    // Ignored like a start notice of an unknown group: ending the wait here would hand the
    // caller a request of type 0, which reads as a shutdown.
    if (!group) {
      CPCI_TRACE(trace::kError, "Requested attribute group <%s> was not registered!!!", name);
      return false;
    }
    request->handle = group->handle;
    request->type = CP_STOPREQUESTINFO;
    request->requestStartedID = Copy(handler.getRequestStartedID());
    request->shuttingDown = handler.isShuttingDown() ? 1 : 0;
    CPCI_TRACE(trace::kDetail, handler.isShuttingDown()
                                   ? "Agent is in the process of shutting down."
                                   : "Agent is not in the process of shutting down.");
    return true;
  }
  if (handler.isShutdown()) {
    request->type = CP_SHUTDOWN;
    return true;
  }
  CPCI_TRACE(trace::kError, "Unrecognized request type");
  return false;
}

int SendPureEvent(const char* const* values, int count, bool is_error, int rc, void* handle,
                  const char* subnode) {
  ClientState& s = State();
  if (!ExpectState(s, REG_COMPLETE_STATE, "REG_COMPLETE_STATE")) return CP_WRONG_STATE;
  RegisteredAttrGroup* group = GroupByHandle(s, handle);
  if (!group) return CP_UNKNOWN_HANDLE;
  gnxhost::StringBuffer message(s.initial_size);
  message.setGrowthPercentage(kResponseGrowth);
  message.append("<pureEvent");
  if (subnode) AppendAttribute(message, "subnode", subnode);
  message.append("><attrGroup");
  AppendAttribute(message, "name", group->name.c_str());
  message.append('>');
  if (is_error) {
    message.append("<error rc=\"");
    message.appendInt(rc);
    message.append("\"/></attrGroup></pureEvent>\n");
  } else {
    int32_t wanted = 0;
    if (!AppendRow(message, values, count, &wanted)) {
      std::printf("BxA cp_SendEventData Out of Memory attempting to obtain %d bytes\n", wanted);
      return CP_NO_MEMORY;
    }
    message.append("</attrGroup></pureEvent>\n");
  }
  return Write(s, message) ? CP_OK : CP_WRITE_FAILED;
}

}  // namespace

int32_t PendingResponseCapacity(const char* id) {
  PendingEntry request = FindPending(State(), id);
  if (!request) return -1;
  std::lock_guard<std::mutex> hold(request->lock);
  return request->response ? request->response->capacity() : -1;
}

int ConnectionState() { return State().state; }

}  // namespace cpci

using cpci::ClientState;
using cpci::State;
namespace trace = cpci::trace;

void cp_setPort(int port) { State().port = port; }

int cp_Connect() { return cp_Connect(nullptr, 0); }

int cp_Connect(const char* const* lines, int count) {
  CPCI_TRACE_BLOCK();
  ClientState& s = State();
  if (s.port == -1) {
    const char* text = BSS1_GetEnv("CP_PORT", nullptr);
    const char* source = "the environment";
    if (!text) {
      for (int i = 0; lines && i < count; ++i)
        if (cpci::StartsWith(lines[i], cpci::kPortLine)) {
          text = lines[i] + std::strlen(cpci::kPortLine);
          source = "the properties list";
          break;
        }
    }
    if (!text) {
      CPCI_TRACE(trace::kError, count > 0 && lines ? "CP_PORT not found in the proerties list"
                                                   : "CP_PORT not found in the environment");
      return CP_NO_PORT;
    }
    std::optional<int64_t> port = qfn::ParseInteger(text, 1, 65535);
    if (!port) {
      CPCI_TRACE(trace::kError, "CP_PORT in %s is not a port from 1 to 65535", source);
      return CP_NO_PORT;
    }
    s.port = static_cast<int>(*port);
  }
  for (int i = 0; lines && i < count; ++i)
    if (cpci::StartsWith(lines[i], cpci::kMultithreadedLine)) {
      s.multithreaded = true;
      CPCI_TRACE(trace::kState, "Custom provider is multiThreaded.");
    }
  if (s.state != CLOSED_STATE) cp_CloseConnection();
  // Read first thing and once: after it the descriptor holds nothing another reader could take.
  if (!s.token_read) {
    s.launch_token = cpci::ReadLaunchToken();
    s.token_read = true;
  }
  s.groups = std::make_unique<gnxhost::StringHashtable>();
  s.request_lock = std::make_unique<qfn::Lock>();
  s.socket = std::make_unique<cpci::ClientSocket>(s.port, cpci::kLoopback);
  s.initial_size = static_cast<int32_t>(qfn::ReadSetting(cpci::kInitialSize));
  s.max_pending = static_cast<size_t>(qfn::ReadSetting(cpci::kMaxPending));
  if (!s.socket->open()) {
    s.socket.reset();
    return CP_CONNECT_FAILED;
  }
  s.state = OPEN_SOCKET_STATE;
  return CP_OK;
}

int cp_RegisterAttrGroup(const char* name, int version, void* handle) {
  ClientState& s = State();
  if (!cpci::ExpectState(s, OPEN_SOCKET_STATE, "OPEN_SOCKET_STATE")) return CP_WRONG_STATE;
  if (!name) return CP_WRONG_STATE;
  if (cpci::RegisteredAttrGroup* known = cpci::GroupByName(s, name)) {
    known->version = version;
    known->handle = handle;
    return CP_OK;
  }
  s.group_records.push_back(std::make_unique<cpci::RegisteredAttrGroup>(
      cpci::RegisteredAttrGroup{name, version, handle}));
  cpci::RegisteredAttrGroup* group = s.group_records.back().get();
  s.groups->put(group->name.c_str(), group);
  return CP_OK;
}

int cp_RegistrationComplete() {
  ClientState& s = State();
  if (!cpci::ExpectState(s, OPEN_SOCKET_STATE, "OPEN_SOCKET_STATE")) return CP_WRONG_STATE;
  gnxhost::StringBuffer message(256);
  message.append("<cpciRegister ver=\"5\"");
  if (s.multithreaded) message.append(" threaded=\"1\"");
  if (!s.launch_token.empty()) cpci::AppendAttribute(message, "token", s.launch_token.c_str());
  message.append("><attrGroupList>");
  for (gnxhost::StringHashtableIterator it = s.groups->elements(); it.hasMoreElements();) {
    it.setToNext();
    auto* group = static_cast<cpci::RegisteredAttrGroup*>(it.getValue());
    message.append("<attrGroup");
    cpci::AppendAttribute(message, "name", group->name.c_str());
    message.append(" ver=\"");
    message.appendInt(group->version);
    message.append("\"/>");
  }
  message.append("</attrGroupList></cpciRegister>\n");
  bool written = cpci::Write(s, message, !s.launch_token.empty());
  if (message.length() > 0)
    explicit_bzero(const_cast<char*>(message.getString()), message.length());
  s.state = REG_COMPLETE_STATE;
  return written ? CP_OK : CP_WRITE_FAILED;
}

int cp_WaitForRequest(cp_Request** out) {
  auto* request = static_cast<cp_Request*>(std::calloc(1, sizeof(cp_Request)));
  if (out) *out = request;
  if (!request) return CP_NO_MEMORY;
  ClientState& s = State();
  if (!cpci::ExpectState(s, REG_COMPLETE_STATE, "REG_COMPLETE_STATE")) return CP_WRONG_STATE;
  gnxhost::StringBuffer message(cpci::kReceiveCapacity);
  for (bool ready = false; !ready;) {
    if (!s.socket || !s.socket->receive(message)) {
      request->type = CP_SHUTDOWN;
      break;
    }
    cpci::ClientRequestXMLHandler handler;
    gnxhost::SimpleXMLParser parser(&handler);
    parser.parse(const_cast<char*>(message.getString()));
    std::free(request->subnode);
    request->subnode = cpci::Copy(handler.getSubnode());
    ready = cpci::Dispatch(s, handler, request);
    // The filters of a skipped message go with it.
    if (ready) cpci::AppendRequestInfo(request, handler);
  }
  return CP_OK;
}

int cp_SetAttributeValues(const char* const* values, int count, const char* id) {
  CPCI_TRACE_BLOCK();
  ClientState& s = State();
  if (!cpci::ExpectState(s, REG_COMPLETE_STATE, "REG_COMPLETE_STATE")) return CP_WRONG_STATE;
  cpci::PendingEntry request = cpci::FindPending(s, id);
  std::unique_lock<std::mutex> hold;
  if (request) hold = std::unique_lock<std::mutex>(request->lock);
  if (!request || !request->group || request->answered) {
    CPCI_TRACE(trace::kError, "Did not find id %s", id ? id : "(null)");
    return CP_NOT_PENDING;
  }
  gnxhost::StringBuffer& out = *request->response;
  if (!out.getString()) {
    std::printf("BxA cp_SetAttributeValues no memory in string buffer1\n");
    return CP_NO_MEMORY;
  }
  if (out.length() == 0) cpci::OpenDataResponse(out, id, request->group->name.c_str());
  int32_t wanted = 0;
  if (!cpci::AppendRow(out, values, count, &wanted)) {
    std::printf("BxA cp_SetAttributeValues Out of Memory attempting to obtain %d bytes1\n", wanted);
    return CP_NO_MEMORY;
  }
  return CP_OK;
}

int cp_SendData(const char* id) {
  ClientState& s = State();
  if (!cpci::ExpectState(s, REG_COMPLETE_STATE, "REG_COMPLETE_STATE")) return CP_WRONG_STATE;
  std::unique_ptr<gnxhost::StringBuffer> response;
  cpci::PendingEntry request = cpci::TakeDataRequest(s, id, &response);
  if (!request) return CP_NOT_PENDING;
  gnxhost::StringBuffer& out = *response;
  if (!out.getString()) {
    std::printf("BxA cp_SendData no memory in string buffer\n");
    return CP_NO_MEMORY;
  }
  if (out.length() == 0) cpci::OpenDataResponse(out, id, request->group->name.c_str());
  out.append("</attrGroup></dataResponse>\n");
  return cpci::Write(s, out) ? CP_OK : CP_WRITE_FAILED;
}

int cp_SendError(int rc, const char* id) {
  ClientState& s = State();
  if (!cpci::ExpectState(s, REG_COMPLETE_STATE, "REG_COMPLETE_STATE")) return CP_WRONG_STATE;
  std::unique_ptr<gnxhost::StringBuffer> discarded;
  cpci::PendingEntry request = cpci::TakeDataRequest(s, id, &discarded);
  if (!request) return CP_NOT_PENDING;
  gnxhost::StringBuffer message(256);
  cpci::OpenDataResponse(message, id, request->group->name.c_str());
  message.append("<error rc=\"");
  message.appendInt(rc);
  message.append("\"/></attrGroup></dataResponse>\n");
  return cpci::Write(s, message) ? CP_OK : CP_WRITE_FAILED;
}

int cp_SendEventData(const char* const* values, int count, void* handle) {
  return cpci::SendPureEvent(values, count, false, 0, handle, nullptr);
}

int cp_SendEventData(const char* const* values, int count, void* handle, const char* subnode) {
  return cpci::SendPureEvent(values, count, false, 0, handle, subnode);
}

int cp_SendEventError(int rc, void* handle) {
  return cpci::SendPureEvent(nullptr, 0, true, rc, handle, nullptr);
}

int cp_SendEventError(int rc, void* handle, const char* subnode) {
  return cpci::SendPureEvent(nullptr, 0, true, rc, handle, subnode);
}

int cp_SendTaskRC(int rc, const char* id) { return cp_SendTaskRC(rc, id, nullptr, 0, nullptr, 0); }

int cp_SendTaskRC(int rc, const char* id, const char* const* instances, int instance_count,
                  const char* const* values, int value_count) {
  CPCI_TRACE_BLOCK();
  ClientState& s = State();
  if (s.state != REG_COMPLETE_STATE) return CP_WRONG_STATE;
  if (!cpci::TakePending(s, id, false)) {
    CPCI_TRACE(trace::kError, "Did not find id %s", id ? id : "(null)");
    return CP_NOT_PENDING;
  }
  gnxhost::StringBuffer message(256);
  message.setGrowthPercentage(cpci::kResponseGrowth);
  message.append("<taskResponse");
  cpci::AppendAttribute(message, "id", id);
  message.append(" rc=\"");
  message.appendInt(rc);
  message.append('"');
  if (values && value_count > 0) {
    message.append('>');
    for (int i = 0; i < value_count; ++i) {
      message.append("<output");
      cpci::AppendAttribute(message, "value", values[i] ? values[i] : "");
      if (instances && i < instance_count && instances[i])
        cpci::AppendAttribute(message, "inst", instances[i]);
      message.append("/>");
    }
    message.append("</taskResponse>\n");
  } else {
    message.append("/>\n");
  }
  return cpci::Write(s, message) ? CP_OK : CP_WRITE_FAILED;
}

int cp_CloseConnection() {
  ClientState& s = State();
  {
    std::lock_guard<std::mutex> hold(s.write_lock);
    if (s.socket) s.socket->close();
    s.socket.reset();
  }
  s.state = CLOSED_STATE;
  if (s.request_lock) {
    std::lock_guard<qfn::Lock> hold(*s.request_lock);
    s.pending.clear();
  }
  s.request_lock.reset();
  s.groups.reset();
  s.group_records.clear();
  cpci::WipeLaunchToken(s.launch_token);
  return CP_OK;
}

void cp_FreeRequest(cp_Request* request) {
  if (!request) return;
  for (cp_RequestInfo* info = request->requestInfo; info;) {
    cp_RequestInfo* next = info->next;
    std::free(info->name);
    std::free(info->value);
    std::free(info->op);
    std::free(info->logOp);
    std::free(info);
    info = next;
  }
  std::free(request->id);
  std::free(request->requestStartedID);
  std::free(request->command);
  std::free(request->subnode);
  std::free(request->user);
  std::free(request);
}

const char* cp_GetConfigurationProperty(const char* name) {
  return gnxhost::getConfigurationPropertyInternal(name);
}

const char* cp_GetSubnodeConfigurationProperty(const char* name, const char* subnode_type,
                                               const char* subnode_key) {
  return gnxhost::getSubnodeConfigurationPropertyInternal(name, subnode_type, subnode_key);
}
