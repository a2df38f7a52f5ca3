// alterhostset: adds systems to and deletes systems from a managed-system list, on the
// hub or in a list export file, which it rewrites in place without asking the hub.
// Single call: it checks the list and the systems with its own queries, asks before it
// changes anything unless forced, then writes the adds and the deletes in batches.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclsituation/answers.h"
#include "qclsituation/hostset_file.h"
#include "qclsituation/hostset_hub.h"
#include "qclsituation/hostset_output.h"
#include "qfn/file_replace.h"
#include "qfn/ras1.h"

namespace {

namespace hostset = qcl::hostset;

constexpr const char* kCatalogue = "qclalterhostsetErr.xml";
constexpr qcl::OptionName kList = {"-l", "--list"};
constexpr qcl::OptionName kEdit = {"-e", "--edit"};
constexpr qcl::OptionName kAdd = {"-a", "--add"};
constexpr qcl::OptionName kDelete = {"-d", "--delete"};
constexpr qcl::OptionName kForce = {"-f", "--force"};
constexpr int kListColumns = 3;  // NODE, NODELIST, AFFINITIES

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One run of the command.
class Run {
 public:
  Run(int argc, char** argv, const QCL_Connection* connection, int* sent)
      : argc_(argc), argv_(argv), connection_(*connection), sent_(sent) {}

  int Go() {
    int result = ParseOptions();
    if (result != 0) return result;
    if (editing_) return EditFile();
    if (!getUserAuthorization()) return Fail(2, 2);
    result = CheckList();
    if (result == 0 && !adds_.empty()) result = CheckSystems();
    if (result == 0) result = Edit();
    return result;
  }

  // Empty after a declined question.
  std::string FinalMessage() const {
    if (declined_) return "";
    switch (index_) {
      case 0:
        return editing_ ? qcl::MessageRequest("010I", 'S', {file_})
                        : qcl::MessageRequest("005I", 'S', {list_, "HP"});
      case 1:
      case 2:
      case 3:
      case 7:
      case 8:
      case 9:
        return "00" + std::to_string(index_) + "E@S";
      case 6:
        return qcl::MessageRequest("006E", 'S', {list_, "HP"});
      case 11:
        return "011E@S";
      case 12:
        return qcl::MessageRequest("012E", 'S', {list_});
      case 13:
        return qcl::MessageRequest("013E", 'C', {file_});
      case 14:
        return fault_ ? qcl::HubFaultMessage(*fault_) : "014E@C";
      case 15:
        return qcl::MessageRequest("011E", 'C', {file_});
      case 16:
        return "013E@C";
      case 17:
        return qcl::MessageRequest("021E", 'C', {file_});
      case 18:
      case 19:
      case 20:
      case 21:
        return "";  // shown already
      default:
        return "099E@S";
    }
  }

 private:
  int Fail(int index, int result) {
    index_ = index;
    return result;
  }

  int ParseOptions() {
    bool hasList = false, addGiven = false, deleteGiven = false;
    for (int at = 2; at < argc_; ++at) {
      if (qcl::IsOption(argv_[at], kList) || qcl::IsOption(argv_[at], kEdit)) {
        if (at + 1 >= argc_) continue;
        const bool list = qcl::IsOption(argv_[at], kList);
        (list ? hasList : editing_) = true;
        (list ? list_ : file_) = argv_[++at];
      } else if (qcl::IsOption(argv_[at], kAdd) || qcl::IsOption(argv_[at], kDelete)) {
        const bool add = qcl::IsOption(argv_[at], kAdd);
        int next = at + 1;
        auto names = qcl::OptionValues(argc_, argv_, at + 1, qcl::ListEnd::kLeadingHyphen, &next);
        (add ? addGiven : deleteGiven) = true;
        (add ? adds_ : deletes_) = std::move(names);
        at = next - 1;
      } else if (qcl::IsOption(argv_[at], kForce)) {
        force_ = true;
      }
    }
    if (hasList == editing_) return Fail(1, 1);
    if (adds_.empty() && deletes_.empty()) return Fail(7, 1);
    if (force_ && editing_) return Fail(11, 1);
    return 0;
  }

  // The list's rows; the adds and deletes checked against its members.
  int CheckList() {
    const auto literal = qcl::HubLiteral(list_, false);
    if (!literal) return Fail(99, 9);
    const std::string query =
        "SELECT NODE, NODELIST, AFFINITIES FROM Y7SRV.TNODELST WHERE NODELIST =" + *literal;
    char* response = nullptr;
    const int status = issueSoapRequest(&connection_, query.c_str(), nullptr, &response, sent_);
    if (status != 0 || response == nullptr || Refused(response)) {
      std::free(response);
      return Fail(14, 4);
    }
    const auto rows = qcl::situation::AnswerRows(response, kListColumns);
    std::free(response);
    if (rows.empty()) return Fail(6, 9);
    listAffinity_ = rows[0][2];
    for (const auto& row : rows) members_.push_back(row[0]);

    std::vector<std::string> present;
    for (const std::string& add : adds_)
      if (Contains(members_, add)) present.push_back(add);
    if (!present.empty()) {
      hostset::ShowMessage(kCatalogue, "018E", {list_});
      hostset::PrintNames(present);
      return Fail(18, 6);
    }
    std::vector<bool> matched(members_.size(), false);
    std::vector<std::string> problems;
    int result = 0;
    for (const std::string& name : deletes_) {
      bool found = false, twice = false;
      for (size_t m = 0; m < members_.size() && !found; ++m) {
        if (members_[m] != name) continue;
        if (matched[m]) {
          twice = true;
          continue;
        }
        matched[m] = true;
        found = true;
      }
      if (found) continue;
      if (problems.empty()) result = twice ? 6 : 9;
      problems.push_back(name);
    }
    if (problems.empty()) return 0;
    hostset::ShowMessage(kCatalogue, "019E", {list_});
    hostset::PrintNames(problems);
    return Fail(19, result);
  }

