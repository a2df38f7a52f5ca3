// puthost: installs an agent of one product on one node through a 'DEPLOY' request in the
// hub's deploy table, carrying the user's properties as a configuration stream (or, for
// the metafile agent, its configuration file, script and restart choice). An agent that
// is already installed gets the same request once more as 'SETCONFIG'.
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
#include "qplcli/agent_config.h"
#include "qplcli/deploy_util.h"
#include "qplcli/listing.h"

namespace {

using qplcli::AgentInfo;
using qplcli::SetField;
using qplcli::Step;

constexpr const char* kCatalogue = "qclputhostErr.xml";

// The requests of this command: the node check and the deploy-table request.
constexpr int CHECK_NODE = 2;
constexpr int DEPLOY_AGENT = 15;

// One run of the command; the plug-in serves one run per load.
struct PutHostCommand {
  bool started = false;
  int request = qplcli::NO_REQUEST;
  std::unique_ptr<AgentInfo> agent;
  std::vector<const char*> words;
  bool metafile = false;
  bool repeated = false;   // the 'SETCONFIG' repetition was sent
  std::string conditions;  // what follows COMMAND in the statement
};
PutHostCommand command;

int End(const Step& step, const std::string& message, int result) {
  command.agent.reset();
  return qcl::EndStep(step.request, step.processed, step.send, message, result);
}

int End(const Step& step, const qplcli::ConfigOutcome& outcome) {
  return End(step, outcome.message, outcome.result);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int Send(const Step& step, const std::string& statement, int request) {
  const int result =
      qcl::SendStep(step.request, step.processed, step.send, statement, qplcli::kStatementTooLong);
  if (result == 0) command.request = request;
  return result;
}

int FirstCall(int argc, char** argv, const Step& step) {
  command.started = true;
  (*step.request)[0] = '\0';
  qplcli::TraceArguments(argc, argv);
  command.agent = std::make_unique<AgentInfo>();
  qplcli::initAgentInfoStruct(*command.agent);
  std::optional<std::string> product, node;
  for (int at = 2; at < argc && argv[at] != nullptr; ++at) {
    const char* next = at + 1 < argc ? argv[at + 1] : nullptr;
    if (qcl::IsOption(argv[at], {"-t", "--type"})) {
      if (next != nullptr) product = next;
    } else if (qcl::IsOption(argv[at], {"-n", "--node"})) {
      if (next != nullptr) node = next;
    }
  }
  const char* const propertyNames[] = {"-p", "--property"};
  command.words = qplcli::collectOptionWords(argc, argv, propertyNames, 2);
  // A value longer than its field is refused as a missing one, never cut.
  if (!product || product->empty() || !SetField(command.agent->productCode, *product))
    return End(step, "001E@S", 1);
  if (!node || node->empty() || !SetField(command.agent->nodeId, *node))
    return End(step, "008E@S", 1);
  if (getUserAuthorization() == 0) return End(step, "002E@S", 2);
  const auto literal = qcl::HubLiteral(command.agent->nodeId, false);
  return Send(step,
              "SELECT PRODUCT FROM Y7SRV.INODESTS WHERE NODE=" + *literal +
                  qplcli::appendProductTypesQuery(qplcli::kOsAgentCodes),
              CHECK_NODE);
}

// The deploy-table statement with the given command ('DEPLOY' or 'SETCONFIG').
std::string DeployStatement(const char* deployCommand) {
  const AgentInfo& agent = *command.agent;
  return "SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE NODEID = " +
         *qcl::HubLiteral(agent.nodeId, false) +
         " AND PRODUCT = " + *qcl::HubLiteral(agent.productCode, false) +
         " AND COMMAND = " + deployCommand + command.conditions;
}

int NodeAnswer(const Step& step, const char* response) {
  AgentInfo& agent = *command.agent;
  if (qplcli::doesEntityExist(response) == 0)
    return End(step, qcl::MessageRequest("009E", 'S', {agent.nodeId}), 9);
  qcl::AnswerRows rows;  // PRODUCT
  if (qcl::ReadAnswerRows(response, 1, &rows) == 0 && !rows.empty())
    SetField(agent.productCode,
             rows[0][0] == "WD" ? Upper(agent.productCode) : Lower(agent.productCode));
  const std::string upper = Upper(agent.productCode);
  if (qplcli::InCodeList(upper, qplcli::kOsAgentCodes))
    return End(step, qcl::MessageRequest("014E", 'S', {agent.nodeId}), 9);
  command.metafile = qplcli::InCodeList(upper, qplcli::kMetafileAgentCodes);
  const qplcli::ConfigOutcome outcome =
      command.metafile
          ? qplcli::MetafileConditions(command.words, std::nullopt, &command.conditions)
          : qplcli::StandardConditions(command.words, agent.productCode, &command.conditions);
  if (outcome.result != 0) return End(step, outcome);
  qplcli::displayOneParamMessage(agent.productCode, "010I", kCatalogue, true);
  const std::string statement = DeployStatement("'DEPLOY'");
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_DETAIL, "The deploy request of %zu characters is sent", statement.size());
  return Send(step, statement, DEPLOY_AGENT);
}

int DeployAnswer(const Step& step, const char* response) {
  const AgentInfo& agent = *command.agent;
  qplcli::DeployAnswer answer;  // RETVAL, RETMSGID, RETMSGPARM
  if (!qplcli::ReadDeployAnswer(response, 3, &answer)) return End(step, "099E@S", 8);
  const std::string& parameters = answer.row[2];
  if (answer.Is(0))
    return End(step, qcl::MessageRequest("006I", 'S', {agent.productCode, "HP"}), 0);
  if (answer.Is(19))
    return End(step, qcl::MessageRequest("016E", 'S', {agent.productCode, parameters}), 9);
  if (answer.Is(14))
    return End(
        step,
        qcl::MessageRequest(
            "017E", 'S', {agent.productCode, agent.nodeId, qplcli::DeploymentField(parameters, 2)}),
        9);
  // Installed already: the configuration goes once more as 'SETCONFIG'; a second
  // "installed" answer to that is an error like any other.
  if (answer.Is(5) && !command.metafile && !command.repeated) {
    command.repeated = true;
    return Send(step, DeployStatement("'SETCONFIG'"), DEPLOY_AGENT);
  }
  qplcli::displayOneParamMessage(agent.productCode, "020E", kCatalogue, true);
  qplcli::displayDeploymentErrorMessage(answer.row[1].c_str(), parameters);
  return End(step, "", 7);
}

int RunStep(int argc, char** argv, char** request, const char* response, int status, int* issued,
            char* processed, char* send, const QCL_Connection* connection) {
  const Step step{request, processed, send};
  if (!command.started && *issued == 0 && command.request == qplcli::NO_REQUEST)
    return FirstCall(argc, argv, step);
  qplcli::TellHubFailure(connection, status, response);
  if (status != 0) return End(step, qplcli::FailedRequestMessage(status), 8);
  const int outstanding = command.request;
  command.request = qplcli::NO_REQUEST;
  switch (outstanding) {
    case CHECK_NODE:
      return NodeAnswer(step, response);
    case DEPLOY_AGENT:
      return DeployAnswer(step, response);
    default:
      return End(step, "099E@S", 8);  // a call after the run ended
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int puthost(int argc, char** argv, char** request,
                                                              const char* response, int status,
                                                              int* issued, char* processed,
                                                              char* send,
                                                              QCL_Connection* connection) {
  return RunStep(argc, argv, request, response, status, issued, processed, send, connection);
}
