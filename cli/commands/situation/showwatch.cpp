// showwatch: shows one situation of the hub as 17 labelled values, or writes it to a
// situation definition file. Stepwise: the definition query is held, the distribution
// query sent with it, and the third call reads both results from one answer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qclcore/xml_document.h"
#include "qclsituation/definition_file.h"
#include "qlctext/nls2.h"

namespace {

using qcl::situation::Columns;

constexpr qcl::OptionName kSituation = {"-s", "--situation"};
constexpr qcl::OptionName kExport = {"-e", "--export"};
constexpr size_t kDisplayLength = 2048;

// What one run has learnt and where it stands; one run per load.
struct Progress {
  bool hasName = false;
  std::string name;
  std::string literal;
  bool hasExport = false;
  std::string exportFile;
  bool definitionLeft = false;
  bool distributionLeft = false;
};
Progress progress;

using qcl::Finish;

std::string NotFound() { return qcl::MessageRequest("003E", 'S', {progress.name, "HP"}); }

int FirstCall(int argc, char** argv, char** request, char* processed) {
  for (int at = 2; at + 1 < argc; ++at) {
    if (qcl::IsOption(argv[at], kExport)) {
      progress.hasExport = true;
      progress.exportFile = argv[at + 1];
    }
  }
  for (int at = 2; at + 1 < argc; ++at) {
    if (!qcl::IsOption(argv[at], kSituation)) continue;
    progress.hasName = true;
    progress.name = argv[at + 1];
  }
  if (!progress.hasName) return Finish(request, processed, "001E@S", 1);
  const auto literal = qcl::HubLiteral(progress.name, false);
  if (!literal) return Finish(request, processed, "099E@S", 9);
  progress.literal = *literal;
  progress.definitionLeft = true;
  return qcl::LeaveStatement(
      request, processed,
      "SELECT ADVISE,AFFINITIES,ALERTLIST,AUTOSOPT,AUTOSTART,CMD,DESTNODE,HUB,LOCFLAG,"
      "LSTCCSID,LSTDATE,LSTRELEASE,LSTUSRPRF,NOTIFYARGS,NOTIFYOPTS,OBJECTLOCK,PDT,"
      "PRNAMES,QIBSCOPE,REEV_DAYS,REEV_TIME,REFLEXOK,SENDMSGQ,SITINFO,SITNAME,SOURCE,"
      "TEXT FROM Y7SRV.TSITDESC WHERE SITNAME =" +
          progress.literal);
}

// The first element named tag below node, depth first.
QOP_DOMNode* Find(QOP_DOMNode* node, const char* tag) {
  for (QOP_DOMNode* child = node->getFirstChild(); child != nullptr; child = node->getNextChild()) {
    if (child->getTagname() != nullptr && std::strcmp(child->getTagname(), tag) == 0) return child;
    if (QOP_DOMNode* found = Find(child, tag)) return found;
  }
  return nullptr;
}

std::vector<QOP_DOMNode*> Children(QOP_DOMNode* node, const char* tag) {
  std::vector<QOP_DOMNode*> found;
  for (QOP_DOMNode* child = node->getFirstChild(); child != nullptr; child = node->getNextChild())
    if (tag == nullptr ||
        (child->getTagname() != nullptr && std::strcmp(child->getTagname(), tag) == 0))
      found.push_back(child);
  return found;
}

// The distribution: NODEL of every access-list row, joined by ",".
std::string Distribution(QOP_DOMNode* table) {
  std::string text;
  bool first = true;
  for (QOP_DOMNode* data : Children(table, "DATA")) {
    for (QOP_DOMNode* row : Children(data, "ROW")) {
      const auto columns = Children(row, nullptr);
      if (!first) text += ',';
      first = false;
      if (columns.size() > 1 && columns[1]->getValue() != nullptr) text += columns[1]->getValue();
    }
  }
  return text;
}

// The display code page: the locale's, 437 without one, 932 for 943.
uint32_t DisplayCodepage() {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr || status != 0) return 437;
  const uint32_t codepage = NLS2_GetLocaleCodepageId(locale, &status);
  return codepage == 943 ? 932 : codepage;
}

std::string Displayed(const std::string& utf8, uint32_t codepage) {
  if (codepage == 1208) return utf8.substr(0, kDisplayLength - 1);
  std::vector<char> out(kDisplayLength, '\0');
  int32_t consumed = 0, status = 0;
  const int32_t length =
      NLS2_TranslateString(codepage, out.data(), static_cast<int32_t>(kDisplayLength) - 1, 1208,
                           utf8.data(), static_cast<int32_t>(utf8.size()), &consumed, 0, &status);
  if (length < 0) return utf8.substr(0, kDisplayLength - 1);
  return std::string(out.data(), static_cast<size_t>(length));
}

