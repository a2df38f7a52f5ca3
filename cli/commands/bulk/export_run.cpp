// One run of an export command: options, base directory, the selection by type, by name,
// by list file or of everything, and one file per object row.
#include "qclbulk/export_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qclbulk/dirs.h"
#include "qclbulk/options.h"
#include "qclbulk/type_codes.h"
#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/hub_failure.h"
#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/text_utilities.h"
#include "qclcore/xml_document.h"
#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/ras1.h"

namespace qcl::bulk {

const ExportKind kSituationExport = {
    ObjectKind::kSituation,
    "batchdumpwatch",
    "qclbatchdumpwatchErr.xml",
    "Sitname",
    "SELECT SITNAME,ADVISE,AFFINITIES,ALERTLIST,AUTOSOPT,AUTOSTART,CMD,DESTNODE,HUB,LOCFLAG,"
    "LSTCCSID,LSTDATE,LSTRELEASE,LSTUSRPRF,NOTIFYARGS,NOTIFYOPTS,OBJECTLOCK,PDT,PRNAMES,QIBSCOPE,"
    "REEV_DAYS,REEV_TIME,REFLEXOK,SENDMSGQ,SITINFO,SOURCE,TEXT FROM Y7SRV.TSITDESC",
    "SELECT AFFINITIES FROM Y7SRV.TSITDESC ORDER BY AFFINITIES",
    " WHERE ",
    "SITNAME",
    "",
    27,
    "No record exist in Halvex for this situation name",
    "There is no situation for specified type in the Halvex"};

const ExportKind kPolicyExport = {
    ObjectKind::kPolicy,
    "batchdumpplan",
    "qclbatchdumpplanErr.xml",
    "Pcyname",
    "SELECT PCYNAME,PCYOPT,TEXT,AFFINITIES,HUB,HNOCOL,LOCFLAG,LSTCCSID,OBJECTLOCK,QIBSCOPE,SOURCE,"
    "QIBCLASSID,AUTOSTART,COMPOPT,LMTRESTART,LSTDATE,LSTRELEASE,LSTUSRPRF,RESERVED FROM "
    "Y7SRV.TPCYDESC",
    "SELECT AFFINITIES FROM Y7SRV.TPCYDESC ORDER BY AFFINITIES",
    " WHERE  ",
    "PCYNAME",
    " ORDER BY PCYNAME",
    19,
    "No record exist in Halvex for this policy name",
    "There is no policy for specified type in the Halvex"};

namespace {

constexpr int kActivityColumns = 16;
constexpr size_t kNameLength = 32;
constexpr const char* kAllSystems = "################################";
// The export body around the query request, as issueSoapRequest sends it.
constexpr size_t kExportWrapper = sizeof "<JQ_Export><filename>a</filename></JQ_Export>" - 1;

// Message selectors beyond the given ones: a repeated -t or -n, a statement over the limit.
constexpr int kSecondType = 18, kSecondName = 19, kOverLimit = 99;

struct Free {
  void operator()(char* text) const { std::free(text); }
};
using Response = std::unique_ptr<char, Free>;

bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

class Run {
 public:
  Run(const ExportKind& kind, int argc, char** argv, char** request, int* sent,
      const QCL_Connection* connection)
      : kind_(kind),
        argc_(argc),
        argv_(argv),
        request_(request),
        sent_(sent),
        connection_(connection),
        // A failed look-up places the object under "Others"; its reason is told.
        products_([this](const std::string& affinity, std::vector<std::string>* products) {
          std::string failure;
          const int status =
              getPcodefrmAff(connection_, affinity.c_str(), nullptr, products, &failure);
          teller_.Tell(failure);
          return status;
        }) {}

