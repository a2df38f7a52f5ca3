// The agent record and the hub statements that fill it. Every value reaches a statement
// as a hub literal, quoted and made safe for the request's XML body.
#include <cctype>
#include <optional>
#include <string>

#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qplcli/deploy_util.h"

namespace qplcli {

namespace {

std::optional<std::string> Literal(std::string_view value) { return qcl::HubLiteral(value, false); }

// The pattern that finds the systems of a host by its name in HOSTADDR.
std::optional<std::string> HostPattern(std::string_view host) {
  const auto exact = qcl::LikeText(host);
  if (!exact) return std::nullopt;
  return Literal("*<NM>" + *exact + "</NM>*");
}

int NotLoggedOn(const Step& step) {
  return qcl::EndStep(step.request, step.processed, step.send, "001E@S", 2);
}

// Sends the statement and names the request its answer belongs to; a value that could
// not be a literal (an empty statement) ends the command before anything was sent.
int Send(Session& session, const Step& step, const std::string& statement, int request) {
  if (statement.empty())
    return qcl::EndStep(step.request, step.processed, step.send, "099E@S", kStatementTooLong);
  const int result =
      qcl::SendStep(step.request, step.processed, step.send, statement, kStatementTooLong);
  if (result == 0) session.request = request;
  return result;
}

}  // namespace

void initAgentInfoStruct(AgentInfo& agent) {
  agent.msn[0] = agent.nodeId[0] = agent.hostname[0] = agent.configText[0] = '\0';
  agent.version[0] = agent.productCode[0] = '\0';
  agent.managedSystems.clear();
  agent.online = 'N';
}

std::string appendProductTypesQuery(std::string_view codes) {
  std::string clause;
  size_t at = 0;
  while (at <= codes.size()) {
    size_t end = codes.find(',', at);
    if (end == std::string_view::npos) end = codes.size();
    const std::string_view code = codes.substr(at, end - at);
    at = end + 1;
    if (code.empty()) continue;
    const auto literal = Literal(code);
    if (!literal) continue;
    clause += clause.empty() ? " AND (PRODUCT = " : " OR PRODUCT = ";
    clause += *literal;
  }
  if (!clause.empty()) clause += ")";
  return clause;
}

std::string createDeployTableQuery(const AgentInfo& agent, std::string_view command) {
  const auto msn = Literal(agent.msn);
  const auto node = Literal(agent.nodeId);
  const auto product = Literal(agent.productCode);
  if (!msn || !node || !product) return "";
  return "SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE TARGETMSN = " + *msn +
         " AND NODEID = " + *node + " AND PRODUCT = " + *product +
         " AND COMMAND = " + std::string(command);
}

int setupGetNodeHostnameQuery(Session& session, const Step& step) {
  if (getUserAuthorization() == 0) return NotLoggedOn(step);
  const auto node = Literal(session.current->nodeId);
  return Send(session, step,
              node ? "SELECT HOSTADDR FROM Y7SRV.INODESTS WHERE NODE=" + *node +
                         appendProductTypesQuery(kOsAgentCodes)
                   : "",
              GET_NODE_HOSTNAME);
}

int setupGetManagedSystemInfoQuery(Session& session, const Step& step) {
  if (getUserAuthorization() == 0) {
    const int result = NotLoggedOn(step);
    *step.send = 'Y';
    return result;
  }
  const auto msn = Literal(session.current->msn);
  return Send(session, step,
              msn ? "SELECT PRODUCT, HOSTADDR, Y7ONLINE, VERSION, RESERVED FROM Y7SRV.INODESTS "
                    "WHERE NODE=" +
                        *msn
                  : "",
              GET_MANAGED_SYSTEM_INFO);
}

int setupGetAgentManagedSystemInfoQuery(Session& session, const Step& step) {
  std::string code = session.current->productCode;
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto pattern = HostPattern(session.current->hostname);
  const auto product = Literal(code);
  return Send(session, step,
              pattern && product ? "SELECT NODE, Y7ONLINE, VERSION FROM Y7SRV.INODESTS WHERE "
                                   "HOSTADDR LIKE " +
                                       *pattern + " AND PRODUCT = " + *product
                                 : "",
              GET_AGENT_MANAGED_SYSTEM_INFO);
}

int setupGetSystemsManagedByAgent(Session& session, const Step& step, std::string_view msn) {
  const auto literal = Literal(msn);
  return Send(session, step,
              literal ? "SELECT NODE FROM Y7SRV.INODESTS WHERE THRUNODE=" + *literal : "",
              GET_SYSTEMS_MANAGED_BY_AGENT);
}

// The statement for the OS agents of the host, sent by the managed-system reader.
int SendManagedOsQuery(Session& session, const Step& step) {
  const auto pattern = HostPattern(session.current->hostname);
  return Send(session, step,
              pattern ? "SELECT NODE FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE " + *pattern +
                            appendProductTypesQuery(kOsAgentCodes)
                      : "",
              GET_MANAGED_OS_INFO);
}

}  // namespace qplcli