std::string Label(const char* id) {
  char* text = displayMsg(id, nullptr, QCL_USAGE_CATALOGUE, 0, 0, 0);
  std::string label = text != nullptr ? text : id;
  std::free(text);
  return label;
}

// The text after key and the character after it, up to the next ';' or '='.
std::string Setting(const std::string& sitinfo, const std::string& key) {
  const size_t at = sitinfo.find(key);
  if (at == std::string::npos) return " ";
  const size_t start = std::min(sitinfo.size(), at + key.size() + 1);
  const std::string value = sitinfo.substr(start, sitinfo.find_first_of(";=", start) - start);
  return value.empty() ? " " : value;
}

std::string TypeOf(const std::string& affinity, const QCL_Connection* connection) {
  char* name = getTypeName(affinity.c_str());
  std::string type = name != nullptr ? name : "";
  std::free(name);
  if (!type.empty() && type[0] != '%') return type;
  std::vector<std::string> texts;
  getPcodefrmAff(connection, affinity.c_str(), &texts, nullptr);
  type.clear();
  for (const std::string& text : texts) type += (type.empty() ? "" : ",") + text;
  return type.empty() ? " " : type;
}

// REEV_DAYS/REEV_TIME as days/h:m:s, each without leading zeros.
std::string Interval(const Columns& columns) {
  const auto days = columns.find("REEV_DAYS");
  const auto time = columns.find("REEV_TIME");
  if (time == columns.end()) return " ";
  std::string shown = days != columns.end() ? days->second : "0";
  const std::string hhmmss = time->second + std::string(6, '0');
  for (int part = 0; part < 3; ++part) {
    shown += part == 0 ? "/" : ":";
    shown += std::to_string(std::atoi(hhmmss.substr(static_cast<size_t>(part) * 2, 2).c_str()));
  }
  return shown;
}

std::vector<std::pair<const char*, std::string>> DisplayRows(const Columns& columns,
                                                             const std::string& distribution,
                                                             const QCL_Connection* connection) {
  const uint32_t codepage = DisplayCodepage();
  auto value = [&](const char* name) -> const std::string* {
    const auto found = columns.find(name);
    return found != columns.end() ? &found->second : nullptr;
  };
  auto orBlank = [](const std::string& text) { return text.empty() ? std::string(" ") : text; };
  const std::string* text = value("TEXT");
  const std::string* advise = value("ADVISE");
  const std::string* autosopt = value("AUTOSOPT");
  const std::string* cmd = value("CMD");
  const std::string* autostart = value("AUTOSTART");
  const std::string* sitinfo = value("SITINFO");
  const bool message = cmd != nullptr && cmd->rfind("message:", 0) == 0;
  std::vector<std::string> parts;
  if (message) {
    const std::string rest = cmd->substr(8);
    const size_t first = rest.find(';');
    const size_t second = first == std::string::npos ? first : rest.find(';', first + 1);
    parts.push_back(rest.substr(0, first));
    parts.push_back(first == std::string::npos ? "" : rest.substr(first + 1, second - first - 1));
    parts.push_back(second == std::string::npos ? "" : rest.substr(second + 1));
  }
  return {
      {"013U", value("SITNAME") ? orBlank(*value("SITNAME")) : " "},
      {"014U", text && *text != "*NONE" ? orBlank(Displayed(*text, codepage)) : " "},
      {"015U", value("AFFINITIES") ? TypeOf(*value("AFFINITIES"), connection) : " "},
      {"016U", value("PDT") ? orBlank(Displayed(*value("PDT"), codepage)) : " "},
      {"017U", Interval(columns)},
      {"018U", autostart ? (*autostart == "*YES" || *autostart == "*SYN" ? "Yes" : "No") : " "},
      {"019U", distribution},
      {"020U",
       advise && advise->rfind("*NON", 0) != 0 ? orBlank(Displayed(*advise, codepage)) : " "},
      {"021U",
       autosopt ? (autosopt->size() > 2 && (*autosopt)[2] == 'N' ? "Agent" : "Malvo") : " "},
      {"022U", cmd ? (message ? "Universal Message" : "System Command") : " "},
      {"024U", message ? orBlank(parts[1]) : " "},
      {"025U", message ? orBlank(parts[0]) : " "},
      {"023U", message ? orBlank(parts[2]) : " "},
      {"026U", autosopt ? (autosopt->rfind("Y", 0) == 0 ? "Action on Every Item"
                                                        : "Action on First item only")
                        : " "},
      {"039U", sitinfo ? Setting(*sitinfo, "SEV") : " "},
      {"040U", sitinfo ? Setting(*sitinfo, "TFWD") : " "},
      {"041U", sitinfo ? Setting(*sitinfo, "TDST") : " "},
  };
}

