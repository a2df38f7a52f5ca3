// setuphost: changes the configuration of an installed agent, named by its managed
// system, through one 'SETCONFIG' request in the hub's deploy table, carrying the user's
// properties as a configuration stream (or, for the metafile agent, its configuration
// file, script and restart choice). Monitoring-server components and OS agents are
// refused. -f is accepted; the request goes without a question either way.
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

constexpr const char* kCatalogue = "qclsetuphostErr.xml";

// The requests of this command: the product look-up and the deploy-table request.
constexpr int GET_PRODUCT = qplcli::GET_MANAGED_SYSTEM_INFO;
constexpr int CONFIG_AGENT = 13;

// One run of the command; the plug-in serves one run per load.
struct SetupHostCommand {
  bool started = false;
  int request = qplcli::NO_REQUEST;
  std::unique_ptr<AgentInfo> agent;
  std::vector<const char*> words;
  bool force = false;  // recorded; nothing is asked
};
SetupHostCommand command;

int End(const Step& step, const std::string& message, int result) {
  command.agent.reset();
  return qcl::EndStep(step.request, step.processed, step.send, message, result);
}

int End(const Step& step, const qplcli::ConfigOutcome& outcome) {
  return End(step, outcome.message, outcome.result);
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
  std::optional<std::string> msn;
  for (int at = 2; at < argc && argv[at] != nullptr; ++at) {
    const char* next = at + 1 < argc ? argv[at + 1] : nullptr;
    if (qcl::IsOption(argv[at], {"-m", "--system"})) {
      if (next != nullptr) msn = next;
    } else if (qcl::IsOption(argv[at], {"-f", "--force"})) {
      command.force = true;
    }
  }
  const char* const propertyNames[] = {"-p", "--property"};
  command.words = qplcli::collectOptionWords(argc, argv, propertyNames, 2);
  // A name longer than its field is refused as a missing one, never cut.
  if (!msn || msn->empty() || !SetField(command.agent->msn, *msn)) return End(step, "001E@S", 1);
  if (command.words.empty()) return End(step, "004E@S", 1);
  if (getUserAuthorization() == 0) return End(step, "002E@S", 2);
  return Send(step,
              "SELECT PRODUCT FROM Y7SRV.INODESTS WHERE NODE=" +
                  *qcl::HubLiteral(command.agent->msn, false),
              GET_PRODUCT);
}

std::string DeployStatement(const std::string& conditions) {
  return "SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE TARGETMSN = " +
         *qcl::HubLiteral(command.agent->msn, false) + " AND COMMAND = 'SETCONFIG'" + conditions;
}

int ProductAnswer(const Step& step, const char* response) {
  AgentInfo& agent = *command.agent;
  qcl::AnswerRows rows;  // PRODUCT
  const int status = qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException
                         ? 6
                         : qcl::ReadAnswerRows(response, 1, &rows);
  if (status != 0 && status != 5) return End(step, "099E@S", 9);
  if (rows.empty()) return End(step, qcl::MessageRequest("003E", 'S', {agent.msn, "HP"}), 9);
  if (!SetField(agent.productCode, rows[0][0])) return End(step, "099E@S", 8);
  const std::string code = agent.productCode;
  if (qplcli::InCodeList(code, qplcli::kServerComponentCodes))
    return End(step, qcl::MessageRequest("005E", 'S', {agent.msn}), 9);
  if (qplcli::InCodeList(code, qplcli::kOsAgentCodes))
    return End(step, qcl::MessageRequest("009E", 'S', {agent.msn}), 9);
  std::string conditions;
  const qplcli::ConfigOutcome outcome =
      qplcli::InCodeList(code, qplcli::kMetafileAgentCodes)
          ? qplcli::MetafileConditions(command.words, "N", &conditions)
          : qplcli::StandardConditions(command.words, code, &conditions);
  if (outcome.result != 0) return End(step, outcome);
  qplcli::displayOneParamMessage(agent.msn, "014I", kCatalogue, true);
  const std::string statement = DeployStatement(conditions);
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_DETAIL, "The configuration request of %zu characters is sent", statement.size());
  return Send(step, statement, CONFIG_AGENT);
}

int ConfigAnswer(const Step& step, const char* response) {
  const AgentInfo& agent = *command.agent;
  qplcli::DeployAnswer answer;  // RETVAL, RETMSGID, RETMSGPARM
  if (!qplcli::ReadDeployAnswer(response, 3, &answer)) return End(step, "099E@S", 8);
  if (answer.Is(0)) return End(step, qcl::MessageRequest("008I", 'S', {agent.msn}), 0);
  if (answer.Is(19)) return End(step, qcl::MessageRequest("017E", 'S', {answer.row[2]}), 9);
  qplcli::displayOneParamMessage(agent.msn, "020E", kCatalogue, true);
  qplcli::displayDeploymentErrorMessage(answer.row[1].c_str(), answer.row[2]);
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
    case GET_PRODUCT:
      return ProductAnswer(step, response);
    case CONFIG_AGENT:
      return ConfigAnswer(step, response);
    default:
      return End(step, "099E@S", 8);  // a call after the run ended
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int setuphost(
    int argc, char** argv, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* connection) {
  return RunStep(argc, argv, request, response, status, issued, processed, send, connection);
}
