// showtask: shows one take-action definition, found by its name and, where the name is
// not unique, its type, as label and value lines. Single call: it finds the definition
// with its own statements and prints its rows.
#include <cstdlib>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qcltask/hub.h"
#include "qcltask/lookup.h"
#include "qcltask/options.h"
#include "qcltask/run_end.h"
#include "qcltask/types.h"

namespace {

namespace task = qcl::task;
using task::Reply;

constexpr const char* kCatalogue = "qclshowtaskErr.xml";
constexpr const char* kUsageCatalogue = "qcltakeactionUsg.xml";

const std::vector<task::MessageEntry> kMessages = {
    {0, nullptr, 'S', {}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {}},
    {3, "003E", 'S', {}},
    {4, "004E", 'S', {task::kNameText, task::kHubText}},
    {5, "005E", 'S', {task::kTypeText}},
    {6, "006E", 'S', {task::kDetailText}},
    {7, "007E", 'S', {task::kNameText}},
    {8, "008E", 'S', {task::kNameText, task::kTypeText}},
    {9, "009E", 'S', {task::kDetailText, task::kTypeText}},
    {10, "010E", 'S', {}},
    {14, "014E", 'C', {}},
    {15, "015E", 'S', {task::kNameText, task::kDetailText}},
};

const task::TargetCodes kTarget = {kCatalogue, 5, 6, 9, 4, 8, 15, 7, 10, "011I", "012I", "013I"};

// The labels of a definition's lines, in the order of the view's columns.
const char* const kLabels[] = {"003U", "004U", "005U", "006U", "007U"};

class Run : public task::CommandRun {
 public:
  using CommandRun::CommandRun;

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0) result = CheckOptions();
    if (result == 0)
      result = task::FindTarget(connection_, hub_, options_, kTarget, &affinity_, &code_);
    if (result == 0) result = Show();
    return result;
  }

  std::string FinalMessage() const {
    return task::MessageFor(code_, kMessages,
                            {options_.name, "HP", options_.type, options_.detail});
  }

 private:
  int CheckOptions() {
    options_ = task::ScanOptions(argc_, argv_, false, false);
    // Both statements need a name: without one there is nothing to show.
    if (!options_.hasName) return Fail(2, 1);
    if (options_.hasDetail && !options_.hasType) return Fail(3, 1);
    return 0;
  }

  int NotFound() { return Fail(options_.hasDetail ? 15 : options_.hasType ? 8 : 4, 9); }

  int Show() {
    const auto name = task::Quoted(options_.name);
    const auto affinity = task::Quoted(affinity_);
    if (!name || !affinity) return Fail(task::kUnusable, 6);
    const task::Answer answer = hub_.Query(
        "SELECT NAME, AFFINITIES, DESC, CMD, KEY FROM " + std::string(task::kActionTable) +
            " WHERE NAME = " + *name + " AND (AFFINITIES LIKE " + *affinity + ")",
        5);
    if (const int failed = QueryFailed(answer.reply, 10)) return failed;
    if (answer.reply != Reply::kRows || !answer.parsed || answer.rows.empty()) return NotFound();
    std::vector<std::string> labels;
    for (const char* id : kLabels) labels.push_back(Label(id));
    for (const auto& row : answer.rows) {
      // Label and value pairs; each value is shown whole, however long.
      std::vector<std::string> texts = {row[0], task::TypeText(connection_, row[1]), row[2], row[3],
                                        row[4]};
      std::vector<char*> values;
      for (size_t i = 0; i < texts.size(); ++i) {
        values.push_back(labels[i].data());
        values.push_back(texts[i].data());
      }
      outputResourceData(nullptr, 2, 0, 0, kUsageCatalogue, values.data(), 2,
                         static_cast<int>(texts.size()));
    }
    return Fail(0, 0);
  }

  static std::string Label(const char* id) {
    char* text = displayMsg(id, nullptr, kUsageCatalogue, 0, 0, 0);
    std::string label = text != nullptr ? text : id;
    std::free(text);
    return label;
  }

  task::Options options_;
  std::string affinity_;
};

}  // namespace

QCL_TASK_COMMAND(showtask, Run)
