// droptask: deletes one take-action definition, found by its name and, where the name is
// not unique, its type. Single call: it finds the definition with its own statements,
// asks unless forced, and deletes the row.
#include <string>
#include <vector>

#include "qclcore/step.h"
#include "qcltask/confirm.h"
#include "qcltask/hub.h"
#include "qcltask/lookup.h"
#include "qcltask/options.h"
#include "qcltask/run_end.h"
#include "qcltask/statements.h"

namespace {

namespace task = qcl::task;
using task::Reply;

constexpr const char* kCatalogue = "qcldroptaskErr.xml";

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
    {16, "016I", 'S', {task::kNameText, task::kHubText}},
    {17, "017E", 'S', {task::kNameText, task::kDetailText}},
};

const task::TargetCodes kTarget = {kCatalogue, 5, 6, 9, 4, 8, 17, 7, 10, "011I", "012I", "013I"};

class Run : public task::CommandRun {
 public:
  using CommandRun::CommandRun;

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0) result = CheckOptions();
    if (result == 0)
      result = task::FindTarget(connection_, hub_, options_, kTarget, &affinity_, &code_);
    if (result == 0) result = Delete();
    return result;
  }

  std::string FinalMessage() const {
    return task::MessageFor(code_, kMessages,
                            {options_.name, "HP", options_.type, options_.detail});
  }

 private:
  int CheckOptions() {
    options_ = task::ScanOptions(argc_, argv_, true, false);
    if (!options_.hasName) return Fail(2, 1);
    if (options_.hasDetail && !options_.hasType) return Fail(3, 1);
    return 0;
  }

  int Delete() {
    if (!options_.force && !task::Confirmed(options_.name, kCatalogue, "015I")) return Fail(0, 0);
    const auto statement = task::DeleteStatement(options_, affinity_);
    if (!statement) return Fail(task::kUnusable, 6);
    return Changed(hub_.Change(*statement), 16, 10);
  }

  task::Options options_;
  std::string affinity_;
};

}  // namespace

QCL_TASK_COMMAND(droptask, Run)
