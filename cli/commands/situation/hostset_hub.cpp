// The systems queries and the batches of list rows.
#include "qclsituation/hostset_hub.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qclcore/answers.h"
#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclsituation/answers.h"
#include "qfn/ras1.h"

namespace qcl::hostset {

namespace {

constexpr std::string_view kUserMarker = "&QIBUSER";
constexpr size_t kUserIdLength = 10;

// The bytes a request takes once the core has put the user id in place of each marker.
size_t SentSize(const std::string& request, const QCL_Connection& connection) {
  const size_t userid =
      std::min(kUserIdLength, connection.userid != nullptr ? std::strlen(connection.userid) : 0);
  size_t size = request.size();
  for (size_t at = request.find(kUserMarker); at != std::string::npos;
       at = request.find(kUserMarker, at + kUserMarker.size()))
    size = size - kUserMarker.size() + userid;
  return size;
}

// Sends one batch; the outcome for its statements.
BatchOutcome::Kind SendBatch(const QCL_Connection& connection, const std::string& batch,
                             int* sent) {
  RAS1_DECLARE("QCL");
  char* response = nullptr;
  const int status = issueSoapRequest(&connection, nullptr, batch.c_str(), &response, sent);
  const bool confirmed = status == 0 && response != nullptr && std::strstr(response, "</TABLE>");
  std::free(response);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "the batch was not sent: status %d", status);
    return BatchOutcome::kFailed;
  }
  if (!confirmed) RAS1_TRACE(RAS1_ERROR, "the hub did not confirm the batch");
  return confirmed ? BatchOutcome::kConfirmed : BatchOutcome::kUnconfirmed;
}

}  // namespace

std::string HubAddress(const QCL_Connection& connection) {
  return std::string(connection.protocol != nullptr ? connection.protocol : "") +
         (connection.host != nullptr ? connection.host : "") + ":" +
         (connection.port != nullptr ? connection.port : "");
}

SystemsAnswer AskSystems(const QCL_Connection& connection, const std::vector<std::string>& names,
                         int* sent) {
  SystemsAnswer answer;
  for (size_t first = 0; first < names.size(); first += kSystemsGroup) {
    const size_t count = std::min(kSystemsGroup, names.size() - first);
    std::string query = "SELECT AFFINITIES,NODE FROM Y7SRV.INODESTS WHERE (";
    for (size_t i = first; i < first + count; ++i) {
      const auto literal = HubLiteral(names[i], false);
      if (!literal) {
        answer.unusable = true;
        return answer;
      }
      if (i > first) query += " OR ";
      query += "NODE=" + *literal;
    }
    query += ")";
    char* response = nullptr;
    const int status = issueSoapRequest(&connection, query.c_str(), nullptr, &response, sent);
    const auto fault = qcl::HubFault(response);
    if (status != 0 || response == nullptr || fault) {
      answer.sendFailed = true;
      if (fault) answer.fault = fault->text;
    } else {
      const auto rows = situation::AnswerRows(response, 2);
      if (rows.size() != count) answer.incomplete = true;
      for (const auto& row : rows) answer.known.push_back({row[0], row[1]});
    }
    std::free(response);
  }
  return answer;
}

std::vector<std::string> MissingSystems(const std::vector<std::string>& names,
                                        const std::vector<KnownSystem>& known) {
  if (known.empty()) return names;
  std::vector<bool> matched(known.size(), false);
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    bool found = false;
    for (size_t k = 0; k < known.size() && !found; ++k) {
      if (matched[k] || known[k].node != name) continue;
      matched[k] = true;
      found = true;
    }
    if (!found) missing.push_back(name);
  }
  return missing;
}

std::optional<std::string> InsertStatement(const std::string& affinity, const std::string& node,
                                           const std::string& list) {
  std::string statement =
      "INSERT INTO Y7SRV.TNODELST(AFFINITIES,LOCFLAG,LSTDATE,LSTUSRPRF,NODE,NODELIST,NODETYPE,"
      "QIBCLASSID) VALUES(";
  const auto affinityLiteral = HubLiteral(affinity, false);
  const auto nodeLiteral = HubLiteral(node, false);
  const auto listLiteral = HubLiteral(list, false);
  if (!affinityLiteral || !nodeLiteral || !listLiteral) return std::nullopt;
  statement +=
      *affinityLiteral + ",'','','&QIBUSER'," + *nodeLiteral + "," + *listLiteral + ",'M','5529')";
  return statement;
}

std::optional<std::string> DeleteStatement(const std::string& list, const std::string& node) {
  const auto listLiteral = HubLiteral(list, false);
  const auto nodeLiteral = HubLiteral(node, false);
  if (!listLiteral || !nodeLiteral) return std::nullopt;
  return "DELETE FROM Y7SRV.TNODELST WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND "
         "SYSTEM.PARMA('QIBCLASSID', '5529', 4) AND (NODELIST = " +
         *listLiteral + " AND NODE = " + *nodeLiteral + ")";
}

BatchOutcome SendBatches(const QCL_Connection& connection,
                         const std::vector<std::string>& statements, int* sent) {
  BatchOutcome outcome;
  std::string batch;
  size_t inBatch = 0;
  size_t first = 0;
  const auto flush = [&]() {
    outcome.kind = SendBatch(connection, batch, sent);
    ++outcome.batches;
    outcome.failedFirst = first;
    batch.clear();
    inBatch = 0;
    return outcome.kind == BatchOutcome::kConfirmed;
  };
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string request = QueryRequest(connection, statements[i]);
    // A batch goes before the statement that would take it past its bytes.
    if (inBatch > 0 && SentSize(batch + request, connection) > kBatchBytes && !flush())
      return outcome;
    if (inBatch == 0) first = i;
    if (SentSize(request, connection) > kBatchBytes) {  // too long to go in any batch
      outcome.kind = BatchOutcome::kFailed;
      outcome.failedFirst = i;
      return outcome;
    }
    batch += request;
    if (++inBatch == kBatchStatements && !flush()) return outcome;
  }
  if (inBatch > 0) flush();
  return outcome;
}

}  // namespace qcl::hostset
