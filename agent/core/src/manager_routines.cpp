// The agent interface's manager routines: what runs behind the server stubs when the
// monitoring server starts, stops or compares requests.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/caller_check.h"
#include "qgn/client_keys.h"
#include "qgn/ffdc.h"
#include "qgn/framework.h"
#include "qgn/predicate.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/rpx.h"
#include "qgn/status.h"

namespace {

char* CopyText(const char* text) {
  size_t length = strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) {
    RAS1_DECLARE("QGN");
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate memory to copy instr.");
    return nullptr;
  }
  memcpy(copy, text, length + 1);
  return copy;
}

void DumpStart(const ContextInfo* context, const TargetTable* table, const StartDetail& start,
               const char* banner) {
  const RequestDetail* detail = &start.detail;
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "%s", banner);
  RAS1_TRACE(RAS1_ERROR, "Context Proxy %u Agent %u", context->proxyRequestId,
             context->agentRequestId);
  RAS1_TRACE(RAS1_ERROR, "Application %.12s Table %.12s", table->applName, table->tableName);
  RAS1_TRACE(RAS1_ERROR, "Nodes [%s]", detail->destinationNode);
  RAS1_TRACE(RAS1_ERROR, "Situation %s Type %d Interval %d", detail->situationName,
             static_cast<int>(detail->sampleType), static_cast<int>(detail->interval));
  if (start.instructions != nullptr)
    RAS1_TRACE(RAS1_ERROR, "Instructions to agent ------ %s",
               Novem_MaskClientKeys(start.instructions.get()).c_str());
  else
    RAS1_TRACE(RAS1_ERROR, "No instruction to agent");
  RAS1_TRACE(RAS1_ERROR, "%s",
             start.predicate != nullptr ? "---------------- Filter object to agent -----"
                                        : "No filter to agent");
  RAS1_TRACE(RAS1_ERROR, "---------------------------------------------");
}

// A blank-padded name field as text.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  std::string text(field, strnlen(field, N));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool IsCommandTable(const TargetTable* table) {
  return FieldText(table->tableName) == "QGNCOMMAND";
}

// Tables whose requests change what the host does: agent commands, and deploy requests
// (which start, stop and install agents). Only the agent's own server may start them.
bool TakesStartsOnlyFromServer(const TargetTable* table) {
  if (IsCommandTable(table)) return true;
  return FieldText(table->applName) == "QPL" && FieldText(table->tableName) == "QNHREQT";
}

// Common body of both start routines; instructions are already the request's own copy.
void Launch(ContextInfo* context, TargetTable* table, const char* nodeList, SituationSpec* spec,
            std::unique_ptr<char[]> instructions, OwnedPredicate predicate, uint32_t* status,
            const char* banner) {
  RAS1_DECLARE("QGN");
  *status = 0;
  StartDetail start;
  RequestDetail& detail = start.detail;
  detail.sampleType = static_cast<_IntfSampleType>(spec->sampleType);
  detail.interval = spec->interval;
  memcpy(detail.situationName, spec->situationName, sizeof(detail.situationName));
  detail.situationName[sizeof(detail.situationName) - 1] = '\0';
  start.predicate = std::move(predicate);
  start.instructions = std::move(instructions);
  snprintf(detail.destinationNode, sizeof(detail.destinationNode), "%s",
           nodeList != nullptr ? nodeList : "");
  if (Novem_DumpData()) DumpStart(context, table, start, banner);
  // The record stays here for the traces and the store below; what it owns goes to Start.
  const RequestDetail fields = detail;

  AgentServices* services = Novem_AgentServices();
  if (IsCommandTable(table)) {
    // An agent command: it acts at once, nothing is started or stored.
    *status = static_cast<uint32_t>(
        services->ExecuteCommand(start.instructions != nullptr ? start.instructions.get() : ""));
    return;
  }

  RemoteManager* manager = RemoteManager::GetManager();
  if (manager == nullptr) {
    *status = VEXO_ST_NO_REQUEST;
  } else {
    *status = static_cast<uint32_t>(manager->Start(table, std::move(start), context));
    manager->Drop();
  }
  if (*status == 0) {
    // Recorded for restarts, from the request's own instructions and thresholds: it is
    // pinned meanwhile, so a stop that comes at once cannot free them under the store.
    vexo* request = vexo::UseHandle(context->agentRequestId);
    if (request != nullptr) {
      RequestDetail stored = fields;
      stored.instructions = request->_get_instructions();
      if (services->StoreConfigCommand(&stored, table, request->Predicate(), context) != 0)
        RAS1_TRACE(RAS1_ERROR, "Unable to store %s in the start-up configuration.",
                   fields.situationName);
      if (services->PersistingSituations())
        services->StorePersistedSituation(&stored, table, request->Predicate(), context);
      request->Drop();
    }
  }
  if (*status != 0)
    RAS1_TRACE(RAS1_ERROR, "Unable to start new request %s <%u,%u> %.12s.%.12s status = %x",
               fields.situationName, context->proxyRequestId, context->agentRequestId,
               table->applName, table->tableName, *status);
}

