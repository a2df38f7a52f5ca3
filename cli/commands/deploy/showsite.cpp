// showsite: the managed systems on the host of one node, or of every node of a
// managed-system list, with product, version and component versions. The list's members
// come through the driver; every other statement goes from here, names in batches that
// keep each statement within the request limit.
#include <algorithm>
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

using qplcli::Step;

constexpr const char* kUsage = "qclnodeUsg.xml";

enum Request { NONE = 0, LIST_MEMBERS = 1, PRODUCTS = 2, MANAGED_SYSTEMS = 3 };

// The most managed systems a run collects; more are traced and left out.
constexpr size_t kManagedSystemsCap = 1 << 16;

// Hub values are kept whole: they are only shown.
struct NodeInfo {
  std::string name, host, product;
};

struct ViewNode {
  Request request = NONE;
  std::string node, list;
  std::vector<NodeInfo> nodes;
  std::vector<std::string> managedSystems;
};
ViewNode run;

int End(const Step& step, const std::string& message, int result) {
  return qcl::EndStep(step.request, step.processed, step.send, result == 0 ? "" : message, result);
}

// The product and host of each node, matched to the rows by NODE.
int Products(const Step& step, QCL_Connection* connection, int* issued) {
  std::vector<std::string> names;
  for (const NodeInfo& node : run.nodes) names.push_back(node.name);
  const auto batches = qplcli::NameBatches(names);
  if (!batches) return End(step, "099E@S", 8);
  size_t first = 0;
  for (const std::string& batch : *batches) {
    run.request = PRODUCTS;
    const auto answer = qplcli::AskHub(
        connection, "SELECT NODE,PRODUCT,HOSTADDR FROM Y7SRV.INODESTS WHERE (" + batch + ")", 3,
        issued);
    if (!answer.Sent()) return End(step, qplcli::FailedRequestMessage(answer.status), 8);
    const bool fromList = run.node.empty();
    if (!answer.HasRows())
      return fromList ? End(step, qcl::MessageRequest("006E", 'S', {run.list, "HP"}), 6)
                      : End(step, qcl::MessageRequest("002E", 'S', {run.node, "HP"}), 7);
    const size_t count = std::min(first == 0 ? qplcli::kFirstNameBatch : qplcli::kNextNameBatch,
                                  run.nodes.size() - first);
    for (size_t i = first; i < first + count; ++i) {
      NodeInfo& node = run.nodes[i];
      const std::vector<std::string>* own = nullptr;
      for (const auto& row : answer.rows)
        if (row[0] == node.name) {
          own = &row;
          break;
        }
      const std::string unknown = fromList ? qcl::MessageRequest("005E", 'S', {node.name, run.list})
                                           : qcl::MessageRequest("002E", 'S', {node.name, "HP"});
      if (own == nullptr) return End(step, unknown, fromList ? 6 : 7);
      node.product = (*own)[1];
      if (!qplcli::InCodeList(node.product, qplcli::kOsAgentCodes)) return End(step, unknown, 6);
      std::string host;
      qplcli::getHostnameFromHostaddrResponse((*own)[2], &host);
      node.host = host;
    }
    first += count;
  }
  return 0;
}

int ManagedSystems(const Step& step, QCL_Connection* connection, int* issued) {
  RAS1_DECLARE("QCL");
  for (const NodeInfo& node : run.nodes) {
    run.request = MANAGED_SYSTEMS;
    const auto pattern = qplcli::HostPatternLiteral(node.host);
    if (!pattern) return End(step, "099E@S", 6);
    const auto answer = qplcli::AskHub(
        connection, "SELECT NODE FROM Y7SRV.INODESTS WHERE (HOSTADDR LIKE " + *pattern + ")", 1,
        issued);
    if (!answer.Sent()) return End(step, qplcli::FailedRequestMessage(answer.status), 8);
    if (!answer.HasRows()) return End(step, "099E@S", 6);
    for (const auto& row : answer.rows) {
      if (run.managedSystems.size() == kManagedSystemsCap) {
        RAS1_TRACE(RAS1_ERROR, "The managed systems are shown up to %zu", kManagedSystemsCap);
        break;
      }
      run.managedSystems.push_back(row[0]);
    }
    (*step.request)[0] = '\0';
  }
  return 0;
}