  int CheckSystems() {
    const hostset::SystemsAnswer answer = hostset::AskSystems(connection_, adds_, sent_);
    if (answer.unusable) return Fail(99, 9);
    if (answer.fault) fault_ = answer.fault;
    if (answer.sendFailed) return Fail(14, 4);
    if (answer.known.empty()) {
      hostset::ShowMessage(kCatalogue, "020E", {hostset::HubAddress(connection_)});
      hostset::PrintNames(adds_);
      return Fail(20, 9);
    }
    if (answer.incomplete) {
      hostset::ShowMessage(kCatalogue, "021E", {hostset::HubAddress(connection_)});
      return Fail(21, 9);
    }
    if (affinityCmp(listAffinity_.c_str(), hostset::kAllSystemsAffinity) == 0) return 0;
    for (const auto& system : answer.known)
      if (affinityCmp(system.affinities.c_str(), listAffinity_.c_str()) != 0) return Fail(3, 6);
    return 0;
  }

  // Sends one kind of statement; false when it stopped.
  bool SendKind(const std::vector<std::string>& statements, const std::vector<std::string>& names,
                const char* failedMessage, int failedIndex, int* result) {
    const hostset::BatchOutcome outcome = hostset::SendBatches(connection_, statements, sent_);
    if (outcome.kind == hostset::BatchOutcome::kConfirmed) {
      index_ = 0;
      return true;
    }
    if (outcome.kind == hostset::BatchOutcome::kUnconfirmed) {
      *result = Fail(12, 7);
      return false;
    }
    hostset::ShowMessage(kCatalogue, failedMessage, {list_});
    hostset::PrintNames(names, outcome.failedFirst);
    *result = Fail(failedIndex, 4);
    return false;
  }

  int Edit() {
    const long count = static_cast<long>(members_.size()) + static_cast<long>(adds_.size()) -
                       static_cast<long>(deletes_.size());
    if (count < 1) return Fail(9, 6);
    if (!force_) {
      const char answer = getUserReq(list_.c_str(), kCatalogue, "004I");
      if (answer != 'y' && answer != 'Y') {
        declined_ = true;
        return 0;
      }
    }
    std::vector<std::string> adds, deletes;
    for (const std::string& name : adds_) {
      const auto statement = hostset::InsertStatement(listAffinity_, name, list_);
      if (!statement) return Fail(99, 9);
      adds.push_back(*statement);
    }
    for (const std::string& name : deletes_) {
      const auto statement = hostset::DeleteStatement(list_, name);
      if (!statement) return Fail(99, 9);
      deletes.push_back(*statement);
    }
    int result = 0;
    if (!adds.empty() && !SendKind(adds, adds_, "022E", 22, &result)) return result;
    if (!deletes.empty() && !SendKind(deletes, deletes_, "023E", 23, &result)) return result;
    return result;
  }

  // The export file rewritten with the new members; the old one stays until the new one
  // is whole.
  int EditFile() {
    hostset::ListFile file;
    switch (hostset::ReadListFile(file_, &file)) {
      case hostset::FileStatus::kRead:
        break;
      case hostset::FileStatus::kCannotOpen:
        return Fail(15, 9);
      case hostset::FileStatus::kEmpty:
        return Fail(17, 8);
      case hostset::FileStatus::kUnparsable:
        return Fail(13, 8);
      case hostset::FileStatus::kNotAList:
        return Fail(8, 6);
    }
    struct stat info {};
    if (stat(file_.c_str(), &info) != 0) return Fail(15, 9);
    const std::string edited =
        hostset::ListText(file, hostset::EditedMembers(file.node, deletes_, adds_));
    if (const int error = qfn::ReplaceFile(file_, edited, info.st_mode & 07777); error != 0) {
      RAS1_DECLARE("QCL");
      RAS1_TRACE(RAS1_ERROR, "the list file was not replaced: errno %d", error);
      return Fail(16, 8);
    }
    return Fail(0, 0);
  }

  int argc_;
  char** argv_;
  const QCL_Connection& connection_;
  int* sent_;
  int index_ = 99;
  // The fault text of a request the hub refused: told with the failure.
  std::optional<std::string> fault_;
  // Whether the hub refused the request the answer is for (its text kept).
  bool Refused(const char* response) {
    if (auto fault = qcl::HubFault(response)) fault_ = fault->text;
    return fault_.has_value();
  }
  bool editing_ = false, force_ = false, declined_ = false;
  std::string list_, file_, listAffinity_;
  std::vector<std::string> adds_, deletes_, members_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int alterhostset(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* state,
    char* processed, char* /*send*/, QCL_Connection* connection) {
  qcl::LeaveText(request, "");
  Run run(argc, argv, connection, state);
  const int result = run.Go();
  return qcl::Finish(request, processed, run.FinalMessage(), result);
}
