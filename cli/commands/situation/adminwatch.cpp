// adminwatch: starts or stops situations on the hub, those named or all of one product
// type. Single call: it selects the situations with its own query and posts one start or
// stop request per situation itself.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclsituation/answers.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/xml_text.h"
#include "qop/qop1.h"

namespace {

constexpr qcl::OptionName kOperation = {"-o", "--option"};
constexpr qcl::OptionName kSituation = {"-s", "--situation"};
constexpr qcl::OptionName kType = {"-t", "--type"};

// What the run has learnt; one run per load.
struct Progress {
  std::vector<std::string> names;
  size_t requested = 0;
  bool hasType = false;
  std::string type;
  std::vector<std::string> affinities;
  int start = 0;
  std::vector<std::string> found;
  int messageState = 0;
  // A request the hub refused, with its fault text: told with the failure.
  bool refused = false;
  std::string fault;
};
Progress progress;

// The final message request of the message state.
std::string FinalMessage() {
  switch (progress.messageState) {
    case 0:
      return qcl::MessageRequest(progress.start ? "005I" : "006I", 'S', {"HP"});
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
      return "00" + std::to_string(progress.messageState) + "E@S";
    case 5:
    case 6:
      return qcl::MessageRequest("00" + std::to_string(progress.messageState) + "E", 'S',
                                 {progress.type});
    case 14:
      return progress.refused ? qcl::HubFaultMessage(progress.fault) : "014E@C";
    default:
      return "099E@C";
  }
}

void SortUnique(std::vector<std::string>* texts) {
  std::sort(texts->begin(), texts->end());
  texts->erase(std::unique(texts->begin(), texts->end()), texts->end());
}

// The options; the result code, 0 when they hold together.
int CheckArguments(int argc, char** argv) {
  RAS1_DECLARE("QCL");
  bool operationGiven = false;
  bool namesGiven = false;
  int result = 0;
  for (int at = 2; at < argc; ++at) {
    if (qcl::IsOption(argv[at], kOperation)) {
      operationGiven = true;
      const char* value = at + 1 < argc ? argv[at + 1] : "";
      if (strcasecmp(value, "START") == 0 || strcasecmp(value, "STOP") == 0) {
        progress.start = strcasecmp(value, "START") == 0 ? 1 : 0;
        ++at;
        continue;
      }
      RAS1_TRACE(RAS1_ERROR, "the option is not a valid one");
      progress.messageState = 4;
      result = 6;
      break;  // the checks below see only the options before it
    }
    if (qcl::IsOption(argv[at], kType)) {
      if (at + 1 < argc) {
        progress.hasType = true;
        progress.type = argv[++at];
      }
    } else if (qcl::IsOption(argv[at], kSituation)) {
      int next = at + 1;
      auto names = qcl::OptionValues(argc, argv, at + 1, qcl::ListEnd::kLeadingHyphen, &next);
      namesGiven = namesGiven || !names.empty();
      progress.names.insert(progress.names.end(), names.begin(), names.end());
      at = next - 1;
    }
  }
  if (namesGiven && progress.hasType) {
    RAS1_TRACE(RAS1_ERROR, "Sitname and typeName should not be given together.");
    progress.messageState = 2;
    return 1;
  }
  if (!namesGiven && !progress.hasType) {
    RAS1_TRACE(RAS1_ERROR, "Both sitname and typeName are not given");
    progress.messageState = 1;
    return 1;
  }
  if (!operationGiven) {
    RAS1_TRACE(RAS1_ERROR, "Option not specified");
    progress.messageState = 3;
    return 1;
  }
  return result;
}

// The affinities of the two-letter type; the result code.
int ValidateType(const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  if (progress.type.size() == 2) {
    std::string code = "Q";
    for (char c : progress.type)
      code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int status =
        getTextfrmPcode(connection, code.c_str(), nullptr, &progress.affinities, &progress.fault);
    progress.refused = status == QCL_HUB_REFUSED;
    if (status != 0 && status != 1) {
      progress.messageState = 14;
      return 4;
    }
    if (status == 0 && !progress.affinities.empty()) {
      SortUnique(&progress.affinities);
      return 0;
    }
  }
  RAS1_TRACE(RAS1_ERROR, "Invalid type [%s] is provided", progress.type.c_str());
  progress.messageState = 5;
  return 9;
}

// The selection query over the quoted keys; empty when a key cannot be a literal.
std::string Query(const char* head, const std::vector<std::string>& keys, const char* between) {
  std::string query = head;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto literal = qcl::HubLiteral(keys[i], false);
    if (!literal) return "";
    if (i > 0) query += between;
    query += *literal;
  }
  return query;
}

