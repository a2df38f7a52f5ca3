// One run of an import command: options, base directory, the files chosen by type, by
// name, by list file or all of them, and each file's object put into the hub.
#include "qclbulk/import_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qclbulk/dirs.h"
#include "qclbulk/export_run.h"
#include "qclbulk/import_file.h"
#include "qclbulk/options.h"
#include "qclbulk/recovery_file.h"
#include "qclbulk/type_codes.h"
#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/hub_failure.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/text_utilities.h"
#include "qclcore/xml_document.h"
#include "qfn/file_replace.h"
#include "qfn/ras1.h"

namespace qcl::bulk {

const ImportKind kSituationImport = {ObjectKind::kSituation, "batchloadwatch",
                                     "qclbatchloadwatchErr.xml", "situation",
                                     "The following situations are not imported:"};
const ImportKind kPolicyImport = {ObjectKind::kPolicy, "batchloadplan", "qclbatchloadplanErr.xml",
                                  "policy", "The following policies are not imported:"};

namespace {

constexpr size_t kNameLength = 32;
// The export body around the query request, as issueSoapRequest sends it.
constexpr size_t kExportWrapper = sizeof "<JQ_Export><filename>a</filename></JQ_Export>" - 1;
// Message selectors beyond the given ones: a repeated -t or -n; a recovery file that
// cannot be read, whose object could not be put back, or that another hub's object left.
constexpr int kSecondType = 20, kSecondName = 21, kRecoveryUnreadable = 22, kRecoveryKept = 23,
              kRecoveryOtherHub = 24;
// DeleteExisting's result when the old object cannot be kept in the recovery file.
constexpr int kNotSaved = -1;

struct Free {
  void operator()(char* text) const { std::free(text); }
};
using Response = std::unique_ptr<char, Free>;

std::vector<HubRow> AnswerRowsNamed(const char* response) {
  std::vector<HubRow> rows;
  QOP_XML document;
  if (response == nullptr ||
      document.parseMessage(response, static_cast<int>(std::strlen(response))) != 0)
    return rows;
  for (QOP_DOMNode* row : DataRows(document, SIZE_MAX)) {
    HubRow named;
    for (QOP_DOMNode* c = row->getFirstChild(); c != nullptr; c = row->getNextChild()) {
      named.columns.emplace_back(c->getTagname() != nullptr ? c->getTagname() : "");
      named.values.emplace_back(c->getValue() != nullptr
                                    ? std::string(c->getValue(), c->getValueLength())
                                    : std::string());
    }
    rows.push_back(std::move(named));
  }
  return rows;
}

// What an existing object was before it was deleted, so that it can be written back.
struct Saved : SavedObject {
  bool present = false;
};

// The whole file when it is a regular file (never through a link, never waiting on a
// FIFO) of at most kRecoveryFileLimit bytes; none when there is no such file.
std::optional<std::string> ReadBeneath(const Descriptor& directory, const std::string& name,
                                       bool* present) {
  *present = false;
  const Descriptor file(
      openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    *present = errno != ENOENT;
    return std::nullopt;
  }
  *present = true;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > kRecoveryFileLimit)
    return std::nullopt;
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(file.get(), chunk, sizeof chunk)) > 0 && text.size() <= kRecoveryFileLimit)
    text.append(chunk, static_cast<size_t>(got));
  if (got < 0 || text.size() > kRecoveryFileLimit) return std::nullopt;
  return text;
}

// The names of the command's recovery files in the Bulk directory, sorted; none when the
// directory cannot be listed.
std::optional<std::vector<std::string>> RecoveryFiles(const Descriptor& directory,
                                                      const char* command) {
  struct Closer {
    void operator()(DIR* entries) const { closedir(entries); }
  };
  const int listed = dup(directory.get());
  if (listed < 0) return std::nullopt;
  std::unique_ptr<DIR, Closer> entries(fdopendir(listed));
  if (!entries) {
    close(listed);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries.get()))
    if (IsRecoveryFileName(command, entry->d_name)) names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

