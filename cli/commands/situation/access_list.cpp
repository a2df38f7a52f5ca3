// The access-list rows: their template, their insert, and the inserts sent one by one.
#include "qclsituation/access_list.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/text_utilities.h"
#include "qfn/ras1.h"

namespace qcl::situation {

const std::vector<std::string> kAccessColumns = {
    "ACTIVATION", "HUB",   "LOCFLAG",  "LSTDATE",    "LSTRELEASE", "LSTUSRPRF",
    "NETID",      "NODEL", "OBJCLASS", "OBJECTLOCK", "OBJNAME",    "QIBCLASSID"};

namespace {

constexpr const char* kUserMarker = "&QIBUSER";

size_t ColumnIndex(const std::string& name) {
  for (size_t i = 0; i < kAccessColumns.size(); ++i)
    if (kAccessColumns[i] == name) return i;
  return kAccessColumns.size();
}

}  // namespace

AccessTemplate DefaultTemplate(const std::string& situation) {
  AccessTemplate row(kAccessColumns.size());
  row[ColumnIndex("LSTUSRPRF")] = kUserMarker;
  row[ColumnIndex("OBJCLASS")] = "5140";
  row[ColumnIndex("OBJNAME")] = situation;
  row[ColumnIndex("QIBCLASSID")] = "5535";
  return row;
}

std::optional<AccessTemplate> TemplateFromRows(const std::vector<TaggedRow>& rows) {
  for (const TaggedRow& columns : rows) {
    AccessTemplate row;
    bool dummy = true;
    for (const auto& [name, value] : columns) {
      if (name == "OBJCLASS") dummy = value != "5140";
      if (name == "QIBCLASSID")
        row.emplace_back("5535");
      else if (name == "LSTUSRPRF")
        row.emplace_back(kUserMarker);
      else
        row.push_back(value);
    }
    if (!dummy && row.size() == kAccessColumns.size()) return row;
  }
  return std::nullopt;
}

std::vector<std::string> Targets(const std::string& distribution) {
  std::vector<std::string> targets;
  for (size_t at = 0; at <= distribution.size();) {
    size_t comma = distribution.find(',', at);
    if (comma == std::string::npos) comma = distribution.size();
    std::string piece = distribution.substr(at, comma - at);
    char* start = piece.data();
    trimTheString(&start);
    if (start[0] != '\0') targets.emplace_back(start);
    at = comma + 1;
  }
  return targets;
}

std::optional<std::string> AccessInsert(const AccessTemplate& row, const std::string& target) {
  std::string names, values;
  for (size_t i = 0; i < kAccessColumns.size(); ++i) {
    const std::string& column = kAccessColumns[i];
    const std::string& value = column == "NODEL" ? target
                               : column == "HUB" ? std::string("Y")
                                                 : row[i];
    std::optional<std::string> text =
        value == kUserMarker ? std::optional<std::string>("\"&QIBUSER\"") : HubText(value, false);
    if (!text) return std::nullopt;
    names += (i == 0 ? "" : " ,") + column;
    values += (i == 0 ? "" : " ,") + *text;
  }
  return "INSERT INTO Y7SRV.TOBJACCL(" + names + ") VALUES (" + values + ")";
}

AccessOutcome InsertAccessRows(const QCL_Connection* connection, const AccessTemplate& row,
                               const std::vector<std::string>& targets) {
  RAS1_DECLARE("QCL");
  for (const std::string& target : targets) {
    const std::optional<std::string> insert = AccessInsert(row, target);
    if (!insert || insert->size() >= QCL_REQUEST_LIMIT) return AccessOutcome::kUnwritable;
    char* response = nullptr;
    int sent = 0;
    const int status = issueSoapRequest(connection, insert->c_str(), nullptr, &response, &sent);
    const std::unique_ptr<char, decltype(&std::free)> answer(response, &std::free);
    if (status != 0 || response == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "SOAP query failed");
      return AccessOutcome::kSendFailed;
    }
    if (std::strstr(response, "</TABLE>") == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Insert into TOBJACCL failed for situation [%s]",
                 row[ColumnIndex("OBJNAME")].c_str());
      return AccessOutcome::kRefused;
    }
  }
  return AccessOutcome::kDone;
}

}  // namespace qcl::situation
