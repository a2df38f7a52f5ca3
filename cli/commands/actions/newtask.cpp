// newtask: creates one take-action definition, a row of the hub's CCT, from its name,
// type, command text, description and key. Single call: it checks the options, the type,
// the name and the key with its own statements and then inserts the row.
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qclcore/step.h"
#include "qcltask/hub.h"
#include "qcltask/options.h"
#include "qcltask/run_end.h"
#include "qcltask/statements.h"
#include "qcltask/texts.h"
#include "qcltask/types.h"
#include "qfn/ras1.h"

namespace {

namespace task = qcl::task;
using task::Reply;
using task::TypeCheck;

constexpr const char* kCatalogue = "qclnewtaskErr.xml";
// A hub that has every key it is asked for gets this many generated keys.
constexpr int kKeyTries = 5;
constexpr long kSecondPollNanoseconds = 20'000'000;

const std::vector<task::MessageEntry> kMessages = {
    {0, "021I", 'S', {task::kNameText, task::kHubText}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {}},
    {3, "003E", 'S', {}},
    {4, "004E", 'S', {}},
    {5, "005E", 'S', {}},
    {6, "006E", 'S', {}},
    {7, "007E", 'S', {}},
    {8, "008E", 'S', {}},
    {9, "009E", 'S', {task::kNameText, task::kHubText}},
    {10, "010E", 'S', {task::kTypeText}},
    {11, "011E", 'S', {task::kKeyText, task::kHubText}},
    {12, "012E", 'S', {}},
    {13, "013E", 'S', {}},
    {14, "014E", 'C', {}},
    {15, "015E", 'S', {task::kDetailText}},
    {16, "016E", 'S', {task::kDetailText, task::kTypeText}},
    {17, "017E", 'S', {}},
};

// The seconds since 1970 on the clock now.
int64_t Now() { return static_cast<int64_t>(::time(nullptr)); }

// Waits until the clock has left the second, at most a little over one second.
void WaitForNextSecond(int64_t second) {
  const struct timespec pause = {0, kSecondPollNanoseconds};
  for (int i = 0; i < 60 && Now() <= second; ++i) nanosleep(&pause, nullptr);
}

class Run : public task::CommandRun {
 public:
  using CommandRun::CommandRun;

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0) result = CheckOptions();
    if (result == 0) result = CheckProperties();
    if (result == 0) result = CheckType();
    if (result == 0 && options_.hasDetail) result = CheckDetail();
    if (result == 0) result = ChooseAffinity();
    if (result == 0) result = CheckName();
    if (result == 0) result = TakeValues();
    if (result == 0) result = Insert();
    return result;
  }

  std::string FinalMessage() const {
    return task::MessageFor(code_, kMessages,
                            {options_.name, "HP", options_.type, options_.detail, key_});
  }

 private:
  int CheckOptions() {
    options_ = task::ScanOptions(argc_, argv_, false, true);
    if (!options_.hasName) return Fail(2, 1);
    if (options_.hasDetail && !options_.hasType) return Fail(6, 1);
    if (!options_.hasType) return Fail(3, 1);
    if (!options_.hasProperties) return Fail(4, 1);
    if (options_.itemWithoutEqual) return Fail(5, 6);
    return 0;
  }

  int CheckProperties() {
    bool command = false;
    for (const task::Property& item : options_.properties) {
      if (task::IsNamed(item, "DESC", "DESCRIPTION")) continue;
      if (task::IsNamed(item, "CMD", "COMMAND")) {
        if (item.value.empty()) return Fail(12, 6);
        // The local code page is UTF-8: the text is taken as it is, never cut.
        if (!task::CommandTextFits(item.value)) return Fail(task::kUnusable, 6);
        command = true;
      } else if (task::IsNamed(item, "KEY")) {
        if (item.value.empty()) return Fail(13, 6);
      } else {
        return Fail(7, 6);
      }
    }
    return command ? 0 : Fail(8, 1);
  }

  int CheckType() {
    switch (task::TypeAffinities(connection_, options_.type, &affinities_)) {
      case TypeCheck::kFailed:
        return Fail(task::kCommunicationFailure, 4);
      case TypeCheck::kValid:
        return 0;
      default:
        return Fail(10, 9);
    }
  }

  int CheckDetail() {
    switch (task::DetailAffinity(connection_, options_.detail, options_.type, &affinity_)) {
      case TypeCheck::kFailed:
        return Fail(task::kCommunicationFailure, 4);
      case TypeCheck::kInvalid:
        return Fail(15, 9);
      case TypeCheck::kNotOfType:
        return Fail(16, 9);
      case TypeCheck::kValid:
        break;
    }
    return 0;
  }

  int ChooseAffinity() {
    if (options_.hasDetail) return 0;
    if (affinities_.size() == 1) {
      affinity_ = affinities_.front();
      return 0;
    }
    size_t chosen = 0;
    const task::ChoicePrompts prompts = {
        kCatalogue, "018I", {task::UpperType(options_.type)}, "019I", "020I"};
    if (!task::ChooseAffinity(connection_, affinities_, prompts, &chosen)) {
      RAS1_DECLARE("QCL");
      RAS1_TRACE(RAS1_ERROR, "The input ended at the choice of the type: nothing was created");
      return Fail(task::kNoMessage, 1);
    }
    affinity_ = affinities_[chosen];
    return 0;
  }

  int CheckName() {
    const auto statement = task::NameCheckStatement(options_.name, affinity_);
    if (!statement) return Fail(task::kUnusable, 6);
    const task::Answer answer = hub_.Query(*statement, 0);
    if (answer.reply == Reply::kRows) return Fail(9, 10);
    return QueryFailed(answer.reply, 17);
  }

  // 0 when the hub has no definition with the key.
  int CheckKey(const std::string& key) {
    const auto statement = task::KeyCheckStatement(key);
    if (!statement) return Fail(task::kUnusable, 6);
    const task::Answer answer = hub_.Query(*statement, 0);
    if (answer.reply == Reply::kRows) return Fail(11, 10);
    return QueryFailed(answer.reply, 17);
  }

  int TakeValues() {
    bool keyGiven = false;
    for (const task::Property& item : options_.properties) {
      if (item.value.empty()) continue;
      if (task::IsNamed(item, "DESC", "DESCRIPTION")) {
        description_ = item.value;
      } else if (task::IsNamed(item, "CMD", "COMMAND")) {
        command_ = item.value;
      } else if (task::IsNamed(item, "KEY")) {
        keyGiven = true;
        key_ = item.value;
        if (const int result = CheckKey(key_); result != 0) return result;
      }
    }
    return keyGiven ? 0 : GenerateKey();
  }

  // "CLI_" and the clock's seconds, a new second for each try while the hub has the key.
  int GenerateKey() {
    for (int tries = 0; tries < kKeyTries; ++tries) {
      const int64_t second = Now();
      if (tries > 0) WaitForNextSecond(second);
      key_ = "CLI_" + std::to_string(Now());
      const int result = CheckKey(key_);
      if (result == 0) return 0;
      if (code_ != 11) return result;
    }
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "The hub held each of %d generated keys", kKeyTries);
    return Fail(17, 7);
  }

  int Insert() {
    const auto insert =
        task::InsertStatement(options_.name, affinity_, description_, command_, key_);
    if (!insert) return Fail(task::kUnusable, 6);
    return Changed(hub_.Change(*insert), 0, 17);
  }

  task::Options options_;
  std::vector<std::string> affinities_;
  std::string affinity_, description_, command_, key_;
};

}  // namespace

QCL_TASK_COMMAND(newtask, Run)