class Run {
 public:
  Run(const ImportKind& kind, int argc, char** argv, char** request, int* sent,
      const QCL_Connection* connection)
      : kind_(kind),
        situation_(kind.kind == ObjectKind::kSituation),
        argc_(argc),
        argv_(argv),
        request_(request),
        sent_(sent),
        connection_(connection) {}

  void Go() {
    if (!getUserAuthorization()) return Set(1, 2);
    if (!Options()) return;
    if (OpenBulkTree(path_ ? path_->c_str() : nullptr, situation_ ? 1 : 0, 0, &tree_) != 0)
      return Set(5, 9);
    base_ = tree_.basePath;
    hub_ = Text(connection_->protocol) + Text(connection_->host) + ":" + Text(connection_->port);
    user_ = Text(connection_->userid);
    if (!PutBackInterrupted()) return;
    if (!SelectFiles()) return;
    for (const std::string& file : files_)
      if (!ImportFile(file)) break;
    FinalState();
    // The object kept in its file is what the user must hear of first.
    if (!keptName_.empty()) Set(kRecoveryKept, keptResult_);
    if (distribution_ && (state_ == 18 || state_ == 19)) {
      if (distributed_ == 0)
        displayMsg("015W", nullptr, kind_.catalogue, 1, 0, 1);
      else if (distributed_ < inserted_)
        displayMsg("016W", nullptr, kind_.catalogue, 1, 0, 1);
    }
    TraceErrors();
  }

  std::string Message() const {
    switch (state_) {
      case 1:
        return "001E@S";
      case 2:
        return "002E@S@2@-t@-n";
      case 3:
        return "002E@S@2@-t@-l";
      case 4:
        return "002E@S@2@-n@-l";
      case 5:
      case 6:
      case 7:
      case 8:
      case 13:
      case 17:
      case 18:
        return qcl::MessageRequest(
            "0" + std::to_string(state_ / 10) + std::to_string(state_ % 10) + "E", 'S');
      case 9:
      case 10:
        return qcl::MessageRequest(state_ == 9 ? "009E" : "010E", 'S', {list_.value_or("")});
      case 11:
      case 12:
        return qcl::MessageRequest(state_ == 11 ? "011E" : "012E", 'S', {base_});
      case 14:
        return "014E@C";
      case 19:
        return "019I@S";
      case kSecondType:
        return "002E@S@2@-t@-t";
      case kSecondName:
        return "002E@S@2@-n@-n";
      case kRecoveryUnreadable:
        return qcl::MessageRequest("020E", 'S', {keptPath_});
      case kRecoveryKept:
        return qcl::MessageRequest("022E", 'S', {keptName_, keptPath_});
      case kRecoveryOtherHub:
        return qcl::MessageRequest(
            "023E", 'S', {keptPath_, keptName_, otherHub_.hub, otherHub_.user, hub_, user_});
      default:
        return "099E@S";
    }
  }

  int Result() const { return result_; }

 private:
  enum class Sent { kAnswered, kFailed };

  void Set(int state, int result) {
    state_ = state;
    result_ = result;
  }

  void Error(const std::string& item, const std::string& reason) {
    errors_.push_back(item + "::" + reason);
  }
  void Entry(const std::string& text) { errors_.push_back(text); }

  // Each -t and -n at most once; the words after -p and -l may begin with "-".
  bool Options() {
    BulkOptions options = ReadBulkOptions(argc_, argv_, "--listfilename", false);
    path_ = std::move(options.path);
    list_ = std::move(options.list);
    types_ = std::move(options.types);
    names_ = std::move(options.names);
    distribution_ = options.distribution;
    force_ = options.force;
    const bool repeatedType = options.repeatedType, repeatedNames = options.repeatedNames;
    if (repeatedType || repeatedNames) {
      Set(repeatedType ? kSecondType : kSecondName, 1);
      return false;
    }
    const bool types = !types_.empty(), names = !names_.empty(), list = list_.has_value();
    int conflict = 0;
    if (types && names) conflict = 2;
    if (types && list) conflict = 3;
    if (names && list) conflict = 4;
    if (conflict != 0) Set(conflict, 1);
    return conflict == 0;
  }

