// The definition row from a file or the base situation, and its insert and update.
#include "qclsituation/situation_row.h"

#include "qclcore/statement.h"
#include "qclsituation/answers.h"

namespace qcl::situation {

namespace {

constexpr const char* kUserMarker = "&QIBUSER";

bool HasColumn(const Row& row, const std::string& name) {
  for (const auto& column : row)
    if (column.first == name) return true;
  return false;
}

// The hub's text of one value: N before the national texts, "&QIBUSER" as it is.
std::optional<std::string> Value(const std::string& column, const std::string& value) {
  if (value == kUserMarker) return "\"" + value + "\"";
  std::optional<std::string> text = HubText(value, true);
  if (!text) return text;
  if (column == "ADVISE" || column == "CMD" || column == "PDT" || column == "TEXT")
    return "N" + *text;
  return text;
}

}  // namespace

Row RowFromElements(const std::vector<Element>& elements, bool fromFile, const std::string& sitinfo,
                    std::optional<std::string>* distribution) {
  Row row;
  for (const auto& [name, value] : elements) {
    if (name == kDistribution) {
      if (!value.empty() && distribution != nullptr) *distribution = value;
      continue;
    }
    std::string text = value;
    if (name == "LSTUSRPRF")
      text = kUserMarker;
    else if (name == "QIBCLASSID")
      text = "5140";
    else if (name == "SITINFO" && fromFile)
      text = sitinfo;
    else if (text.empty() && (name == "CMD" || name == "SENDMSGQ"))
      text = "*NONE";
    else if (text.empty() && name == "REEV_DAYS")
      text = "0";
    else if (text.empty() && name == "REEV_TIME")
      text = "001500";
    row.emplace_back(name, text);
  }
  if (!HasColumn(row, "LSTUSRPRF")) row.emplace_back("LSTUSRPRF", kUserMarker);
  if (!HasColumn(row, "QIBCLASSID")) row.emplace_back("QIBCLASSID", "5140");
  return row;
}

std::optional<Row> RowFromBaseAnswer(const char* response) {
  const auto rows = TaggedRows(response);
  if (!rows || rows->empty()) return std::nullopt;
  std::vector<Element> elements(rows->front().begin(), rows->front().end());
  return RowFromElements(elements, false, "", nullptr);
}

void ApplyProperties(Row* row, const std::vector<Assignment>& columns, const std::string& name) {
  for (const auto& [column, value] : columns) {
    bool found = false;
    for (auto& entry : *row) {
      if (entry.first != column) continue;
      entry.second = value;
      found = true;
      break;
    }
    if (!found) break;
  }
  for (auto& entry : *row) {
    if (entry.first == "SITNAME") entry.second = name;
    if (entry.first == "LSTUSRPRF") entry.second = kUserMarker;
  }
}

std::optional<std::string> SituationInsert(const Row& row) {
  std::string names, values;
  for (const auto& [column, value] : row) {
    const std::optional<std::string> text = Value(column, value);
    if (!text) return std::nullopt;
    names += (names.empty() ? "" : " ,") + column;
    values += (values.empty() ? "" : " ,") + *text;
  }
  return CdataSection("INSERT INTO Y7SRV.TSITDESC(" + names + ") VALUES (" + values + ")");
}

std::optional<std::string> SituationUpdate(const std::vector<Assignment>& columns,
                                           const std::string& name) {
  std::string statement = "UPDATE Y7SRV.TSITDESC SET";
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto& [column, value] = columns[i];
    const std::optional<std::string> text = Value(column, value);
    if (!text) return std::nullopt;
    // REEV_TIME follows REEV_DAYS directly after the separator.
    const bool joined = column == "REEV_TIME" && i > 0 && columns[i - 1].first == "REEV_DAYS";
    statement += std::string(i == 0 ? "" : " ,") + (joined ? "" : " ") + column + "=" + *text;
  }
  const std::optional<std::string> literal = HubLiteral(name, true);
  if (!literal) return std::nullopt;
  statement +=
      "  WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND SYSTEM.PARMA('QIBCLASSID', '5140', 4) "
      "AND SITNAME=" +
      *literal;
  return CdataSection(statement);
}

}  // namespace qcl::situation
