// showprobe: shows agents named by their managed systems (-m) or found by node and product
// codes (-n, -t): name, product, version with patch level, online state and, where the
// deploy service reports one, the configuration. The walk goes through the driver; the
// configuration look-ups of each agent go from here within the same call.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/connection.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qfn/ras1.h"
#include "qplcli/agent_config.h"
#include "qplcli/deploy_util.h"
#include "qplcli/listing.h"

namespace {

using qplcli::AgentInfo;
using qplcli::SetField;
using qplcli::Step;

constexpr const char* kUsage = "qclagentUsg.xml";

// One run of the command; the plug-in serves one run per load.
struct ViewAgentCommand {
  bool started = false;
  qplcli::Session session;
  std::unique_ptr<AgentInfo> agent;
  std::vector<std::string> systems, types;
  size_t systemAt = 0, typeAt = 0;
  std::string configText;  // grows with the configuration; never cut
  bool configured = false;
};
ViewAgentCommand command;

int End(const Step& step, const std::string& message, int result) {
  return qcl::EndStep(step.request, step.processed, step.send, message, result);
}

// The next agent of the lists: a system (request 1), else the next product code on the
// node (request 4); the end of the run when both are used up.
int Next(const Step& step) {
  AgentInfo& agent = *command.agent;
  if (command.systemAt < command.systems.size()) {
    if (!SetField(agent.msn, command.systems[command.systemAt++])) return End(step, "099E@S", 8);
    return qplcli::setupGetManagedSystemInfoQuery(command.session, step);
  }
  if (command.typeAt < command.types.size()) {
    if (!SetField(agent.productCode, command.types[command.typeAt++]))
      return End(step, "099E@S", 8);
    return qplcli::setupGetNodeHostnameQuery(command.session, step);
  }
  return End(step, "", 0);
}

int FirstCall(int argc, char** argv, const Step& step) {
  command.started = true;
  (*step.request)[0] = '\0';
  command.agent = std::make_unique<AgentInfo>();
  qplcli::initAgentInfoStruct(*command.agent);
  command.session.current = command.agent.get();
  std::optional<std::string> node;
  for (int at = 2; at + 1 < argc && argv[at] != nullptr; ++at)
    if (qcl::IsOption(argv[at], {"-n", "--node"}) && argv[at + 1] != nullptr) node = argv[at + 1];
  qplcli::collectOptionValues(argc, argv, {"-t", "--type"}, &command.types, true);
  qplcli::collectOptionValues(argc, argv, {"-m", "--system"}, &command.systems, false);
  const bool systems = !command.systems.empty(), types = !command.types.empty();
  if (systems && (types || node)) return End(step, "007E@S", 1);
  if (!systems && !types) return End(step, "002E@S", 1);
  if (types && !node) return End(step, "006E@S", 1);
  if (node && !SetField(command.agent->nodeId, *node)) return End(step, "006E@S", 1);
  // A name or code longer than its field of the record is refused, never cut.
  AgentInfo probe;
  for (const std::string& name : command.systems)
    if (!SetField(probe.msn, name)) return End(step, "002E@S", 1);
  for (const std::string& code : command.types)
    if (!SetField(probe.productCode, code)) return End(step, "002E@S", 1);
  return Next(step);
}

int HostAnswer(const Step& step, const char* response) {
  const int result = qplcli::processGetNodeHostnameQuery(command.session, step, response, "004E");
  if (result != 0) return result;
  const AgentInfo& agent = *command.agent;
  const auto pattern = qplcli::HostPatternLiteral(agent.hostname);
  const auto product = qcl::HubLiteral(agent.productCode, false);
  if (!pattern || !product) return End(step, "099E@S", qplcli::kStatementTooLong);
  const int sent = qcl::SendStep(step.request, step.processed, step.send,
                                 "SELECT NODE FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE " + *pattern +
                                     " AND PRODUCT = " + *product,
                                 qplcli::kStatementTooLong);
  if (sent == 0) command.session.request = qplcli::GET_AGENT_MANAGED_SYSTEM_INFO;
  return sent;
}

int AgentsAnswer(const Step& step, const char* response) {
  qcl::AnswerRows rows;  // NODE
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 1, &rows) != 0 || rows.empty())
    return End(step, qcl::MessageRequest("013E", 'S', {command.agent->productCode, "HP"}), 9);
  for (const auto& row : rows) command.systems.push_back(row[0]);
  return Next(step);
}

// The agent's lines: 001U to 004U, and 005U with the configuration when one was read.
int Show(const Step& step) {
  AgentInfo& agent = *command.agent;
  std::string online(1, agent.online);
  std::vector<std::string> values = {agent.msn, agent.productCode, agent.version, online};
  std::vector<const char*> labels = {"001U", "002U", "003U", "004U"};
  if (command.configured) {
    values.push_back(command.configText);
    labels.push_back("005U");
  }
  std::vector<char*> labelIds, cells;
  for (const char* label : labels) labelIds.push_back(const_cast<char*>(label));
  for (std::string& value : values) cells.push_back(value.data());
  const int shown = vOutputResourceData(labelIds.data(), kUsage, 1, static_cast<int>(labels.size()),
                                        cells.data(), 0);
  std::fflush(stdout);
  if (shown != 0) return End(step, "099E@S", 1);
  return Next(step);
}