// The thresholds the stub converted, taken over at once: the stub's release must not
// touch them, and a start refused on the way frees them with its owner.
OwnedPredicate TakeThresholds(Novem_RPX_Thresholds* thresholds) {
  return OwnedPredicate(thresholds != nullptr ? std::exchange(*thresholds, nullptr) : nullptr);
}

// A start from a caller the agent does not obey: nothing starts. Agent commands and
// deploy requests come from the agent's own monitoring server only.
bool RefuseStart(handle_t handle, const TargetTable* table, uint32_t* status) {
  if (TakesStartsOnlyFromServer(table)
          ? Novem_CallerIsServer(handle, IsCommandTable(table) ? "Agent command" : "Deploy request")
          : Novem_CallerMayManage(handle, "Situation start"))
    return false;
  *status = kCallerNotAuthorised;
  return true;
}

void LaunchProbe(handle_t handle, uint32_t, ContextInfo* context, TargetTable* table,
                 char* nodeList, SituationSpec* spec, int16_t lastIndex, char* instructions,
                 Novem_RPX_Thresholds* thresholds, uint32_t* status) {
  OwnedPredicate predicate = TakeThresholds(thresholds);
  if (RefuseStart(handle, table, status)) return;
  std::unique_ptr<char[]> own(lastIndex < 0 ? nullptr
                                            : CreateInstructions(handle, instructions, lastIndex));
  Launch(context, table, nodeList, spec, std::move(own), std::move(predicate), status,
         "---------- Novem_RPX_LaunchProbe call ----------");
}

void LaunchProbeEx(handle_t handle, uint32_t, ContextInfo* context, TargetTable* table,
                   char* nodeList, SituationSpec* spec, int16_t lastIndex, char** instructions,
                   Novem_RPX_Thresholds* thresholds, uint32_t* status) {
  OwnedPredicate predicate = TakeThresholds(thresholds);
  if (RefuseStart(handle, table, status)) return;
  std::unique_ptr<char[]> own(lastIndex < 0 || instructions == nullptr || *instructions == nullptr
                                  ? nullptr
                                  : CreateInstructions(handle, *instructions, lastIndex));
  Launch(context, table, nodeList, spec, std::move(own), std::move(predicate), status,
         "---------- Novem_RPX_LaunchProbe_Ex call ----------");
}

void HaltProbe(handle_t handle, ContextInfo* context, uint32_t* status) {
  if (!Novem_CallerMayManage(handle, "Situation stop")) {
    *status = kCallerNotAuthorised;
    return;
  }
  *status = static_cast<uint32_t>(RemoteManager::Stop(context));
}

