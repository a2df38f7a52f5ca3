// launchprobe, haltprobe and relaunchprobe: start, stop or restart agents named by their
// managed systems or by their host's node and product codes, through one request per
// agent in the hub's deploy table; with product codes alone, on this host through the
// deploy service. One source, built once per command: QPL_AGENT_MODE (0 start, 1 stop,
// 2 restart) and QPL_AGENT_COMMAND (the export's name) tell them apart.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/connection.h"
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qpl/deploy_service.h"
#include "qplcli/deploy_util.h"
#include "qplcli/listing.h"

#define QPL_TEXT(name) #name
#define QPL_CATALOGUE(name) "qcl" QPL_TEXT(name) "Err.xml"

namespace {

using qplcli::AgentInfo;
using qplcli::SetField;
using qplcli::Step;

// The deploy table's request of this command.
constexpr int GET_AGENT_INFO_FROM_QPLDPLY = 10;
constexpr size_t kAnswerLength = 15;

struct Mode {
  const char* deployCommand;
  TASK_RC (*local)(const QPL::String&, const QPL::String&, TaskQueueElem*);
};
constexpr Mode kModes[] = {
    {"'START'", &launchProbe}, {"'STOP'", &haltProbe}, {"'RESTART'", &relaunchProbe}};

// One run of the command; the plug-in serves one run per load.
struct AgentCommand {
  int mode = 0;
  const char* catalogue = nullptr;
  bool started = false;
  qplcli::Session session;
  std::vector<std::unique_ptr<AgentInfo>> agents;  // in the order they were found
  std::unique_ptr<AgentInfo> walking;              // the record being filled
  std::vector<std::string> systems, types;
  size_t systemAt = 0, typeAt = 0, agentAt = 0;
  bool force = false;
};
AgentCommand command;

int End(const Step& step, const std::string& message, int result) {
  return qcl::EndStep(step.request, step.processed, step.send, message, result);
}

std::unique_ptr<AgentInfo> NewRecord() {
  auto agent = std::make_unique<AgentInfo>();
  qplcli::initAgentInfoStruct(*agent);
  return agent;
}

void Begin(std::unique_ptr<AgentInfo> agent) {
  command.walking = std::move(agent);
  command.session.current = command.walking.get();
}

// The current record joins the list; the session keeps pointing at it.
void Keep() { command.agents.push_back(std::move(command.walking)); }

// A whole code of the list: an empty one names no product, so it is no OS agent.
bool IsOsAgent(const char* code) { return qplcli::InCodeList(code, qplcli::kOsAgentCodes); }

int ManagedSystemsOf(const Step& step) {
  AgentInfo& agent = *command.agents[command.agentAt];
  command.session.current = &agent;
  return qplcli::setupGetSystemsManagedByAgent(command.session, step, agent.msn);
}

int NextSystem(const Step& step) {
  if (command.systemAt == command.systems.size()) {
    command.agentAt = 0;
    return ManagedSystemsOf(step);
  }
  if (command.systemAt > 0) Begin(NewRecord());
  SetField(command.walking->msn, command.systems[command.systemAt++]);  // checked on the first call
  return qplcli::setupGetManagedSystemInfoQuery(command.session, step);
}

int NextType(const Step& step) {
  if (command.typeAt == command.types.size()) {
    command.agentAt = 0;
    return ManagedSystemsOf(step);
  }
  if (command.typeAt > 0) {
    auto agent = NewRecord();
    SetField(agent->nodeId, command.agents.back()->nodeId);
    Begin(std::move(agent));
  }
  SetField(command.walking->productCode, command.types[command.typeAt++]);
  return qplcli::setupGetNodeHostnameQuery(command.session, step);
}

// "A, B": each agent's text once, in the order of the agents.
std::string Joined(bool products) {
  std::string text;
  for (const auto& agent : command.agents) {
    const std::string item = products ? agent->productCode : agent->managedSystems;
    if (products && !text.empty() && text.find(item) != std::string::npos) continue;
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}

int ExecuteFrom(const Step& step) {
  for (; command.agentAt < command.agents.size(); ++command.agentAt) {
    AgentInfo& agent = *command.agents[command.agentAt];
    const bool skipped =
        (command.mode == 0 && agent.online == 'Y') || (command.mode == 1 && agent.online == 'N');
    if (skipped) {
      qplcli::displayTwoParamMessage(agent.productCode, agent.managedSystems, "014I",
                                     command.catalogue, true);
      continue;
    }
    qplcli::displayOneParamMessage(agent.productCode, "007I", command.catalogue, true);
    const std::string statement =
        qplcli::createDeployTableQuery(agent, kModes[command.mode].deployCommand);
    if (statement.empty()) return End(step, "099E@S", qplcli::kStatementTooLong);
    command.session.current = &agent;
    const int result = qcl::SendStep(step.request, step.processed, step.send, statement,
                                     qplcli::kStatementTooLong);
    if (result == 0) command.session.request = GET_AGENT_INFO_FROM_QPLDPLY;
    return result;
  }
  return End(step, "", 0);
}

int Execute(const Step& step) {
  RAS1_DECLARE("QCL");
  for (const auto& agent : command.agents)
    if (IsOsAgent(agent->productCode))
      return End(step, qcl::MessageRequest("019E", 'S', {agent->msn, agent->productCode}), 9);
  if (!command.force) {
    qplcli::displayTwoParamMessage(Joined(true), Joined(false), "006I", command.catalogue, false);
    const int answer = AskConsoleCharacter("YyNn", "020I", command.catalogue, false, true);
    if (answer == EOF) {
      RAS1_TRACE(RAS1_ERROR, "The input ended at the confirmation: nothing was changed");
      std::printf("\n");
    }
    if (answer != 'Y' && answer != 'y') return End(step, "", 0);
  }
  command.agentAt = 0;
  return ExecuteFrom(step);
}

int DeployAnswer(const Step& step, const char* response) {
  AgentInfo& agent = *command.agents[command.agentAt];
  qcl::AnswerRows rows;  // RETVAL, RETMSGID, RETMSGPARM
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 3, &rows) != 0 || rows.size() != 1)
    return End(step, "099E@S", 8);
  const std::string& code = rows[0][0];
  char* end = nullptr;
  const long value = std::strtol(code.c_str(), &end, 10);
  const bool number = !code.empty() && end != nullptr && *end == '\0';
  if (number && value == 0) {
    qplcli::displayThreeParamMessage(agent.productCode, agent.nodeId, agent.managedSystems, "008I",
                                     command.catalogue, true);
    ++command.agentAt;
    return ExecuteFrom(step);
  }
  if (number && value == 19)
    return End(step, qcl::MessageRequest("021E", 'S', {rows[0][2], agent.nodeId}), 9);
  qplcli::displayOneParamMessage(agent.productCode, "009E", command.catalogue, true);
  qplcli::displayDeploymentErrorMessage(rows[0][1].c_str(), rows[0][2]);
  return End(step, "", 7);
}

