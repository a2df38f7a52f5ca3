// firetask: runs a stored take-action command on managed systems. Single call: it finds
// the action (asking among several of one name and type), checks the systems against the
// online nodes of its affinity, completes the command's inputs, and asks the hub to run
// the command on each valid system through that system's thru-node.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qclcore/step.h"
#include "qcltask/fire_inputs.h"
#include "qcltask/fire_options.h"
#include "qcltask/hub.h"
#include "qcltask/lookup.h"
#include "qcltask/run_end.h"
#include "qcltask/statements.h"
#include "qfn/ras1.h"

namespace {

namespace task = qcl::task;
using task::Reply;

constexpr const char* kCatalogue = "qclfiretaskErr.xml";
constexpr const char* kMetafileAffinity = "00000000000000800000000000000000";
constexpr const char* kNodeTable = "Y7SRV.INODESTS";

const std::vector<task::MessageEntry> kMessages = {
    {0, "026I", 'S', {task::kNameText}},
    {26, "026I", 'S', {task::kNameText}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {}},
    {3, "003E", 'S', {}},
    {4, "004E", 'S', {}},
    {5, "005E", 'S', {task::kNameText, task::kHubText}},
    {6, "006E", 'S', {task::kTypeText}},
    {7, "007E", 'S', {task::kDetailText}},
    {8, "008E", 'S', {task::kNameText, task::kTypeText}},
    {9, "009E", 'S', {task::kDetailText, task::kTypeText}},
    {10, "010E", 'S', {task::kNameText}},
    {11, "011E", 'S', {}},
    {12, "012E", 'S', {task::kNameText}},
    {13, "013E", 'S', {}},
    {14, "014E", 'C', {}},
    {15, "015E", 'S', {}},
    {16, "016E", 'S', {}},
    {17, "017E", 'S', {}},
    {18, "018E", 'S', {}},
    {19, "019E", 'S', {}},
    {20, "020E", 'S', {}},
    {27, "027E", 'S', {task::kNameText}},
    {28, "028E", 'S', {task::kNameText}},
    {29, "029E", 'S', {task::kNameText}},
    {30, "030E", 'S', {}},
    {31, "031E", 'S', {task::kNameText, task::kDetailText}},
};

const task::TargetCodes kTarget = {kCatalogue, 6, 7, 9, 5, 8, 31, 10, 30, "021I", "022I", "023I"};

void Sorted(std::vector<std::string>* list) {
  std::sort(list->begin(), list->end());
  list->erase(std::unique(list->begin(), list->end()), list->end());
}

void TraceList(const char* heading, const std::vector<std::string>& list) {
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_ERROR, "%s: %zu", heading, list.size());
  for (const std::string& entry : list) RAS1_TRACE(RAS1_ERROR, "[%s]", entry.c_str());
}

// The hub gives an action this long (SYSTEM.PARMA TIMEOUT of the execution request); its
// request waits that long and a little more, whatever the client's usual deadline.
constexpr uint32_t kActionSeconds = 600;
constexpr uint32_t kActionMarginSeconds = 60;

QCL_Connection ForActions(const QCL_Connection& connection) {
  QCL_Connection copy = connection;
  copy.httpOptions.requestTimeout = kActionSeconds + kActionMarginSeconds;
  return copy;
}