  // The hub's affinity service failed while the tree was read (its reason is told): a
  // failed request, which tells nothing of the files.
  bool HubFailed(int result) {
    if (result != 4) return false;
    Set(14, 4);
    return true;
  }

  bool SelectFiles() {
    if (types_.empty() && names_.empty() && !list_) {
      const int result = getImportSubdir(connection_, base_, &files_, &errors_, nullptr);
      if (HubFailed(result)) return false;
      if (result != 0 || files_.empty()) {
        Set(6, 9);
        return false;
      }
      return true;
    }
    if (!types_.empty()) {
      std::string failure;
      std::vector<std::string> valid = ValidTypeCodes(connection_, types_, &errors_, &failure);
      if (!failure.empty()) return !HubFailed(4);
      if (valid.empty()) {
        Set(7, 9);
        return false;
      }
      const int result = getImportSubdir(connection_, base_, &files_, &errors_, &valid);
      if (HubFailed(result)) return false;
      if (result != 0 || files_.empty()) {
        Set(8, 9);
        return false;
      }
      return true;
    }
    std::vector<std::string> nameList;
    if (list_) {
      const int result = getObjectList(list_->c_str(), &nameList, &errors_, kind_.command, "Name");
      if (result != 0 || nameList.empty()) {
        if (result == 6 || result == 0)
          Set(10, 6);
        else
          Set(9, 9);
        return false;
      }
    } else {
      for (const std::string& name : names_) nameList.push_back(name.substr(0, kNameLength));
      SortUnique(&nameList);
    }
    std::vector<std::string> fileNames;
    for (std::string name : nameList) {
      if (situation_)
        for (char& c : name) c = c == '/' ? '#' : c == ':' ? '@' : c;
      fileNames.push_back(name);
    }
    const int result = getObjectpath(connection_, base_, fileNames, &files_, &errors_);
    if (HubFailed(result)) return false;
    if (result != 0 || files_.empty()) Set(list_ ? 11 : 12, 9);
    return !files_.empty();
  }

  // A statement that does not fit the request is never sent.
  bool Fits(const std::string& statement) const {
    return qcl::QueryRequest(*connection_, statement).size() + kExportWrapper <=
               QCL_REQUEST_LIMIT &&
           statement.size() < QCL_REQUEST_LIMIT;
  }

  bool AllFit(const ImportStatements& statements) const {
    std::vector<const std::vector<std::string>*> lists = {&statements.exists, &statements.deletions,
                                                          &statements.activities,
                                                          &statements.distribution};
    if (!Fits(statements.insert)) return false;
    for (const auto* list : lists)
      for (const std::string& statement : *list)
        if (!Fits(statement)) return false;
    return true;
  }

  Sent Send(const std::string& statement, Response* response) {
    char* answer = nullptr;
    if (!Fits(statement) || !qcl::LeaveText(request_, statement)) return Sent::kFailed;
    const int status = issueSoapRequest(connection_, *request_, nullptr, &answer, sent_);
    response->reset(answer);
    if (status == 0 && answer != nullptr) return Sent::kAnswered;
    teller_.Tell(connection_, status, answer);
    return Sent::kFailed;
  }

  // 0 carried out, 7 not, 4 (state 14) when the hub could not be reached.
  int Write(const std::string& statement) {
    Response response;
    if (Send(statement, &response) != Sent::kAnswered) {
      state_ = 14;
      return 4;
    }
    if (std::strstr(response.get(), "</TABLE>") != nullptr) return 0;
    teller_.Tell(connection_, 0, response.get());
    return 7;
  }

  // 0 without rows, 10 with, 4 (state 14) when the hub could not be reached.
  int Ask(const std::string& statement) {
    Response response;
    if (Send(statement, &response) != Sent::kAnswered) {
      state_ = 14;
      return 4;
    }
    if (std::strstr(response.get(), "<ROW>") != nullptr) return 10;
    // An answer that is no result at all says nothing of the object: a failed request.
    if (qcl::ReadAnswerKind(response.get()) == qcl::AnswerKind::kException) {
      teller_.Tell(connection_, 0, response.get());
      state_ = 14;
      return 4;
    }
    return 0;
  }

