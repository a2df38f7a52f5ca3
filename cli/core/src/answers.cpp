// The kinds of hub answers and their rows as texts, over the row parser.
#include "qclcore/answers.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "qclcore/soap_response.h"
#include "qclcore/step.h"
#include "qclcore/xml_document.h"

namespace qcl {

AnswerKind ReadAnswerKind(const char* response) {
  if (response == nullptr) return AnswerKind::kException;
  if (std::strstr(response, "<ROW>") != nullptr) return AnswerKind::kRows;
  if (std::strstr(response, "</TABLE>") != nullptr && std::strstr(response, "<TABLE>") == nullptr)
    return AnswerKind::kEmpty;
  return AnswerKind::kException;
}

int ReadAnswerRows(const char* response, int columns, AnswerRows* rows) {
  if (response == nullptr) return 5;
  int count = 0;
  char** values = nullptr;
  const int status = parseSoapResponseIntoArray(response, &count, columns, &values);
  if (status != 0) return status;
  struct Release {
    char** values;
    size_t count;
    ~Release() {
      for (size_t i = 0; i < count; ++i) std::free(values[i]);
      std::free(values);
    }
  } release{values, static_cast<size_t>(count) * static_cast<size_t>(columns)};
  AnswerRows read;
  for (int r = 0; r < count; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) {
      const char* value = values[r * columns + c];
      row.emplace_back(value != nullptr ? value : "");
    }
    read.push_back(std::move(row));
  }
  for (auto& row : read) rows->push_back(std::move(row));
  return 0;
}

namespace {

// A fault sits a few levels below the envelope; a deeper one is not looked for.
constexpr int kFaultDepth = 8;
constexpr size_t kFaultTextLimit = 256;

// The element's name without its namespace prefix.
const char* LocalName(const QOP_DOMNode* node) {
  const char* tag = node->getTagname();
  if (tag == nullptr) return "";
  const char* colon = std::strrchr(tag, ':');
  return colon != nullptr ? colon + 1 : tag;
}

QOP_DOMNode* FindLocal(QOP_DOMNode* node, const char* name, int depth) {
  if (std::strcmp(LocalName(node), name) == 0) return node;
  if (depth >= kFaultDepth) return nullptr;
  for (QOP_DOMNode* child = node->getFirstChild(); child != nullptr; child = node->getNextChild())
    if (QOP_DOMNode* found = FindLocal(child, name, depth + 1)) return found;
  return nullptr;
}

}  // namespace

std::optional<HubFaultAnswer> HubFault(const char* response) {
  if (response == nullptr || std::strstr(response, "Fault") == nullptr) return std::nullopt;
  QOP_XML document;
  if (document.parseMessage(response, static_cast<int>(std::strlen(response))) != QOP_XML_OK ||
      document.getRoot() == nullptr)
    return std::nullopt;
  QOP_DOMNode* fault = FindLocal(document.getRoot(), "Fault", 0);
  if (fault == nullptr) return std::nullopt;
  HubFaultAnswer answer;
  QOP_DOMNode* code = FindLocal(fault, "faultcode", 0);
  if (code != nullptr && code->getValue() != nullptr) {
    const std::string value(code->getValue(), code->getValueLength());
    const size_t colon = value.rfind(':');
    answer.client = value.substr(colon == std::string::npos ? 0 : colon + 1) == "Client";
  }
  QOP_DOMNode* text = FindLocal(fault, "faultstring", 0);
  if (text != nullptr && text->getValue() != nullptr)
    answer.text.assign(text->getValue(), text->getValueLength());
  return answer;
}

std::string HubFaultMessage(const std::string& fault) {
  std::string text = fault.substr(0, kFaultTextLimit);
  // Not within a character: a character the cut falls into is left out whole.
  if (!text.empty()) {
    size_t lead = text.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const auto first = static_cast<unsigned char>(text[lead]);
    const size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    if (lead + length > text.size()) text.resize(lead);
  }
  // One line; MessageRequest writes any "@" of it so that it separates nothing.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return MessageRequest("015E", 'C', {text});
}

}  // namespace qcl
