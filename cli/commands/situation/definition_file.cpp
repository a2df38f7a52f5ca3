// The definition file's writer and its two readers' checks.
#include "qclsituation/definition_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "qclcore/statement.h"
#include "qclcore/text_utilities.h"
#include "qclcore/xml_document.h"
#include "qfn/file_replace.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/xml_text.h"

namespace qcl::situation {

const std::vector<std::string> kDefinitionElements = {
    "SITNAME",    "TEXT",       "AFFINITIES", "PDT",         "REEV_DAYS", "REEV_TIME",  "AUTOSTART",
    "ADVISE",     "CMD",        "AUTOSOPT",   kDistribution, "ALERTLIST", "HUB",        "QIBSCOPE",
    "SENDMSGQ",   "DESTNODE",   "LOCFLAG",    "LSTCCSID",    "LSTDATE",   "LSTRELEASE", "LSTUSRPRF",
    "NOTIFYARGS", "NOTIFYOPTS", "OBJECTLOCK", "PRNAMES",     "REFLEXOK",  "SITINFO",    "SOURCE"};

namespace {

bool InCdata(const std::string& name) {
  return name == "TEXT" || name == "PDT" || name == "ADVISE" || name == "CMD" || name == "SITINFO";
}

bool IsElementName(const std::string& name) {
  for (const std::string& element : kDefinitionElements)
    if (element == name) return true;
  return false;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The reason goes to the trace as well as to the caller, which shows its own message.
DefinitionCheck Refused(DefinitionCheck check, const std::string& trace,
                        DefinitionCheck::Fault fault = DefinitionCheck::Fault::kInvalid) {
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_ERROR, "%s", trace.c_str());
  check.accepted = false;
  check.fault = fault;
  check.trace = trace;
  return check;
}

// One element as the file holds it: CDATA for the texts, references elsewhere.
void AppendElement(std::string& text, const std::string& name, const std::string* value) {
  text += "<" + name + ">";
  if (value != nullptr && !value->empty()) {
    if (InCdata(name))
      text += qcl::CdataSection(*value);
    else
      qfn::AppendXmlEscaped(text, *value, 0);
  }
  text += "</" + name + ">";
}

// The value checks of newwatch for one element; empty when it passes.
std::string ValueFault(const std::string& name, const char* value) {
  const std::string text = value != nullptr ? value : "";
  const bool has = !text.empty();
  if (name == "SITNAME" && !has)
    return "The situation name is NULL in the file - Invalid situation export";
  if (name == "ALERTLIST" && has && text != "*NO" && text != "*YES")
    return "The situation definition is invalid for [ALERTLIST]";
  if (name == "HUB" && has && text != "Y" && text != "N")
    return "The situation definition is invalid for [HUB]";
  if (name == "AUTOSTART" && text != "*YES" && text != "*NO" && text != "*SYN")
    return "The situation definition is invalid for [AUTOSTART]";
  if (name == "QIBSCOPE" && has && text.size() != 1)
    return "The situation definition is invalid for [QIBSCOPE]";
  if (name == "PDT" && !has)
    return "The FORMULA / PDT is NULL in the file - Invalid situation export";
  if (name == "REEV_DAYS" && has && (text.size() > 3 || !AllDigits(text)))
    return "The situation definition is invalid for [REEV_DAYS]";
  if (name == "REEV_TIME" && has) {
    const bool shaped = text.size() == 6 && AllDigits(text);
    if (!shaped || std::stoi(text.substr(0, 2)) > 23 || std::stoi(text.substr(2, 2)) > 59 ||
        std::stoi(text.substr(4, 2)) > 59)
      return "The situation definition is invalid for [REEV_TIME]";
  }
  return "";
}

}  // namespace

std::string DefinitionText(const Columns& columns, const std::string& distribution) {
  const bool interval = columns.count("REEV_DAYS") != 0 && columns.count("REEV_TIME") != 0;
  std::string text = "<TABLE><ROW>";
  for (const std::string& name : kDefinitionElements) {
    const auto found = columns.find(name);
    const bool skipped = (name == "REEV_DAYS" || name == "REEV_TIME") && !interval;
    if (name == kDistribution)
      AppendElement(text, name, &distribution);
    else
      AppendElement(text, name, found != columns.end() && !skipped ? &found->second : nullptr);
  }
  return text + "</ROW></TABLE>";
}

int WriteDefinitionFile(const std::string& path, const std::string& text) {
  const int error = qfn::ReplaceFile(path, text, 0600);
  if (error == 0) return 0;
  switch (error) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case EROFS:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 2;
    default:
      return 3;
  }
}

