// enumhosts: lists the managed systems the hub knows, with product, version and patch
// level and online state, and on request whether the hub's affinity table knows each
// product as a standard one. The list narrows to product types, to the servers the
// systems report through (widened by the metafile agents among them) or to the host of
// one node. Every statement goes in this one call; the table is printed here.
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/connection.h"
#include "qclcore/hub_failure.h"
#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qplcli/deploy_util.h"
#include "qplcli/listing.h"

namespace {

using qplcli::Step;

constexpr const char* kCatalogue = "qclenumhostsErr.xml";
constexpr const char* kUsage = "qclsystemsUsg.xml";
constexpr const char* kHubAffinity = "00000000800000000000000000000000";
constexpr size_t kAffinityLength = 32;

struct Options {
  bool nonStandard = false;
  bool detail = false;
  std::optional<std::string> node;
  std::vector<std::string> types, servers;
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int at = 2; at < argc && argv[at] != nullptr; ++at) {
    const std::string word = argv[at];
    if (word == "-ns" || word == "--nonstandard") options.nonStandard = true;
    if (word == "-d" || word == "--detail") options.detail = true;
    if (at < argc - 1 && argv[at + 1] != nullptr && qcl::IsOption(argv[at], {"-n", "--node"}))
      options.node = argv[at + 1];
  }
  qplcli::collectOptionValues(argc, argv, {"-t", "--type", "--types"}, &options.types, true);
  qplcli::collectOptionValues(argc, argv, {"-s", "--server", "--servers"}, &options.servers, false);
  return options;
}

// "(COLUMN = 'a' OR COLUMN = 'b' ...)"; none when a value cannot be a literal.
std::optional<std::string> AnyOf(const char* column, const std::vector<std::string>& values) {
  std::string clause = "(";
  for (const std::string& value : values) {
    const auto literal = qcl::HubLiteral(value, false);
    if (!literal) return std::nullopt;
    clause += std::string(clause.size() == 1 ? "" : " OR ") + column + " = " + *literal;
  }
  return clause + ")";
}

std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : ", ") + value;
  return text;
}

// One run: the options, the hub and the affinity answers, asked once per affinity.
class Listing {
 public:
  Listing(const Options& options, const Step& step, QCL_Connection* connection, int* issued)
      : options_(options), step_(step), connection_(connection), issued_(issued) {}

  int Run() {
    if (getUserAuthorization() == 0) return End("001E@S", 2);
    if (options_.node && !options_.servers.empty()) return End("003E@S", 6);
    const auto types = AnyOf("PRODUCT", options_.types);
    const auto servers = AnyOf("THRUNODE", options_.servers);
    if (!types || !servers) return End("099E@S", qplcli::kStatementTooLong);
    if (options_.node) return OfNode(*types);
    for (const std::string& server : options_.servers) {
      const auto answer =
          Ask("SELECT NODE FROM Y7SRV.INODESTS WHERE NODE =" + *qcl::HubLiteral(server, false), 1);
      if (!answer.Sent()) return Failed(answer.status);
      if (!answer.HasRows()) return End(qcl::MessageRequest("006E", 'S', {server, "HP"}), 6);
    }
    std::string statement = kListing;
    if (!options_.types.empty()) statement += " WHERE " + *types;
    if (!options_.servers.empty())
      statement += (options_.types.empty() ? " WHERE " : " AND ") + *servers;
    auto answer = Ask(statement, 6);
    if (!answer.Sent()) return Failed(answer.status);
    if (options_.servers.empty()) return Display(answer);
    if (answer.parseStatus != 0 && answer.parseStatus != 5) return NoMatch(answer.parseStatus);
    if (answer.rows.empty()) return options_.types.empty() ? End("099E@S", 8) : NoMatch(0);
    std::vector<std::string> metafileAgents;
    for (const auto& row : answer.rows)
      if (row[2] == "AV") metafileAgents.push_back(row[0]);
    if (!metafileAgents.empty()) {
      const auto widening = AnyOf("THRUNODE", metafileAgents);
      if (!widening) return End("099E@S", 8);
      answer = Ask(statement + " OR " + *widening, 6);
      if (!answer.Sent()) return Failed(answer.status);
    }
    return Display(answer);
  }

 private:
  static constexpr const char* kListing =
      "SELECT NODE, AFFINITIES, PRODUCT, VERSION, RESERVED, Y7ONLINE FROM Y7SRV.INODESTS";

  int End(const std::string& message, int result) {
    return qcl::EndStep(step_.request, step_.processed, step_.send, result == 0 ? "" : message,
                        result);
  }
  int Failed(int status) { return End(qplcli::FailedRequestMessage(status), 8); }

  qplcli::HubAnswer Ask(const std::string& statement, int columns) {
    return qplcli::AskHub(connection_, statement, columns, issued_);
  }