void DisplayManagedSystemsInfo(std::vector<std::string>& cells) {
  qplcli::PrintTable({"001U", "002U", "003U", "004U", "005U"}, kUsage, cells);
}

int Details(const Step& step, QCL_Connection* connection, int* issued) {
  const auto batches = qplcli::NameBatches(run.managedSystems);
  if (!batches) return End(step, "099E@S", 8);
  for (const std::string& batch : *batches) {
    const auto answer = qplcli::AskHub(
        connection,
        "SELECT NODE,PRODUCT,VERSION,RESERVED FROM Y7SRV.INODESTS WHERE (" + batch + ")", 4,
        issued);
    if (!answer.Sent()) return End(step, qplcli::FailedRequestMessage(answer.status), 8);
    if (!answer.HasRows()) return End(step, "099E@S", 8);
    std::vector<std::string> cells;
    for (const auto& row : answer.rows) {  // NODE, PRODUCT, VERSION, RESERVED
      const auto levels = qplcli::ReadReserved(row[3]);
      cells.insert(cells.end(), {row[0], row[1], row[2] + "." + levels.patchLevel,
                                 qplcli::formatComponentVersion(levels.frameworkVersion),
                                 qplcli::formatComponentVersion(levels.commonVersion)});
    }
    DisplayManagedSystemsInfo(cells);
  }
  return End(step, "", 0);
}

// Products and hosts, the systems of each host, and their details, all in this call.
int NodeSequence(const Step& step, QCL_Connection* connection) {
  int issued = 0;  // the command's own, beside the driver's
  int result = Products(step, connection, &issued);
  if (result == 0 && *step.processed != 'Y') result = ManagedSystems(step, connection, &issued);
  if (result == 0 && *step.processed != 'Y') result = Details(step, connection, &issued);
  return result;
}

int FirstCall(int argc, char** argv, const Step& step, QCL_Connection* connection) {
  (*step.request)[0] = '\0';
  for (int at = 2; at < argc - 1 && argv[at] != nullptr && argv[at + 1] != nullptr; ++at) {
    if (qcl::IsOption(argv[at], {"-n", "--node"})) run.node = argv[at + 1];
    if (qcl::IsOption(argv[at], {"-l", "--managedSystemList"})) run.list = argv[at + 1];
  }
  if (getUserAuthorization() == 0) return End(step, "001E@S", 2);
  if (!run.node.empty() && !run.list.empty()) return End(step, "003E@S", 6);
  if (run.node.empty() && run.list.empty()) return End(step, "004E@S", 6);
  if (!run.list.empty()) {
    const auto list = qcl::HubLiteral(run.list, false);
    if (!list) return End(step, qcl::MessageRequest("006E", 'S', {run.list, "HP"}), 6);
    const int result = qcl::SendStep(step.request, step.processed, step.send,
                                     "SELECT NODE FROM Y7SRV.TNODELST WHERE NODELIST=" + *list, 6);
    if (result == 0) run.request = LIST_MEMBERS;
    return result;
  }
  run.nodes.push_back({run.node, "", ""});
  return NodeSequence(step, connection);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int showsite(int argc, char** argv,
                                                               char** request, const char* response,
                                                               int status, int* issued,
                                                               char* processed, char* send,
                                                               QCL_Connection* connection) {
  const Step step{request, processed, send};
  if (*issued == 0 && run.request == NONE) return FirstCall(argc, argv, step, connection);
  qplcli::TellHubFailure(connection, status, response);
  if (status != 0) return End(step, qplcli::FailedRequestMessage(status), 8);
  if (run.request != LIST_MEMBERS) return End(step, "", 0);
  qcl::AnswerRows rows;  // NODE
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 1, &rows) != 0 || rows.empty())
    return End(step, qcl::MessageRequest("006E", 'S', {run.list, "HP"}), 6);
  for (const auto& row : rows) run.nodes.push_back({row[0], "", ""});
  return NodeSequence(step, connection);
}