DefinitionCheck CheckDefinition(const std::string& text, Reader reader,
                                const std::function<int(std::vector<std::string>*)>& eventIds) {
  const bool alter = reader == Reader::kAlterwatch;
  DefinitionCheck check;
  using Fault = DefinitionCheck::Fault;
  if (text.empty()) return Refused(check, "The file is empty", Fault::kEmpty);
  if (text.rfind("{AES", 0) == 0) return Refused(check, "The file is encrypted", Fault::kEncrypted);
  QOP_XML document;
  if (document.parseMessage(text.c_str(), static_cast<int>(text.size())) != QOP_XML_OK ||
      document.getRoot() == nullptr)
    return Refused(check, "The file does not parse", Fault::kUnparsable);
  QOP_DOMNode* table = document.getRoot();
  if (table->getTagname() == nullptr || std::strcmp(table->getTagname(), "TABLE") != 0)
    return Refused(check, alter ? "The TABLE tag in the file to be updated has been tampered."
                                : "The TABLE tag in the file has been tampered.");
  QOP_DOMNode* row = table->getFirstChild();
  const char* rowTampered = alter ? "The ROW tag in the file to be updated has been tampered."
                                  : "The ROW tag in the file has been tampered.";
  if (row == nullptr || row->getTagname() == nullptr ||
      (alter && std::strcmp(row->getTagname(), "ROW") != 0))
    return Refused(check, rowTampered);
  const int children = row->getChildCount();
  if (alter ? children != 28
            : (std::strcmp(row->getTagname(), "ROW") != 0 || children < 27 || children > 28))
    return Refused(check, alter ? "The file does not contain valid situation definition - either "
                                  "not well formed or number of elements more than 28"
                                : "The file does not contain valid situation export - either not "
                                  "well formed or number of situation columns more than 28");
  std::vector<std::string> destinations;
  bool destinationsRead = false;
  for (QOP_DOMNode* child = row->getFirstChild(); child != nullptr; child = row->getNextChild()) {
    if (child->getTagname() == nullptr || child->getTagname()[0] == '\0') continue;
    const std::string name = child->getTagname();
    const char* value = child->getValue();
    check.elements.emplace_back(name, value != nullptr ? value : "");
    if (!IsElementName(name))
      return Refused(check, "The situation definition is invalid for [" + name + "]");
    if (value != nullptr && value[0] != '\0') check.columns[name] = value;
    if (alter) continue;
    const std::string fault = ValueFault(name, value);
    if (!fault.empty()) return Refused(check, fault);
    if (name != "SITINFO" || value == nullptr || value[0] == '\0') continue;
    check.sitinfoGiven = true;
    std::string sitinfo = value;
    if (sitinfo == "~") {
      check.sitinfo.clear();
      continue;
    }
    if (sitinfo.find("TDST") != std::string::npos && !destinationsRead) {
      destinationsRead = true;
      if (eventIds == nullptr || eventIds(&destinations) != 0)
        return Refused(check, "The event destinations cannot be read");
    }
    std::vector<char> out(sitinfo.size() + 3 + 64, '\0');
    if (validateEvantra(sitinfo.data(), destinations, out.data()) != 0)
      return Refused(check, "The situation definition is invalid for [SITINFO]");
    check.sitinfo = out.data();
  }
  check.accepted = true;
  return check;
}

int ReadDefinitionFile(const std::string& path, bool refuseLink, std::string* text, mode_t* mode) {
  const qfn::RegularStream file(
      qfn::OpenRegularStream(path, refuseLink ? qfn::LinkRule::kRefuse : qfn::LinkRule::kFollow));
  if (!file) return 1;
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0) return 1;
  *mode = status.st_mode & 07777;
  text->clear();
  char chunk[8192];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    if (text->size() + got > kDefinitionFileLimit) return 2;
    text->append(chunk, got);
  }
  return std::ferror(file.get()) != 0 ? 1 : 0;
}

DefinitionCheck CheckDefinitionFile(const std::string& path, Reader reader, bool refuseLink,
                                    const std::function<int(std::vector<std::string>*)>& eventIds,
                                    mode_t* mode) {
  std::string text;
  switch (ReadDefinitionFile(path, refuseLink, &text, mode)) {
    case 0:
      return CheckDefinition(text, reader, eventIds);
    case 2:
      return Refused({}, "The file is too long", DefinitionCheck::Fault::kTooLong);
    default:
      return Refused({}, "The file cannot be opened", DefinitionCheck::Fault::kUnreadable);
  }
}

std::string RewrittenDefinition(const DefinitionCheck& check, const std::vector<Element>& updates) {
  std::vector<bool> used(updates.size(), false);
  std::string text = "<TABLE><ROW>";
  for (const auto& [name, value] : check.elements) {
    const std::string* written = &value;
    for (size_t u = 0; u < updates.size(); ++u) {
      if (used[u] || updates[u].first != name) continue;
      used[u] = true;
      written = &updates[u].second;
      break;
    }
    AppendElement(text, name, written);
  }
  return text + "</ROW></TABLE>";
}

}  // namespace qcl::situation
