// newwatch: creates a situation on the hub, a copy of a base situation with the properties
// given replaced, or the situation of a definition file. Stepwise: the queries and the
// definition row's insert go through the driver, one per call; the access-list rows, one
// per distribution target, are inserted by the command itself in the call after.
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/text_utilities.h"
#include "qclsituation/access_list.h"
#include "qclsituation/answers.h"
#include "qclsituation/definition_file.h"
#include "qclsituation/error_request.h"
#include "qclsituation/properties.h"
#include "qclsituation/situation_row.h"
#include "qfn/ras1.h"

namespace {

using qcl::situation::Editor;
using qcl::situation::Row;

constexpr const char* kCatalogue = "qclnewwatchErr.xml";
constexpr size_t kNameLength = 31;
constexpr qcl::OptionName kSituation = {"-s", "--situation"};
constexpr qcl::OptionName kBase = {"-b", "--basedon"};
constexpr qcl::OptionName kProperty = {"-p", "--property", "--properties"};
constexpr qcl::OptionName kImport = {"-i", "--import"};

// Which answer the next call reads.
enum class Phase { kOptions, kExistence, kNodes, kBaseRow, kInsert };

// What one run has learnt and where it stands; one run per load.
struct Progress {
  Phase phase = Phase::kOptions;
  bool hasName = false, hasBase = false, hasImport = false, hasProperties = false;
  std::string name, base, importFile;
  std::vector<qcl::situation::Property> properties;
  qcl::situation::PropertyCheck check;
  Row row;
  std::optional<std::string> distribution;
};
Progress progress;

// The final message request of an error code (0: success) and its result.
int Finish(char** request, char* processed, int code, int result) {
  const bool imported = !progress.hasBase && progress.hasImport;
  static const std::set<int> kWithoutParameters = {1,  2,  3,  6,  7,  8,  15, 16, 19, 22,
                                                   23, 24, 27, 28, 29, 30, 31, 32, 33};
  if (kWithoutParameters.count(code) != 0)
    return qcl::Finish(request, processed, qcl::situation::ErrorRequest(code, 'S'), result);
  std::string message;
  switch (code) {
    case 0:
      message = qcl::MessageRequest(imported ? "010I" : "005I", 'S', {progress.name, "HP"});
      break;
    case 4:
      message = qcl::MessageRequest(imported ? "009E" : "004E", 'S', {progress.name, "HP"});
      break;
    case 5:
      message = qcl::MessageRequest("005E", 'S', {progress.base, "HP"});
      break;
    case 11:
    case 21:
      message = qcl::situation::ErrorRequest(code, 'C', {progress.importFile});
      break;
    case 14:
      message = "014E@C";
      break;
    case 17:
    case 26:
      message = qcl::situation::ErrorRequest(code, 'S', {progress.importFile});
      break;
    case 18:
      message = qcl::MessageRequest("018E", 'S', {progress.name});
      break;
    default:
      message = "099E@S";
  }
  return qcl::Finish(request, processed, message, result);
}

// A name cut to the longest the hub keeps, with 025I shown at once.
std::string Cut(const std::string& name) {
  if (name.size() <= kNameLength) return name;
  displayMsg("025I", nullptr, kCatalogue, 1, 0, 1);
  return name.substr(0, kNameLength);
}

void ReadOptions(int argc, char** argv) {
  for (int at = 2; at < argc; ++at) {
    const char* value = at + 1 < argc ? argv[at + 1] : nullptr;
    if (qcl::IsOption(argv[at], kProperty)) {
      progress.hasProperties = true;
      for (auto& pair : qcl::situation::ReadProperties(argc, argv, at + 1))
        progress.properties.push_back(std::move(pair));
    } else if (value == nullptr) {
      continue;
    } else if (qcl::IsOption(argv[at], kSituation)) {
      progress.hasName = true;
      progress.name = Cut(value);
    } else if (qcl::IsOption(argv[at], kBase)) {
      progress.hasBase = true;
      progress.base = value;
    } else if (qcl::IsOption(argv[at], kImport)) {
      progress.hasImport = true;
      progress.importFile = value;
    }
  }
}

// The definition file: 0, or the error code and *result.
int processFileName(int* result, const QCL_Connection* connection) {
  // Unreadable, too long, empty, encrypted, unparsable, invalid.
  static constexpr qcl::situation::FaultReports kReports = {
      {{11, 9}, {17, 8}, {21, 8}, {26, 8}, {17, 8}, {7, 6}}};
  mode_t mode = 0;
  const auto check = qcl::situation::CheckDefinitionFile(
      progress.importFile, qcl::situation::Reader::kNewwatch, false,
      [connection](std::vector<std::string>* ids) { return GetEventID(ids, connection); }, &mode);
  if (!check.accepted) {
    const auto report = qcl::situation::ReportOf(check.fault, kReports);
    *result = report.result;
    return report.code;
  }
  progress.row =
      qcl::situation::RowFromElements(check.elements, true, check.sitinfo, &progress.distribution);
  std::string* sitname = nullptr;
  for (auto& [column, value] : progress.row)
    if (column == "SITNAME" && sitname == nullptr) sitname = &value;
  if (sitname == nullptr) {
    *result = 8;
    return 7;
  }
  if (sitname->find(' ') != std::string::npos) {
    *result = 6;
    return 7;
  }
  *sitname = Cut(*sitname);
  progress.name = *sitname;
  return 0;
}

int LeaveQuery(char** request, char* processed, char* send, Phase phase, const char* head,
               const std::string& name, const char* tail = "") {
  const auto literal = qcl::HubLiteral(name, false);
  if (!literal) return Finish(request, processed, 99, 9);
  progress.phase = phase;
  *send = 'Y';
  return qcl::LeaveStatement(request, processed, head + *literal + tail);
}

int LeaveBaseRowQuery(char** request, char* processed, char* send) {
  return LeaveQuery(request, processed, send, Phase::kBaseRow,
                    "SELECT ADVISE,AFFINITIES,ALERTLIST,AUTOSOPT,AUTOSTART,CMD,DESTNODE,HUB,"
                    "LOCFLAG,LSTCCSID,LSTDATE,LSTRELEASE,LSTUSRPRF,NOTIFYARGS,NOTIFYOPTS,"
                    "OBJECTLOCK,PDT,PRNAMES,QIBSCOPE,REEV_DAYS,REEV_TIME,REFLEXOK,SENDMSGQ,"
                    "SITINFO,SITNAME,SOURCE,TEXT FROM Y7SRV.TSITDESC WHERE SITNAME =",
                    progress.base);
}

int LeaveInsert(char** request, char* processed, char* send) {
  const auto insert = qcl::situation::SituationInsert(progress.row);
  if (!insert) return Finish(request, processed, 99, 9);
  progress.phase = Phase::kInsert;
  *send = 'Y';
  return qcl::LeaveStatement(request, processed, *insert);
}

int FirstCall(int argc, char** argv, char** request, char* processed, char* send,
              const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  ReadOptions(argc, argv);
  if ((!progress.hasName && !progress.hasImport) ||
      (progress.hasImport && (progress.hasName || progress.hasBase || progress.hasProperties))) {
    RAS1_TRACE(RAS1_ERROR, "Either a -s or a -i option must be specified.");
    return Finish(request, processed, 6, 1);
  }
  if (progress.hasName && !progress.hasBase) {
    RAS1_TRACE(RAS1_ERROR,
               "When a situation name is specified , -b BASENAME option must be given.");
    return Finish(request, processed, 1, 1);
  }
  const size_t count = qcl::situation::CountProperties(progress.properties);
  if (progress.hasProperties && count == 0) {
    RAS1_TRACE(RAS1_ERROR, "The -p parameter must be given with one or more name=value pairs.");
    return Finish(request, processed, 2, 1);
  }
  const bool authorized = getUserAuthorization() != 0;
  const int unauthorized = progress.hasName ? 3 : 8;
  if (count > 0) {
    std::vector<std::string> destinations;
    // The destinations are the hub's: asked for only once the user is logged on.
    if (qcl::situation::NamesEventDestination(argc, argv)) {
      if (!authorized) return Finish(request, processed, unauthorized, 2);
      if (GetEventID(&destinations, connection) != 0) return Finish(request, processed, 33, 8);
    }
    progress.check =
        qcl::situation::CheckProperties(progress.properties, Editor::kNewwatch, destinations);
    if (progress.check.errorCode != 0)
      return Finish(request, processed, progress.check.errorCode, 1);
    if (progress.check.distributionGiven) progress.distribution = progress.check.distribution;
  }
  if (!authorized) return Finish(request, processed, unauthorized, 2);
  if (progress.hasImport) {
    int result = 0;
    const int code = processFileName(&result, connection);
    if (code != 0) return Finish(request, processed, code, result);
  }
  return LeaveQuery(request, processed, send, Phase::kExistence,
                    "SELECT SITNAME FROM Y7SRV.TSITDESC WHERE SITNAME =", progress.name);
}

int ExistenceAnswer(const char* response, char** request, char* processed, char* send) {
  RAS1_DECLARE("QCL");
  switch (qcl::situation::ReadExistence(response)) {
    case qcl::situation::Existence::kPresent:
      RAS1_TRACE(RAS1_ERROR, "Situation [%s] already exists", progress.name.c_str());
      return Finish(request, processed, 4, 10);
    case qcl::situation::Existence::kAbsent:
      break;
    default:
      RAS1_TRACE(RAS1_ERROR, "SOAP query failed");
      return Finish(request, processed, 14, 4);
  }
  if (!progress.hasBase) return LeaveInsert(request, processed, send);
  if (progress.check.distributionGiven) return LeaveBaseRowQuery(request, processed, send);
  return LeaveQuery(request, processed, send, Phase::kNodes,
                    "SELECT NODEL FROM Y7SRV.TOBJACCL WHERE OBJNAME =", progress.base,
                    " AND SYSTEM.PARMA('QIBNODE', 'QBRISVANE', 32)");
}

int NodesAnswer(const char* response, char** request, char* processed, char* send) {
  if (!qcl::situation::IsSuccess(response)) return Finish(request, processed, 14, 4);
  std::string list;
  for (const auto& row : qcl::situation::AnswerRows(response, 1)) {
    if (row[0].empty()) continue;
    list += (list.empty() ? "" : ",") + row[0];
  }
  if (!list.empty()) progress.distribution = list;
  return LeaveBaseRowQuery(request, processed, send);
}

int BaseRowAnswer(const char* response, char** request, char* processed, char* send) {
  RAS1_DECLARE("QCL");
  std::optional<Row> row;
  if (response != nullptr && std::strstr(response, "<ADVISE>") != nullptr)
    row = qcl::situation::RowFromBaseAnswer(response);
  if (!row) {
    RAS1_TRACE(RAS1_ERROR, "Base Situation [%s] does not exist", progress.base.c_str());
    return Finish(request, processed, 5, 9);
  }
  progress.row = std::move(*row);
  qcl::situation::ApplyProperties(&progress.row, progress.check.columns, progress.name);
  return LeaveInsert(request, processed, send);
}

int InsertAnswer(const char* response, char** request, char* processed,
                 const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  if (std::strstr(response, "</TABLE>") == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Insert into TSITDESC failed for situation [%s]", progress.name.c_str());
    return Finish(request, processed, 18, 7);
  }
  const auto targets = qcl::situation::Targets(progress.distribution.value_or(""));
  switch (qcl::situation::InsertAccessRows(
      connection, qcl::situation::DefaultTemplate(progress.name), targets)) {
    case qcl::situation::AccessOutcome::kDone:
      return Finish(request, processed, 0, 0);
    case qcl::situation::AccessOutcome::kSendFailed:
      return Finish(request, processed, 14, 4);
    case qcl::situation::AccessOutcome::kRefused:
      return Finish(request, processed, 18, 7);
    default:
      return Finish(request, processed, 99, 9);
  }
}

int Step(int argc, char** argv, char** request, const char* response, int status, char* processed,
         char* send, const QCL_Connection* connection) {
  if (progress.phase == Phase::kOptions)
    return FirstCall(argc, argv, request, processed, send, connection);
  if (status != 0 || response == nullptr) return Finish(request, processed, 14, 4);
  // A refused query is a failure, not an answer without rows. The insert's answer keeps its
  // own message: a refusal there is the insert's failure.
  if (const auto fault = qcl::HubFault(response); fault && progress.phase != Phase::kInsert)
    return qcl::Finish(request, processed, qcl::HubFaultMessage(fault->text), 4);
  switch (progress.phase) {
    case Phase::kExistence:
      return ExistenceAnswer(response, request, processed, send);
    case Phase::kNodes:
      return NodesAnswer(response, request, processed, send);
    case Phase::kBaseRow:
      return BaseRowAnswer(response, request, processed, send);
    default:
      return InsertAnswer(response, request, processed, connection);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int newwatch(int argc, char** argv,
                                                               char** request, const char* response,
                                                               int status, int* /*state*/,
                                                               char* processed, char* send,
                                                               QCL_Connection* connection) {
  if (request != nullptr && *request != nullptr) (*request)[0] = '\0';
  return Step(argc, argv, request, response, status, processed, send, connection);
}