uint32_t RequestListCmp(handle_t handle, char* nodeName, int32_t lastIndex,
                        StoredRequest* entries) {
  RAS1_DECLARE("QGN");
  if (!Novem_CallerMayManage(handle, "Request list")) return kCallerNotAuthorised;
  int32_t count = lastIndex + 1;
  if (count <= 0) {
    RAS1_TRACE(RAS1_DETAIL, "Nothing to do for node %s", nodeName);
    return 0;
  }
  if (Novem_DumpData() || (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)) {
    RAS1_TRACE(RAS1_ERROR, "----------- Novem_RPX_RequestList_Cmp call ------------");
    RAS1_TRACE(RAS1_ERROR, "Node [%s]", nodeName);
    RAS1_TRACE(RAS1_ERROR, "Received request list: ");
    PrintRequestList(entries, count);
  }
  auto* block = new (std::nothrow) StoredRequestParm();
  if (block == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate StoredRequestParm storage");
    return VEXO_STATUS_NO_STORAGE;
  }
  snprintf(block->node, sizeof block->node, "%s", nodeName != nullptr ? nodeName : "");
  block->count = count;
  block->list = Novem_RpxToStoredRequest(entries, count);
  if (block->list == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate request_list storage");
    delete block;
    return VEXO_STATUS_NO_STORAGE;
  }
  // The server's call returns before the list is processed; the thread owns the block.
  try {
    std::thread(Novem_processRequestList, block).detach();
    RAS1_TRACE(RAS1_DETAIL, "Running as separate thread, detaching thread & destroying attr now.");
  } catch (const std::system_error& error) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create a thread st=%d, running in current thread.",
               error.code().value());
    Novem_processRequestList(block);
  }
  return 0;
}

const Novem_AgentManagerEpv kManagers = {LaunchProbe, HaltProbe, LaunchProbeEx, RequestListCmp};

}  // namespace

char* Novem_RewriteInstructionHost(const char* text, const char* callerName) {
  const char* keyword = strstr(text, "SENDTO(");
  if (keyword == nullptr) keyword = strstr(text, "REGISTER(");
  if (keyword == nullptr) return nullptr;
  const char* open = strchr(keyword, '(');
  const char* bracket = open != nullptr ? strchr(open + 1, '[') : nullptr;
  if (open == nullptr || bracket == nullptr) return nullptr;
  size_t hostLength = static_cast<size_t>(bracket - (open + 1));
  size_t nameLength = strlen(callerName);
  if (hostLength == nameLength && memcmp(open + 1, callerName, nameLength) == 0) return nullptr;
  size_t prefix = static_cast<size_t>(open + 1 - text);
  size_t rest = strlen(bracket);
  char* rewritten = new (std::nothrow) char[prefix + nameLength + rest + 1];
  if (rewritten == nullptr) {
    RAS1_DECLARE("QGN");
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate memory for instr rewrite.");
    return nullptr;
  }
  memcpy(rewritten, text, prefix);
  memcpy(rewritten + prefix, callerName, nameLength);
  memcpy(rewritten + prefix + nameLength, bracket, rest + 1);
  return rewritten;
}

char* CreateInstructions(handle_t handle, const char* text, int16_t) {
  RAS1_DECLARE("QGN");
  if (text == nullptr) return nullptr;
  if (strstr(text, "SENDTO(") != nullptr || strstr(text, "REGISTER(") != nullptr) {
    uint8_t address[104];
    uint32_t length = sizeof address;
    status__t st = 0;
    rpc__inq_binding(handle, address, &length, &st);
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR, "rpc__inq_binding failed, st=%x", st);
    } else {
      char name[101] = {};
      uint32_t nameLength = 100;
      uint32_t port = 0;
      socket__to_numeric_name(address, length, name, &nameLength, &port, &st);
      if (st != 0) {
        RAS1_TRACE(RAS1_ERROR, "socket_to_numeric name failed, st=%x", st);
      } else {
        name[nameLength < 100 ? nameLength : 100] = '\0';
        char* rewritten = Novem_RewriteInstructionHost(text, name);
        if (rewritten != nullptr) {
          RAS1_TRACE(RAS1_DETAIL, "Rewrite %s to %s", Novem_MaskClientKeys(text).c_str(),
                     Novem_MaskClientKeys(rewritten).c_str());
          return rewritten;
        }
      }
    }
  }
  return CopyText(text);
}

uint32_t RegisterAgentInterface() {
  RAS1_DECLARE("QGN");
  uint32_t status = 0;
  Novem_RegisterAgentInterface(&kManagers, &status);
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "JQRA_register_agent returned error: %ul\n", status);
  return status;
}