// The deploy service's report of the agent's configuration; 0 when the walk goes on.
int Configuration(const Step& step, QCL_Connection* connection, int* issued) {
  const AgentInfo& agent = *command.agent;
  const auto msn = qcl::HubLiteral(agent.msn, false);
  const auto node = qcl::HubLiteral(agent.nodeId, false);
  const auto product = qcl::HubLiteral(agent.productCode, false);
  if (!msn || !node || !product) return End(step, "099E@S", 8);
  const auto answer = qplcli::AskHub(
      connection,
      "SELECT RETVAL, RETMSGID, RETMSGPARM, CONTEXT FROM QPL.QPLDPLY WHERE TARGETMSN = " + *msn +
          " AND NODEID = " + *node + " AND PRODUCT = " + *product + " AND COMMAND = 'GETCONFIG'",
      4, issued);
  RAS1_DECLARE("QCL");
  if (!answer.Sent()) return End(step, "099E@S", 8);
  qplcli::DeployAnswer report;  // RETVAL, RETMSGID, RETMSGPARM, CONTEXT
  if (answer.parseStatus != 0 || !qplcli::ReadDeployAnswer(answer.rows, &report))
    return End(step, "099E@S", 8);
  RAS1_TRACE(RAS1_DETAIL, "The configuration report of %zu characters came back",
             report.row[3].size());
  if (report.Is(19)) return End(step, qcl::MessageRequest("015E", 'S', {report.row[2]}), 9);
  if (report.row[0] != "0") {
    qplcli::displayOneParamMessage("", "016E", kUsage, true);
    qplcli::displayDeploymentErrorMessage(report.row[1].c_str(), report.row[2]);
    return End(step, "", 7);
  }
  if (!qplcli::ConfigurationText(report.row[3], &command.configText)) return End(step, "099E@S", 8);
  command.configured = true;
  return Show(step);
}

// Whether the agent has a configuration to look up, and then the look-up; agents without
// one are shown at once.
int ConfigurationLookup(const Step& step, QCL_Connection* connection, int* issued) {
  const AgentInfo& agent = *command.agent;
  if (qplcli::InCodeList(agent.productCode, qplcli::kOsAgentCodes) ||
      qplcli::InCodeList(agent.productCode, qplcli::kMetafileAgentCodes))
    return Show(step);
  const auto msn = qcl::HubLiteral(agent.msn, false);
  if (!msn) return End(step, "099E@S", 8);
  const auto thru = qplcli::AskHub(
      connection, "SELECT THRUNODE FROM Y7SRV.INODESTS WHERE NODE=" + *msn, 1, issued);
  if (!thru.Sent() || (thru.parseStatus != 0 && thru.parseStatus != 5))
    return End(step, "099E@S", 8);
  if (thru.rows.empty()) return Show(step);
  const auto thruNode = qcl::HubLiteral(thru.rows[0][0], false);
  if (!thruNode) return End(step, "099E@S", 8);
  const auto owner = qplcli::AskHub(
      connection, "SELECT PRODUCT FROM Y7SRV.INODESTS WHERE NODE=" + *thruNode, 1, issued);
  if (!owner.Sent() || (owner.parseStatus != 0 && owner.parseStatus != 5))
    return End(step, "099E@S", 8);
  // A thru-node the hub has no row of: its product is unknown, so the agent is no
  // subnode of a metafile agent that the hub knows of; shown without configuration.
  if (owner.rows.empty() || qplcli::InCodeList(owner.rows[0][0], qplcli::kMetafileAgentCodes))
    return Show(step);
  return Configuration(step, connection, issued);
}

int SystemAnswer(const Step& step, const char* response, QCL_Connection* connection, int* issued) {
  AgentInfo& agent = *command.agent;
  qcl::AnswerRows rows;  // PRODUCT, HOSTADDR, Y7ONLINE, VERSION, RESERVED
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 5, &rows) != 0 || rows.empty())
    return End(step, qcl::MessageRequest("005E", 'S', {agent.msn, "HP"}), 9);
  const auto& row = rows[0];
  if (qplcli::InCodeList(row[0], qplcli::kServerComponentCodes))
    return End(step, qcl::MessageRequest("014E", 'S', {agent.msn}), 9);
  const std::string version = row[3] + "." + qplcli::ReadReserved(row[4]).patchLevel;
  if (!SetField(agent.productCode, row[0]) || !SetField(agent.version, version))
    return End(step, "099E@S", 8);
  agent.online = row[2].empty() ? 'N' : row[2][0];
  command.configText.clear();
  command.configured = false;
  return ConfigurationLookup(step, connection, issued);
}

int RunStep(int argc, char** argv, char** request, const char* response, int status, int* issued,
            char* processed, char* send, QCL_Connection* connection) {
  const Step step{request, processed, send};
  if (!command.started && *issued == 0 && command.session.request == qplcli::NO_REQUEST)
    return FirstCall(argc, argv, step);
  qplcli::TellHubFailure(connection, status, response);
  if (status != 0) return End(step, qplcli::FailedRequestMessage(status), 8);
  const int outstanding = command.session.request;
  command.session.request = qplcli::NO_REQUEST;
  switch (outstanding) {
    case qplcli::GET_NODE_HOSTNAME:
      return HostAnswer(step, response);
    case qplcli::GET_AGENT_MANAGED_SYSTEM_INFO:
      return AgentsAnswer(step, response);
    case qplcli::GET_MANAGED_SYSTEM_INFO:
      return SystemAnswer(step, response, connection, issued);
    default:
      return End(step, "099E@S", 8);  // a call after the run ended
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int showprobe(
    int argc, char** argv, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* connection) {
  return RunStep(argc, argv, request, response, status, issued, processed, send, connection);
}
