// The version forms, the RESERVED levels, the batches of names and the look-ups that the
// listing commands send themselves.
#include "qplcli/listing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/table_output.h"
#include "qpl/util.h"

namespace qplcli {

namespace {

bool DottedForm(std::string_view v) {
  return v.size() >= 9 && v[2] == '.' && v[5] == '.' && v[8] == '.';
}

}  // namespace

std::string NormaliseVersion(std::string_view given) {
  if (DottedForm(given)) {
    std::string groups = std::string(given.substr(0, 2)) + std::string(given.substr(3, 2)) +
                         std::string(given.substr(6, 2));
    if (given.size() == 11) return groups + "0" + std::string(given.substr(9, 2));
    if (given.size() == 12) return groups + std::string(given.substr(9, 3));
    return groups;
  }
  if (given.size() == 9) return std::string(given);
  if (given.size() == 8)
    return std::string(given.substr(0, 6)) + "0" + std::string(given.substr(6));
  return std::string(given.substr(0, kVersionLength));
}

ReservedLevels ReadReserved(std::string_view reserved) {
  ReservedLevels levels;
  const std::string text(reserved);
  QPL::String level, agentArch, framework, frameworkArch, common;
  if (!QPL::Util::parseReserved(QPL::String(text.c_str()), level, agentArch, framework,
                                frameworkArch, common))
    return levels;
  levels.parsed = true;
  levels.patchLevel = static_cast<const char*>(level.c_str());
  levels.frameworkVersion = static_cast<const char*>(framework.c_str());
  levels.commonVersion = static_cast<const char*>(common.c_str());
  return levels;
}

std::string formatComponentVersion(std::string_view version) {
  if (version.size() != 8) return std::string(version);
  std::string shown;
  for (size_t at = 0; at < 8; at += 2) {
    if (at > 0) shown += '.';
    shown += version.substr(at, 2);
  }
  return shown;
}

std::optional<std::vector<std::string>> NameBatches(const std::vector<std::string>& names,
                                                    size_t firstBatch, size_t nextBatch) {
  std::vector<std::string> batches;
  size_t inBatch = 0;
  for (const std::string& name : names) {
    const auto literal = qcl::HubLiteral(name, false);
    if (!literal) return std::nullopt;
    const size_t limit = batches.size() == 1 ? firstBatch : nextBatch;
    if (batches.empty() || inBatch == limit) {
      batches.emplace_back();
      inBatch = 0;
    }
    batches.back() += (inBatch == 0 ? "NODE=" : " OR NODE=") + *literal;
    ++inBatch;
  }
  return batches;
}

std::optional<std::string> HostPatternLiteral(std::string_view host) {
  const auto exact = qcl::LikeText(host);
  if (!exact) return std::nullopt;
  return qcl::HubLiteral("*<NM>" + *exact + "</NM>*", false);
}

bool InCodeList(std::string_view code, std::string_view list) {
  return !code.empty() && list.find(code) != std::string_view::npos;
}

std::string FailedRequestMessage(int status) {
  return status == kHubUnreachable ? "014E@C" : "099E@S";
}

void PrintTable(const std::vector<const char*>& headerIds, const char* catalogue,
                std::vector<std::string>& cells) {
  std::vector<char*> headers, values;
  for (const char* id : headerIds) headers.push_back(const_cast<char*>(id));
  for (std::string& cell : cells) values.push_back(cell.data());
  const int columns = static_cast<int>(headers.size());
  outputResourceData(headers.data(), columns, 1, 0, catalogue, values.data(), 1,
                     static_cast<int>(cells.size()) / columns);
  std::fflush(stdout);
}

HubAnswer AskHub(const QCL_Connection* connection, const std::string& statement, int columns,
                 int* issued) {
  HubAnswer answer;
  char* response = nullptr;
  answer.status = issueSoapRequest(connection, statement.c_str(), nullptr, &response, issued);
  std::unique_ptr<char, decltype(&std::free)> owned(response, &std::free);
  TellHubFailure(connection, answer.status, response);
  if (answer.status != 0) return answer;
  if (qcl::ReadAnswerKind(response) == qcl::AnswerKind::kException) {
    answer.parseStatus = 6;
    return answer;
  }
  answer.parseStatus = qcl::ReadAnswerRows(response, columns, &answer.rows);
  return answer;
}

}  // namespace qplcli
