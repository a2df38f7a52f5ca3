// Property pairs and base-situation answers of any shape through newwatch's and
// alterwatch's checks, the definition row and the statements built from them: every
// statement that is built stays one well-formed element of the request body.
//
// Input: the pairs, one "NAME=VALUE" a line, then an empty line, then the hub's answer to
// the base-row query (also read as an access-list answer).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qclcore/xml_document.h"
#include "qclsituation/access_list.h"
#include "qclsituation/answers.h"
#include "qclsituation/properties.h"
#include "qclsituation/situation_row.h"

namespace {

// A statement as the request carries it, the user id in place of "&QIBUSER": it must
// parse inside its element.
void MustParse(std::string statement) {
  for (size_t at; (at = statement.find("&QIBUSER")) != std::string::npos;)
    statement.replace(at, 8, "sysadmin");
  const std::string element = "<sql>" + statement + "</sql>";
  QOP_XML document;
  if (document.parseMessage(element.c_str(), static_cast<int>(element.size())) != QOP_XML_OK)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qcl::situation;
  // SITINFO is checked against the keywords of the usage catalogue, which the build
  // gathers; the process ends without it.
  setenv("QCLFILEPATH", QCL_MESSAGES, 0);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find("\n\n");
  const std::string pairs = text.substr(0, split);
  const std::string answer = split == std::string::npos ? "" : text.substr(split + 2);

  std::vector<std::string> lines;
  std::stringstream in(pairs);
  for (std::string line; std::getline(in, line) && lines.size() < 64;) lines.push_back(line);
  std::vector<char*> argv;
  for (std::string& line : lines) argv.push_back(line.data());
  const auto properties = ReadProperties(static_cast<int>(argv.size()), argv.data(), 0);
  const std::vector<std::string> destinations = {"1", "2", "10"};

  for (const Editor editor : {Editor::kNewwatch, Editor::kAlterwatch}) {
    const PropertyCheck check = CheckProperties(properties, editor, destinations);
    if (check.errorCode != 0) continue;
    for (const auto& [column, value] : check.columns)
      if (value.size() > kValueLimit) std::abort();
    if (const auto update = SituationUpdate(check.columns, "S'<&>]]>\"")) MustParse(*update);
    std::optional<Row> row = RowFromBaseAnswer(answer.c_str());
    if (row) {
      ApplyProperties(&*row, check.columns, "New]]>'\"<&");
      if (const auto insert = SituationInsert(*row)) MustParse(*insert);
    }
    const auto rows = TaggedRows(answer.c_str());
    const std::optional<AccessTemplate> found = rows ? TemplateFromRows(*rows) : std::nullopt;
    const AccessTemplate access = found ? *found : DefaultTemplate("S]]>&<");
    if (access.size() != kAccessColumns.size()) std::abort();
    for (const std::string& target : Targets(check.distribution.value_or("")))
      if (const auto insert = AccessInsert(access, target)) MustParse(*insert);
  }
  return 0;
}