  void Go() {
    if (!getUserAuthorization()) return Set(1, 2);
    if (!Options()) return;
    if (!BasePath()) return;
    if (!types_.empty()) {
      ByType();
    } else if (list_) {
      ByList();
    } else if (!names_.empty()) {
      for (const std::string& name : names_) nameList_.push_back(name.substr(0, kNameLength));
      SortUnique(&nameList_);
      ByName();
    } else if (CollectAffinities()) {
      ForEachAffinity();
    }
    if (stopped_) return;
    TraceErrors();
    if (!errors_.empty() && !types_.empty()) {
      if (!exported_.empty())
        Set(10, 11);
      else
        Set(allSkipped_ ? 17 : 4, 9);
    }
  }

  std::string Message() const {
    switch (selector_) {
      case 0:
        return list_ ? qcl::MessageRequest("013I", 'S', {*list_, "HP", base_})
                     : qcl::MessageRequest("015I", 'S', {"HP", base_});
      case 1:
        return "001E@S";
      case 2:
        return "002E@S@2@-t@-l";
      case 3:
        return "003E@S";
      case 4:
        return "004E@S";
      case 7:
        return qcl::MessageRequest("007E", 'S', {"HP", base_});
      case 8:
        return "008E@S";
      case 9:
        return "009E@S";
      case 10:
        return "010E@S";
      case 11:
        return qcl::MessageRequest("011E", 'S', {list_.value_or("")});
      case 12:
        return "012E@S";
      case 13:
        // The encipherment failed: its reason (a missing PXURTE_DIR named), which the
        // common 013E, a file's parse failure, cannot tell.
        return qcl::MessageRequest("041E", 'C', {cipherFailure_});
      case 14:
        return "014E@C";
      case 15:
        return "002E@S@2@-t@-n";
      case 16:
        return "002E@S@2@-n@-l";
      case 17:
        return "014I@S@1@HP";
      case kSecondType:
        return "002E@S@2@-t@-t";
      case kSecondName:
        return "002E@S@2@-n@-n";
      default:
        return "099E@S";
    }
  }

  // A failure's own code stays with its message, whatever ran after it.
  int Result() const { return selector_ == 0 ? result_ : selectorResult_; }

 private:
  enum class Sent { kAnswered, kFailed, kOverLimit };

  void Set(int selector, int result) {
    selector_ = selector;
    selectorResult_ = result;
    result_ = result;
  }

  void Error(const std::string& name, const char* reason) {
    errors_.push_back(name + "::" + reason);
  }

  // Each -t and -n at most once; the words after -p and -l may begin with "-".
  bool Options() {
    BulkOptions options = ReadBulkOptions(argc_, argv_, "--listfile", true);
    path_ = std::move(options.path);
    list_ = std::move(options.list);
    types_ = std::move(options.types);
    names_ = std::move(options.names);
    distribution_ = options.distribution;
    force_ = options.force;
    encipher_ = options.encipher;
    const bool repeatedType = options.repeatedType, repeatedNames = options.repeatedNames;
    if (repeatedType)
      Set(kSecondType, 1);
    else if (repeatedNames)
      Set(kSecondName, 1);
    if (repeatedType || repeatedNames) return false;
    const bool types = !types_.empty(), names = !names_.empty(), list = list_.has_value();
    int conflict = 0;
    if (types && list) conflict = 2;
    if (types && names) conflict = 15;
    if (names && list) conflict = 16;
    if (conflict != 0) Set(conflict, 1);
    return conflict == 0;
  }

  bool BasePath() {
    const int result = OpenBulkTree(path_ ? path_->c_str() : nullptr,
                                    kind_.kind == ObjectKind::kSituation ? 1 : 0, 1, &tree_);
    if (result != 0) {
      if (result == 8)
        Set(8, 8);
      else
        Set(3, 9);
      return false;
    }
    base_ = tree_.basePath;
    return true;
  }

  // The longest statement the request issueSoapRequest builds around it can carry.
  size_t StatementRoom() const {
    const size_t around = qcl::QueryRequest(*connection_, "").size() + kExportWrapper;
    return around < QCL_REQUEST_LIMIT ? QCL_REQUEST_LIMIT - around : 0;
  }