  bool ImportFile(const std::string& file) {
    ImportObject object;
    std::string text;
    int result = ReadImportFile(file, &text);
    std::string cipherFailure;
    if (result == 0)
      result = ProcessImportText(kind_.kind, std::move(text), &object, &cipherFailure);
    // Why an enciphered file could not be read is told once (a missing PXURTE_DIR named).
    if (!cipherFailure.empty() && !cipherTold_) {
      cipherTold_ = true;
      char* parameters[] = {cipherFailure.data()};
      displayMsg("041E", parameters, QCL_COMMON_CATALOGUE, 1, 1, 1);
    }
    std::optional<ImportStatements> statements;
    if (result == 0) {
      statements = BuildStatements(kind_.kind, object);
      if (!statements || !AllFit(*statements)) result = 6;
    }
    if (result != 0) {
      result_ = result;
      ++invalid_;
      Error(file, "Cannot be processed");
      return true;
    }
    const std::string& name = object.name;
    const std::string word = kind_.word;
    result = CheckPresent(*statements);
    result_ = result;
    bool goAhead = result == 0;
    Saved saved;
    if (result == 10) {
      if (!force_ && std::strchr("yYnN", lastAnswer_) != nullptr)
        lastAnswer_ = getUserResp(name.c_str(), kind_.catalogue, "004I");
      if (force_ || std::strchr("yYaA", lastAnswer_) != nullptr) {
        result = DeleteExisting(object, *statements, &saved);
        result_ = result;
        if (result == 0) {
          goAhead = true;
        } else if (result == kNotSaved) {
          result_ = 8;
          Entry("The recovery file " + RecoveryPath(name) + " cannot be written: the " + word +
                " " + name + " is not replaced");
          return true;
        } else if (result == 7) {
          Entry("Deletion Failed for " + word + " : " + name + " due to Server Exception");
          // Part of it deleted and the rest refused: the run goes no further.
          if (!EndRecovery(saved, untouched_, result)) return false;
        } else {
          EndRecovery(saved, untouched_, result);
          Entry("Communicaton Error occurred during deletion of " + word + " : " + name +
                " which is already in Halvex");
          return false;
        }
      }
    } else if (result != 0) {
      Entry("Communicaton Error occurred during checking of " + word + " : " + name +
            " already exist in Halvex");
      return false;
    }
    if (!goAhead) return true;
    newObjectIn_ = putBack_ = false;
    result =
        situation_ ? ImportSit(object, *statements, saved) : ImportPcy(object, *statements, saved);
    result_ = result;
    // An object neither replaced nor put back ends the run, so that no later object's
    // deletion follows it and the file stays the only copy of it.
    const bool settled = EndRecovery(saved, newObjectIn_ || putBack_, result);
    if (result == 0) {
      ++inserted_;
      if (object.carriesDistribution()) ++distributed_;
      return true;
    }
    if (result == 7) {
      Entry("Insertion Failed for " + word + " : " + name + " in to the Halvex due to Server " +
            "Exception, " + word + " XML file may be corrupted, check the validity of the file");
      return settled;
    }
    Entry("Communicaton Error occurred during insertion of " + word + " : " + name +
          " in to the Halvex");
    return false;
  }

  int CheckPresent(const ImportStatements& statements) {
    descriptionExists_ = activitiesExist_ = false;
    int result = 0;
    for (size_t i = 0; i < statements.exists.size(); ++i) {
      const int found = Ask(statements.exists[i]);
      if (found == 4) result = 4;
      if (found == 10 && result != 4) result = 10;
      if (found == 10) (i == 0 ? descriptionExists_ : activitiesExist_) = true;
    }
    return result;
  }

