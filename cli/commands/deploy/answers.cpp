// The readers of the hub's answers to the deploy commands' look-ups. An answer that the
// hub marks as a server exception is read as an unreadable one.
#include "qclcore/answers.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "qclcore/hub_failure.h"
#include "qclcore/soap_response.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qplcli/deploy_util.h"

namespace qplcli {

int SendManagedOsQuery(Session& session, const Step& step);

namespace {

// The rows of an answer; the parser's status, 6 for a server exception.
int Rows(const char* response, int columns, qcl::AnswerRows* rows) {
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException) return 6;
  return qcl::ReadAnswerRows(response, columns, rows);
}

int End(const Step& step, const std::string& message, int result) {
  return qcl::EndStep(step.request, step.processed, step.send, message, result);
}

// A hub value longer than its field ends the command as an unreadable answer.
int Unusable(const Step& step) { return End(step, "099E@S", 8); }

// The NM child of HOSTADDR when the answer carries it as markup; empty otherwise. False
// when the answer does not parse.
bool MarkedHost(const char* response, std::string* host) {
  char* value = nullptr;
  if (parseChildValueFromSoapResponse("HOSTADDR", "NM", response, &value) != 0) return false;
  std::unique_ptr<char, decltype(&std::free)> owned(value, &std::free);
  host->assign(value != nullptr ? value : "");
  return true;
}

}  // namespace

void TellHubFailure(const QCL_Connection* connection, int status, const char* response) {
  std::string reason = qcl::HubFailureReason(connection, status, response);
  if (reason.empty() && qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException)
    reason = qcl::kNoResultTable;
  if (!reason.empty()) qcl::ShowHubFailure(reason);
}

bool getHostnameFromHostaddrResponse(std::string_view hostaddr, std::string* host) {
  const size_t open = hostaddr.find("<NM>");
  const size_t close = hostaddr.find("</NM>");
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
    return false;
  *host = std::string(hostaddr.substr(open + 4, close - open - 4));
  return true;
}

int processGetNodeHostnameQuery(Session& session, const Step& step, const char* response,
                                const char* messageId) {
  AgentInfo& agent = *session.current;
  const std::string notFound = qcl::MessageRequest(messageId, 'S', {agent.nodeId, "HP"});
  std::string host;
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException || !MarkedHost(response, &host))
    return End(step, notFound, 9);
  bool found = !host.empty();
  if (!found) {
    qcl::AnswerRows rows;
    found = Rows(response, 1, &rows) == 0 && !rows.empty() &&
            getHostnameFromHostaddrResponse(rows[0][0], &host);
  }
  if (!found || host.empty()) return End(step, notFound, 8);
  if (!SetField(agent.hostname, host)) return Unusable(step);
  return 0;
}

int processGetManagedSystemInfoQuery(Session& session, const Step& step, const char* response) {
  AgentInfo& agent = *session.current;
  qcl::AnswerRows rows;  // PRODUCT, HOSTADDR, Y7ONLINE, VERSION, RESERVED
  if (Rows(response, 5, &rows) != 0 || rows.empty())
    return End(step, qcl::MessageRequest("005E", 'S', {agent.msn, "HP"}), 9);
  const auto& row = rows[0];
  if (!SetField(agent.productCode, row[0]) || !SetField(agent.version, row[3]))
    return Unusable(step);
  agent.online = row[2].empty() ? 'N' : row[2][0];
  std::string host;
  if (!MarkedHost(response, &host) || host.empty()) getHostnameFromHostaddrResponse(row[1], &host);
  if (host.empty() || !SetField(agent.hostname, host)) return Unusable(step);
  return SendManagedOsQuery(session, step);
}

int processGetManagedOSInfoQuery(Session& session, const Step& step, const char* response,
                                 const char* messageId) {
  qcl::AnswerRows rows;  // NODE
  const int status = Rows(response, 1, &rows);
  if (status != 0 && status != 5) return Unusable(step);
  if (rows.empty()) return End(step, qcl::MessageRequest(messageId, 'S'), 6);
  if (!SetField(session.current->nodeId, rows[0][0])) return Unusable(step);
  return 0;
}

int processGetSystemsManagedByAgent(AgentInfo& agent, const char* response) {
  RAS1_DECLARE("QCL");
  agent.managedSystems = agent.msn;
  qcl::AnswerRows rows;  // NODE
  if (Rows(response, 1, &rows) != 0) return 0;
  for (const auto& row : rows) {
    if (agent.managedSystems.size() + 2 + row[0].size() > kManagedSystemsLimit) {
      RAS1_TRACE(RAS1_ERROR, "The systems managed by %s are shown up to %zu characters", agent.msn,
                 kManagedSystemsLimit);
      break;
    }
    agent.managedSystems += ", " + row[0];
  }
  return 0;
}

int isManagedSystemOnline(const char* response, bool* online, int columns, int index) {
  *online = false;
  qcl::AnswerRows rows;
  if (columns <= 0 || index < 0 || index >= columns || Rows(response, columns, &rows) != 0 ||
      rows.empty())
    return 8;
  *online = !rows[0][index].empty() && rows[0][index][0] == 'Y';
  return 0;
}

int doesEntityExist(const char* response) {
  qcl::AnswerRows rows;
  return Rows(response, 1, &rows) == 0 && !rows.empty() ? 1 : 0;
}

bool ReadDeployAnswer(const char* response, int columns, DeployAnswer* answer) {
  qcl::AnswerRows rows;
  return Rows(response, columns, &rows) == 0 && ReadDeployAnswer(std::move(rows), answer);
}

bool ReadDeployAnswer(qcl::AnswerRows rows, DeployAnswer* answer) {
  if (rows.size() != 1) return false;
  answer->row = std::move(rows[0]);
  const std::string& code = answer->row[0];
  char* end = nullptr;
  answer->retval = std::strtol(code.c_str(), &end, 10);
  answer->numbered = !code.empty() && end != nullptr && *end == '\0';
  return true;
}

}  // namespace qplcli