  // A statement over the limit ends the run; a statement being built is checked as it
  // grows, so that a long list stops at the first part that does not fit.
  bool OverLimit(size_t statementSize) {
    if (statementSize <= StatementRoom()) return false;
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "a statement of %zu bytes or more is over the request limit",
               statementSize);
    stopped_ = true;
    Set(kOverLimit, 6);
    return true;
  }

  // The statement goes in the driver's buffer and must fit the request issueSoapRequest
  // builds around it; one that does not ends the run.
  Sent Send(const std::string& statement, Response* response) {
    if (stopped_) return Sent::kOverLimit;
    if (OverLimit(statement.size())) return Sent::kOverLimit;
    if (!qcl::LeaveText(request_, statement)) {
      stopped_ = true;
      Set(kOverLimit, 6);
      return Sent::kOverLimit;
    }
    char* answer = nullptr;
    const int status = issueSoapRequest(connection_, *request_, nullptr, &answer, sent_);
    response->reset(answer);
    if (status == 0 && answer != nullptr) return Sent::kAnswered;
    teller_.Tell(connection_, status, answer);
    return Sent::kFailed;
  }

  // An answer that is a server exception says nothing of the hub's objects: its reason is
  // told, and the caller ends what it was doing.
  bool Exception(const Response& response) {
    if (qcl::ReadAnswerKind(response.get()) != qcl::AnswerKind::kException) return false;
    teller_.Tell(connection_, 0, response.get());
    return true;
  }

  // The answer to a statement when it holds rows or is an empty result; a statement that
  // could not be sent (14), and a fault answer (8: the hub failed, which says nothing of
  // its objects), end the selection.
  std::optional<qcl::AnswerKind> Ask(const std::string& statement, Response* response) {
    switch (Send(statement, response)) {
      case Sent::kOverLimit:
        return std::nullopt;
      case Sent::kFailed:
        Set(14, 4);
        return std::nullopt;
      case Sent::kAnswered:
        break;
    }
    if (Exception(*response)) {
      Set(8, 8);
      return std::nullopt;
    }
    return qcl::ReadAnswerKind(response->get());
  }

  std::optional<std::string> Literal(const std::string& value) {
    return qcl::HubLiteral(value, false);
  }

  // " WHERE AFFINITIES LIKE 'a' OR AFFINITIES LIKE 'b'"; none when no affinity can be one,
  // or when the statement would be over the limit (the run then ends).
  std::optional<std::string> AffinityCondition(const std::vector<std::string>& affinities) {
    std::string condition;
    for (const std::string& affinity : affinities) {
      const auto literal = Literal(affinity.substr(0, kAffinityLength));
      if (!literal) continue;
      condition +=
          (condition.empty() ? " WHERE AFFINITIES LIKE " : " OR AFFINITIES LIKE ") + *literal;
      if (OverLimit(std::strlen(kind_.selection) + condition.size())) return std::nullopt;
    }
    if (condition.empty()) return std::nullopt;
    return condition;
  }

  // A failed affinity service ends the run as a failed request: it tells nothing of the
  // types.
  bool HubFailed(const std::string& failure) {
    if (failure.empty()) return false;
    teller_.Tell(failure);
    Set(14, 4);
    stopped_ = true;
    return true;
  }

  void ByType() {
    std::string failure;
    std::vector<std::string> valid = ValidTypeCodes(connection_, types_, &errors_, &failure);
    if (HubFailed(failure)) return;
    if (valid.empty()) return Set(9, 9);
    for (const std::string& type : valid) {
      if (stopped_) return;
      if (type == kOthers) {
        OthersType();
        continue;
      }
      std::vector<std::string> affinities;
      const int status =
          getTextfrmPcode(connection_, ("Q" + type).c_str(), nullptr, &affinities, &failure);
      if (HubFailed(failure)) return;
      if (status != 0 || affinities.empty()) continue;
      const auto condition = AffinityCondition(affinities);
      if (condition) ExportFiles(kind_.selection + *condition, type);
    }
  }

