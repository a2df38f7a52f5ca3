// refreshprobe: updates the agents of one product on one node to the depot's level, or to
// a given version, through one 'MAINT' request in the hub's deploy table. The node's OS
// agent must be online; the shared components (CL, BS, FJ) go to the node itself, other
// products after a look-up of their agents and the systems those manage.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/connection.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qplcli/deploy_util.h"
#include "qplcli/listing.h"

namespace {

using qplcli::AgentInfo;
using qplcli::SetField;
using qplcli::Step;

constexpr const char* kCatalogue = "qclrefreshprobeErr.xml";

// The requests of this command beside the utilities'.
constexpr int GET_NODE_INFO = 2;
constexpr int UPDATE_AGENT = 14;

// One run of the command; the plug-in serves one run per load.
struct RefreshCommand {
  bool started = false;
  qplcli::Session session;
  std::unique_ptr<AgentInfo> agent;
  std::optional<std::string> version;
  std::string osCode;
  bool framework = false;
  bool force = false;
  std::vector<std::string> agents;  // managed system names of the product's agents
  size_t agentAt = 0;
  std::vector<std::string> affected;  // shown in the confirmation
  size_t affectedSize = 0;
};
RefreshCommand command;

int End(const Step& step, const std::string& message, int result) {
  return qcl::EndStep(step.request, step.processed, step.send, message, result);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int FirstCall(int argc, char** argv, const Step& step) {
  command.started = true;
  (*step.request)[0] = '\0';
  command.agent = std::make_unique<AgentInfo>();
  qplcli::initAgentInfoStruct(*command.agent);
  command.session.current = command.agent.get();
  std::optional<std::string> product, node;
  for (int at = 2; at < argc && argv[at] != nullptr; ++at) {
    const char* next = at + 1 < argc ? argv[at + 1] : nullptr;
    if (qcl::IsOption(argv[at], {"-t", "--type"})) {
      if (next != nullptr) product = next;
    } else if (qcl::IsOption(argv[at], {"-n", "--node"})) {
      if (next != nullptr) node = next;
    } else if (qcl::IsOption(argv[at], {"-v", "--version"})) {
      if (next != nullptr) command.version = qplcli::NormaliseVersion(next);
    } else if (qcl::IsOption(argv[at], {"-f", "--force"})) {
      command.force = true;
    }
  }
  // A value longer than its field is refused as a missing one, never cut.
  if (!product || product->empty() || !SetField(command.agent->productCode, *product))
    return End(step, "001E@S", 1);
  if (!node || node->empty() || !SetField(command.agent->nodeId, *node))
    return End(step, "003E@S", 1);
  if (getUserAuthorization() == 0) return End(step, "002E@S", 2);
  const auto literal = qcl::HubLiteral(command.agent->nodeId, false);
  const int result = qcl::SendStep(
      step.request, step.processed, step.send,
      "SELECT HOSTADDR, Y7ONLINE, PRODUCT FROM Y7SRV.INODESTS WHERE NODE=" + *literal +
          qplcli::appendProductTypesQuery(qplcli::kOsAgentCodes),
      qplcli::kStatementTooLong);
  if (result == 0) command.session.request = GET_NODE_INFO;
  return result;
}

std::string AffectedList() {
  std::string list;
  for (const std::string& system : command.affected) list += (list.empty() ? "" : ",") + system;
  return list;
}

// The 'MAINT' request, after the user confirmed when asked.
int Update(const Step& step, bool ask) {
  RAS1_DECLARE("QCL");
  AgentInfo& agent = *command.agent;
  if (ask) {
    const std::string target = command.framework ? agent.nodeId : AffectedList();
    const char* id = command.version ? (command.framework ? "016I" : "012I")
                                     : (command.framework ? "008I" : "007I");
    if (command.version)
      qplcli::displayThreeParamMessage(agent.productCode, target, *command.version, id, kCatalogue,
                                       false);
    else
      qplcli::displayTwoParamMessage(agent.productCode, target, id, kCatalogue, false);
    const int answer = AskConsoleCharacter("YyNn", "013E", kCatalogue, false, true);
    if (answer == EOF) {
      RAS1_TRACE(RAS1_ERROR, "The input ended at the confirmation: nothing was changed");
      std::printf("\n");
    }
    if (answer != 'Y' && answer != 'y') return End(step, "", 0);
  }
  qplcli::displayOneParamMessage(agent.productCode, "011I", kCatalogue, true);
  const auto node = qcl::HubLiteral(agent.nodeId, false);
  const auto product = qcl::HubLiteral(agent.productCode, false);
  std::string statement =
      "SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE NODEID = " + *node +
      " AND PRODUCT = " + *product;
  if (command.version) {
    const auto version = qcl::HubLiteral(*command.version, false);
    if (!version) return End(step, "099E@S", qplcli::kStatementTooLong);
    statement += " AND VERSION = " + *version;
  }
  statement += " AND COMMAND = 'MAINT'";
  const int result =
      qcl::SendStep(step.request, step.processed, step.send, statement, qplcli::kStatementTooLong);
  if (result == 0) command.session.request = UPDATE_AGENT;
  return result;
}

int NodeAnswer(const Step& step, const char* response) {
  AgentInfo& agent = *command.agent;
  const int hostResult =
      qplcli::processGetNodeHostnameQuery(command.session, step, response, "004E");
  if (hostResult != 0) return hostResult;
  qcl::AnswerRows rows;  // HOSTADDR, Y7ONLINE, PRODUCT
  bool online = false;
  const bool read = qplcli::isManagedSystemOnline(response, &online, 3, 1) == 0 &&
                    qcl::ReadAnswerRows(response, 3, &rows) == 0 && !rows.empty();
  if (!read || !online)
    return End(step, qcl::MessageRequest("014E", 'S', {agent.productCode, agent.nodeId}), 6);
  command.osCode = Upper(rows[0][2]);
  const std::string code = rows[0][2] == "WD" ? Upper(agent.productCode) : Lower(agent.productCode);
  SetField(agent.productCode, code);  // the same length
  const std::string upper = Upper(code);
  const bool windows = command.osCode == "WD";
  if (upper == "CL") {
    command.framework = true;
  } else if (upper == "BS") {
    if (!windows) return End(step, qcl::MessageRequest("018E", 'S', {agent.productCode}), 6);
    command.framework = true;
  } else if (upper == "FJ") {
    if (windows) return End(step, qcl::MessageRequest("017E", 'S', {agent.productCode}), 6);
    command.framework = true;
  }
  if (command.framework) return Update(step, !command.force);
  return qplcli::setupGetAgentManagedSystemInfoQuery(command.session, step);
}

int AgentsAnswer(const Step& step, const char* response) {
  AgentInfo& agent = *command.agent;
  qcl::AnswerRows rows;  // NODE, Y7ONLINE, VERSION
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 3, &rows) != 0 || rows.empty())
    return End(step, qcl::MessageRequest("010E", 'S', {agent.nodeId, "HP", agent.productCode}), 9);
  for (const auto& row : rows) command.agents.push_back(row[0]);
  if (command.force) return Update(step, false);
  command.agentAt = 0;
  return qplcli::setupGetSystemsManagedByAgent(command.session, step, command.agents[0]);
}

