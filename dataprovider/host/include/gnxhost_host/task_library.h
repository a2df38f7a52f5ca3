// The take-action tasks of the agent definition: a command's first word selects a task,
// whose command line is built from the command's parameters and handed to the handler
// registered under the task's name, or run here as a script with a time-out. Commands
// that match no task run as they are, without a command interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gnxhost_runtime/task_element.h"
#include "gnxhost_runtime/task_handler.h"

namespace gnxhost {

class CommandWithTimeoutList;

struct TaskResult {
  std::string task_name;
  std::string message;
  int32_t status = 0;
  int32_t application_return_code = 0;
  std::vector<std::string> instances;
  std::vector<std::string> output;
};

inline constexpr const char kTaskNotDefinedForInterp[] = "<TASK NOT DEFINED FOR INTERP>";

// Puts the handler under the task name (a later registration replaces it; the handler is
// not owned).
void registerTaskHandler(const char* task_name, TaskHandler* handler);
void unregisterTaskHandler(const char* task_name);

// Where the outcome of every action goes as event rows (the take-action status table).
class TaskEventSink {
 public:
  virtual ~TaskEventSink() = default;
  virtual void sendTaskEvent(const char* command, const TaskResult& result, int32_t action_id,
                             const char* node, const char* subnode_key, const char* owner) = 0;
};

class TaskLibrary;
// The process's task library, which the agent definition's task elements are added to
// (not owned; null for none).
void setTaskLibrary(TaskLibrary* library);
TaskLibrary* getTaskLibrary();

class TaskLibrary : public TaskHandler {
 public:
  TaskLibrary();
  ~TaskLibrary() override;

  void addTaskElement(std::unique_ptr<TaskElement> task);
  int32_t getActionTimeout() const { return timeout_seconds_; }
  // Set by the loader when the agent definition has the status table (not owned).
  void setTakeActionStatus(TaskEventSink* status) { status_ = status; }
  // The number of the next action, counted across the process from 1.
  int32_t nextActionId();
  // Hands one action's outcome to the status table, when there is one.
  void sendTaskResult(const char* command, const TaskResult& result, int32_t action_id,
                      const char* node, const char* subnode_key, const char* owner);
  // At termination: takes the agent off line.
  void sendDownHeartBeat();

  TaskResult executeTaskRequest(const char* command, const char* node, const char* subnode_key,
                                const char* user);
  // The library's own handler: configuration commands, else the line as a script.
  int32_t handleTaskRequest(const char* task_name, const char* command, const char* node,
                            const char* subnode_key, const char* user, PtrVector* instances,
                            PtrVector* output) override;

 private:
  std::vector<std::unique_ptr<TaskElement>> tasks_;
  int32_t timeout_seconds_;
  TaskEventSink* status_ = nullptr;
  std::mutex counter_lock_;
  int32_t action_counter_ = 0;
  std::mutex timed_out_lock_;
  std::unique_ptr<CommandWithTimeoutList> timed_out_;
};

}  // namespace gnxhost