  void OthersType() {
    if (!CollectAffinities()) return;
    std::vector<std::string> others;
    for (const std::string& affinity : affinities_) {
      std::vector<std::string> products;
      if (affinity.empty() || affinity == kAllSystems || products_(affinity, &products) != 0 ||
          products.empty())
        others.push_back(affinity);
    }
    if (others.empty()) return exported_.empty() ? Set(4, 9) : Set(10, 11);
    SortUnique(&others);
    if (const auto condition = AffinityCondition(others))
      ExportFiles(kind_.selection + *condition, std::string(kOthers));
  }

  bool CollectAffinities() {
    Response response;
    const auto kind = Ask(kind_.affinities, &response);
    if (!kind) return false;
    if (*kind == qcl::AnswerKind::kEmpty) {
      Set(9, 9);
      return false;
    }
    qcl::AnswerRows rows;
    if (const int status = qcl::ReadAnswerRows(response.get(), 1, &rows); status != 0) {
      teller_.Tell(connection_, 0, response.get());
      result_ = status;
      return false;
    }
    affinities_.clear();
    for (const auto& row : rows) affinities_.push_back(row[0].substr(0, kAffinityLength));
    SortUnique(&affinities_);
    return true;
  }

  void ForEachAffinity() {
    for (const std::string& affinity : affinities_) {
      if (stopped_) return;
      const auto literal = Literal(affinity);
      if (!literal) continue;
      const std::string statement = kind_.selection + std::string(" WHERE AFFINITIES ") +
                                    (affinity.empty() ? "= " : "LIKE ") + *literal +
                                    kind_.affinityTail;
      ExportFiles(statement, TypeDirectoryName(affinity, products_));
    }
  }

  void ByList() {
    const int result =
        getObjectList(list_->c_str(), &nameList_, &errors_, kind_.command, kind_.listField);
    if (result == 6 || (result == 0 && nameList_.empty())) return Set(11, 6);
    if (result != 0) return Set(11, 9);
    ByName();
  }

  void ByName() {
    std::string statement = kind_.selection + std::string(kind_.nameWhere);
    std::vector<std::string> asked;
    for (const std::string& name : nameList_) {
      const auto literal = Literal(name);
      if (!literal) {
        Error(name, "Not a valid object name");
        continue;
      }
      if (!asked.empty()) statement += " OR ";
      statement += std::string("(") + kind_.nameColumn + " = " + *literal + ")";
      asked.push_back(name);
      if (OverLimit(statement.size())) return;
    }
    if (asked.empty()) return Set(12, 9);
    statement += " ORDER BY AFFINITIES";
    if (ExportFiles(statement, std::nullopt)) {
      std::sort(exported_.begin(), exported_.end());
      if (exported_.size() != nameList_.size()) {
        for (const std::string& name : nameList_) {
          if (!Contains(exported_, name) && !Contains(skipped_, name)) {
            Error(name, kind_.notFound);
            Set(7, 11);
          }
          if (lastRows_ && exported_.empty() && !allSkipped_) {
            Error(name, kind_.notFound);
            Set(12, 9);
          } else if (allSkipped_) {
            Set(17, 9);
          }
        }
      }
    }
    TraceErrors();
  }

  // The type directory of the current rows, settled again when the affinity changes.
  struct TypeDirectory {
    bool settled = false, usable = false;
    std::string affinity, path;
    Descriptor directory;
  };

  // Opened below the base directory held open, made when missing, never through a link.
  bool Settle(TypeDirectory* current, const std::string& affinity) {
    const std::string key = affinity.substr(0, kAffinityLength);
    if (current->settled && current->usable && current->affinity == key) return true;
    current->settled = true;
    current->usable = false;
    current->affinity = key;
    const std::string type = TypeDirectoryName(key, products_);
    current->path = qfn::NativePath(base_ + "\\" + type);
    current->directory = OpenTreeDirectory(tree_.base, type, true);
    if (!current->directory) {
      RAS1_DECLARE("QCL");
      RAS1_TRACE(RAS1_ERROR, "%s cannot be made or is not a directory: errno %d",
                 current->path.c_str(), errno);
      Set(8, 8);
      return false;
    }
    current->usable = true;
    return true;
  }

