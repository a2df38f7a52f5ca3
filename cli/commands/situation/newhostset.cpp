// newhostset: creates a managed-system list on the hub from named systems, from an
// existing list it is based on, or from a list export file. Single call: it checks the
// list, the base list, the systems and their types with its own queries, then writes
// the member rows in batches.
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "qfn/ras1.h"

namespace {

namespace hostset = qcl::hostset;

constexpr const char* kCatalogue = "qclnewhostsetErr.xml";
constexpr const char* kAllSystemsType = "All Managed Systems";
constexpr qcl::OptionName kList = {"-l", "--list"};
constexpr qcl::OptionName kBase = {"-b", "--basedon"};
constexpr qcl::OptionName kType = {"-t", "--type"};
constexpr qcl::OptionName kSystems = {"-m", "--system", "--systems"};
constexpr qcl::OptionName kImport = {"-i", "--import"};
constexpr int kBaseColumns = 8;  // AFFINITIES ... QIBCLASSID
constexpr int kBaseAffinity = 0;
constexpr int kBaseNode = 4;
constexpr size_t kTrailingZeros = 11;

// One run of the command.
class Run {
 public:
  Run(int argc, char** argv, const QCL_Connection* connection, int* sent)
      : argc_(argc), argv_(argv), connection_(*connection), sent_(sent) {}

  int Go() {
    int result = ParseOptions();
    if (result == 0) result = CheckAuthorization();
    if (result == 0 && importing_) result = Import();
    if (result == 0) result = CheckListAbsent();
    if (result == 0 && hasType_) result = TypeAffinity();
    if (result == 0 && hasBase_) result = ReadBase();
    if (result == 0 && membersGiven_) result = CheckSystems();
    if (result == 0 && membersGiven_) result = CheckTypes();
    if (result == 0) result = Insert();
    return result;
  }

