// Bulk object files: names, placement, row text, CDATA wrapping, the distribution element,
// the documents and their bytes.
#include "qclbulk/bulk_format.h"

#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/statement.h"
#include "qclcore/xml_attribute.h"
#include "qfn/xml_text.h"

namespace qcl::bulk {

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
// A value of a column that is not CDATA: '&', '<', line ends and the '>' of "]]>" as
// references, so that the row parses and stays one line.
void AppendValue(std::string& out, std::string_view value) {
  for (size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '\n')
      out += "&#10;";
    else if (c == '\r')
      out += "&#13;";
    else if (c == '>' && at >= 2 && value.substr(at - 2, 2) == "]]")
      out += "&gt;";
    else
      out += c;
  }
}

// The first needle at or after from that lies outside every CDATA section.
size_t FindMarkup(std::string_view text, std::string_view needle, size_t from) {
  size_t at = from;
  for (;;) {
    const size_t found = text.find(needle, at);
    const size_t section = text.find(kCdataOpen, at);
    if (found == std::string_view::npos || section == std::string_view::npos || found < section)
      return found;
    const size_t end = text.find(kCdataClose, section + kCdataOpen.size());
    if (end == std::string_view::npos) return std::string_view::npos;
    at = end + kCdataClose.size();
  }
}