  // 0 with the element in the row; 9 without "</ROW>"; 4 when the hub could not be asked
  // or answered with a fault (nothing is inserted).
  int Distribution(const std::string& name, std::string* rowText) {
    const auto statement = DistributionStatement(kind_.kind, name);
    if (!statement) return 4;
    Response response;
    if (Send(*statement, &response) != Sent::kAnswered) return 4;
    if (Exception(response)) return 4;
    return InsertDistribution(rowText, DistributionNodes(response.get()));
  }

  // The policy's activity rows, each followed by "\n"; none when the hub has none.
  std::optional<std::string> Activities(const std::string& name) {
    const auto literal = Literal(name);
    if (!literal) return std::nullopt;
    Response response;
    if (Send(kActivitySelection + *literal, &response) != Sent::kAnswered || Exception(response) ||
        qcl::ReadAnswerKind(response.get()) != qcl::AnswerKind::kRows)
      return std::nullopt;
    qcl::AnswerRows rows;
    if (qcl::ReadAnswerRows(response.get(), kActivityColumns, &rows) != 0 || rows.empty())
      return std::nullopt;
    QOP_XML document;
    if (document.parseMessage(response.get(), static_cast<int>(std::strlen(response.get()))) != 0)
      return std::nullopt;
    std::string text;
    for (QOP_DOMNode* row : DataRows(document, rows.size())) {
      std::string rowText = RowText(row);
      if (wrapString(&rowText, kActivityCdata) != 0) continue;
      text += rowText + "\n";
    }
    if (text.empty()) return std::nullopt;
    return text;
  }

  // The lines of the file: the document itself, or one cipher text per line of it.
  std::vector<std::string> FileTexts(const std::string& document) {
    if (!encipher_) return {document};
    std::vector<std::string> texts;
    for (const std::string& line : DocumentLines(document)) {
      char* cipher = nullptr;
      if (writeToEncriptfile(line.c_str(), &cipher, &cipherFailure_) != 0 || cipher == nullptr) {
        Set(13, 8);
        continue;
      }
      texts.emplace_back(cipher);
      CRY_Free(cipher);
    }
    return texts;
  }

  // Writes the object files of one selection; false when no row came to be written.
  bool ExportFiles(const std::string& statement, const std::optional<std::string>& type) {
    Response response;
    const auto kind = Ask(statement, &response);
    if (!kind) return false;
    if (*kind == qcl::AnswerKind::kEmpty) {
      lastRows_ = false;
      if (type) Error(*type, kind_.noneForType);
      Set(type ? 9 : 12, 9);
      return false;
    }
    qcl::AnswerRows counted;
    if (const int status = qcl::ReadAnswerRows(response.get(), kind_.columns, &counted);
        status != 0) {
      teller_.Tell(connection_, 0, response.get());
      result_ = status;
      return false;
    }
    if (counted.empty()) {
      Set(12, 9);
      return false;
    }
    rowCount_ = counted.size();
    lastRows_ = true;
    QOP_XML document;
    if (document.parseMessage(response.get(), static_cast<int>(std::strlen(response.get()))) != 0) {
      Set(8, 8);
      return false;
    }
    TypeDirectory current;
    for (QOP_DOMNode* row : DataRows(document, rowCount_)) {
      if (stopped_) break;
      ExportRow(row, type, &current);
    }
    if (exported_.empty() && rowCount_ > 0 && rowCount_ == kept_) {
      allSkipped_ = true;
      Set(17, 9);
    }
    return true;
  }