std::string ManageBody(const QCL_Connection& connection, const std::string& password,
                       const std::string& name) {
  const char* tag = progress.start ? "JQ_Activate" : "JQ_Deactivate";
  std::string body = std::string("<") + tag + "><userid>";
  qfn::AppendXmlEscaped(body, connection.userid != nullptr ? connection.userid : "", 0);
  body += "</userid><password>";
  qfn::AppendXmlEscaped(body, password, 0);
  body += "</password><name>";
  qfn::AppendXmlEscaped(body, name, 0);
  return body + "</name><type>situation</type></" + tag + ">";
}

// One start or stop request; true when the hub answered with success.
bool SendManageRequest(const QCL_Connection& connection, const std::string& name) {
  RAS1_DECLARE("QCL");
  const std::string password = connection.password != nullptr ? connection.password : "";
  const std::string body = ManageBody(connection, password, name);
  RAS1_TRACE(
      RAS1_DETAIL, "request %s",
      ManageBody(connection, password.empty() ? "" : qfn::MaskSecret(password), name).c_str());
  const std::string url = std::string(connection.protocol != nullptr ? connection.protocol : "") +
                          (connection.host != nullptr ? connection.host : "") + ":" +
                          (connection.port != nullptr ? connection.port : "") + "///malvo/soap";
  char* response = nullptr;
  int unused = 0;
  const int status = QOP1_HTTPRequest(url.c_str(), body.c_str(), static_cast<uint32_t>(body.size()),
                                      &response, &unused, &connection.httpOptions);
  const bool done = status == 0 && qcl::situation::IsSuccess(response);
  if (const auto fault = qcl::HubFault(response)) {
    progress.refused = true;
    progress.fault = fault->text;
  }
  std::free(response);
  return done;
}

int SelectAndManage(const QCL_Connection* connection) {
  RAS1_DECLARE("QCL");
  std::string query;
  if (!progress.names.empty()) {
    SortUnique(&progress.names);
    progress.requested = progress.names.size();
    query = Query("SELECT AUTOSTART, SITNAME FROM Y7SRV.TSITDESC WHERE SITNAME=", progress.names,
                  "OR SITNAME=");
  } else {
    const int result = ValidateType(connection);
    if (result != 0) return result;
    query = Query("SELECT AUTOSTART, SITNAME FROM Y7SRV.TSITDESC WHERE AFFINITIES LIKE",
                  progress.affinities, " OR AFFINITIES LIKE ");
  }
  if (query.empty() || query.size() >= QCL_REQUEST_LIMIT) {
    progress.messageState = 99;
    return 9;
  }
  char* response = nullptr;
  int sent = 0;
  const int status = issueSoapRequest(connection, query.c_str(), nullptr, &response, &sent);
  // A fault, or any answer without the success marker, is a failed request too.
  const auto found = status == 0 ? qcl::situation::ActiveSituations(response) : std::nullopt;
  if (const auto fault = qcl::HubFault(response)) {
    progress.refused = true;
    progress.fault = fault->text;
  }
  std::free(response);
  if (!found) {
    RAS1_TRACE(RAS1_ERROR, "There is a communication error with the server");
    progress.messageState = 14;
    return 4;
  }
  progress.found = *found;
  if (progress.found.empty()) {
    if (progress.hasType)
      RAS1_TRACE(RAS1_ERROR, "No situations found for the specified type [%s]",
                 progress.type.c_str());
    else
      RAS1_TRACE(RAS1_ERROR, "No valid situations were specified");
    progress.messageState = progress.hasType ? 6 : 7;
    return 9;
  }
  for (const std::string& name : progress.found) {
    if (!SendManageRequest(*connection, name)) {
      RAS1_TRACE(RAS1_ERROR, "There is a communication error with the server");
      progress.messageState = 14;
      return 4;
    }
  }
  if (progress.found.size() < progress.requested) {
    RAS1_TRACE(RAS1_ERROR, "Some of the specified situations were invalid");
    progress.messageState = 9;
    return 11;
  }
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int adminwatch(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* /*state*/,
    char* processed, char* /*send*/, QCL_Connection* connection) {
  qcl::LeaveText(request, "");
  int result = 0;
  if (!getUserAuthorization()) {
    progress.messageState = 8;
    result = 2;
  } else {
    result = CheckArguments(argc, argv);
    if (result == 0) result = SelectAndManage(connection);
  }
  qcl::LeaveText(request, FinalMessage());
  *processed = 'Y';
  return result;
}
