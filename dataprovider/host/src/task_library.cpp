#include "gnxhost_host/task_library.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "gnxhost_commands/command_with_timeout.h"
#include "gnxhost_host/config_commands.h"
#include "gnxhost_runtime/dp_settings.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "gnxhost_runtime/task_log_environment.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "qfn/bss1.h"
#include "qgn/agent_main.h"

namespace gnxhost {
namespace {

constexpr int32_t kOutstandingLimit = 10;
constexpr int32_t kLineLimit = 2048;

struct HandlerTable {
  std::mutex lock;
  std::map<std::string, TaskHandler*> handlers;
};
HandlerTable& handlerTable() {
  static HandlerTable* table = new HandlerTable();  // lives until the process ends
  return *table;
}

TaskHandler* findHandler(const std::string& task_name) {
  HandlerTable& table = handlerTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.handlers.find(task_name);
  return it != table.handlers.end() ? it->second : nullptr;
}

// The texts a handler added (malloc'd copies), taken over and freed.
std::vector<std::string> takeTexts(PtrVector& texts) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < texts.size(); ++i) {
    char* text = static_cast<char*>(texts.elementAt(i));
    if (text != nullptr) out.emplace_back(text);
    std::free(text);
  }
  return out;
}

TaskResult result(std::string name, std::string message, int32_t status, int32_t code) {
  TaskResult r;
  r.task_name = std::move(name);
  r.message = std::move(message);
  r.status = status;
  r.application_return_code = code;
  return r;
}

}  // namespace

void registerTaskHandler(const char* task_name, TaskHandler* handler) {
  HandlerTable& table = handlerTable();
  std::lock_guard<std::mutex> hold(table.lock);
  table.handlers[task_name != nullptr ? task_name : ""] = handler;
}

void unregisterTaskHandler(const char* task_name) {
  HandlerTable& table = handlerTable();
  std::lock_guard<std::mutex> hold(table.lock);
  table.handlers.erase(task_name != nullptr ? task_name : "");
}

TaskLibrary::TaskLibrary() {
  const int32_t configured = qfn::ReadSetting(settings::kActionTimeout);
  timeout_seconds_ = configured < 11 ? 10 : configured;
}

TaskLibrary::~TaskLibrary() = default;

int32_t TaskLibrary::nextActionId() {
  std::lock_guard<std::mutex> hold(counter_lock_);
  return ++action_counter_;
}

void TaskLibrary::sendTaskResult(const char* command, const TaskResult& result, int32_t action_id,
                                 const char* node, const char* subnode_key, const char* owner) {
  if (status_ == nullptr) return;
  // The status table shows the command, and an undeclared command is its own task name:
  // secret values stay out of both.
  const std::string shown = maskCommandSecrets(command != nullptr ? command : "");
  TaskResult row = result;
  row.task_name = maskCommandSecrets(row.task_name);
  status_->sendTaskEvent(shown.c_str(), row, action_id, node, subnode_key, owner);
}

void TaskLibrary::sendDownHeartBeat() {
  GNX_TRACE_FUNCTION();
  Novem_Shutdown(1);
}

void TaskLibrary::addTaskElement(std::unique_ptr<TaskElement> task) {
  tasks_.push_back(std::move(task));
}

TaskResult TaskLibrary::executeTaskRequest(const char* command, const char* node,
                                           const char* subnode_key, const char* user) {
  GNX_TRACE_FUNCTION();
  const std::string text = command != nullptr ? command : "";
  const std::string task_name = text.substr(0, text.find(' '));
  GNX_TRACE(trace::kDetail, "taskInfo.name = %s\n", task_name.c_str());

  const TaskElement* task = nullptr;
  for (const auto& t : tasks_)
    if (strcasecmp(t->getTaskName().c_str(), task_name.c_str()) == 0) {
      task = t.get();
      break;
    }
  std::string request_name;
  std::string line;
  static const std::vector<ReturnCodeListElement> kNoReturnCodes;
  const std::vector<ReturnCodeListElement>* return_codes = &kNoReturnCodes;
  if (task != nullptr) {
    std::optional<std::string> built = task->getTaskCommand(text.c_str());
    if (!built) {
      GNX_TRACE(
          trace::kError,
          "Error attempting to run task '%s'.  This task will not be run.  Task buffer is '%s'.\n",
          task->getTaskName().c_str(), task->getTaskTemplate().c_str());
      return result(
          task->getTaskFriendlyName(),
          "QZB9999E There was an internal error with the task request.  The task will not be run.",
          2, -1);
    }
    if (strcasecmp(built->c_str(), kTaskNotDefinedForInterp) == 0) {
      GNX_TRACE(trace::kError,
                "Error attempting to run task '%s'.  This task does not run on this platform. "
                "taskInfo.command is "
                "'%s'.\n",
                task->getTaskName().c_str(), built->c_str());
      return result(
          task->getTaskFriendlyName(),
          "QZB9998E This task is not supported on this platform.  The task will not be run.", 2,
          -1);
    }
    request_name = task->getTaskFriendlyName();
    line = *built;
    return_codes = &task->returnCodes();
  } else {
    // Running a command that no task declares is what take-action is for; it runs
    // without a command interpreter.
    GNX_TRACE(trace::kState,
              "Did not find Task name '%s'.  Going to run 'system' on the request.\n",
              task_name.c_str());
    request_name = text;
    line = text;
  }

  GNX_TRACE(trace::kState, "Executing task %s", task_name.c_str());
  TaskHandler* handler = findHandler(task_name);
  if (handler == nullptr) handler = this;
  PtrVector instances;
  PtrVector output;
  const int32_t rc = handler->handleTaskRequest(task_name.c_str(), line.c_str(), node, subnode_key,
                                                user, &instances, &output);
  GNX_TRACE(trace::kState, "Finished Executing task %s raskRC=%d", task_name.c_str(), rc);

  TaskResult r = result(request_name, "", 0, rc);
  if (rc == -2) {
    r.status = 8;
    r.message = "Take Action did not complete in allowed time.";
  } else {
    bool mapped = false;
    for (const ReturnCodeListElement& rule : *return_codes) {
      GNX_TRACE(trace::kDetail, "comparing elem->getApplicationReturnCode()=%d to raskRC=%d",
                rule.getApplicationReturnCode(), rc);
      if (rule.getApplicationReturnCode() == rc) {
        r.status = rule.getMappedReturnCode();
        r.message = rule.getMessage();
        mapped = true;
        break;
      }
    }
    if (!mapped && rc != 0) {
      r.status = 2;
      r.message = "Error running command";
    }
  }
  r.instances = takeTexts(instances);
  r.output = takeTexts(output);
  return r;
}

