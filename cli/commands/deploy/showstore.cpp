// showstore: the entries of a depot as the hub knows them, six labelled lines each; the
// depot of the hub itself, or with -j that of another monitoring server, which the hub
// asks on the command's behalf. The driver sends every statement.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/connection.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qplcli/deploy_util.h"
#include "qplcli/listing.h"

namespace {

using qplcli::Step;

constexpr const char* kUsage = "qcldepotUsg.xml";
constexpr const char* kEntries =
    "SELECT PRODUCT,VERSION,DESC,HOSTTYPE,HOSTVERS,PREREQ FROM QPL.QPLDEPT";

enum Request { NONE = 0, SERVER = 1, ENTRIES = 2 };

struct ViewDepot {
  Request request = NONE;
  std::optional<std::string> server;
};
ViewDepot run;

int End(const Step& step, const std::string& message, int result) {
  return qcl::EndStep(step.request, step.processed, step.send, result == 0 ? "" : message, result);
}

int Send(const Step& step, const std::string& statement, Request request) {
  const int result =
      qcl::SendStep(step.request, step.processed, step.send, statement, qplcli::kStatementTooLong);
  if (result == 0) run.request = request;
  return result;
}

int FirstCall(int argc, char** argv, const Step& step) {
  (*step.request)[0] = '\0';
  for (int at = 2; at < argc - 1 && argv[at] != nullptr && argv[at + 1] != nullptr; ++at)
    if (qcl::IsOption(argv[at], {"-j", "--depot"})) run.server = argv[at + 1];
  if (getUserAuthorization() == 0) return End(step, "001E@S", 2);
  if (!run.server) return Send(step, std::string(kEntries) + " WHERE REFRESH='Y'", ENTRIES);
  const auto server = qcl::HubLiteral(*run.server, false);
  if (!server) return End(step, qcl::MessageRequest("002E", 'S', {*run.server}), 9);
  return Send(step,
              "SELECT NODE FROM Y7SRV.INODESTS WHERE NODE=" + *server +
                  qplcli::appendProductTypesQuery(qplcli::kServerComponentCodes),
              SERVER);
}

int Entries(const Step& step, const char* response) {
  qcl::AnswerRows rows;  // PRODUCT, VERSION, DESC, HOSTTYPE, HOSTVERS, PREREQ
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException ||
      qcl::ReadAnswerRows(response, 6, &rows) != 0 || rows.empty())
    return End(step, "003I@S", 7);
  std::vector<std::string> cells;
  for (auto& row : rows) cells.insert(cells.end(), row.begin(), row.end());
  const char* labels[] = {"001U", "002U", "003U", "004U", "005U", "006U"};
  std::vector<char*> labelIds, values;
  for (const char* label : labels) labelIds.push_back(const_cast<char*>(label));
  for (std::string& cell : cells) values.push_back(cell.data());
  vOutputResourceData(labelIds.data(), kUsage, static_cast<int>(rows.size()), 6, values.data(), 0);
  std::fflush(stdout);
  return End(step, "", 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int showstore(
    int argc, char** argv, char** request, const char* response, int status, int* issued,
    char* processed, char* send, QCL_Connection* connection) {
  const Step step{request, processed, send};
  if (*issued == 0 && run.request == NONE) return FirstCall(argc, argv, step);
  qplcli::TellHubFailure(connection, status, response);
  if (status != 0) return End(step, qplcli::FailedRequestMessage(status), 8);
  const Request outstanding = run.request;
  run.request = NONE;
  if (outstanding == SERVER) {
    if (qplcli::doesEntityExist(response) == 0)
      return End(step, qcl::MessageRequest("002E", 'S', {*run.server}), 9);
    return Send(step,
                std::string(kEntries) + " AT (" + *qcl::HubLiteral(*run.server, false) +
                    ") WHERE REFRESH='Y'",
                ENTRIES);
  }
  if (outstanding == ENTRIES) return Entries(step, response);
  return End(step, "099E@S", 8);  // a call after the run ended
}
