// enumsites: lists the nodes, the operating-system agents the hub knows, with product,
// version and online state. The driver sends the one statement; the next call prints.
#include <string>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/connection.h"
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qplcli/deploy_util.h"
#include "qplcli/listing.h"

namespace {

constexpr const char* kUsage = "qclsystemsUsg.xml";

bool asked = false;

int End(char** request, char* processed, char* send, const char* message, int result) {
  return qcl::EndStep(request, processed, send, message, result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int enumsites(
    int /*argc*/, char** /*argv*/, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* connection) {
  if (*issued == 0 && !asked) {
    (*request)[0] = '\0';
    if (getUserAuthorization() == 0) return End(request, processed, send, "001E@S", 2);
    asked = true;
    return qcl::SendStep(request, processed, send,
                         "SELECT NODE, PRODUCT, VERSION, Y7ONLINE FROM Y7SRV.INODESTS WHERE NODE "
                         "LIKE '*'" +
                             qplcli::appendProductTypesQuery(qplcli::kOsAgentCodes),
                         8);
  }
  qplcli::TellHubFailure(connection, status, response);
  if (status != 0) return End(request, processed, send, "099E@S", 8);
  qcl::AnswerRows rows;  // NODE, PRODUCT, VERSION, Y7ONLINE
  const int parsed = qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException
                         ? 6
                         : qcl::ReadAnswerRows(response, 4, &rows);
  if (parsed != 0 && parsed != 5) return End(request, processed, send, "099E@S", 8);
  if (rows.empty()) return End(request, processed, send, "002I@S@1@HP", 0);
  std::vector<std::string> cells;
  for (auto& row : rows) cells.insert(cells.end(), row.begin(), row.end());
  qplcli::PrintTable({"001U", "002U", "003U", "008U"}, kUsage, cells);
  return End(request, processed, send, "", 0);
}