int32_t TaskLibrary::handleTaskRequest(const char* task_name, const char* command,
                                       const char* /*node*/, const char* /*subnode_key*/,
                                       const char* /*user*/, PtrVector* instances,
                                       PtrVector* output) {
  GNX_TRACE_FUNCTION();
  {
    std::lock_guard<std::mutex> hold(timed_out_lock_);
    if (timed_out_) {
      timed_out_->cleanupFinishedCommands();
      if (timed_out_->size() >= kOutstandingLimit) {
        GNX_TRACE(trace::kError,
                  "There are %d outstanding invocations of command \"%s\" which have not returned. "
                  " Disabling data "
                  "collection for this instance.  Collection will resume if these commands "
                  "eventually complete.",
                  timed_out_->size(), maskCommandSecrets(command).c_str());
        return -2;
      }
    }
  }
  // Only the references the substitution allows: a parameter value cannot pull other
  // configuration properties, passwords among them, into the command.
  const std::string line = Utilities::substituteEnvVars(command, nullptr, nullptr, false);
  if (isConfigCommand(line.c_str())) return runConfigCommand(line.c_str())->status;

  // The script's own log file goes into its environment block, not the process's, so that
  // concurrent actions never see each other's.
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%08lX",
                static_cast<unsigned long>(std::time(nullptr)) & 0xFFFFFFFFul);
  std::string log_name = setTaskLogEnvVarsForBat(task_name, stamp);
  GNX_TRACE(trace::kDetail, "TASKLOGNAME=%s\n", log_name.c_str());
  static char kTaskLogName[] = "TASKLOGNAME";
  StringHashtable variables(1);
  variables.put(kTaskLogName, log_name.data());
  const std::unique_ptr<char, decltype(&std::free)> environment(
      CommandWithTimeout::buildEnvString(&variables, line.c_str()), &std::free);
  auto run =
      std::make_unique<CommandWithTimeout>(line.c_str(), timeout_seconds_, environment.get());
  const int32_t outcome = run->runCommand();
  if (outcome == 1) {
    GNX_TRACE(trace::kError, "Task thread failed with timeout error. Task was %s",
              maskCommandSecrets(line).c_str());
    std::lock_guard<std::mutex> hold(timed_out_lock_);
    if (!timed_out_) timed_out_ = std::make_unique<CommandWithTimeoutList>();
    timed_out_->add(run.release());
    return -2;
  }
  if (outcome != 0) {
    GNX_TRACE(trace::kError, "Task thread failed with general command error. Task was %s",
              maskCommandSecrets(line).c_str());
    return -1;
  }
  const bool single_event = BSS1_GetEnv("GNX_ACTION_SINGLE_EVENT", nullptr) != nullptr;
  std::string joined;
  int32_t n = 0;
  char buffer[kLineLimit + 1];
  while (run->getNextOutputLine(buffer, sizeof buffer) != nullptr) {
    ++n;
    GNX_TRACE(trace::kDetail, "%04d: %s", n, buffer);
    if (single_event) {
      joined.append(buffer).append("\n");
    } else {
      instances->add(strdup(std::to_string(n).c_str()));
      output->add(strdup(buffer));
    }
  }
  if (single_event) {
    instances->add(strdup(std::to_string(n).c_str()));
    output->add(strdup(joined.c_str()));
  }
  return run->getExitCode();
}

}  // namespace gnxhost
