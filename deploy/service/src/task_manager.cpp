// The task manager: the command list, the queue of deploy tasks and the one executor
// that runs them in arrival order. The queue, its lock and its condition live for the
// whole process and are never destroyed, so a host that exits with tasks queued does not
// tear them down under a waiting executor.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "qfn/ras1.h"
#include "qth/pthread.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

struct TaskManager {
  std::mutex startMutex;  // guards the start against a second caller
  std::atomic<bool> started{false};
  std::string depot;
  std::vector<QPL::String> commands;
  std::mutex queueMutex;  // guards queue
  std::condition_variable queued;
  std::deque<TaskQueueElem> queue;
};

TaskManager& Manager() {
  static TaskManager* manager = new TaskManager;  // never destroyed, see above
  return *manager;
}

// The executor runs for the life of the process: it is started detached and never joined.
void* executor_thread(void*) {
  RAS1_DECLARE("QPL");
  TaskManager& m = Manager();
  for (;;) {
    std::unique_lock<std::mutex> lock(m.queueMutex);
    if (m.queue.empty()) {
      while (m.queue.empty()) m.queued.wait(lock);
      RAS1_TRACE(RAS1_DETAIL, "Executor awoken by signal");
    } else {
      RAS1_TRACE(RAS1_DETAIL, "Executor has %d items on queue", static_cast<int>(m.queue.size()));
    }
    TaskQueueElem task(m.queue.front());
    m.queue.pop_front();
    lock.unlock();
    const TASK_RC code = processAsyncTask(&task);
    task.returnAsyncStatus(code);
  }
}

}  // namespace

void qpl_task_mgr_init() {
  RAS1_DECLARE("QPL");
  TaskManager& m = Manager();
  std::lock_guard<std::mutex> guard(m.startMutex);
  if (m.started) return;
  if (!ServiceDepot(InstallationHome(), m.depot)) {
    RAS1_TRACE(RAS1_ERROR, "%s No Agent Depot directory set", "QPL1010E");
    return;
  }
  RAS1_TRACE(RAS1_ERROR, "Command vector being initialized");
  for (const char* command : {"START", "STOP", "RESTART", "INSTALL", "UNINSTALL", "GETCONFIG",
                              "SETCONFIG", "COMPLETE_INSTALL", "REMOVEINSTANCE"})
    m.commands.emplace_back(command);
  qth::pthread_t executor = 0;
  const int created = qth::pthread_create_6201(&executor, nullptr, executor_thread, nullptr);
  if (created != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create executor thread, return code %d\n", created);
    m.commands.clear();
    return;
  }
  m.started = true;
}

bool TaskManagerStarted() { return Manager().started; }

const std::string& AgentDepot() { return Manager().depot; }

std::vector<QPL::String> getSupportedTasks() {
  RAS1_DECLARE("QPL");
  const TaskManager& m = Manager();
  std::string text = "Commands supported are: ";
  for (size_t i = 0; m.started && i < m.commands.size(); ++i) {
    if (i > 0) text += ",";
    text += Narrow(m.commands[i]);
  }
  RAS1_TRACE(RAS1_DETAIL, "%s\n", text.c_str());
  return m.started ? m.commands : std::vector<QPL::String>();
}

bool isSupportedTask(QPL::String command) {
  RAS1_DECLARE("QPL");
  const TaskManager& m = Manager();
  if (m.started) {
    for (const QPL::String& known : m.commands) {
      if (known == command) {
        RAS1_TRACE(RAS1_DETAIL, "Command %s is supported", Narrow(command).c_str());
        return true;
      }
    }
  }
  RAS1_TRACE(RAS1_ERROR, "Command %s is NOT supported", Narrow(command).c_str());
  return false;
}

void queueTask(TaskQueueElem task) {
  TaskManager& m = Manager();
  {
    std::lock_guard<std::mutex> lock(m.queueMutex);
    m.queue.push_back(task);
  }
  m.queued.notify_one();
}

}  // namespace qpl_service
