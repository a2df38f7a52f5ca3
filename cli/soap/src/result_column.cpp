#include "qsoap/result_column.h"

#include <string_view>

#include "qfn/ras1.h"
#include "qfn/xml_text.h"
#include "qsoap/catalog.h"

namespace wsql {

namespace {

constexpr std::string_view kPredicate = "*PREDICATE";
constexpr int kMalformed = 6;

std::string Escaped(std::string_view text) {
  return qfn::XmlEscaped(text, qfn::kXmlQuote | qfn::kXmlApostrophe);
}

// The rows of the text: its pieces between "~", empty ones skipped.
template <typename Each>
void Rows(std::string_view text, Each each) {
  bool first = true;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('~', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      if (!each(text.substr(start, end - start), first)) return;
      first = false;
    }
    start = end + 1;
  }
}

}  // namespace

int WriteResultColumn(const char* text, size_t length, const WSQL_Catalog& catalog,
                      std::string* out) {
  RAS1_DECLARE("QOP");
  if (text == nullptr || length <= 1) return 0;
  std::string_view rest(text, length - 1);
  if (rest.substr(0, kPredicate.size()) == kPredicate) {
    const size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) {
      RAS1_TRACE(RAS1_ERROR, "*PREDICATE missing \";\", unknown predicate format. status %d",
                 kMalformed);
      return kMalformed;
    }
    const std::string_view part = rest.substr(0, semicolon);
    if (const size_t equals = part.find('='); equals != std::string_view::npos)
      *out += "<PREDICATE>" + Escaped(part.substr(equals + 1)) + "</PREDICATE>\n";
    rest.remove_prefix(semicolon + 1);
  }
  const WSQL_Table* open = nullptr;
  int status = 0;
  Rows(rest, [&](std::string_view row, bool first) {
    if (!first && open != nullptr) *out += "<ROW>\n";
    while (!row.empty()) {
      const size_t semicolon = row.find(';');
      if (semicolon == std::string_view::npos) {
        RAS1_TRACE(RAS1_ERROR, "Column missing \";\". status %d", kMalformed);
        status = kMalformed;
        return false;
      }
      const std::string_view entry = row.substr(0, semicolon);
      row.remove_prefix(semicolon + 1);
      const size_t equals = entry.find('=');
      if (equals == std::string_view::npos) {
        RAS1_TRACE(RAS1_ERROR, "Unknown column found missing \"=\": %.*s status %d",
                   static_cast<int>(entry.size()), entry.data(), kMalformed);
        status = kMalformed;
        return false;
      }
      const size_t point = entry.find('.');
      if (point == std::string_view::npos || point > equals) {
        const std::string name(entry.substr(0, equals));
        RAS1_TRACE(RAS1_ERROR, "Unqualified column name %s in result. status %d", name.c_str(),
                   kMalformed);
        status = kMalformed;
        return false;
      }
      const std::string table(entry.substr(0, point));
      const std::string column(entry.substr(point + 1, equals - point - 1));
      if (open == nullptr || table != open->getUnqualifiedName()) {
        if (open != nullptr) {
          RAS1_TRACE(RAS1_DETAIL, "%s not equal to %s[%s]", table.c_str(),
                     open->getUnqualifiedName(), open->getName());
          *out += "</ROW>\n</DATA>\n</TABLE>\n";
        }
        open = catalog.GetUnqualifiedTable(table.c_str());
        if (open == nullptr) {
          RAS1_TRACE(RAS1_DETAIL, "No table %s found in attr files.", table.c_str());
        } else {
          *out += "<TABLE name=\"" + Escaped(open->getName()) + "\">\n<OBJECT>" +
                  Escaped(open->getObjectName()) + "</OBJECT>\n<DATA>\n<ROW>\n";
        }
      }
      if (open == nullptr) continue;
      const WSQL_Column* known = open->findColumn(column.c_str());
      if (known == nullptr || known->getAttributeName() == nullptr ||
          *known->getAttributeName() == '\0')
        continue;
      const std::string attribute = known->getAttributeName();
      *out += "<" + attribute + ">" + Escaped(entry.substr(equals + 1)) + "</" + attribute + ">";
    }
    if (open != nullptr) *out += "</ROW>\n";
    return true;
  });
  if (open != nullptr) {
    if (status != 0) *out += "</ROW>\n";
    *out += "</DATA>\n</TABLE>\n";
  }
  return status;
}

}  // namespace wsql