void Print(const std::vector<std::pair<const char*, std::string>>& rows) {
  std::vector<std::string> texts;
  for (const auto& [label, value] : rows) {
    texts.push_back(Label(label));
    texts.push_back(value);
  }
  std::vector<char*> values;
  for (std::string& text : texts) values.push_back(text.data());
  outputResourceData(nullptr, 2, 0, 0, QCL_USAGE_CATALOGUE, values.data(), 2,
                     static_cast<int>(rows.size()));
}

// 0 shown or written; 8 unusable; 9 no such situation; 2 / 3 the file cannot be created /
// written.
int ProcessResponse(const char* response, const QCL_Connection* connection) {
  QOP_XML document;
  if (document.parseMessage(response, static_cast<int>(std::strlen(response))) != QOP_XML_OK ||
      document.getRoot() == nullptr)
    return 8;
  QOP_DOMNode* success = std::strcmp(document.getRoot()->getTagname(), "SOAP-CHK:Success") == 0
                             ? document.getRoot()
                             : Find(document.getRoot(), "SOAP-CHK:Success");
  if (success == nullptr) return 8;
  const auto tables = Children(success, "TABLE");
  if (tables.empty()) return 8;
  QOP_DOMNode* definition = Find(tables[0], "ROW");
  if (definition == nullptr) return 9;
  const std::string distribution = tables.size() > 1 ? Distribution(tables[1]) : "";
  Columns columns;
  for (QOP_DOMNode* column : Children(definition, nullptr)) {
    if (column->getTagname() == nullptr || column->getValue() == nullptr ||
        column->getValue()[0] == '\0')
      continue;
    columns[column->getTagname()] = column->getValue();
  }
  if (columns.count("REEV_DAYS") == 0 || columns.count("REEV_TIME") == 0) {
    columns.erase("REEV_DAYS");
    columns.erase("REEV_TIME");
  }
  if (progress.hasExport)
    return qcl::situation::WriteDefinitionFile(
        progress.exportFile, qcl::situation::DefinitionText(columns, distribution));
  Print(DisplayRows(columns, distribution, connection));
  return 0;
}

int Answer(const char* response, char** request, char* processed,
           const QCL_Connection* connection) {
  *processed = 'Y';
  if (response == nullptr) return Finish(request, processed, "014E@C", 4);
  // A refused request is a failure, not an answer without rows.
  if (const auto fault = qcl::HubFault(response))
    return Finish(request, processed, qcl::HubFaultMessage(fault->text), 4);
  if (std::strstr(response, "</ROW>") == nullptr) {
    if (std::strstr(response, "</TABLE>") != nullptr)
      return Finish(request, processed, NotFound(), 9);
    return Finish(request, processed, "013E@C", 8);
  }
  switch (ProcessResponse(response, connection)) {
    case 0:
      if (progress.hasExport)
        return Finish(request, processed,
                      qcl::MessageRequest("004I", 'S', {progress.name, progress.exportFile}), 0);
      *request = nullptr;
      return 0;
    case 9:
      return Finish(request, processed, NotFound(), 9);
    case 2:
      return Finish(request, processed, qcl::MessageRequest("005E", 'S', {progress.exportFile}), 8);
    case 3:
      return Finish(request, processed, qcl::MessageRequest("006E", 'S', {progress.exportFile}), 8);
    default:
      return Finish(request, processed, "013E@C", 8);
  }
}

int Step(int argc, char** argv, char** request, const char* response, int status, int* state,
         char* processed, char* send, const QCL_Connection* connection) {
  if (*state == 0 && !progress.definitionLeft && !progress.distributionLeft)
    return FirstCall(argc, argv, request, processed);
  if (status != 0) return Finish(request, processed, "014E@C", 4);
  if (progress.definitionLeft) {
    progress.definitionLeft = false;
    progress.distributionLeft = true;
    *send = 'Y';
    return qcl::LeaveStatement(
        request, processed,
        "SELECT OBJNAME,NODEL FROM Y7SRV.TOBJACCL WHERE OBJCLASS ='5140' AND OBJNAME=" +
            progress.literal + " AND SYSTEM.PARMA(\"QIBNODE\", \"QBRISVANE\", 32)");
  }
  return Answer(response, request, processed, connection);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int showwatch(
    int argc, char** argv, char** request, const char* response, int status, int* state,
    char* processed, char* send, QCL_Connection* connection) {
  const int result =
      Step(argc, argv, request, response, status, state, processed, send, connection);
  if (getUserAuthorization()) return result;
  // Without a logon nothing else counts.
  if (request != nullptr && *request == nullptr) return 2;
  qcl::LeaveText(request, "002E@S");
  *processed = 'Y';
  return 2;
}