  // The existing object as the export reads it. 0, 7 when the hub answers with a fault,
  // 4 when it cannot be reached.
  int ReadExisting(const ImportObject& object, Saved* saved) {
    const auto literal = qcl::HubLiteral(object.name, false);
    if (!literal) return 7;
    const ExportKind& exportKind = situation_ ? kSituationExport : kPolicyExport;
    auto read = [&](const std::string& statement, std::vector<HubRow>* rows) {
      Response response;
      if (Send(statement, &response) != Sent::kAnswered) {
        state_ = 14;
        return 4;
      }
      if (qcl::ReadAnswerKind(response.get()) == qcl::AnswerKind::kException) {
        teller_.Tell(connection_, 0, response.get());
        return 7;
      }
      *rows = AnswerRowsNamed(response.get());
      return 0;
    };
    std::vector<HubRow> rows;
    if (const int r = read(std::string(exportKind.selection) + " WHERE " + exportKind.nameColumn +
                               " = " + *literal,
                           &rows);
        r != 0)
      return r;
    if (!rows.empty()) saved->row = rows.front();
    if (!situation_) {
      if (const int r = read(kActivitySelection + *literal, &saved->activities); r != 0) return r;
    }
    const auto distribution = DistributionStatement(kind_.kind, object.name);
    if (!distribution) return 7;
    Response response;
    if (Send(*distribution, &response) != Sent::kAnswered) {
      state_ = 14;
      return 4;
    }
    if (qcl::ReadAnswerKind(response.get()) == qcl::AnswerKind::kException) {
      teller_.Tell(connection_, 0, response.get());
      return 7;
    }
    saved->distribution = DistributionNodes(response.get());
    saved->name = object.name;
    saved->hub = hub_;
    saved->user = user_;
    saved->present = true;
    return 0;
  }

  // The steps that delete the object: each statement, and whether the hub must carry it
  // out for the next one to be sent.
  std::vector<std::pair<std::string, bool>> DeletionSteps(const ImportStatements& statements,
                                                          bool all) const {
    if (situation_) return {{statements.deletions[0], true}, {statements.deletions[1], false}};
    std::vector<std::pair<std::string, bool>> steps;
    if (all || descriptionExists_) steps.emplace_back(statements.deletions[0], true);
    if (all || activitiesExist_) steps.emplace_back(statements.deletions[1], true);
    steps.emplace_back(statements.deletions[2], false);
    return steps;
  }

  // Sends the steps in order; a deletion the hub does not carry out stops the later ones.
  // untouched_ tells whether nothing was deleted.
  int RunDeletions(const std::vector<std::pair<std::string, bool>>& steps) {
    untouched_ = true;
    for (const auto& [statement, checked] : steps) {
      const int result = Write(statement);
      if (result == 4) return 4;
      if (result == 7 && checked) return 7;
      untouched_ = false;
    }
    return 0;
  }

  // The old object is read and kept in the recovery file before anything of it is
  // deleted. kNotSaved when the file cannot be written (nothing is deleted then).
  int DeleteExisting(const ImportObject& object, const ImportStatements& statements, Saved* saved) {
    untouched_ = true;
    if (const int result = ReadExisting(object, saved); result != 0) return result;
    if (!SaveRecovery(*saved)) {
      saved->present = false;
      return kNotSaved;
    }
    return RunDeletions(DeletionSteps(statements, false));
  }

  int Distribution(const ImportStatements& statements) {
    for (const std::string& row : statements.distribution) {
      const int result = Write(row);
      if (result != 0) {
        if (result == 7 && !situation_) state_ = 18;
        return result;
      }
    }
    return 0;
  }

