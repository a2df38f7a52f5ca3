// The readers of the hub's answers, over the core's row parser.
#include "qclsituation/answers.h"

#include <cstdlib>
#include <cstring>

#include "qclcore/soap_response.h"
#include "qclcore/xml_document.h"

namespace qcl::situation {

namespace {
constexpr const char* kSuccessMarker = "SOAP-CHK:Success";

// The parser's result; rows as texts, its storage released.
int Parse(const char* response, int columns, Rows* rows) {
  int count = 0;
  char** values = nullptr;
  const int parsed = parseSoapResponseIntoArray(response, &count, columns, &values);
  if (parsed != 0) return parsed;
  for (int r = 0; r < count; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) {
      char* value = values[r * columns + c];
      row.emplace_back(value != nullptr ? value : "");
      std::free(value);
    }
    rows->push_back(std::move(row));
  }
  std::free(values);
  return 0;
}
}  // namespace

bool IsSuccess(const char* response) {
  return response != nullptr && std::strstr(response, kSuccessMarker) != nullptr;
}

Existence ReadExistence(const char* response) {
  if (!IsSuccess(response)) return Existence::kFailed;
  Rows rows;
  switch (Parse(response, 1, &rows)) {
    case 0:
      return rows.empty() ? Existence::kAbsent : Existence::kPresent;
    case 5:
      return Existence::kAbsent;
    default:
      return Existence::kUnreadable;
  }
}

bool DeletesDone(const char* response) {
  return IsSuccess(response) ||
         (response != nullptr && std::strstr(response, "Request Failure") != nullptr &&
          std::strstr(response, "79") != nullptr);
}

Rows AnswerRows(const char* response, int columns) {
  Rows rows;
  if (response != nullptr && Parse(response, columns, &rows) != 0) rows.clear();
  return rows;
}

std::optional<Node> ReadNode(const char* response) {
  const Rows rows = AnswerRows(response, 5);
  if (rows.empty()) return std::nullopt;
  const auto& row = rows[0];  // NODE, THRUNODE, NODETYPE, AFFINITIES, PRODUCT
  if (row[0].empty() && row[1].empty() && row[2].empty() && row[3].empty()) return std::nullopt;
  return Node{row[0], row[1], row[2], row[3], row[4]};
}

std::optional<std::vector<std::string>> ActiveSituations(const char* response) {
  if (!IsSuccess(response)) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& row : AnswerRows(response, 2))  // AUTOSTART, SITNAME
    if (row[0] != "*SYN") names.push_back(row[1]);
  return names;
}

namespace {
// A hub's answer nests a handful of levels; a deeper one is not looked into.
constexpr int kDepthLimit = 32;

// The first element named tag at or below node, depth first.
QOP_DOMNode* FindElement(QOP_DOMNode* node, const char* tag, int depth = 0) {
  if (node->getTagname() != nullptr && std::strcmp(node->getTagname(), tag) == 0) return node;
  if (depth >= kDepthLimit) return nullptr;
  for (QOP_DOMNode* child = node->getFirstChild(); child != nullptr; child = node->getNextChild())
    if (QOP_DOMNode* found = FindElement(child, tag, depth + 1)) return found;
  return nullptr;
}
}  // namespace

std::optional<std::vector<TaggedRow>> TaggedRows(const char* response) {
  if (response == nullptr) return std::nullopt;
  QOP_XML document;
  if (document.parseMessage(response, static_cast<int>(std::strlen(response))) != QOP_XML_OK ||
      document.getRoot() == nullptr)
    return std::nullopt;
  std::vector<TaggedRow> rows;
  QOP_DOMNode* table = FindElement(document.getRoot(), "TABLE");
  QOP_DOMNode* data = table != nullptr ? FindElement(table, "DATA") : nullptr;
  if (data == nullptr) return rows;
  for (QOP_DOMNode* row = data->getFirstChild(); row != nullptr; row = data->getNextChild()) {
    if (row->getTagname() == nullptr || std::strcmp(row->getTagname(), "ROW") != 0) continue;
    TaggedRow columns;
    for (QOP_DOMNode* column = row->getFirstChild(); column != nullptr;
         column = row->getNextChild())
      columns.emplace_back(column->getTagname() != nullptr ? column->getTagname() : "",
                           column->getValue() != nullptr ? column->getValue() : "");
    rows.push_back(std::move(columns));
  }
  return rows;
}

}  // namespace qcl::situation