  std::string FinalMessage() const {
    const std::vector<std::string> listAndHub = {list_, "HP"};
    switch (index_) {
      case 0:
        return qcl::MessageRequest(importing_ ? "010I" : "005I", 'S', listAndHub);
      case 1:
      case 2:
      case 3:
      case 6:
      case 7:
      case 8:
        return "00" + std::to_string(index_) + "E@S";
      case 4:
        return qcl::MessageRequest(importing_ ? "009E" : "004E", 'S', listAndHub);
      case 5:
        return qcl::MessageRequest("005E", 'S', {base_, "HP"});
      case 11:
        return qcl::MessageRequest("011E", 'C', {file_});
      case 14:
        return fault_ ? qcl::HubFaultMessage(*fault_) : "014E@C";
      case 16:
        return qcl::MessageRequest("016E", 'S', {list_, type_});
      case 20:
        return qcl::MessageRequest("020E", 'S', {list_});
      case 21:
        return qcl::MessageRequest("021E", 'C', {file_});
      case 22:
        return "022E@S";
      case 23:
        return qcl::MessageRequest("023E", 'S', {file_});
      case 15:
      case 17:
      case 19:
      case 24:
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

  // The list name, cut to its length with a notice.
  std::string ListName(const std::string& name) {
    if (name.size() <= hostset::kNameLength) return name;
    const std::string cut = hostset::CutText(name, hostset::kNameLength);
    hostset::ShowMessage(kCatalogue, "025I", {cut});
    return cut;
  }

  int ParseOptions() {
    bool hasList = false;
    bool systemsGiven = false;
    for (int at = 2; at < argc_; ++at) {
      const bool hasValue = at + 1 < argc_;
      if (qcl::IsOption(argv_[at], kImport) || qcl::IsOption(argv_[at], kBase) ||
          qcl::IsOption(argv_[at], kType) || qcl::IsOption(argv_[at], kList)) {
        if (!hasValue) continue;
        const std::string value = argv_[++at];
        if (qcl::IsOption(argv_[at - 1], kImport)) {
          importing_ = true;
          file_ = value;
        } else if (qcl::IsOption(argv_[at - 1], kBase)) {
          hasBase_ = true;
          base_ = value;
        } else if (qcl::IsOption(argv_[at - 1], kType)) {
          hasType_ = true;
          type_ = value;
        } else {
          hasList = true;
          list_ = ListName(value);
        }
      } else if (qcl::IsOption(argv_[at], kSystems)) {
        int next = at + 1;
        members_ = qcl::OptionValues(argc_, argv_, at + 1, qcl::ListEnd::kLeadingHyphen, &next);
        systemsGiven = true;
        at = next - 1;
      }
    }
    membersGiven_ = systemsGiven && !members_.empty();
    if (hasList == importing_ || (importing_ && (hasBase_ || hasType_ || systemsGiven)))
      return Fail(6, 1);
    if (hasList && ((!hasBase_ && !hasType_ && !membersGiven_) || (hasBase_ && hasType_)))
      return Fail(1, 1);
    if (hasType_ && !membersGiven_) return Fail(2, 1);
    return 0;
  }

  int CheckAuthorization() {
    if (getUserAuthorization()) return 0;
    return Fail(importing_ ? 8 : 3, 2);
  }

  // The export file's list: its name, affinity and members, checked as the command's
  // validation rules say.
  int Import() {
    hostset::ListFile file;
    switch (hostset::ReadListFile(file_, &file)) {
      case hostset::FileStatus::kRead:
        break;
      case hostset::FileStatus::kCannotOpen:
        return Fail(11, 9);
      case hostset::FileStatus::kEmpty:
        return Fail(21, 8);
      case hostset::FileStatus::kUnparsable:
        return Fail(23, 8);
      case hostset::FileStatus::kNotAList:
        return Fail(7, 6);
    }
    if (!hostset::ImportValues(file, &members_)) return Fail(7, 6);
    list_ = ListName(file.nodelist);
    listAffinity_ = hostset::CutText(file.affinities, hostset::kAffinityLength);
    membersGiven_ = true;
    if (hostset::TakeText(getTypeName(listAffinity_.c_str())).empty()) return Fail(22, 9);
    return 0;
  }

  int CheckListAbsent() {
    const auto literal = qcl::HubLiteral(list_, false);
    if (!literal) return Fail(99, 9);
    const std::string query = "SELECT NODELIST FROM Y7SRV.TNODELST WHERE NODELIST =" + *literal;
    char* response = nullptr;
    const int status = issueSoapRequest(&connection_, query.c_str(), nullptr, &response, sent_);
    // Only the hub's success answer tells that the list is not there yet.
    const bool answered = status == 0 && qcl::situation::IsSuccess(response) && !Refused(response);
    const bool exists = answered && std::strstr(response, "<ROW>") != nullptr;
    if (!answered) Refused(response);
    std::free(response);
    if (!answered) return Fail(14, 4);
    return exists ? Fail(4, 10) : 0;
  }

  int TypeAffinity() {
    if (type_.size() == 2)
      listAffinity_ = hostset::TakeText(getProductAffinity(type_.c_str()));
    else
      listAffinity_ = hostset::TakeText(getAffinityFromType(type_.c_str()));  // dynamic ones too
    return listAffinity_.empty() ? Fail(16, 9) : 0;
  }

  int ReadBase() {
    const auto literal = qcl::HubLiteral(base_, false);
    if (!literal) return Fail(99, 9);
    const std::string query =
        "SELECT AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,NODETYPE,QIBCLASSID FROM "
        "Y7SRV.TNODELST WHERE NODELIST =" +
        *literal + " AND NODETYPE='M'";
    char* response = nullptr;
    const int status = issueSoapRequest(&connection_, query.c_str(), nullptr, &response, sent_);
    if (status != 0 || response == nullptr || Refused(response)) {
      std::free(response);
      return Fail(14, 4);
    }
    baseRows_ = qcl::situation::AnswerRows(response, kBaseColumns);
    std::free(response);
    if (baseRows_.empty()) return Fail(5, 9);
    if (!membersGiven_)
      for (const auto& row : baseRows_) members_.push_back(row[kBaseNode]);
    return 0;
  }

  int CheckSystems() {
    const hostset::SystemsAnswer answer = hostset::AskSystems(connection_, members_, sent_);
    if (answer.unusable) return Fail(99, 9);
    if (answer.fault) fault_ = answer.fault;
    if (answer.sendFailed) return Fail(14, 4);
    known_ = answer.known;
    if (!answer.incomplete) return 0;
    hostset::ShowMessage(kCatalogue, "019E", {list_, hostset::HubAddress(connection_)});
    std::printf("\n");
    hostset::PrintNames(hostset::MissingSystems(members_, known_));
    std::printf("\n");
    std::fflush(stdout);
    return Fail(19, 9);
  }

  // The systems whose product code differs from the affinity's; a system without one
  // differs from every list type.
  std::vector<std::string> Mismatches(const std::string& affinity) const {
    const std::string code = hostset::TakeText(getTwoDigitType(affinity.c_str()));
    std::vector<std::string> mismatched;
    for (const auto& system : known_) {
      const std::string own = hostset::TakeText(getTwoDigitType(system.affinities.c_str()));
      if (own.empty() || own != code) mismatched.push_back(system.node);
    }
    return mismatched;
  }

  void ShowMismatches(const char* id, std::vector<std::string> parameters,
                      const std::vector<std::string>& mismatched) {
    hostset::ShowMessage(kCatalogue, id, std::move(parameters));
    std::printf("\n");
    hostset::PrintNames(mismatched);
  }

  int CheckTypes() {
    if (hasBase_) {
      const std::string& affinity = baseRows_[0][kBaseAffinity];
      if (affinityCmp(affinity.c_str(), hostset::kAllSystemsAffinity) == 0) return 0;
      const auto mismatched = Mismatches(affinity);
      if (mismatched.empty()) return 0;
      const std::string typeName = hostset::TakeText(getTypeName(affinity.c_str()));
      ShowMismatches("015E", {list_, typeName.empty() ? " " : typeName, base_}, mismatched);
      return Fail(15, 6);
    }
    if (listAffinity_.empty() ||
        affinityCmp(listAffinity_.c_str(), hostset::kAllSystemsAffinity) == 0)
      return 0;
    const auto mismatched = Mismatches(listAffinity_);
    if (mismatched.empty()) return 0;
    std::string shownType = type_;
    if (!hasType_) shownType = hostset::TakeText(getTypeName(listAffinity_.c_str()));
    ShowMismatches("017E", {list_, shownType.empty() ? " " : shownType}, mismatched);
    return Fail(17, 6);
  }

  // A member's own affinity as rows hold it: its static part and zeros.
  static std::string RowForm(const std::string& affinity) {
    return hostset::CutText(affinity, hostset::kStaticAffinityLength) +
           std::string(kTrailingZeros, '0');
  }

  std::string RowAffinity(size_t member) const {
    if (!importing_ && !hasBase_ && (!hasType_ || type_ == kAllSystemsType)) {
      const std::string all = hostset::TakeText(getAffinityFromType(kAllSystemsType));
      if (!all.empty()) return all;
    }
    if (importing_ && affinityCmp(listAffinity_.c_str(), hostset::kAllSystemsAffinity) == 0)
      return listAffinity_;
    if (membersGiven_) {
      // The member's own system: the known one of its name, each taken once, in order.
      size_t seen = 0;
      for (size_t k = 0; k < known_.size(); ++k) {
        if (known_[k].node != members_[member]) continue;
        if (seen++ == Occurrence(member) && !known_[k].affinities.empty())
          return RowForm(known_[k].affinities);
      }
      if (hasBase_) return RowForm(baseRows_[0][kBaseAffinity]);
      return listAffinity_;
    }
    return baseRows_[member][kBaseAffinity];
  }

  // How many members before this one carry its name.
  size_t Occurrence(size_t member) const {
    size_t count = 0;
    for (size_t i = 0; i < member; ++i) count += members_[i] == members_[member] ? 1 : 0;
    return count;
  }

  int Insert() {
    std::vector<std::string> statements;
    for (size_t i = 0; i < members_.size(); ++i) {
      const auto statement = hostset::InsertStatement(RowAffinity(i), members_[i], list_);
      if (!statement) return Fail(99, 9);
      statements.push_back(*statement);
    }
    const hostset::BatchOutcome outcome = hostset::SendBatches(connection_, statements, sent_);
    switch (outcome.kind) {
      case hostset::BatchOutcome::kConfirmed:
        return Fail(0, 0);
      case hostset::BatchOutcome::kUnconfirmed:
        return Fail(20, 7);
      case hostset::BatchOutcome::kFailed:
        break;
    }
    hostset::ShowMessage(kCatalogue, "024E", {list_});
    hostset::PrintNames(members_, outcome.failedFirst);
    return Fail(24, 4);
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
  bool importing_ = false, hasBase_ = false, hasType_ = false, membersGiven_ = false;
  std::string list_, base_, type_, file_;
  std::string listAffinity_;
  std::vector<std::string> members_;
  qcl::situation::Rows baseRows_;
  std::vector<hostset::KnownSystem> known_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int newhostset(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* state,
    char* processed, char* /*send*/, QCL_Connection* connection) {
  qcl::LeaveText(request, "");
  Run run(argc, argv, connection, state);
  const int result = run.Go();
  return qcl::Finish(request, processed, run.FinalMessage(), result);
}
