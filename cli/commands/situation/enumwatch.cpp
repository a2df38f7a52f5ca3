// enumwatch: lists situations, all of them, those of one product type, or those
// distributed to one managed system with their status at the hub the system reports
// through. Stepwise: each query goes through the driver; the command prints its table.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qclsituation/answers.h"

namespace {

constexpr qcl::OptionName kNoHeader = {"-n", "--noheader"};
constexpr qcl::OptionName kDelimiter = {"-d", "--delim"};
constexpr qcl::OptionName kType = {"-t", "--type"};
constexpr qcl::OptionName kSystem = {"-m", "--system"};
constexpr size_t kNodeLength = 63;
constexpr size_t kValueLength = 71;
// A walk through more nodes than this, or back to a node it has seen, has ended.
constexpr size_t kWalkLimit = 32;
constexpr const char* kGenericType = "Generic Configuration";
constexpr const char* kEmptyAffinity = "##########################################F";

// What one run has learnt and where it stands; one run per load.
struct Progress {
  bool header = true;
  char delimiter = 0;
  bool hasType = false;
  std::string typeName;
  std::string system, thruNode, statusNode, systemAffinity;
  bool systemWalk = false, walkEnded = false, distributionSent = false, statusSent = false;
  bool affinityTaken = false;
  std::set<std::string> visited;
  std::vector<std::vector<std::string>> rows;
};
Progress progress;

std::string Cut(std::string text, size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

using qcl::Finish;

// Leaves a statement to be sent now.
int Leave(char** request, char* processed, char* send, const std::string& statement) {
  const int result = qcl::LeaveStatement(request, processed, statement);
  if (*processed != 'Y') *send = 'Y';
  return result;
}

using qcl::situation::AnswerRows;

std::string NodeQuery(const std::string& node, bool* usable) {
  const auto literal = qcl::HubLiteral(node, false);
  *usable = literal.has_value();
  return "SELECT NODE, THRUNODE, NODETYPE, AFFINITIES, PRODUCT  FROM Y7SRV.INODESTS WHERE NODE=" +
         literal.value_or("");
}

int LeaveNodeQuery(const std::string& node, char** request, char* processed, char* send) {
  bool usable = false;
  const std::string query = NodeQuery(node, &usable);
  if (!usable) return Finish(request, processed, "099E@S", 9);
  progress.visited.insert(node);
  return Leave(request, processed, send, query);
}

// The product type of the system, from the built-in tables.
std::string SystemType() {
  const std::string& affinity = progress.systemAffinity;
  if (affinity.empty()) return kGenericType;
  if (affinity[0] == '%' || affinity[0] == '&')
    return Cut(affinity.substr(0, affinity.find(' ')), 24);
  char* name = getTypeName(affinity.c_str());
  std::string type = name != nullptr ? name : kGenericType;
  std::free(name);
  return Cut(type, kValueLength);
}

int FirstCall(int argc, char** argv, char** request, char* processed, char* send) {
  progress.system.clear();
  progress.thruNode.clear();
  progress.statusNode.clear();
  for (int at = 2; at < argc; ++at) {
    if (qcl::IsOption(argv[at], kNoHeader)) progress.header = false;
    if (qcl::IsOption(argv[at], kDelimiter) && at + 1 < argc) progress.delimiter = argv[at + 1][0];
  }
  bool typeHandled = false;
  for (int at = 2; at + 1 < argc && !typeHandled; ++at) {
    if (!qcl::IsOption(argv[at], kType)) continue;
    typeHandled = true;
    progress.hasType = true;
    progress.typeName = argv[at + 1];
    char* affinity = getAffinityFromType(argv[at + 1]);
    if (affinity == nullptr)
      return Finish(request, processed, qcl::MessageRequest("003E", 'S', {progress.typeName}), 9);
    const auto literal = qcl::HubLiteral(Cut(affinity, 32), false);
    std::free(affinity);
    if (!literal) return Finish(request, processed, "099E@S", 9);
    const int left = Leave(request, processed, send,
                           "SELECT SITNAME,AFFINITIES FROM Y7SRV.TSITDESC WHERE AFFINITIES LIKE" +
                               *literal + " ORDER BY AFFINITIES");
    if (*processed == 'Y') return left;
  }
  for (int at = 2; at + 1 < argc; ++at) {
    if (!qcl::IsOption(argv[at], kSystem)) continue;
    if (typeHandled || progress.systemWalk) return Finish(request, processed, "002E@S", 1);
    progress.system = Cut(argv[at + 1], kNodeLength);
    const int left = LeaveNodeQuery(progress.system, request, processed, send);
    if (*processed == 'Y') return left;
    progress.systemWalk = true;
  }
  if (!typeHandled && !progress.systemWalk)
    return Leave(request, processed, send,
                 "SELECT SITNAME,AFFINITIES FROM Y7SRV.TSITDESC ORDER BY AFFINITIES");
  return 0;
}

// One answer of the walk: false when it names no node.
bool NodeAnswer(const char* response, bool* walkEnds) {
  const auto node = qcl::situation::ReadNode(response);
  if (!node) return false;
  progress.thruNode = Cut(node->thruNode, kNodeLength);
  if (node->product != "EM") progress.statusNode = progress.thruNode;
  if (!progress.affinityTaken) {
    progress.systemAffinity = Cut(node->affinities, kNodeLength);
    progress.affinityTaken = true;
  }
  *walkEnds = node->nodeType.empty() || progress.visited.count(progress.thruNode) != 0 ||
              progress.visited.size() >= kWalkLimit;
  return true;
}

int WalkStep(const char* response, char** request, char* processed, char* send) {
  bool walkEnds = false;
  if (!NodeAnswer(response, &walkEnds))
    return Finish(request, processed, qcl::MessageRequest("005E", 'S', {progress.system}), 9);
  if (!walkEnds) return LeaveNodeQuery(progress.thruNode, request, processed, send);
  progress.walkEnded = true;
  progress.systemWalk = false;
  const auto literal = qcl::HubLiteral(progress.system, false);
  progress.walkEnded = false;
  progress.distributionSent = true;
  return Leave(request, processed, send,
               "SELECT  OBJNAME FROM Y7SRV.TOBJACCL WHERE OBJCLASS='5140' AND NODEL=" +
                   literal.value_or("''"));
}

int DistributionStep(const char* response, char** request, char* processed, char* send) {
  progress.distributionSent = false;
  const std::string type = SystemType();
  for (const auto& row : AnswerRows(response, 1)) {
    if (row[0].rfind("_Z", 0) == 0) continue;
    progress.rows.push_back({type, Cut(row[0], kValueLength), " "});
  }
  if (progress.rows.empty())
    return Finish(request, processed, qcl::MessageRequest("006E", 'S', {progress.system}), 9);
  const auto literal = qcl::HubLiteral(progress.statusNode, false);
  if (!literal) return Finish(request, processed, "099E@S", 9);
  progress.statusSent = true;
  return Leave(request, processed, send,
               "SELECT SITNAME,DELTASTAT FROM Y7SRV.TSITSTSC AT (" + *literal + ")");
}

std::string StatusText(const std::string& status) {
  static const std::pair<const char*, const char*> kTexts[] = {
      {"N", "007U"}, {"Y", "008U"}, {"L", "009U"}, {"E", "010U"}, {"X", "011U"}, {" ", "012U"}};
  for (const auto& [value, id] : kTexts) {
    if (status != value) continue;
    char* text = displayMsg(id, nullptr, QCL_USAGE_CATALOGUE, 0, 0, 0);
    std::string shown = text != nullptr ? text : status;
    std::free(text);
    return shown;
  }
  return status;
}

void Print(std::vector<const char*> headers) {
  const int columns = static_cast<int>(headers.size());
  std::vector<char*> values;
  for (auto& row : progress.rows)
    for (int c = 0; c < columns; ++c) values.push_back(row[c].data());
  std::vector<char*> ids;
  for (const char* id : headers) ids.push_back(const_cast<char*>(id));
  outputResourceData(ids.data(), columns, progress.header ? 1 : 0, progress.delimiter,
                     QCL_USAGE_CATALOGUE, values.data(), 1, static_cast<int>(progress.rows.size()));
  progress.rows.clear();
}

int StatusStep(const char* response, char** request, char* processed) {
  const auto statuses = AnswerRows(response, 2);
  for (auto& row : progress.rows) {
    for (const auto& status : statuses) {
      if (status[0] != row[1]) continue;
      row[2] = status[1].empty() ? " " : status[1];
      break;
    }
    row[2] = StatusText(row[2]);
  }
  Print({"004U", "005U", "006U"});
  *request = nullptr;
  *processed = 'Y';
  return 0;
}

// Situations whose affinity neither the tables nor the hub know give no row; they are
// counted and said (007I after the table, 008E when nothing else is listed).
int ListingStep(const char* response, char** request, char* processed,
                const QCL_Connection* connection) {
  int unknown = 0;
  for (const auto& row : AnswerRows(response, 2)) {
    const std::string& name = row[0];
    const std::string affinity = row[1].empty() ? kEmptyAffinity : row[1];
    char* type = getTypeName(affinity.c_str());
    if (type != nullptr) {
      progress.rows.push_back({Cut(name, kValueLength), Cut(type, kValueLength)});
      std::free(type);
      continue;
    }
    // The hub may refuse the look-up (a hub that validates its users takes no affinity
    // request, which carries no credentials): the situation is one of unknown affinity.
    std::vector<std::string> codes;
    getPcodefrmAff(connection, affinity.c_str(), &codes, nullptr);
    if (codes.empty()) ++unknown;
    for (const std::string& code : codes)
      progress.rows.push_back({Cut(name, kValueLength), Cut(code, kValueLength)});
  }
  const std::string count = std::to_string(unknown);
  if (progress.rows.empty())
    return Finish(request, processed,
                  unknown > 0 ? qcl::MessageRequest("008E", 'S', {count})
                              : qcl::MessageRequest("006E", 'S',
                                                    {progress.hasType ? progress.typeName : " "}),
                  9);
  Print({"005U", "004U"});
  if (unknown > 0) return Finish(request, processed, qcl::MessageRequest("007I", 'S', {count}), 0);
  *request = nullptr;
  *processed = 'Y';
  return 0;
}

int Step(int argc, char** argv, char** request, const char* response, int status, int* state,
         char* processed, char* send, const QCL_Connection* connection) {
  if (*state == 0 && !progress.systemWalk) return FirstCall(argc, argv, request, processed, send);
  // Every later call reads an answer to what was sent.
  if (status != 0 || response == nullptr) return Finish(request, processed, "004E@S", 4);
  // A refused request is a failure, not an answer without rows.
  if (const auto fault = qcl::HubFault(response))
    return Finish(request, processed, qcl::HubFaultMessage(fault->text), 4);
  if (progress.systemWalk) return WalkStep(response, request, processed, send);
  if (progress.distributionSent) return DistributionStep(response, request, processed, send);
  if (progress.statusSent) return StatusStep(response, request, processed);
  return ListingStep(response, request, processed, connection);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int enumwatch(
    int argc, char** argv, char** request, const char* response, int status, int* state,
    char* processed, char* send, QCL_Connection* connection) {
  int result = Step(argc, argv, request, response, status, state, processed, send, connection);
  // Without a logon nothing else counts.
  if (!getUserAuthorization()) {
    if (request != nullptr && *request == nullptr) return 2;
    qcl::LeaveText(request, "001E@S");
    *processed = 'Y';
    result = 2;
  }
  return result;
}
