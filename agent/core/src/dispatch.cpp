// The dispatch base: sends a request's rows, keeps its subnode list and its security
// handler; and the factory that picks a request's dispatch class.
#include "qgn/dispatch.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core_internal.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/remote_manager.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"

namespace {
const char* After(const char* text, const char* keyword) {
  if (text == nullptr) return nullptr;
  const char* at = strstr(text, keyword);
  return at != nullptr ? at + strlen(keyword) : nullptr;
}
}  // namespace

DispatchHandler::DispatchHandler(vexo* request) {
  RAS1_DECLARE("QGN");
  const char* text = request->_get_instructions();
  if (After(text, "ALLNODES(") != nullptr) {
    request->SetState(VEXO_STATE_ALLNODES);
    SetSubnodeListToGlobal();
    request->DestinationNode()[0] = '\0';
  } else if (const char* list = After(text, "SUBNODES(")) {
    subnodes_ = list;
    cursor_ = list;
    request->DestinationNode()[0] = '\0';
  }
  if (const char* sendto = After(text, "SENDTO(")) {
    char destination[128];
    if (vexo::ExtractOption(sendto, destination, sizeof(destination), nullptr) == 0)
      sendto_ = RemoteManager::CreateSendtoManager(destination);
  }
  if (const char* atom = After(text, "ATOM(")) {
    char option[100];
    if (vexo::ExtractOption(atom, option, sizeof(option), nullptr) == 0) {
      char* dot = strchr(option, '.');
      if (dot == nullptr) {
        RAS1_TRACE(RAS1_ERROR, "Malformed atomize string \"%s\", expecting table.column format.",
                   option);
      } else {
        *dot = '\0';
        qgn_copy(atomTable_, sizeof(atomTable_), option);
        qgn_copy(atomColumn_, sizeof(atomColumn_), dot + 1);
        RAS1_TRACE(RAS1_DETAIL, "Found atomize table \"%s\" column \"%s\" for request.", atomTable_,
                   atomColumn_);
      }
    }
  }
  if (Novem_AgentServices()->AutonomousModeRequired() == 1 &&
      (request->_get_sampletype() == IntfException || request->_get_sampletype() == IntfEvent))
    request->MakeAutonomous();
}

DispatchHandler::~DispatchHandler() {
  security_.reset();
  if (sendto_ != nullptr) sendto_->DestroySendtoManager();
}

int DispatchHandler::Dispatch(vexo* request) {
  ++count_;
  if (count_ == 1) request->SetExpireTime(static_cast<unsigned long>(request->ExpireTime() - 20));
  int status = sendDataToProxy(request);
  request->ClearCount();
  return status;
}

int DispatchHandler::sendDataToProxy(vexo* request) {
  RAS1_DECLARE("QGN");
  int status = 0;
  const uint32_t rows = request->NumDataItems();
  const _IntfSampleType type = request->_get_sampletype();
  bool send = request->ProxyRequest() != 0 &&
              (rows > 0 || type == IntfDemand ||
               ((type == IntfException || type == IntfInterval) && (count_ <= 1 || hadRows_)));
  if (send) {
    RAS1_TRACE(RAS1_DETAIL, "Sending %d rows for %s %s.%s, <%u,%u>.", rows,
               request->SituationName(), request->ApplicationName(), request->TableName(),
               request->ProxyRequest(), request->Handle());
    status = request->Sample();
    const uint32_t st = static_cast<uint32_t>(status);
    if (st != 0 && request->IsTableName("RNODESTS") && st != VEXO_ST_NOT_CONNECTED &&
        st != VEXO_ST_SEND_FAILED) {
      char text[128];
      snprintf(text, sizeof(text),
               "HEARTBEAT sample <%u,%u> received error <%x>. Initiating reconnect.",
               request->ProxyRequest(), request->Handle(), st);
      Vexo_insert_log("QGNDSP000", text, "Heartbeat Error");
      RAS1_TRACE(RAS1_ERROR, "%s", text);
      status = static_cast<int>(VEXO_ST_NOT_CONNECTED);
    }
    if (static_cast<uint32_t>(status) == VEXO_ST_SEND_QUIET1 && sendto_ != nullptr) {
      // The request's own destination cannot be reached: the request ends (its table manager
      // stops it), the server that started it is told, and the agent's own connection stays.
      RAS1_TRACE(RAS1_ERROR, "Destination of %s <%u,%u> unreachable, status %x; stopping request.",
                 request->SituationName(), request->ProxyRequest(), request->Handle(), status);
      request->Stopped(static_cast<unsigned long>(status));
    }
    if (static_cast<uint32_t>(status) == VEXO_ST_NOT_CONNECTED ||
        static_cast<uint32_t>(status) == VEXO_ST_SEND_FAILED) {
      RAS1_TRACE(RAS1_DETAIL, "Attempting reconnect due to error <%x> from Sample call.\n", status);
      TableManager* manager = request->Manager();
      RemoteManager* owner = manager != nullptr && manager->Owner() != nullptr
                                 ? manager->Owner()
                                 : RemoteManager::GetManager();
      owner->sendFailed();
    }
  }
  hadRows_ = rows > 0 ? 1 : 0;
  return status;
}