int Local(const Step& step) {
  RAS1_DECLARE("QCL");
  std::vector<std::string> codes;
  for (const std::string& code : command.types) {
    if (code == "OV" || code == "MZ") {
      qplcli::displayTwoParamMessage(code, "Windows", "023W", command.catalogue, true);
      continue;
    }
    codes.push_back(code);
  }
  if (codes.empty()) return End(step, "", 6);
  if (!command.force) {
    std::string listed;
    for (const std::string& code : codes) listed += (listed.empty() ? "" : ", ") + code;
    qplcli::displayOneParamMessage(listed, "018I", command.catalogue, false);
    for (;;) {
      std::string word;
      if (!ReadConsoleWord(&word, kAnswerLength)) {
        RAS1_TRACE(RAS1_ERROR, "The input ended at the confirmation: nothing was changed");
        std::printf("\n");
        return End(step, "", 0);
      }
      const char answer = word[0];
      if (answer == 'N' || answer == 'n') return End(step, "", 0);
      if (answer == 'Y' || answer == 'y') break;
      qplcli::displayOneParamMessage(std::string(1, answer), "020I", command.catalogue, false);
    }
  }
  for (const std::string& code : codes) {
    qplcli::displayOneParamMessage(code, "007I", command.catalogue, true);
    if (Initialize_Quendal_Home() == nullptr) {
      qplcli::displayTwoParamMessage(code, "QUENDAL_HOME", "017E", command.catalogue, true);
      continue;
    }
    std::string lower = code;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const TASK_RC rc =
        kModes[command.mode].local(QPL::String(lower.c_str()), QPL::String(), nullptr);
    qplcli::displayOneParamMessage(code, rc == TASK_SUCCESS ? "015I" : "016E", command.catalogue,
                                   true);
  }
  return End(step, "", 0);
}

// Option values longer than their fields, or holding control characters, are refused.
template <size_t N>
bool AllFit(const std::vector<std::string>& values, char (&field)[N]) {
  for (const std::string& value : values)
    if (!SetField(field, value)) return false;
  return true;
}

