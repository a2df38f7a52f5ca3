// altertask: changes the command text and/or the description of one take-action
// definition, found by its name and, where the name is not unique, its type. Single
// call: it finds the definition with its own statements, asks unless forced, and updates
// the row.
#include <string>
#include <vector>

#include "qclcore/step.h"
#include "qcltask/confirm.h"
#include "qcltask/hub.h"
#include "qcltask/lookup.h"
#include "qcltask/options.h"
#include "qcltask/run_end.h"
#include "qcltask/statements.h"
#include "qcltask/texts.h"

namespace {

namespace task = qcl::task;
using task::Reply;

constexpr const char* kCatalogue = "qclaltertaskErr.xml";

const std::vector<task::MessageEntry> kMessages = {
    {0, nullptr, 'S', {}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {}},
    {3, "003E", 'S', {}},
    {4, "004E", 'S', {}},
    {5, "005E", 'S', {task::kNameText, task::kHubText}},
    {6, "006E", 'S', {task::kTypeText}},
    {7, "007E", 'S', {task::kDetailText}},
    {8, "008E", 'S', {task::kNameText}},
    {9, "009E", 'S', {task::kNameText, task::kTypeText}},
    {10, "010E", 'S', {task::kDetailText, task::kTypeText}},
    {11, "011E", 'S', {}},
    {12, "012E", 'S', {}},
    {13, "013E", 'S', {}},
    {14, "014E", 'C', {}},
    {15, "015E", 'S', {}},
    {20, "020I", 'S', {task::kNameText}},
    {21, "021E", 'S', {task::kNameText, task::kDetailText}},
};

const task::TargetCodes kTarget = {kCatalogue, 6, 7, 10, 5, 9, 21, 8, 15, "016I", "017I", "018I"};

class Run : public task::CommandRun {
 public:
  using CommandRun::CommandRun;

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0) result = CheckOptions();
    if (result == 0) result = CheckProperties();
    if (result == 0)
      result = task::FindTarget(connection_, hub_, options_, kTarget, &affinity_, &code_);
    if (result == 0) result = Update();
    return result;
  }

  std::string FinalMessage() const {
    return task::MessageFor(code_, kMessages,
                            {options_.name, "HP", options_.type, options_.detail});
  }

 private:
  int CheckOptions() {
    options_ = task::ScanOptions(argc_, argv_, true, true);
    if (options_.itemWithoutEqual) return Fail(11, 6);
    if (!options_.hasName) return Fail(2, 1);
    // A list without items has nothing to set: as if no list were given.
    if (!options_.hasProperties || options_.properties.empty()) return Fail(3, 1);
    if (options_.hasDetail && !options_.hasType) return Fail(4, 1);
    return 0;
  }

  int CheckProperties() {
    for (const task::Property& item : options_.properties) {
      if (task::IsNamed(item, "DESC", "DESCRIPTION")) {
        hasDescription_ = true;
        if (!task::UpdateForm(item.value, &description_)) return Fail(task::kUnusable, 6);
      } else if (task::IsNamed(item, "CMD", "COMMAND")) {
        if (item.value.empty()) return Fail(13, 6);
        if (!task::CommandTextFits(item.value) || !task::UpdateForm(item.value, &command_))
          return Fail(task::kUnusable, 6);
        hasCommand_ = true;
      } else {
        return Fail(12, 6);
      }
    }
    return 0;
  }

  int Update() {
    if (!options_.force && !task::Confirmed(options_.name, kCatalogue, "019I")) return Fail(0, 0);
    // The texts are in their update form already: markup as references, quotes doubled.
    const auto statement =
        task::UpdateStatement(options_, affinity_, hasCommand_ ? &command_ : nullptr,
                              hasDescription_ ? &description_ : nullptr);
    if (!statement) return Fail(task::kUnusable, 6);
    return Changed(hub_.Change(*statement), 20, 15);
  }

  task::Options options_;
  std::string affinity_, command_, description_;
  bool hasCommand_ = false, hasDescription_ = false;
};

}  // namespace

QCL_TASK_COMMAND(altertask, Run)
