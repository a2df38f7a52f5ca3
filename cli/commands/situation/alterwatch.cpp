// alterwatch: changes properties of a situation, on the hub after the user confirms (or
// with the force option), or in a situation definition file. On the hub it is stepwise:
// the queries, the update and the delete of the old access-list rows go through the
// driver, one per call, and the new rows are inserted by the command itself. A file is
// rewritten in the first call.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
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
#include "qfn/file_replace.h"
#include "qfn/ras1.h"

namespace {

using qcl::situation::Editor;

constexpr const char* kCatalogue = "qclalterwatchErr.xml";
constexpr qcl::OptionName kSituation = {"-s", "--situation"};
constexpr qcl::OptionName kLocal = {"-l", "--local"};
constexpr qcl::OptionName kForce = {"-f", "--force"};
constexpr qcl::OptionName kProperty = {"-p", "--property", "--properties"};

// Which answer the next call reads.
enum class Phase { kOptions, kExistence, kAccessList, kUpdate, kDelete };

// What one run has learnt and where it stands; one run per load.
struct Progress {
  Phase phase = Phase::kOptions;
  bool hasName = false, hasLocal = false, force = false;
  std::string name, file;
  std::vector<qcl::situation::Property> properties;
  qcl::situation::PropertyCheck check;
  qcl::situation::AccessTemplate access;
  bool oldRows = false;  // the situation has access-list rows to delete
};
Progress progress;

// The final message request of an error code and its result; 0 is the hub's success,
// 8 the file's.
int Finish(char** request, char* processed, int code, int result) {
  static const std::set<int> kWithoutParameters = {1,  2,  6,  7,  16, 19, 22, 23,
                                                   24, 26, 27, 28, 29, 30, 31, 32};
  if (kWithoutParameters.count(code) != 0)
    return qcl::Finish(request, processed, qcl::situation::ErrorRequest(code, 'S'), result);
  std::string message;
  switch (code) {
    case 0:
      message = qcl::MessageRequest("005I", 'S', {progress.name, "HP"});
      break;
    case 3:
      message = qcl::MessageRequest("003E", 'S', {progress.name, "HP"});
      break;
    case 8:
      message = qcl::MessageRequest("008I", 'S', {progress.file});
      break;
    case 9:
      message = qcl::MessageRequest("009E", 'S', {progress.name});
      break;
    case 10:
    case 25:
      message = qcl::situation::ErrorRequest(code, 'S', {progress.file});
      break;
    case 11:
    case 21:
      message = qcl::situation::ErrorRequest(code, 'C', {progress.file});
      break;
    case 13:
    case 14:
      message = qcl::situation::ErrorRequest(code, 'C');
      break;
    default:
      message = "099E@S";
  }
  return qcl::Finish(request, processed, message, result);
}

void ReadOptions(int argc, char** argv) {
  for (int at = 2; at < argc; ++at) {
    const char* value = at + 1 < argc ? argv[at + 1] : nullptr;
    if (qcl::IsOption(argv[at], kProperty)) {
      for (auto& pair : qcl::situation::ReadProperties(argc, argv, at + 1))
        progress.properties.push_back(std::move(pair));
    } else if (qcl::IsOption(argv[at], kForce)) {
      progress.force = true;
    } else if (value == nullptr) {
      continue;
    } else if (qcl::IsOption(argv[at], kSituation)) {
      progress.hasName = true;
      progress.name = value;
    } else if (qcl::IsOption(argv[at], kLocal)) {
      progress.hasLocal = true;
      progress.file = value;
    }
  }
}

// The confirmation: one character, blanks and line ends passed over; asked again after
// anything but Y or N; no at the end of input.
bool Confirmed() {
  char* parameters[] = {progress.name.data()};
  displayMsg("004I", parameters, kCatalogue, 1, 1, 0);
  std::fflush(stdout);
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  for (;;) {
    int c = std::fgetc(stdin);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(stdin);
    if (c == EOF) return false;
    if (c == 'Y' || c == 'y' || c == 'N' || c == 'n') return c == 'Y' || c == 'y';
    for (int rest = std::fgetc(stdin); rest != EOF && rest != '\n';) rest = std::fgetc(stdin);
    displayMsg("020I", nullptr, kCatalogue, 1, 0, 0);
    std::fflush(stdout);
  }
}

// Local mode: the file rewritten with the new values. The error code (8: changed) and
// *result.
int UpdateFile(int* result) {
  // Unreadable, too long, empty, encrypted, unparsable, invalid.
  static constexpr qcl::situation::FaultReports kReports = {
      {{11, 9}, {10, 8}, {21, 8}, {25, 8}, {10, 8}, {7, 6}}};
  mode_t mode = 0;
  const auto check = qcl::situation::CheckDefinitionFile(
      progress.file, qcl::situation::Reader::kAlterwatch, true, nullptr, &mode);
  if (!check.accepted) {
    const auto report = qcl::situation::ReportOf(check.fault, kReports);
    *result = report.result;
    return report.code;
  }
  *result = 8;
  if (qfn::ReplaceFile(progress.file,
                       qcl::situation::RewrittenDefinition(check, progress.check.elements),
                       mode) != 0)
    return 13;
  *result = 0;
  return 8;
}

int LeaveQuery(char** request, char* processed, char* send, Phase phase, const char* head,
               const char* tail = "") {
  const auto literal = qcl::HubLiteral(progress.name, false);
  if (!literal) return Finish(request, processed, 99, 9);
  progress.phase = phase;
  *send = 'Y';
  return qcl::LeaveStatement(request, processed, head + *literal + tail);
}

int FirstCall(int argc, char** argv, char** request, char* processed, char* send,
              const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  ReadOptions(argc, argv);
  if (progress.hasName == progress.hasLocal) {
    RAS1_TRACE(RAS1_ERROR, "Either a -s or a -l option must be specified");
    return Finish(request, processed, 6, 1);
  }
  if (qcl::situation::CountProperties(progress.properties) == 0)
    return Finish(request, processed, 1, 1);
  const bool authorized = getUserAuthorization() != 0;
  std::vector<std::string> destinations;
  // The destinations are the hub's: asked for only once the user is logged on.
  if (qcl::situation::NamesEventDestination(argc, argv)) {
    if (!authorized)
      return Finish(request, processed, progress.hasName ? 2 : 32, progress.hasName ? 2 : 8);
    if (GetEventID(&destinations, connection) != 0) return Finish(request, processed, 32, 8);
  }
  progress.check =
      qcl::situation::CheckProperties(progress.properties, Editor::kAlterwatch, destinations);
  if (progress.check.errorCode != 0) return Finish(request, processed, progress.check.errorCode, 1);
  if (progress.hasLocal) {
    int result = 0;
    const int code = UpdateFile(&result);
    return Finish(request, processed, code, result);
  }
  if (!authorized) return Finish(request, processed, 2, 2);
  return LeaveQuery(request, processed, send, Phase::kExistence,
                    "SELECT SITNAME FROM Y7SRV.TSITDESC WHERE SITNAME =");
}

int InsertRows(char** request, char* processed, const QCL_Connection* connection) {
  const auto targets = qcl::situation::Targets(progress.check.distribution.value_or(""));
  switch (qcl::situation::InsertAccessRows(connection, progress.access, targets)) {
    case qcl::situation::AccessOutcome::kDone:
      return Finish(request, processed, 0, 0);
    case qcl::situation::AccessOutcome::kSendFailed:
      return Finish(request, processed, 14, 4);
    case qcl::situation::AccessOutcome::kRefused:
      return Finish(request, processed, 9, 7);
    default:
      return Finish(request, processed, 99, 9);
  }
}

// The old rows deleted first, when there are any; then the new ones.
int ChangeDistribution(char** request, char* processed, char* send,
                       const QCL_Connection* connection) {
  if (!progress.oldRows) return InsertRows(request, processed, connection);
  return LeaveQuery(request, processed, send, Phase::kDelete,
                    "DELETE FROM Y7SRV.TOBJACCL WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND "
                    "SYSTEM.PARMA('QIBCLASSID', '5535', 4) AND OBJCLASS='5140' AND OBJNAME=");
}

// The situation is known and, with DISTRIBUTION, its rows: ask, then change.
int Change(char** request, char* processed, char* send, const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  if (!progress.force && !Confirmed()) {
    RAS1_TRACE(RAS1_DETAIL, "Because of user option, Situation is not updated");
    qcl::LeaveText(request, "");
    *processed = 'Y';
    return 0;
  }
  if (!progress.check.otherProperties)
    return ChangeDistribution(request, processed, send, connection);
  const auto update = qcl::situation::SituationUpdate(progress.check.columns, progress.name);
  if (!update) return Finish(request, processed, 99, 9);
  progress.phase = Phase::kUpdate;
  *send = 'Y';
  return qcl::LeaveStatement(request, processed, *update);
}

int ExistenceAnswer(const char* response, char** request, char* processed, char* send,
                    const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  switch (qcl::situation::ReadExistence(response)) {
    case qcl::situation::Existence::kPresent:
      break;
    case qcl::situation::Existence::kAbsent:
      RAS1_TRACE(RAS1_ERROR, "Situation does not exist on TSITDESC table");
      return Finish(request, processed, 3, 9);
    default:
      RAS1_TRACE(RAS1_ERROR, "SOAP query failed");
      return Finish(request, processed, 14, 4);
  }
  if (!progress.check.distributionGiven) return Change(request, processed, send, connection);
  return LeaveQuery(request, processed, send, Phase::kAccessList,
                    "SELECT ACTIVATION,HUB,LOCFLAG,LSTDATE,LSTRELEASE,LSTUSRPRF,NETID,NODEL,"
                    "OBJCLASS,OBJECTLOCK,OBJNAME,QIBCLASSID FROM Y7SRV.TOBJACCL WHERE OBJNAME =",
                    " AND SYSTEM.PARMA('QIBNODE', 'QBRISVANE', 32)");
}

int AccessListAnswer(const char* response, char** request, char* processed, char* send,
                     const QCL_Connection* connection) {
  if (!qcl::situation::IsSuccess(response)) return Finish(request, processed, 14, 4);
  const auto rows = qcl::situation::TaggedRows(response);
  if (!rows) return Finish(request, processed, 9, 8);
  auto found = qcl::situation::TemplateFromRows(*rows);
  progress.oldRows = found.has_value();
  progress.access = found ? std::move(*found) : qcl::situation::DefaultTemplate(progress.name);
  return Change(request, processed, send, connection);
}

// The hub's answer to the update or the delete.
int ChangeAnswer(const char* response, char** request, char* processed, char* send,
                 const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  if (std::strstr(response, "<TABLE") == nullptr) {
    RAS1_TRACE(RAS1_ERROR, progress.phase == Phase::kUpdate
                               ? "Error updating  TSITDESC table"
                               : "Entry from TOBJACCL can not be deleted");
    return Finish(request, processed, 9, 7);
  }
  if (progress.phase == Phase::kDelete) return InsertRows(request, processed, connection);
  if (progress.check.distributionGiven)
    return ChangeDistribution(request, processed, send, connection);
  return Finish(request, processed, 0, 0);
}

int Step(int argc, char** argv, char** request, const char* response, int status, char* processed,
         char* send, const QCL_Connection* connection) {
  if (progress.phase == Phase::kOptions)
    return FirstCall(argc, argv, request, processed, send, connection);
  if (status != 0 || response == nullptr) return Finish(request, processed, 14, 4);
  // A refused query is a failure, not an answer without rows. The answers to the changes
  // keep their own message: a refusal there is the change's failure.
  if (const auto fault = qcl::HubFault(response);
      fault && (progress.phase == Phase::kExistence || progress.phase == Phase::kAccessList))
    return qcl::Finish(request, processed, qcl::HubFaultMessage(fault->text), 4);
  switch (progress.phase) {
    case Phase::kExistence:
      return ExistenceAnswer(response, request, processed, send, connection);
    case Phase::kAccessList:
      return AccessListAnswer(response, request, processed, send, connection);
    default:
      return ChangeAnswer(response, request, processed, send, connection);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int alterwatch(
    int argc, char** argv, char** request, const char* response, int status, int* /*state*/,
    char* processed, char* send, QCL_Connection* connection) {
  if (request != nullptr && *request != nullptr) (*request)[0] = '\0';
  return Step(argc, argv, request, response, status, processed, send, connection);
}
