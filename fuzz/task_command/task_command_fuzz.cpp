// Fuzz entry of task command lines: a command text is searched for the values of the
// parameters of one of a few tasks (single and multi-character delimiters, nesting,
// overlap, every quote type), and the values are quoted into the task's template.
//
// The same texts also go through the reader of the configuration commands' bracketed
// arguments, and through their masking: read back, no secret entry keeps its value.
//
// Input: a byte that picks the task, then the command text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_host/config_commands.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/task_element.h"
#include "qfuzz/silent_trace.h"

namespace {

using gnxhost::TaskElement;
using gnxhost::TaskParameter;

std::vector<std::unique_ptr<TaskElement>> makeTasks() {
  struct P {
    const char *name, *default_value, *quote_type, *start, *end, *overlap;
  };
  const std::vector<std::vector<P>> shapes = {
      {{"$A$", nullptr, nullptr, " ", " ", nullptr}},
      {{"$A$", "x", "false", " ", " ", nullptr}, {"$B$", nullptr, "true", " ", " ", "false"}},
      {{"$A$", nullptr, "doublequote", "(", ")", nullptr},
       {"$B$", "<EMPTY_STRING>", "true", "[", "]", nullptr}},
      {{"$A$", nullptr, "true", "<<", ">>", nullptr}, {"$A$", nullptr, "false", "'", "'", "false"}},
      {{"", nullptr, nullptr, nullptr, nullptr, nullptr}, {"$B$", "d", "true", "", "", nullptr}},
  };
  std::vector<std::unique_ptr<TaskElement>> tasks;
  for (const auto& shape : shapes) {
    auto task = std::make_unique<TaskElement>("F", "T", "run $A$ and $B$ $A$");
    for (const P& p : shape)
      task->addTaskParameter(std::make_unique<TaskParameter>(p.name, p.default_value, p.quote_type,
                                                             p.start, p.end, p.overlap));
    tasks.push_back(std::move(task));
  }
  return tasks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = (qfuzz::SilenceTrace(), true);
  static const std::vector<std::unique_ptr<TaskElement>> tasks = makeTasks();
  (void)silenced;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  gnxhost::ConfigCommandArguments arguments = gnxhost::readConfigCommandArguments(text);
  size_t total =
      arguments.section.size() + (arguments.section_id ? arguments.section_id->size() : 0);
  for (const std::string& entry : arguments.entries) total += entry.size();
  if (total > size || (!arguments.has_brackets && total != 0)) std::abort();
  if (gnxhost::isConfigCommand(text.c_str())) {
    const gnxhost::ConfigCommandArguments shown =
        gnxhost::readConfigCommandArguments(gnxhost::maskCommandSecrets(text));
    for (const std::string& entry : shown.entries) {
      const size_t equals = entry.find('=');
      if (equals != std::string::npos &&
          gnxhost::isSecretPropertyName(entry.substr(0, equals).c_str()) &&
          entry.compare(equals + 1, std::string::npos, "xxx") != 0)
        std::abort();
    }
  }
  const TaskElement& task = *tasks[data[0] % tasks.size()];
  const std::string command(reinterpret_cast<const char*>(data + 1), size - 1);
  std::optional<std::string> line = task.getTaskCommand(command.c_str());
  // Each value is at most twice the command plus its quotes, and is put in once for every
  // occurrence of its name in the line so far; a later parameter of the same name also
  // replaces the names that an earlier value brought in.
  const size_t value_limit = 2 * command.size() + 4;
  const size_t limit = (task.getTaskTemplate().size() + 3 * value_limit) * (value_limit + 1);
  if (line && line->size() > limit) std::abort();
  return 0;
}