  // The systems on the host of the node.
  int OfNode(const std::string& types) {
    qplcli::AgentInfo agent;
    qplcli::initAgentInfoStruct(agent);
    if (!qplcli::SetField(agent.nodeId, *options_.node))
      return End(qcl::MessageRequest("004E", 'S', {*options_.node, "HP"}), 9);
    qplcli::Session session{&agent, qplcli::NO_REQUEST};
    const auto node = qcl::HubLiteral(agent.nodeId, false);
    const std::string statement = "SELECT HOSTADDR FROM Y7SRV.INODESTS WHERE NODE=" + *node +
                                  qplcli::appendProductTypesQuery(qplcli::kOsAgentCodes);
    char* response = nullptr;
    const int status =
        issueSoapRequest(connection_, statement.c_str(), nullptr, &response, issued_);
    std::unique_ptr<char, decltype(&std::free)> owned(response, &std::free);
    qplcli::TellHubFailure(connection_, status, response);
    if (status != 0) return Failed(status);
    const int result = qplcli::processGetNodeHostnameQuery(session, step_, response, "004E");
    if (result != 0) return result;
    // A host name the pattern cannot hold as itself (a wildcard in it) is never sent.
    const auto pattern = qplcli::HostPatternLiteral(agent.hostname);
    if (!pattern) return End("099E@S", 8);
    const auto answer = Ask(std::string(kListing) + " WHERE HOSTADDR LIKE " + *pattern +
                                (options_.types.empty() ? "" : " AND " + types),
                            6);
    if (!answer.Sent()) return Failed(answer.status);
    return Display(answer);
  }

  // The first product code the hub's affinity table gives for the affinity, without its
  // first letter; empty when the look-up fails or names none. Asked once per affinity.
  const std::string& StandardCode(const std::string& affinity) {
    const auto known = codes_.find(affinity);
    if (known != codes_.end()) return known->second;
    std::vector<std::string> products;
    std::string code;
    std::string failure;
    if (getPcodefrmAff(connection_, affinity.c_str(), nullptr, &products, &failure) == 0 &&
        !products.empty() && !products[0].empty())
      code = products[0].substr(1);
    teller_.Tell(failure);  // the row is then shown as not standard
    return codes_.emplace(affinity, code).first->second;
  }

  bool IsStandard(const std::string& product, const std::string& affinity) {
    const std::string& code = StandardCode(affinity);
    if (code.empty()) return false;
    return (product == "GV" && affinity == kHubAffinity) || product == code;
  }

  int Display(const qplcli::HubAnswer& answer) {
    if (answer.parseStatus != 0 && answer.parseStatus != 5) return NoMatch(answer.parseStatus);
    if (answer.rows.empty()) return options_.types.empty() ? End("099E@S", 8) : NoMatch(0);
    const bool decide = options_.detail || options_.nonStandard;
    std::vector<std::string> cells;
    int shown = 0;
    for (const auto& row : answer.rows) {  // NODE, AFFINITIES, PRODUCT, VERSION, RESERVED, Y7ONLINE
      const std::string affinity = row[1].substr(0, kAffinityLength);
      const bool standard = decide && IsStandard(row[2], affinity);
      if (options_.nonStandard && standard) continue;
      const auto levels = qplcli::ReadReserved(row[4]);
      std::string level = levels.patchLevel;
      if (!levels.parsed && (row[2] == "ZJ" || (row[2] == "GV" && affinity == kHubAffinity)))
        level = "00";
      cells.insert(cells.end(), {row[0], row[2], row[3] + "." + level, row[5]});
      if (options_.detail) cells.push_back(standard ? "Yes" : "No");
      ++shown;
    }
    if (shown == 0) return NoMatch(0);
    std::vector<const char*> headers = {"001U", "002U", "003U", "008U"};
    if (options_.detail) headers.push_back("014U");
    qplcli::PrintTable(headers, kUsage, cells);
    return End("", 0);
  }

  int NoMatch(int result) {
    const std::string types = Joined(options_.types);
    const std::string servers = Joined(options_.servers);
    if (!types.empty() && !servers.empty())
      qplcli::displayTwoParamMessage(types, servers, "005I", kCatalogue, true);
    else
      qplcli::displayOneParamMessage(types, "002I", kCatalogue, true);
    return qcl::EndStep(step_.request, step_.processed, step_.send, "", result);
  }

  const Options& options_;
  Step step_;
  QCL_Connection* connection_;
  qcl::HubFailureTeller teller_;
  int* issued_;
  std::map<std::string, std::string> codes_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int enumhosts(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* issued,
    char* processed, char* send, QCL_Connection* connection) {
  (*request)[0] = '\0';
  const Options options = ReadOptions(argc, argv);
  Listing listing(options, Step{request, processed, send}, connection, issued);
  return listing.Run();
}
