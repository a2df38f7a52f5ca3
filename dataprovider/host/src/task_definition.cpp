// The task elements of the agent definition: task with its param and rc children, added
// to the process's task library.
#include <cstring>
#include <memory>

#include "gnxhost_host/task_library.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {
namespace {

TaskLibrary* g_task_library = nullptr;

const char* attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

class TaskXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  TaskXMLConfigParser() : RegisteredXMLConfigParser("task") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_BLOCK();
    if (std::strcmp(name, "task") == 0) {
      task_ =
          std::make_unique<TaskElement>(attribute(attributes, "name"), attribute(attributes, "key"),
                                        attribute(attributes, "command"));
    } else if (task_ && std::strcmp(name, "param") == 0) {
      task_->addTaskParameter(std::make_unique<TaskParameter>(
          attribute(attributes, "name"), attribute(attributes, "default"),
          attribute(attributes, "quote"), attribute(attributes, "startDelim"),
          attribute(attributes, "endDelim"), attribute(attributes, "overlapDelim")));
    } else if (task_ && std::strcmp(name, "rc") == 0) {
      task_->addReturnCode(ReturnCodeListElement(attribute(attributes, "rc"),
                                                 attribute(attributes, "msg"),
                                                 attribute(attributes, "type")));
    }
  }

  void endElement(const char* name) override {
    GNX_TRACE_BLOCK();
    if (std::strcmp(name, "task") != 0 || !task_) return;
    if (g_task_library != nullptr)
      g_task_library->addTaskElement(std::move(task_));
    else
      GNX_TRACE(trace::kError, "No task library for task %s", task_->getTaskName().c_str());
    task_.reset();
  }

 private:
  std::unique_ptr<TaskElement> task_;
};

TaskXMLConfigParser task_parser;

}  // namespace

void setTaskLibrary(TaskLibrary* library) { g_task_library = library; }
TaskLibrary* getTaskLibrary() { return g_task_library; }

}  // namespace gnxhost