void DispatchHandler::SetSubnodeListToGlobal() {
  // A copy: the global list changes whenever subnodes are registered.
  globalNodes_ = RemoteManager::GetGlobalNodelist();
  subnodes_ = globalNodes_.c_str();
  cursor_ = subnodes_;
}

char* DispatchHandler::NextSubnode() {
  current_[0] = '\0';
  if (cursor_ == nullptr) return current_;
  const char* p = cursor_;
  while (*p == ' ' || *p == ',') ++p;
  size_t n = 0;
  while (p[n] != '\0' && p[n] != ' ' && p[n] != ',' && p[n] != ')') ++n;
  qgn_copy(current_, sizeof(current_), std::string(p, n).c_str());
  cursor_ = p + n;  // at a separator, or at the ")" or end that closes the list
  return current_;
}

int DispatchHandler::OnSubnodeList(const char* name) {
  if (subnodes_ == nullptr || subnodes_[0] == '\0' || name == nullptr || name[0] == '\0') return 0;
  const char* end = strchr(subnodes_, ')');
  std::string list = end != nullptr ? std::string(subnodes_, static_cast<size_t>(end - subnodes_))
                                    : std::string(subnodes_);
  return list.find(name) != std::string::npos ? 1 : 0;
}

void DispatchHandler::CreateSecurityHandler(vexo* request, const char* user, const char* password,
                                            const int* keyType) {
  security_.reset(Novem_AgentServices()->CreateRequestSecurity(request, user, password, keyType));
}

int DispatchHandler::AuthorizeCommand(char* command, char* user, char* other, int* keyType,
                                      char* row, int rowLength) {
  RAS1_DECLARE("QGN");
  if (security_ == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Security not enabled, AutomationSecurity object unavailable.");
    return 0;
  }
  return security_->AuthorizeCommand(command, user, other, keyType, row, rowLength);
}

// The request keeps the security object the check made for it.
int DispatchHandler::CheckRequestSecurity(vexo* request) {
  int result = 0;
  RequestSecurity* created =
      Novem_AgentServices()->CheckRequestSecurity(security_.get(), request, &result);
  if (created != nullptr) security_.reset(created);
  return result;
}

DispatchHandler* CreateDispatchObject(vexo* request) {
  const char* text = request->_get_instructions();
  if (const char* joined = After(text, "REQNO(")) {
    if (DispatchHandler* part = Novem_AgentServices()->CreateJoinedMember(joined, request))
      return part;
  }
  return CreateDispatchAction(request);
}

DispatchHandler* CreateDispatchAction(vexo* request) {
  RAS1_DECLARE("QGN");
  const char* text = request->_get_instructions();
  if (const char* hist = After(text, "HIST(")) {
    if (const char* warehouse = After(text, "WAREHOUSE")) {
      if (DispatchHandler* exporter =
              Novem_AgentServices()->CreateHistoricalExporter(hist, request, warehouse))
        return exporter;
    }
    return new (std::nothrow) HistoricalDispatch(hist, request);
  }
  if (const char* autoText = After(text, "AUTO(")) {
    const char* subnodes = After(text, "SUBNODES(");
    const char* atom = After(text, "ATOM(");
    if (subnodes != nullptr && Novem_ReflexTargetEnabled() == 0) {
      RAS1_TRACE(RAS1_DETAIL, "Reflex automation originnode eval disabled.");
      subnodes = nullptr;
    }
    if (atom != nullptr && Novem_ReflexAtomicEnabled() == 0) {
      RAS1_TRACE(RAS1_DETAIL, "Reflex automation atomize eval disabled.");
      atom = nullptr;
    }
    if (subnodes != nullptr || atom != nullptr) {
      if (DispatchHandler* group =
              Novem_AgentServices()->CreateAutoGroupDispatch(subnodes, atom, autoText, request))
        return group;
    }
    return new (std::nothrow) AutomationDispatch(autoText, request);
  }
  return new (std::nothrow) DispatchHandler(request);
}
