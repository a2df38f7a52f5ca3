// enumhostset: lists the managed-system lists of the hub, one line per list with its
// product type, optionally only those of given types. Single call: it sends its query
// itself and prints the table.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qclsituation/answers.h"
#include "qclsituation/hostset_file.h"
#include "qclsituation/hostset_output.h"

namespace {

namespace hostset = qcl::hostset;

constexpr qcl::OptionName kDelimiter = {"-d", "--delim"};
constexpr qcl::OptionName kTypes = {"-t", "--type", "--types"};
constexpr size_t kDynamicLength = 24;
constexpr const char* kGenericType = "Generic Configuration";

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + text;
  return joined;
}

// A type's affinity: a dynamic one is its own first characters, two letters a product
// code, anything else a type name. Empty when it has none.
std::string TypeAffinity(const std::string& type) {
  if (!type.empty() && (type[0] == '%' || type[0] == '&')) return type.substr(0, kDynamicLength);
  if (type.size() == 2) return hostset::TakeText(getProductAffinity(type.c_str()));
  std::string affinity = hostset::TakeText(getAffinityFromType(type.c_str()));
  if (affinity.size() > hostset::kStaticAffinityLength)
    affinity.resize(hostset::kStaticAffinityLength);
  return affinity;
}

int Run(int argc, char** argv, char** request, char* processed, int* state,
        const QCL_Connection* connection) {
  if (!getUserAuthorization()) return qcl::Finish(request, processed, "001E@S", 2);
  char delimiter = 0;
  bool typesGiven = false;
  std::vector<std::string> types;
  for (int at = 2; at + 1 < argc; ++at) {
    if (qcl::IsOption(argv[at], kDelimiter)) {
      delimiter = argv[++at][0];
    } else if (qcl::IsOption(argv[at], kTypes)) {
      int next = at + 1;
      types = qcl::OptionValues(argc, argv, at + 1, qcl::ListEnd::kAnyHyphen, &next);
      typesGiven = true;
      at = next - 1;
    }
  }
  std::string query = "SELECT NODELIST,AFFINITIES FROM Y7SRV.TNODELST WHERE NODETYPE='M'";
  std::vector<std::string> withoutAffinity;
  bool anyAffinity = false;
  for (const std::string& type : types) {
    const std::string affinity = TypeAffinity(type);
    if (affinity.empty()) {
      withoutAffinity.push_back(type);
      continue;
    }
    const auto literal = qcl::HubLiteral(affinity, false);
    if (!literal) return qcl::Finish(request, processed, "099E@S", 9);
    query += (anyAffinity ? " OR (AFFINITIES LIKE " : " AND ((AFFINITIES LIKE ") + *literal + ")";
    anyAffinity = true;
  }
  if (anyAffinity) query += ")";
  const std::string notFound = qcl::MessageRequest("002E", 'S', {Joined(withoutAffinity)});
  // Types none of which has an affinity select nothing: the hub is not asked.
  if (typesGiven && !anyAffinity) return qcl::Finish(request, processed, notFound, 9);

  char* response = nullptr;
  const int status = issueSoapRequest(connection, query.c_str(), nullptr, &response, state);
  if (status != 0) {
    std::free(response);
    return qcl::Finish(request, processed, "014E@C", 4);
  }
  // A refused request is a failure, not an answer without rows.
  if (const auto fault = qcl::HubFault(response)) {
    std::free(response);
    return qcl::Finish(request, processed, qcl::HubFaultMessage(fault->text), 4);
  }
  std::set<std::string> names;
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : qcl::situation::AnswerRows(response, 2)) {
    if (!names.insert(row[0]).second) continue;  // one row per member: the list once
    std::string type = hostset::TakeText(getTypeName(row[1].c_str()));
    rows.push_back({row[0], type.empty() ? kGenericType : type});
  }
  std::free(response);
  if (rows.empty()) {
    if (!anyAffinity) return qcl::Finish(request, processed, notFound, 9);
    return qcl::Finish(request, processed, qcl::MessageRequest("003E", 'S', {Joined(types)}), 9);
  }
  std::vector<char*> values;
  for (auto& row : rows)
    for (std::string& column : row) values.push_back(column.data());
  char* headers[] = {const_cast<char*>("005U"), const_cast<char*>("004U")};
  outputResourceData(headers, 2, 1, delimiter, QCL_USAGE_CATALOGUE, values.data(), 1,
                     static_cast<int>(rows.size()));
  *request = nullptr;
  *processed = 'Y';
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int enumhostset(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* state,
    char* processed, char* /*send*/, QCL_Connection* connection) {
  qcl::LeaveText(request, "");
  return Run(argc, argv, request, processed, state, connection);
}
