// The deploy utilities on any input: the first half as a hub answer through every reader,
// the second as command-line words through the option lists, and both as the parameters
// of a message request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qclcore/step.h"
#include "qplcli/deploy_util.h"

namespace {

// A field's text always ends inside the field.
template <size_t N>
void CheckField(const char (&field)[N]) {
  bool ended = false;
  // Looks for a terminator anywhere in the array. N comes from the array type itself, so the scan
  // cannot run past the field.
  for (size_t i = 0; i < N; ++i) ended = ended || field[i] == '\0';
  if (!ended) std::abort();
}

void CheckAgent(const qplcli::AgentInfo& agent) {
  CheckField(agent.msn);
  CheckField(agent.nodeId);
  CheckField(agent.hostname);
  CheckField(agent.version);
  CheckField(agent.productCode);
  if (agent.managedSystems.size() > qplcli::kManagedSystemsLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser, so the authorization is set once per process, at the first input, and
  // not again for later ones.
  static const bool logged = setUserAuthorization(1) != 0;
  (void)logged;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Going through c_str() cuts the answer at its first NUL, while the words keep theirs as
  // separators. Seven bytes split into three for the answer and four for the words.
  const std::string answer = std::string(input.substr(0, size / 2)).c_str();
  const std::string words = input.substr(size / 2);

  auto buffer = std::make_unique<char[]>(QCL_REQUEST_LIMIT);
  char* request = buffer.get();
  char processed = 'N';
  char send = 'N';
  // The step holds the addresses of these locals, so they must outlive every reader call below.
  const qplcli::Step step{&request, &processed, &send};
  qplcli::AgentInfo agent;
  qplcli::initAgentInfoStruct(agent);
  qplcli::SetField(agent.msn, "inst1");
  qplcli::SetField(agent.nodeId, "node1");
  qplcli::Session session{&agent, 0};

  // Elements of a braced list are evaluated left to right, so the readers run in this order and
  // the ones given the session or the agent work on what earlier ones left there.
  const int results[] = {
      qplcli::processGetManagedSystemInfoQuery(session, step, answer.c_str()),
      qplcli::processGetManagedOSInfoQuery(session, step, answer.c_str(), "022E"),
      qplcli::processGetNodeHostnameQuery(session, step, answer.c_str(), "004E"),
      qplcli::processGetSystemsManagedByAgent(agent, answer.c_str()),
      qplcli::doesEntityExist(answer.c_str())};
  for (int result : results)
    if (result != 0 && result != 1 && result != 6 && result != 8 && result != 9) std::abort();
  // Starts as true so that a failing reader has to clear it; a failure that left it alone would
  // abort.
  bool online = true;
  if (qplcli::isManagedSystemOnline(answer.c_str(), &online, 3, 1) != 0 && online) std::abort();
  CheckAgent(agent);
  std::string host;
  // The host must be strictly shorter than the answer it came from: ten bytes allow at most nine,
  // and an empty answer cannot succeed.
  if (qplcli::getHostnameFromHostaddrResponse(answer, &host) && host.size() >= answer.size())
    std::abort();
  if (qplcli::DeploymentParameters(answer).size() > 5) std::abort();

  // The second half as words, split at NUL and blank.
  std::vector<std::string> parts = {"opsctl", "haltprobe"};
  std::string part;
  for (char c : words) {
    if (c == '\0' || c == ' ') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The last word has no separator after it and is added here. Neighbouring separators give empty
  // words, and an empty second half still gives one.
  parts.push_back(part);
  std::vector<char*> argv;
  // The pointers refer to the strings in parts, which must not change from here on. The closing
  // null is not counted in argc, as with main.
  for (std::string& p : parts) argv.push_back(p.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(parts.size());
  std::vector<std::string> values;
  qplcli::collectOptionValues(argc, argv.data(), {"-m", "--system"}, &values, true);
  const char* names[] = {"-m", "--system"};
  const auto taken = qplcli::collectOptionWords(argc, argv.data(), names, 2);
  // Both collectors read the same words for the same two options, so they must find equally many
  // values.
  if (taken.size() != values.size()) std::abort();
  for (const std::string& value : values)
    if (value.empty() == false && value[0] == '-') std::abort();

  // A message request holds its id, letter, count and parameters in order.
  const std::string message = qcl::MessageRequest("019E", 'S', {answer, words});
  // The prefix has nine characters and one separator stands between the parameters: "ab" and "c"
  // give 9 + 2 + 1 + 1 = 13.
  if (message.rfind("019E@S@2@", 0) != 0 || message.size() != 9 + answer.size() + 1 + words.size())
    std::abort();
  return 0;
}
