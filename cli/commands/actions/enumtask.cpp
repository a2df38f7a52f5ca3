// enumtask: lists the take-action definitions, all of them or those of the given type
// codes, as a table of name and type text. Single call: it checks the type codes, sends
// its select and prints the table.
#include <algorithm>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/hub_failure.h"
#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qcltask/fire_options.h"
#include "qcltask/hub.h"
#include "qcltask/run_end.h"
#include "qcltask/type_text_cache.h"
#include "qcltask/types.h"
#include "qfn/ras1.h"
#include "qfn/utf8.h"

namespace {

namespace task = qcl::task;
using task::Reply;

constexpr const char* kUsageCatalogue = "qcltakeactionUsg.xml";
constexpr size_t kValueLimit = 127;

enum Texts { kInvalidTypes, kHub };

const std::vector<task::MessageEntry> kMessages = {
    {0, nullptr, 'S', {}}, {1, "001E", 'S', {}},     {2, "002E", 'S', {kInvalidTypes}},
    {3, "003E", 'S', {}},  {4, "004E", 'S', {kHub}}, {5, "005E", 'S', {}},
    {14, "014E", 'C', {}},
};

class Run : public task::CommandRun {
 public:
  Run(int argc, char** argv, const QCL_Connection& connection, char** request)
      : CommandRun(argc, argv, connection, request), typeTexts_(connection) {}

  ~Run() { TraceNotListed(); }

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0) {
      bool given = false;
      codes_ = task::ScanTypeCodes(argc_, argv_, &given);
    }
    if (result == 0 && !codes_.empty()) result = CheckTypes();
    if (result == 0) result = List();
    return result;
  }

  std::string FinalMessage() const {
    std::string invalid;
    for (const std::string& code : codes_) invalid += (invalid.empty() ? "" : ",") + code;
    return task::MessageFor(code_, kMessages, {invalid, "HP"});
  }

 private:
  int CheckTypes() {
    for (const std::string& code : codes_) {
      std::vector<std::string> affinities;
      if (code.size() == 2) {
        const std::string product = "Q" + task::UpperType(code);
        std::string failure;
        const int status =
            getTextfrmPcode(&connection_, product.c_str(), nullptr, &affinities, &failure);
        if (status != 0 && status != 1) {
          if (!failure.empty()) qcl::ShowHubFailure(failure);
          return Fail(task::kCommunicationFailure, 4);
        }
      }
      if (affinities.empty()) {
        notListed_.push_back(code + "::Not a valid Product Code");
        continue;
      }
      validCodes_.push_back(task::UpperType(code));
      affinities_.insert(affinities_.end(), affinities.begin(), affinities.end());
    }
    if (validCodes_.empty()) return Fail(2, 9);
    for (auto* list : {&validCodes_, &affinities_}) {
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return 0;
  }

  int NoneListed() {
    if (codes_.empty()) return Fail(4, 9);
    return Fail(3, 9);
  }

  int List() {
    std::string statement = "SELECT NAME, AFFINITIES FROM " + std::string(task::kActionTable);
    for (size_t i = 0; i < affinities_.size(); ++i) {
      const auto literal = task::Quoted(affinities_[i].substr(0, task::kAffinityCut));
      if (!literal) return Fail(task::kUnusable, 6);
      statement += (i == 0 ? " WHERE " : " OR ") + std::string("AFFINITIES LIKE ") + *literal;
    }
    statement += " ORDER BY AFFINITIES";
    const task::Answer answer = hub_.Query(statement, 2);
    if (const int failed = QueryFailed(answer.reply, 5)) return failed;
    if (answer.reply != Reply::kRows) {
      for (const std::string& code : validCodes_)
        notListed_.push_back(code + "::valid Product Code but doesn't contain any action lists");
      return NoneListed();
    }
    if (!answer.parsed) return NoneListed();
    std::vector<std::string> cells;
    for (const auto& row : answer.rows) {
      if (row[0].empty()) continue;
      const auto text = typeTexts_.Text(row[1]);
      if (!text) return Fail(task::kCommunicationFailure, 4);
      cells.emplace_back(qfn::Utf8Prefix(row[0], kValueLimit));
      cells.push_back(*text);
    }
    if (cells.empty()) return NoneListed();
    std::vector<char*> values;
    for (std::string& cell : cells) values.push_back(cell.data());
    char header1[] = "001U";
    char header2[] = "002U";
    char* headers[] = {header1, header2};
    outputResourceData(headers, 2, 1, 0, kUsageCatalogue, values.data(), 1,
                       static_cast<int>(cells.size() / 2));
    return Fail(0, 0);
  }

  // The types that were not listed go to the trace only, whatever the run's outcome.
  void TraceNotListed() const {
    if (notListed_.empty()) return;
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "The following type's are not listed:");
    for (const std::string& entry : notListed_) RAS1_TRACE(RAS1_ERROR, "[%s]", entry.c_str());
  }

  task::TypeTextCache typeTexts_;
  std::vector<std::string> codes_, validCodes_, affinities_, notListed_;
};

}  // namespace

QCL_TASK_COMMAND(enumtask, Run)
