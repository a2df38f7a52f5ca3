#include "gnxhost_host/action_callback.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "gnxhost_host/config_commands.h"
#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_host/task_library.h"
#include "gnxhost_runtime/trace.h"
#include "qgn/agent_main.h"
#include "qgn/request.h"

namespace gnxhost {
namespace {

constexpr size_t kNodeLimit = 32;
constexpr size_t kOwnerLimit = 255;
constexpr char kNotAvailable[] = "N/A";
constexpr char kShuttingDown[] = "Shutting down...";

struct Target {
  std::string node;
  bool is_subnode = false;
};

std::string withoutTrailingBlanks(std::string text) {
  const size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// The node the action is for: the row's origin node, or for a remote take-action its
// destination, else the first of its subnodes (only then is the action for a subnode).
Target targetNode(VexoAutomationCapsule* capsule) {
  vexo* request = capsule->Request();
  Target target;
  if (!request->IsTableName("CLACTRMT")) {
    ColumnInfo column{};
    if (request->GetColumnInfoByName(&column, "ORIGINNODE") == 0) {
      const char* row = request->Data(capsule->DataRowNum());
      if (row != nullptr) {
        std::string text(row + column.offset, strnlen(row + column.offset, column.length));
        target.node = withoutTrailingBlanks(std::move(text));
      }
    }
  } else if (const char* destination = request->DestinationNode();
             destination != nullptr && destination[0] != '\0') {
    target.node = destination;
  } else {
    request->ResetGetSubnode();
    const char* first = request->GetSubnode();
    target.node = first != nullptr ? first : "";
    target.is_subnode = true;
  }
  if (target.node.size() > kNodeLimit) target.node.resize(kNodeLimit);
  return target;
}

void answer(VexoAutomationCapsule* capsule, long status, const std::string& message) {
  capsule->SetResults(status);
  std::string text = message;
  capsule->SetMessage(text.data());
}

}  // namespace

long actionCallback(VexoAutomationCapsule* capsule) {
  GNX_TRACE_FUNCTION();
  vexo* request = capsule->Request();
  const std::string command = capsule->Command();
  const char* user = capsule->User();
  if (user != nullptr)
    GNX_TRACE(trace::kState, "Received Take action. Cmd=<%s>, User=<%s>",
              maskCommandSecrets(command).c_str(), user);
  else
    GNX_TRACE(trace::kState, "Received Take action. Cmd=<%s>", maskCommandSecrets(command).c_str());

  // The framework authorizes only the commands it runs itself; every command of this
  // callback, the built-in ones included, is authorized here before anything runs.
  int authorization = 0;
  const int refused =
      capsule->AuthorizeCommand(capsule->Command(), nullptr, nullptr, &authorization);
  if (refused != 0) {
    GNX_TRACE(trace::kError, "Take action refused by the command authorization: %d", refused);
    request->FinishedAutomationCommand(capsule);
    return 0;
  }

  const Target target = targetNode(capsule);
  GNX_TRACE(trace::kState, "Executing task from msn=\"%s\" which %s a subnode", target.node.c_str(),
            target.is_subnode ? "is" : "is not");
  std::string subnode_key;
  if (target.is_subnode) {
    SubnodeManager& manager = SubnodeManager::getSubnodeManager();
    manager.acquireLock();
    subnode_key = SubnodeManager::getSubnodeKeyFromManagedSystemName(target.node.c_str());
    manager.releaseLock();
  }
  const char* situation = request->SituationName();
  std::string owner = request->IsTableName("CLACTRMT") ? (user != nullptr ? user : "")
                                                       : (situation != nullptr ? situation : "");
  if (owner.size() > kOwnerLimit) owner.resize(kOwnerLimit);

  TaskLibrary* library = getTaskLibrary();
  TaskResult result;
  if (strcasecmp(command.c_str(), "SHUTDOWN") == 0) {
    result = TaskResult{command, kShuttingDown, 0, 0, {}, {}};
    answer(capsule, 0, kShuttingDown);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5000));
      Novem_Shutdown(1);
    }).detach();
  } else if (isConfigCommand(command.c_str())) {
    const std::unique_ptr<ConfigOpStatus> status = runConfigCommand(command.c_str());
    result = TaskResult{command, status->message, 0, status->status, {}, {}};
    answer(capsule, status->status, status->message);
  } else if (library != nullptr) {
    result = library->executeTaskRequest(command.c_str(), target.node.c_str(),
                                         target.is_subnode ? subnode_key.c_str() : nullptr, user);
    answer(capsule, result.status, result.message);
  } else {
    result = TaskResult{command, kNotAvailable, 1, -1, {}, {}};
    answer(capsule, -1, kNotAvailable);
  }

  if (library != nullptr) {
    library->sendTaskResult(command.c_str(), result, library->nextActionId(), target.node.c_str(),
                            target.is_subnode ? subnode_key.c_str() : nullptr, owner.c_str());
  }
  request->FinishedAutomationCommand(capsule);
  return 0;
}

}  // namespace gnxhost
