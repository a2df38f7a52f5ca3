// Bulk export on any hub answer: up to the first NUL the answer of a selection, then the
// answer of a distribution look-up, then the products the affinity service names (one a
// line). Each row goes through the row text, the CDATA wrapping, the distribution element
// and the placement; every document written must parse and read back the row's values.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qclbulk/bulk_format.h"
#include "qclcore/xml_document.h"

namespace {

using namespace qcl::bulk;

// Depth-first search that tests the node itself before its children, so the first match in
// document order wins and a null node gives null. The position among the children is asked of the
// parent through getNextChild, not of the child, so a second walk over the same parent must not
// start inside this loop.
QOP_DOMNode* Find(QOP_DOMNode* node, const char* tag) {
  if (node == nullptr) return nullptr;
  if (node->getTagname() != nullptr && std::strcmp(node->getTagname(), tag) == 0) return node;
  for (QOP_DOMNode* child = node->getFirstChild(); child != nullptr; child = node->getNextChild())
    if (QOP_DOMNode* found = Find(child, tag)) return found;
  return nullptr;
}

struct Column {
  std::string tag, value;
};

// Takes the children in document order and copies their text, so the result can be compared after
// the tree is gone. A missing tag or value becomes an empty string, and the value is taken by its
// length instead of up to a terminator.
std::vector<Column> Columns(QOP_DOMNode* row) {
  std::vector<Column> columns;
  for (QOP_DOMNode* c = row->getFirstChild(); c != nullptr; c = row->getNextChild())
    columns.push_back({c->getTagname() != nullptr ? c->getTagname() : "",
                       c->getValue() != nullptr ? std::string(c->getValue(), c->getValueLength())
                                                : std::string()});
  return columns;
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// The file's bytes parse, and the ROW under path's last element holds the columns.
void CheckReadBack(const std::string& bytes, const char* rowParent, const std::vector<Column>& row,
                   const std::string& nodes, bool distribution) {
  QOP_XML document;
  if (document.parseMessage(bytes.c_str(), static_cast<int>(bytes.size())) != 0)
    Fail("the file does not parse", bytes);
  // The search goes through the parent element first, so a ROW elsewhere in the file cannot stand
  // in for the expected one.
  QOP_DOMNode* parent = Find(document.getRoot(), rowParent);
  QOP_DOMNode* written = parent != nullptr ? Find(parent, "ROW") : nullptr;
  if (written == nullptr) Fail("no row in the file", bytes);
  const std::vector<Column> back = Columns(written);
  // The distribution element counts as one more column: a row of three columns must come back with
  // four. This check also makes back.back() below valid, since the list then has at least one
  // element.
  if (back.size() != row.size() + (distribution ? 1 : 0)) Fail("columns lost", bytes);
  // Columns are compared by position, so a changed order is a failure too and repeated tags need
  // no special handling.
  for (size_t i = 0; i < row.size(); ++i)
    if (back[i].tag != row[i].tag || back[i].value != row[i].value)
      Fail(("the value of " + row[i].tag + " changed from " + row[i].value).c_str(), bytes);
  if (distribution && (back.back().tag != "DISTRIBUTION" || back.back().value != nodes))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const std::string answer = input.substr(0, first);
  // With no NUL the rest must be empty: npos + 1 wraps to 0 and would hand the whole input on a
  // second time. The input "a", NUL, "b", NUL, "c" gives the answer "a", the distribution answer
  // "b" and the product text "c".
  const std::string rest = first == std::string::npos ? "" : input.substr(first + 1);
  const size_t second = rest.find('\0');
  const std::string distributionAnswer = rest.substr(0, second);
  const std::string productText = second == std::string::npos ? "" : rest.substr(second + 1);
  std::vector<std::string> products;
  // A line feed at the very end adds no empty product, but an empty line in between does:
  // "A\n\nB\n" gives "A", "" and "B".
  for (size_t at = 0; at < productText.size();) {
    size_t end = productText.find('\n', at);
    if (end == std::string::npos) end = productText.size();
    products.push_back(productText.substr(at, end - at));
    at = end + 1;
  }
  // Ignores the affinity it is asked for. An input without products makes the look-up fail and
  // leaves the output untouched, so the naming code also meets a failed service.
  const ProductLookup lookup = [&](const std::string&, std::vector<std::string>* out) {
    if (products.empty()) return 1;
    *out = products;
    return 0;
  };
  const std::string nodes = DistributionNodes(distributionAnswer.c_str());

  // The rows collected below are pointers into this document, so it has to live until the last row
  // is done.
  QOP_XML document;
  if (document.parseMessage(answer.c_str(), static_cast<int>(answer.size())) != 0) return 0;
  QOP_DOMNode* dataElement = Find(document.getRoot(), "DATA");
  if (dataElement == nullptr) return 0;
  std::vector<QOP_DOMNode*> rows;
  for (QOP_DOMNode* row = dataElement->getFirstChild(); row != nullptr && rows.size() < 16;
       row = dataElement->getNextChild())
    if (row->getTagname() != nullptr && std::strcmp(row->getTagname(), "ROW") == 0)
      rows.push_back(row);

  for (QOP_DOMNode* row : rows) {
    const std::vector<Column> columns = Columns(row);
    const auto affinity = ChildValue(row, "AFFINITIES");
    // A row without affinities goes in as an empty string and must still get a usable directory
    // name: kOthers or two alphanumeric characters.
    const std::string type = TypeDirectoryName(affinity.value_or(""), lookup);
    const bool typeOk =
        type == kOthers || (type.size() == 2 && std::isalnum(static_cast<unsigned char>(type[0])) &&
                            std::isalnum(static_cast<unsigned char>(type[1])));
    if (!typeOk) std::abort();
    for (const ObjectKind kind : {ObjectKind::kSituation, ObjectKind::kPolicy}) {
      // Having no name is an accepted result. A name that is given may hold no slash and may not
      // start with a dot, so it stays a visible entry of its directory.
      const auto name = ObjectFileName(kind, ChildValue(row, "SITNAME").value_or(""));
      if (name && (name->find('/') != std::string::npos || (*name)[0] == '.')) std::abort();
    }

    std::string text = RowText(row);
    // Wrapping changes the text in place and stops at the first tag that fails. The row is then
    // still written and must read back, but without the distribution element, so the expected
    // column count drops by one.
    bool whole = true;
    for (const char* tag : kSituationCdata)
      if (wrapString(&text, tag) != 0) {
        whole = false;
        break;
      }
    const bool distribution = whole && InsertDistribution(&text, nodes) == 0;
    if (whole && !distribution) std::abort();  // the row text always holds its end tag
    std::string bytes;
    if (DocumentLines(SituationDocument(text)).size() != 1) Fail("the row is not one line", text);
    if (!EncodeFile({SituationDocument(text)}, &bytes)) std::abort();
    CheckReadBack(bytes, "TABLE", columns, nodes, distribution);

    // Starts from a fresh row text because the first one has already been wrapped and extended.
    std::string activity = RowText(row);
    wrapString(&activity, kActivityCdata);
    const std::string policy = PolicyDocument(RowText(row), activity + "\n");
    if (!EncodeFile({policy}, &bytes)) std::abort();
    // For the policy only parsing and the line count are checked; its values are not compared with
    // the row.
    QOP_XML readBack;
    if (readBack.parseMessage(bytes.c_str(), static_cast<int>(bytes.size())) != 0) std::abort();
    if (DocumentLines(policy).size() != 8) std::abort();
  }
  return 0;
}