// The references that RowText writes, back to their characters.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text[at] != '&') {
      out += text[at++];
      continue;
    }
    const size_t end = text.find(';', at);
    if (end == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    const std::string_view name = text.substr(at + 1, end - at - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#')
      out += static_cast<char>(std::strtol(std::string(name.substr(1)).c_str(), nullptr, 10));
    else
      out.append(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return out;
}

// A CDATA column's value: line feeds between the sections as references, so that the row
// stays one line (a document is enciphered line by line); carriage returns and "]]>" as
// CdataSection writes them.
std::string CdataValue(std::string_view value) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t end = value.find('\n', at);
    out += qcl::CdataSection(value.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return out;
    out += "&#10;";
    at = end + 1;
  }
}

bool IsTypeCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<std::string> ObjectFileName(ObjectKind kind, std::string_view name) {
  std::string stem(name);
  if (kind == ObjectKind::kSituation)
    for (char& c : stem) {
      if (c == '/')
        c = '#';
      else if (c == ':')
        c = '@';
    }
  if (stem.empty() || stem[0] == '.') return std::nullopt;
  for (const char c : stem)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return std::nullopt;
  return stem + ".xml";
}

std::string TypeDirectoryName(std::string_view affinity, const ProductLookup& products) {
  const std::string key(affinity.substr(0, kAffinityLength));
  if (key.empty() || key == std::string(kAffinityLength, '#')) return kOthers;
  if (char* type = getTwoDigitType(key.c_str())) {
    std::string found = type;
    std::free(type);
    return found;
  }
  std::vector<std::string> codes;
  if (!products || products(key, &codes) != 0 || codes.empty() || codes[0] == "UNKNOWN")
    return kOthers;
  const std::string type = codes[0].substr(codes[0].empty() ? 0 : 1);
  if (type.size() != 2 || !IsTypeCharacter(type[0]) || !IsTypeCharacter(type[1])) return kOthers;
  return type;
}

QOP_DOMNode* FindElement(QOP_DOMNode* node, const char* tag) {
  if (node == nullptr) return nullptr;
  if (node->getTagname() != nullptr && std::strcmp(node->getTagname(), tag) == 0) return node;
  for (QOP_DOMNode* child = node->getFirstChild(); child != nullptr; child = node->getNextChild())
    if (QOP_DOMNode* found = FindElement(child, tag)) return found;
  return nullptr;
}

// The ROW elements under the answer's DATA element, at most count of them.
std::vector<QOP_DOMNode*> DataRows(QOP_XML& document, size_t count) {
  std::vector<QOP_DOMNode*> rows;
  QOP_DOMNode* data = FindElement(document.getRoot(), "DATA");
  if (data == nullptr) return rows;
  for (QOP_DOMNode* row = data->getFirstChild(); row != nullptr && rows.size() < count;
       row = data->getNextChild())
    if (row->getTagname() != nullptr && std::strcmp(row->getTagname(), "ROW") == 0)
      rows.push_back(row);
  return rows;
}

std::string RowText(QOP_DOMNode* row) {
  std::string out = "<";
  out += row->getTagname() != nullptr ? row->getTagname() : "ROW";
  for (const auto& attribute : row->getAttributes()) {
    out += ' ';
    out += attribute->getName() != nullptr ? attribute->getName() : "";
    out += "=\"";
    qfn::AppendXmlEscaped(out, attribute->getValue() != nullptr ? attribute->getValue() : "",
                          qfn::kXmlQuote | qfn::kXmlControls);
    out += '"';
  }
  out += '>';
  for (QOP_DOMNode* column = row->getFirstChild(); column != nullptr;
       column = row->getNextChild()) {
    const char* tag = column->getTagname() != nullptr ? column->getTagname() : "";
    out += '<';
    out += tag;
    out += '>';
    if (column->getValue() != nullptr)
      AppendValue(out, std::string_view(column->getValue(), column->getValueLength()));
    out += "</";
    out += tag;
    out += '>';
  }
  out += "</";
  out += row->getTagname() != nullptr ? row->getTagname() : "ROW";
  out += '>';
  return out;
}

std::optional<std::string> ChildValue(QOP_DOMNode* row, const char* tag) {
  for (QOP_DOMNode* column = row->getFirstChild(); column != nullptr;
       column = row->getNextChild()) {
    if (column->getTagname() == nullptr || std::strcmp(column->getTagname(), tag) != 0) continue;
    if (column->getValue() == nullptr) return std::string();
    return std::string(column->getValue(), column->getValueLength());
  }
  return std::nullopt;
}

int wrapString(std::string* rowText, const char* tag) {
  const std::string open = std::string("<") + tag + ">";
  const std::string close = std::string("</") + tag + ">";
  const size_t start = FindMarkup(*rowText, open, 0);
  if (start == std::string::npos) return 9;
  const size_t valueAt = start + open.size();
  const size_t end = FindMarkup(*rowText, close, valueAt);
  if (end == std::string::npos) return 9;
  const std::string value = Unescaped(std::string_view(*rowText).substr(valueAt, end - valueAt));
  rowText->replace(valueAt, end - valueAt, CdataValue(value));
  return 0;
}

std::optional<std::string> DistributionStatement(ObjectKind kind, std::string_view name) {
  const auto literal = qcl::HubLiteral(name, false);
  if (!literal) return std::nullopt;
  return "SELECT NODEL FROM Y7SRV.TOBJACCL WHERE OBJNAME=" + *literal + " AND OBJCLASS = '" +
         (kind == ObjectKind::kSituation ? "5140" : "5130") +
         "' AND SYSTEM.PARMA(\"QIBNODE\", \"QBRISVANE\", 32)";
}

std::string DistributionNodes(const char* response) {
  qcl::AnswerRows rows;
  if (qcl::ReadAnswerRows(response, 1, &rows) != 0) return "";
  std::string nodes;
  for (const auto& row : rows) nodes += (nodes.empty() ? "" : ",") + row[0];
  return nodes;
}

int InsertDistribution(std::string* rowText, std::string_view nodes) {
  const size_t end = FindMarkup(*rowText, "</ROW>", 0);
  if (end == std::string::npos) return 9;
  std::string element = "<DISTRIBUTION>";
  AppendValue(element, nodes);
  rowText->insert(end, element + "</DISTRIBUTION>");
  return 0;
}

std::string SituationDocument(std::string_view rowText) {
  return "<TABLE>" + std::string(rowText) + "</TABLE>";
}

std::string PolicyDocument(std::string_view descriptionRow, std::string_view activities) {
  return "<POLICY>\n<TABLE>\n" + std::string(descriptionRow) + "\n</TABLE>\n<TABLE>\n" +
         std::string(activities) + "</TABLE>\n</POLICY>\n";
}

std::vector<std::string> DocumentLines(std::string_view document) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < document.size()) {
    size_t end = document.find('\n', at);
    if (end == std::string_view::npos) end = document.size();
    lines.emplace_back(document.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool EncodeFile(const std::vector<std::string>& texts, std::string* bytes) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) return false;
  bool good = false;
  if (UFILE* file = u_finit(memory, nullptr, "UTF-8")) {
    good = true;
    for (const std::string& text : texts) {
      int32_t units = 0;
      UErrorCode status = U_ZERO_ERROR;
      u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()),
                           0xFFFD, nullptr, &status);
      std::u16string wide(static_cast<size_t>(units), u'\0');
      status = U_ZERO_ERROR;
      u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), units, nullptr, text.data(),
                           static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
      if (U_FAILURE(status) || u_fputs(reinterpret_cast<const UChar*>(wide.c_str()), file) < 0) {
        good = false;
        break;
      }
    }
    u_fclose(file);  // flushes; the stream stays open
  }
  if (std::fclose(memory) != 0) good = false;
  if (good) bytes->assign(buffer, size);
  std::free(buffer);
  return good;
}

}  // namespace qcl::bulk