int FirstCall(int argc, char** argv, const Step& step) {
  command.started = true;
  (*step.request)[0] = '\0';
  Begin(NewRecord());
  qplcli::collectOptionValues(argc, argv, {"-t", "--type"}, &command.types, true);
  qplcli::collectOptionValues(argc, argv, {"-m", "--system"}, &command.systems, false);
  bool node = false;
  std::string nodeValue;
  for (int at = 2; at < argc && argv[at] != nullptr; ++at) {
    const std::string word = argv[at];
    if (qcl::IsOption(argv[at], {"-n", "--node"}) && !node) {
      node = true;
      if (at + 1 < argc && argv[at + 1] != nullptr) nodeValue = argv[at + 1];
    } else if (qcl::IsOption(argv[at], {"-f", "--force"})) {
      command.force = true;
    }
  }
  const bool systems = !command.systems.empty();
  const bool types = !command.types.empty();
  if (systems && (types || node)) return End(step, "010E@S", 1);
  if (!systems && !types) return End(step, "002E@S", 1);
  AgentInfo scratch;
  if (!AllFit(command.systems, scratch.msn) || !AllFit(command.types, scratch.productCode) ||
      !SetField(command.walking->nodeId, nodeValue))
    return End(step, "002E@S", 1);
  if (systems) return NextSystem(step);
  if (node) return NextType(step);
  return Local(step);
}

int OsAgentAnswer(const Step& step, const char* response) {
  const int result = qplcli::processGetManagedOSInfoQuery(command.session, step, response, "022E");
  if (result != 0) {
    // The message request names the managed system.
    const std::string message =
        std::string(*step.request) + "@1@" + qcl::MessageParameter(command.session.current->msn);
    qcl::LeaveText(step.request, message);
    return result;
  }
  Keep();
  return NextSystem(step);
}

int AgentsOfHost(const Step& step, const char* response) {
  qcl::AnswerRows rows;  // NODE, Y7ONLINE, VERSION
  const std::string notFound =
      qcl::MessageRequest("013E", 'S', {command.walking->productCode, "HP"});
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 3, &rows) != 0 || rows.empty())
    return End(step, notFound, 9);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      auto agent = NewRecord();
      SetField(agent->nodeId, command.agents.back()->nodeId);
      SetField(agent->productCode, command.agents.back()->productCode);
      SetField(agent->hostname, command.agents.back()->hostname);
      Begin(std::move(agent));
    }
    AgentInfo& agent = *command.walking;
    if (!SetField(agent.msn, rows[r][0]) || !SetField(agent.version, rows[r][2]))
      return End(step, "099E@S", 8);
    agent.online = rows[r][1].empty() ? 'N' : rows[r][1][0];
    Keep();
  }
  return NextType(step);
}

int runAgentCommand(int mode, const char* catalogue, int argc, char** argv, char** request,
                    const char* response, int status, int* issued, char* processed, char* send,
                    const QCL_Connection* connection) {
  const Step step{request, processed, send};
  command.mode = mode;
  command.catalogue = catalogue;
  if (!command.started && *issued == 0 && command.session.request == qplcli::NO_REQUEST)
    return FirstCall(argc, argv, step);
  qplcli::TellHubFailure(connection, status, response);
  if (status != 0) return End(step, "099E@S", 8);
  const int outstanding = command.session.request;
  command.session.request = qplcli::NO_REQUEST;
  switch (outstanding) {
    case qplcli::GET_MANAGED_SYSTEM_INFO:
      return qplcli::processGetManagedSystemInfoQuery(command.session, step, response);
    case qplcli::GET_MANAGED_OS_INFO:
      return OsAgentAnswer(step, response);
    case qplcli::GET_NODE_HOSTNAME: {
      const int result =
          qplcli::processGetNodeHostnameQuery(command.session, step, response, "004E");
      return result != 0 ? result
                         : qplcli::setupGetAgentManagedSystemInfoQuery(command.session, step);
    }
    case qplcli::GET_AGENT_MANAGED_SYSTEM_INFO:
      return AgentsOfHost(step, response);
    case qplcli::GET_SYSTEMS_MANAGED_BY_AGENT:
      qplcli::processGetSystemsManagedByAgent(*command.agents[command.agentAt], response);
      if (++command.agentAt < command.agents.size()) return ManagedSystemsOf(step);
      return Execute(step);
    case GET_AGENT_INFO_FROM_QPLDPLY:
      return DeployAnswer(step, response);
    default:
      return End(step, "099E@S", 8);  // a call after the run ended
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QPL_AGENT_COMMAND(
    int argc, char** argv, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* connection) {
  return runAgentCommand(QPL_AGENT_MODE, QPL_CATALOGUE(QPL_AGENT_COMMAND), argc, argv, request,
                         response, status, issued, processed, send, connection);
}