class Run : public task::CommandRun {
 public:
  Run(int argc, char** argv, const QCL_Connection& connection, char** request)
      : CommandRun(argc, argv, connection, request),
        actionConnection_(ForActions(connection)),
        actionHub_(actionConnection_, request) {}

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0) result = CheckOptions();
    // The values are checked once the action is found, before any choice among several.
    if (result == 0)
      result = task::FindTarget(connection_, hub_, options_.action, kTarget, &affinity_, &code_,
                                [this] { return CheckValues(); });
    if (result == 0) KindOfAffinity();
    if (result == 0) result = CheckSystems();
    if (result == 0) result = FindThruNodes();
    if (result == 0) result = CompleteCommand();
    if (result == 0) {
      result = Execute();
      result = Outcome(result);
    }
    TraceList("Invalid managed systems", invalid_);
    TraceList("Managed systems that failed", failed_);
    TraceList("Managed systems that succeeded", succeeded_);
    return result;
  }

  std::string FinalMessage() const {
    return task::MessageFor(
        code_, kMessages,
        {options_.action.name, "HP", options_.action.type, options_.action.detail});
  }

 private:
  int CheckOptions() {
    options_ = task::ScanFireOptions(argc_, argv_);
    if (!options_.action.hasName) return Fail(2, 1);
    if (options_.systems.empty()) return Fail(3, 1);
    if (options_.action.hasDetail && !options_.action.hasType) return Fail(4, 1);
    return 0;
  }

  void KindOfAffinity() {
    // A detail text's affinity is cut as a single row's is; a chosen one stays whole.
    if (options_.action.hasDetail) affinity_ = affinity_.substr(0, task::kAffinityCut);
    metafile_ = affinity_ == kMetafileAffinity;
  }

  int CheckValues() {
    if (!options_.hasValues || options_.values.empty()) return 0;
    switch (task::SplitValues(options_.values, &values_)) {
      case task::ValuesCheck::kNoEqual:
        return Fail(15, 6);
      case task::ValuesCheck::kNotValue:
        return Fail(16, 6);
      case task::ValuesCheck::kEmpty:
        return Fail(17, 6);
      case task::ValuesCheck::kValid:
        return 0;
    }
    return 0;
  }

  // A select whose failure ends the step: 0 with the answer in *answer.
  int Ask(const std::optional<std::string>& statement, int columns, task::Answer* answer) {
    if (!statement) return Fail(task::kUnusable, 6);
    *answer = hub_.Query(*statement, columns);
    return QueryFailed(answer->reply, 30);
  }

  int CheckSystems() {
    const auto affinity = task::Quoted(affinity_);
    task::Answer answer;
    if (const int failed = Ask(
            affinity ? std::optional<std::string>("SELECT NODE FROM " + std::string(kNodeTable) +
                                                  " WHERE (Y7ONLINE = 'Y' AND AFFINITIES LIKE " +
                                                  *affinity + ")")
                     : std::nullopt,
            1, &answer))
      return failed;
    if (answer.reply != Reply::kRows || !answer.parsed) return Fail(12, 9);
    std::vector<std::string> nodes;
    for (const auto& row : answer.rows) nodes.push_back(row[0]);
    for (const std::string& system : options_.systems)
      (std::find(nodes.begin(), nodes.end(), system) != nodes.end() ? valid_ : invalid_)
          .push_back(system);
    if (valid_.empty()) return Fail(11, 9);
    Sorted(&valid_);
    Sorted(&invalid_);
    return 0;
  }

  // The THRUNODE of the node; a single blank when the hub has none. 0 or the failure.
  int ThruNode(const std::string& node, std::string* thru) {
    const auto literal = task::Quoted(node);
    *thru = " ";
    task::Answer answer;
    if (const int failed = Ask(
            literal ? std::optional<std::string>("SELECT THRUNODE FROM " + std::string(kNodeTable) +
                                                 " WHERE NODE = " + *literal)
                    : std::nullopt,
            1, &answer))
      return failed;
    if (answer.reply == Reply::kRows && answer.parsed && !answer.rows.empty())
      *thru = answer.rows.front()[0];
    return 0;
  }

  int FindThruNodes() {
    for (const std::string& system : valid_) {
      std::string thru;
      if (const int failed = ThruNode(system, &thru)) return failed;
      // A metafile agent's systems report through the agent's own node.
      if (metafile_ && thru != " ") {
        const std::string agent = thru;
        if (const int failed = ThruNode(agent, &thru)) return failed;
      }
      thruNodes_.push_back(thru);
    }
    return 0;
  }

  int CompleteCommand() {
    const auto name = task::Quoted(options_.action.name);
    const auto affinity = task::Quoted(affinity_);
    task::Answer answer;
    if (const int failed = Ask(
            name && affinity ? std::optional<std::string>(
                                   "SELECT CMD FROM " + std::string(task::kActionTable) +
                                   " WHERE NAME = " + *name + " AND AFFINITIES LIKE " + *affinity)
                             : std::nullopt,
            1, &answer))
      return failed;
    // No row: there is no command text to run.
    if (answer.reply != Reply::kRows || !answer.parsed || answer.rows.empty()) return Fail(13, 9);
    const std::string stored = answer.rows.front()[0];
    const size_t inputs = task::CountInputs(stored);
    if (inputs == 0) {
      if (options_.hasValues) return Fail(18, 6);
      command_ = stored;
      return 0;
    }
    task::Completion completion;
    if (options_.hasValues) {
      if (values_.size() < inputs) return Fail(19, 6);
      if (values_.size() > inputs) return Fail(20, 6);
      size_t next = 0;
      completion = task::CompleteCommand(
          stored,
          [&](const std::string&) -> std::optional<std::string> {
            return next < values_.size() ? std::optional<std::string>(values_[next++])
                                         : std::nullopt;
          },
          QCL_REQUEST_LIMIT, &command_);
    } else {
      displayMsg("024I", nullptr, kCatalogue, 1, 0, 1);
      completion = task::CompleteCommand(
          stored,
          [](const std::string& input) {
            std::string shown = input;
            char* parameters[] = {shown.data()};
            displayMsg("025I", parameters, kCatalogue, 1, 1, 0);
            std::fflush(stdout);
            return task::ReadTypedValue([] { return ReadConsoleCharacter(false); });
          },
          QCL_REQUEST_LIMIT, &command_);
    }
    switch (completion) {
      case task::Completion::kDone:
        return 0;
      case task::Completion::kTooLong:
        return Fail(task::kUnusable, 6);
      case task::Completion::kInputEnded:
        break;
    }
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "The input ended while a value was typed: nothing was run");
    return Fail(task::kNoMessage, 1);
  }

  // The execution request of one system at its thru-node; none when a value cannot be
  // written.
  std::optional<std::string> ExecuteStatement(const std::string& system, const std::string& thru) {
    const auto at = task::Quoted(thru);
    const auto user = task::Quoted(connection_.userid != nullptr ? connection_.userid : "");
    const auto command = task::Quoted(command_);
    const auto origin = task::Quoted(system);
    if (!at || !user || !command || !origin) return std::nullopt;
    return "SELECT ORIGINNODE, RESULT, MESSAGE FROM Y7SRV.CLACTRMT AT (" + *at +
           ") WHERE (ACTSECURE = " + *user + ") AND (CLCMD = " + *command +
           ") AND (ORIGINNODE = " + *origin + ") AND SYSTEM.PARMA(\"TIMEOUT\",\"" +
           std::to_string(kActionSeconds) + "\",3)";
  }

  int Execute() {
    // Every request is written before the first goes: one that cannot be sent whole
    // ends the run before any system runs.
    std::vector<std::string> statements;
    for (size_t i = 0; i < valid_.size(); ++i) {
      auto statement = ExecuteStatement(valid_[i], thruNodes_[i]);
      if (!statement || statement->size() >= QCL_REQUEST_LIMIT ||
          qcl::QueryRequest(connection_, *statement).size() > QCL_REQUEST_LIMIT)
        return Fail(task::kUnusable, 6);
      statements.push_back(std::move(*statement));
    }
    for (size_t i = 0; i < valid_.size(); ++i) {
      task::Answer answer = actionHub_.Query(statements[i], 3);
      if (const int failed = QueryFailed(answer.reply, 30)) return failed;
      const bool ran = answer.reply == Reply::kRows && answer.parsed && !answer.rows.empty() &&
                       answer.rows.front()[1] == "0";
      (ran ? succeeded_ : failed_).push_back(valid_[i]);
    }
    return 0;
  }

  int Outcome(int result) {
    if (succeeded_.size() == valid_.size() && invalid_.empty()) return Fail(26, result);
    if (succeeded_.size() == valid_.size()) return Fail(27, 11);
    if (!succeeded_.empty()) return Fail(28, 11);
    if (!failed_.empty()) return Fail(29, 9);
    return result;
  }

  // The execution requests go with the action's own deadline.
  QCL_Connection actionConnection_;
  task::Hub actionHub_;
  task::FireOptions options_;
  std::string affinity_, command_;
  bool metafile_ = false;
  std::vector<std::string> values_, valid_, invalid_, thruNodes_, succeeded_, failed_;
};

}  // namespace

QCL_TASK_COMMAND(firetask, Run)