// The affected systems are kept up to the utilities' limit of a managed-systems text.
void Affect(const std::string& system) {
  RAS1_DECLARE("QCL");
  if (command.affectedSize + system.size() + 1 > qplcli::kManagedSystemsLimit) {
    RAS1_TRACE(RAS1_ERROR, "The affected systems are shown up to %zu characters",
               qplcli::kManagedSystemsLimit);
    return;
  }
  command.affectedSize += system.size() + 1;
  command.affected.push_back(system);
}

int SystemsAnswer(const Step& step, const char* response) {
  qcl::AnswerRows rows;  // NODE
  const int status = qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException
                         ? 6
                         : qcl::ReadAnswerRows(response, 1, &rows);
  if (status != 0 && status != 5) return End(step, "099E@S", 8);
  Affect(command.agents[command.agentAt]);
  for (const auto& row : rows) Affect(row[0]);
  if (++command.agentAt < command.agents.size())
    return qplcli::setupGetSystemsManagedByAgent(command.session, step,
                                                 command.agents[command.agentAt]);
  return Update(step, true);
}

int UpdateAnswer(const Step& step, const char* response) {
  AgentInfo& agent = *command.agent;
  qcl::AnswerRows rows;  // RETVAL, RETMSGID, RETMSGPARM
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 3, &rows) != 0 || rows.size() != 1)
    return End(step, "099E@S", 8);
  const std::string& code = rows[0][0];
  const std::string& parameters = rows[0][2];
  char* end = nullptr;
  const long value = std::strtol(code.c_str(), &end, 10);
  const bool number = !code.empty() && end != nullptr && *end == '\0';
  if (number && value == 0) {
    qplcli::displayOneParamMessage(agent.productCode, "009I", kCatalogue, true);
    return End(step, "", 0);
  }
  if (number && value == 19)
    return End(step, qcl::MessageRequest("014E", 'S', {parameters, agent.nodeId}), 9);
  if (number && value == 14)
    return End(step,
               qcl::MessageRequest("006E", 'S',
                                   {agent.productCode, qplcli::DeploymentField(parameters, 2)}),
               9);
  if (number && value == 21)
    return End(step,
               qcl::MessageRequest("005E", 'S',
                                   {command.version.value_or(""), agent.productCode,
                                    qplcli::DeploymentField(parameters, 3)}),
               9);
  qplcli::displayOneParamMessage(agent.productCode, "015E", kCatalogue, true);
  qplcli::displayDeploymentErrorMessage(rows[0][1].c_str(), parameters);
  return End(step, "", 7);
}

int RunStep(int argc, char** argv, char** request, const char* response, int status, int* issued,
            char* processed, char* send, const QCL_Connection* connection) {
  const Step step{request, processed, send};
  if (!command.started && *issued == 0 && command.session.request == qplcli::NO_REQUEST)
    return FirstCall(argc, argv, step);
  qplcli::TellHubFailure(connection, status, response);
  if (status != 0) return End(step, qplcli::FailedRequestMessage(status), 8);
  const int outstanding = command.session.request;
  command.session.request = qplcli::NO_REQUEST;
  switch (outstanding) {
    case GET_NODE_INFO:
      return NodeAnswer(step, response);
    case qplcli::GET_AGENT_MANAGED_SYSTEM_INFO:
      return AgentsAnswer(step, response);
    case qplcli::GET_SYSTEMS_MANAGED_BY_AGENT:
      return SystemsAnswer(step, response);
    case UPDATE_AGENT:
      return UpdateAnswer(step, response);
    default:
      return End(step, "099E@S", 8);  // a call after the run ended
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int refreshprobe(
    int argc, char** argv, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* connection) {
  return RunStep(argc, argv, request, response, status, issued, processed, send, connection);
}