  // The object that stood before, written back when the new one did not go in: true when
  // the hub carried out every row of it.
  bool Restore(const std::string& name, const SavedObject& saved) {
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "writing back the %s %s as it was", kind_.word, name.c_str());
    std::vector<std::string> inserts;
    bool whole = true;
    if (saved.row) {
      HubRow row = *saved.row;
      if (situation_ &&
          std::find(row.columns.begin(), row.columns.end(), "QIBCLASSID") == row.columns.end()) {
        row.columns.push_back("QIBCLASSID");
        row.values.push_back("5140");
      }
      if (auto insert =
              RowInsert(situation_ ? "Y7SRV.TSITDESC" : "Y7SRV.TPCYDESC", row.columns, row.values,
                        situation_ ? std::vector<std::string>{"ADVISE", "CMD", "PDT", "TEXT"}
                                   : std::vector<std::string>{"TEXT"},
                        situation_ ? " ," : ","))
        inserts.push_back(*insert);
      else
        whole = false;
    }
    for (const HubRow& activity : saved.activities) {
      if (auto insert = RowInsert("Y7SRV.TACTYPCY", activity.columns, activity.values,
                                  {"ACTINFO", "ACTINFO2", "CMD"}, ","))
        inserts.push_back(*insert);
      else
        whole = false;
    }
    if (auto rows = DistributionInserts(kind_.kind, name, saved.distribution))
      inserts.insert(inserts.end(), rows->begin(), rows->end());
    else
      whole = false;
    for (const std::string& insert : inserts) {
      const int result = Write(insert);
      if (result == 4) return false;
      if (result != 0) whole = false;
    }
    return whole;
  }

  int ImportSit(const ImportObject& object, const ImportStatements& statements,
                const Saved& saved) {
    const int result = Write(statements.insert);
    if (result != 0) {
      putBack_ = saved.present && Restore(object.name, saved);
      return result;
    }
    newObjectIn_ = true;  // a distribution row that fails leaves the situation in
    if (distribution_) return Distribution(statements);
    return 0;
  }

  int ImportPcy(const ImportObject& object, const ImportStatements& statements,
                const Saved& saved) {
    int result = Write(statements.insert);
    if (result != 0) {
      putBack_ = saved.present && Restore(object.name, saved);
      return result;
    }
    for (const std::string& activity : statements.activities) {
      const int one = Write(activity);
      if (one == 4) return 4;
      if (one == 7) result = 7;
    }
    if (result == 0 && distribution_) result = Distribution(statements);
    if (result != 7) {
      newObjectIn_ = result == 0;
      return result;
    }
    return deletePcyDescTable(object, statements, saved);
  }

  // Takes back the description and the activity rows just written, then the object that
  // stood before. 7, or 4 when the hub cannot be reached.
  int deletePcyDescTable(const ImportObject& object, const ImportStatements& statements,
                         const Saved& saved) {
    if (Write(statements.deletions[0]) == 4 || Write(statements.deletions[1]) == 4) {
      Entry("Communicaton Error occurred during deletion of policy description for the policy : " +
            object.name + " which is already in Halvex");
      return 4;
    }
    putBack_ = saved.present && Restore(object.name, saved);
    return 7;
  }

  std::string RecoveryPath(const std::string& object) const {
    return tree_.bulkPath + "/" + RecoveryFileName(kind_.command, object);
  }

  // The object's recovery file: written before the old object is deleted, through the Bulk
  // directory held open; owner-only.
  bool SaveRecovery(const SavedObject& saved) {
    const int error =
        qfn::ReplaceFile(tree_.bulk.PathOf(RecoveryFileName(kind_.command, saved.name)),
                         RecoveryText(kind_.command, saved), 0600);
    if (error == 0) return true;
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "%s cannot be written: errno %d", RecoveryPath(saved.name).c_str(),
               error);
    return false;
  }

  // Once the object is settled on the hub (the new one in, the old one back or never
  // touched) its file goes. Otherwise it stays, the run ends with the object's name and
  // the file's (result is the run's result then), and false comes back.
  bool EndRecovery(const Saved& saved, bool settled, int result) {
    if (!saved.present) return true;
    if (settled) {
      unlinkat(tree_.bulk.get(), RecoveryFileName(kind_.command, saved.name).c_str(), 0);
      return true;
    }
    keptName_ = saved.name;
    keptPath_ = RecoveryPath(saved.name);
    keptResult_ = result;
    return false;
  }

  // The objects earlier runs deleted and did not replace, put back before anything else,
  // one file after the other. False when the run must end: the directory cannot be listed,
  // a file cannot be read or is another hub's, or its object could not be put back.
  bool PutBackInterrupted() {
    const auto names = RecoveryFiles(tree_.bulk, kind_.command);
    if (!names) {
      keptPath_ = tree_.bulkPath;
      Set(kRecoveryUnreadable, 9);
      return false;
    }
    for (const std::string& name : *names)
      if (!PutBack(name)) return false;
    return true;
  }

  // One object of a recovery file: whatever of it the hub holds now is deleted, then its
  // saved rows are written; only on the hub the file names, with the same user.
  bool PutBack(const std::string& fileName) {
    bool present = false;
    const auto text = ReadBeneath(tree_.bulk, fileName, &present);
    if (!present) return true;
    RAS1_DECLARE("QCL");
    SavedObject saved;
    keptPath_ = tree_.bulkPath + "/" + fileName;
    if (!text || ReadRecoveryText(kind_.command, *text, &saved) != 0) {
      RAS1_TRACE(RAS1_ERROR, "%s cannot be read as a recovery file", keptPath_.c_str());
      Set(kRecoveryUnreadable, 9);
      return false;
    }
    if (saved.hub != hub_ || saved.user != user_) {
      RAS1_TRACE(RAS1_ERROR, "%s holds the %s %s of the hub %s (user %s), not of %s (user %s)",
                 keptPath_.c_str(), kind_.word, saved.name.c_str(), saved.hub.c_str(),
                 saved.user.c_str(), hub_.c_str(), user_.c_str());
      keptName_ = saved.name;
      otherHub_ = {saved.hub, saved.user};
      Set(kRecoveryOtherHub, 9);
      return false;
    }
    ImportObject object;
    object.name = saved.name;
    const auto statements = BuildStatements(kind_.kind, object);
    int result = statements ? RunDeletions(DeletionSteps(*statements, true)) : 7;
    if (result == 0 && !Restore(saved.name, saved)) result = state_ == 14 ? 4 : 7;
    if (result != 0) {
      keptName_ = saved.name;
      Set(kRecoveryKept, result);
      return false;
    }
    unlinkat(tree_.bulk.get(), fileName.c_str(), 0);
    RAS1_TRACE(RAS1_ERROR, "the %s %s was put back from %s", kind_.word, saved.name.c_str(),
               keptPath_.c_str());
    char* parameters[] = {const_cast<char*>(saved.name.c_str()),
                          const_cast<char*>(keptPath_.c_str())};
    displayMsg("021W", parameters, kind_.catalogue, 1, 2, 1);
    keptPath_.clear();
    return true;
  }

  void FinalState() {
    if (files_.empty()) return;
    if (state_ == 14 && inserted_ == 0 && invalid_ == 0) return;
    if (inserted_ == 0 && invalid_ == 0 && result_ == 7)
      Set(17, 7);
    else if (inserted_ == 0 && invalid_ > 0)
      state_ = 13;
    else if (inserted_ > 0 && !errors_.empty())
      Set(18, 11);
    else if (inserted_ > 0)
      state_ = 19;
    else if (state_ == 14)
      result_ = 4;
  }

  void TraceErrors() {
    if (errors_.empty()) return;
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "%s",
               types_.empty() ? kind_.traceHeader : "The following type's are not imported:");
    for (const std::string& entry : errors_) RAS1_TRACE(RAS1_ERROR, "[%s]", entry.c_str());
  }

  const ImportKind& kind_;
  const bool situation_;
  int argc_;
  char** argv_;
  char** request_;
  int* sent_;
  const QCL_Connection* connection_;

  std::optional<std::string> path_, list_;
  std::vector<std::string> types_, names_;
  bool distribution_ = false, force_ = false;

  BulkTree tree_;
  qcl::HubFailureTeller teller_;
  std::string base_, hub_, user_;
  // The object a run leaves in its recovery file, or the file that stops the run.
  std::string keptName_, keptPath_;
  int keptResult_ = 0;
  struct {
    std::string hub, user;
  } otherHub_;
  bool untouched_ = true, newObjectIn_ = false, putBack_ = false, cipherTold_ = false;
  std::vector<std::string> files_, errors_;
  size_t inserted_ = 0, invalid_ = 0, distributed_ = 0;
  bool descriptionExists_ = false, activitiesExist_ = false;
  char lastAnswer_ = 'N';
  int state_ = 0, result_ = 0;
};

}  // namespace

int RunImport(const ImportKind& kind, int argc, char** argv, char** request, int* sent,
              char* processed, char* send, const QCL_Connection* connection) {
  qcl::LeaveText(request, "");
  Run run(kind, argc, argv, request, sent, connection);
  run.Go();
  return qcl::EndStep(request, processed, send, run.Message(), run.Result());
}

}  // namespace qcl::bulk