  void ExportRow(QOP_DOMNode* row, const std::optional<std::string>& type, TypeDirectory* current) {
    const std::string name = ChildValue(row, kind_.nameColumn).value_or("");
    const std::string affinity = ChildValue(row, "AFFINITIES").value_or("");
    const auto fileName = ObjectFileName(kind_.kind, name);
    if (!fileName) return Error(name, "Not a valid object name");
    // A row whose wrapping or distribution fails is not written, wherever it stands.
    std::string rowText = RowText(row);
    bool whole = true;
    if (kind_.kind == ObjectKind::kSituation)
      for (const char* tag : kSituationCdata)
        if (wrapString(&rowText, tag) != 0) {
          whole = false;
          break;
        }
    if (whole && distribution_) whole = Distribution(name, &rowText) == 0;
    if (stopped_) return;
    if (!whole) return Error(name, "Cannot be exported");
    if (!Settle(current, affinity)) return;
    std::string document;
    if (kind_.kind == ObjectKind::kPolicy) {
      const auto activities = Activities(name);
      if (stopped_) return;
      if (!activities) {
        Error(name, "TACTYPCY values are not available for this policy");
        return Set(9, 9);
      }
      document = PolicyDocument(rowText, *activities);
    } else {
      document = SituationDocument(rowText);
    }

    // The file is looked at beneath the type directory, never through a link.
    mode_t mode = 0600;
    bool exists = false;
    {
      const Descriptor existing(
          qfn::OpenBeneath(current->directory.get(), *fileName, O_RDONLY | O_NONBLOCK));
      struct stat info {};
      if (existing) {
        exists = true;
        // Only a regular file hands its mode on to the one that replaces it.
        if (fstat(existing.get(), &info) == 0 && S_ISREG(info.st_mode)) mode = info.st_mode & 07777;
      } else {
        exists = errno == ELOOP;
      }
    }
    if (exists && !force_ && std::strchr("yYnN", lastAnswer_) != nullptr)
      lastAnswer_ = getUserResp(name.c_str(), kind_.catalogue, "005I");
    if (exists && !force_ && std::strchr("yYaA", lastAnswer_) == nullptr) {
      skipped_.push_back(name);
      ++kept_;
      return;
    }
    std::string bytes;
    if (!EncodeFile(FileTexts(document), &bytes)) return Set(8, 8);
    // Written into the directory just looked at, through its descriptor.
    const std::string path = current->path + "/" + *fileName;
    if (const int error = qfn::ReplaceFile(current->directory.PathOf(*fileName), bytes, mode);
        error != 0) {
      RAS1_DECLARE("QCL");
      RAS1_TRACE(RAS1_ERROR, "%s was not written: errno %d", path.c_str(), error);
      return Set(8, 8);
    }
    exported_.push_back(type ? *type : name);
  }

  void TraceErrors() {
    RAS1_DECLARE("QCL");
    for (; traced_ < errors_.size(); ++traced_)
      RAS1_TRACE(RAS1_ERROR, "not exported: %s", errors_[traced_].c_str());
  }

  const ExportKind& kind_;
  int argc_;
  char** argv_;
  char** request_;
  int* sent_;
  const QCL_Connection* connection_;
  ProductLookup products_;

  std::optional<std::string> path_, list_;
  std::vector<std::string> types_, names_;
  bool distribution_ = false, force_ = false, encipher_ = false;

  BulkTree tree_;
  qcl::HubFailureTeller teller_;
  std::string base_, cipherFailure_;
  std::vector<std::string> nameList_, affinities_, errors_, exported_, skipped_;
  size_t rowCount_ = 0, kept_ = 0, traced_ = 0;
  bool allSkipped_ = false, lastRows_ = false, stopped_ = false;
  char lastAnswer_ = 'N';
  int selector_ = 0, selectorResult_ = 0, result_ = 0;
};

}  // namespace

int RunExport(const ExportKind& kind, int argc, char** argv, char** request, int* sent,
              char* processed, char* send, const QCL_Connection* connection) {
  qcl::LeaveText(request, "");
  Run run(kind, argc, argv, request, sent, connection);
  run.Go();
  return qcl::EndStep(request, processed, send, run.Message(), run.Result());
}

}  // namespace qcl::bulk
