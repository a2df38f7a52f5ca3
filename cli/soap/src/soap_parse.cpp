// A request text into a request definition: the method element (the first child of the
// Body, or of the root), its attributes, then each parameter element by the presence rule
// (the first element of the name in the document, with a value), in a fixed order.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qsoap/document_bounds.h"
#include "qsoap/http_request.h"
#include "qsoap/soap_request.h"
#include "qsoapstrings/date_time.h"

namespace {

constexpr WSQL_Method kMethods[] = {
    {"JQ_EMail", "start", WSQL_METHOD_EMAIL},
    {"JQ_Email", "start", WSQL_METHOD_EMAIL},
    {"JQ_Affinity", "start", WSQL_METHOD_AFFINITY},
    {"JQ_Export", "start", WSQL_METHOD_EXPORT},
    {"JQ_Redirect", "start", WSQL_METHOD_REDIRECT},
    {"JQ_Execute", "start", WSQL_METHOD_EXECUTE},
    {"JQ_Get", "start", WSQL_METHOD_JQGET},
    {"JQ_Alert", "insert", WSQL_METHOD_ALERT},
    {"JQ_Acknowledge", "insert", WSQL_METHOD_ACKNOWLEDGE},
    {"JQ_Reset", "insert", WSQL_METHOD_RESET},
    {"JQ_Resurface", "insert", WSQL_METHOD_RESURFACE},
    {"JQ_SQL", "sql", WSQL_METHOD_SQL},
    {"JQ_WTO", "start", WSQL_METHOD_WTO},
    {"JQ_Activate", "insert", WSQL_METHOD_ACTIVATE},
    {"JQ_Deactivate", "insert", WSQL_METHOD_DEACTIVATE},
    {"JQ_Thresholds", "start", WSQL_METHOD_THRESHOLDS},
    {"JQ_Login", "login", WSQL_METHOD_LOGIN},
    {"JQ_Action", "", WSQL_METHOD_ACTION},
};

struct ActionBit {
  const char* word;
  uint32_t bit;
};
constexpr ActionBit kActions[] = {{"update", WSQL_ACTION_UPDATE},
                                  {"delete", WSQL_ACTION_DELETE},
                                  {"insert", WSQL_ACTION_INSERT},
                                  {"start", WSQL_ACTION_START},
                                  {"events", WSQL_ACTION_EVENTS}};

class TextParser {
 public:
  TextParser(WSQL_HTTPRequest* http, QOP_XML* document, WSQL_RequestDef* definition,
             const char** action)
      : http_(http), doc_(document), def_(definition), action_(action) {
    path_ = http_ != nullptr && http_->getPathInfo() != nullptr ? http_->getPathInfo() : "";
  }

  int run(const char* text, uint32_t length);

 private:
  bool statusMethod() const { return method() >= WSQL_METHOD_RESURFACE; }
  bool activationMethod() const { return (method() & WSQL_METHODS_ACTIVATION) != 0; }
  bool is(uint32_t bit) const { return (method() & bit) != 0; }
  uint32_t method() const { return def_->sql.method; }
  bool hasAction() const { return (method() & WSQL_METHOD_ACTION) != 0 && actionElement_; }

  // The value of the first element of the name, when it has one.
  bool value(const char* tag, std::string* out);
  // Every value of the repeatable element's first occurrence and its same-named siblings.
  std::vector<std::string> values(const char* tag);
  bool addPair(const char* name, const std::string& value);
  bool addParameter(const std::string& name, const std::string& value);
  void columnPairOrFail(const char* name, const std::string& value);
  bool addFilter(const std::string& name, const char* op, const std::string& value, int kind);
  void methodElement();
  void readFilters();
  void readThresholds();
  void readData();
  void readRow();
  void readCredential(const char* tag, uint32_t flag, std::string* field, bool secret);
  void fail(int status) {
    if (status_ == 0) status_ = status;
  }

  WSQL_HTTPRequest* http_;
  QOP_XML* doc_;
  WSQL_RequestDef* def_;
  const char** action_;
  const char* path_;
  bool actionElement_ = false;
  std::string actionText_;
  int status_ = 0;
};

bool TextParser::value(const char* tag, std::string* out) {
  char* text = nullptr;
  uint32_t length = 0;
  if (doc_->getElementValue(tag, &text, &length, nullptr) != QOP_XML_OK || text == nullptr ||
      length == 0)
    return false;
  out->assign(text, length);
  return true;
}

std::vector<std::string> TextParser::values(const char* tag) {
  std::vector<std::string> found;
  int32_t count = 0;
  if (doc_->getArray(tag, &count) != QOP_XML_OK) return found;
  for (int32_t i = 0; i < count; ++i) {
    char* text = nullptr;
    uint32_t length = 0;
    if (doc_->getNodeValue(doc_->getCursor(), &text, &length) == QOP_XML_OK && text != nullptr)
      found.emplace_back(text, length);
    else
      found.emplace_back();
    if (doc_->nextNode() != QOP_XML_OK) break;
  }
  return found;
}

bool TextParser::addPair(const char* name, const std::string& value) {
  auto& sql = def_->sql;
  if (sql.columns.size() >= WSQL_MAX_COLUMNS || sql.values.size() >= WSQL_MAX_COLUMNS) return false;
  sql.columns.emplace_back(name);
  sql.values.push_back(value);
  return true;
}

void TextParser::columnPairOrFail(const char* name, const std::string& value) {
  RAS1_DECLARE("QOP");
  if (addPair(name, value)) return;
  RAS1_TRACE(RAS1_ERROR, "Request %s has too many column values.", path_);
  fail(1);
}

bool TextParser::addParameter(const std::string& name, const std::string& value) {
  if (def_->sql.parameters.size() >= WSQL_MAX_PARMS) return false;
  def_->sql.parameters.emplace_back(name, value);
  return true;
}

bool TextParser::addFilter(const std::string& name, const char* op, const std::string& value,
                           int kind) {
  if (def_->sql.filters.size() >= WSQL_MAX_FILTERS) return false;
  def_->sql.filters.push_back(WSQL_Filter{name, op, value, kind});
  return true;
}

void TextParser::methodElement() {
  RAS1_DECLARE("QOP");
  QOP_DOMNode* at = doc_->getRoot();
  if (at != nullptr && std::strcmp(at->getTagname(), "SOAP-ENV:Envelope") == 0) {
    QOP_DOMNode* body = nullptr;
    for (QOP_DOMNode* child = at->getFirstChild(); child != nullptr; child = at->getNextChild())
      if (std::strcmp(child->getTagname(), "SOAP-ENV:Body") == 0) {
        body = child;
        break;
      }
    if (body == nullptr) {
      http_->setRequestError(1, "Invalid SOAP message", nullptr, 0);
      status_ = 1;
      return;
    }
    at = body;
  }
  // The root, or the Body's first child, then first children only.
  QOP_DOMNode* element = at == doc_->getRoot() && at != nullptr &&
                                 std::strcmp(at->getTagname(), "SOAP-ENV:Envelope") != 0
                             ? at
                             : (at != nullptr ? at->getFirstChild() : nullptr);
  QOP_DOMNode* last = at;
  for (; element != nullptr; element = element->getFirstChild()) {
    last = element;
    const WSQL_Method* row = WSQL_FindMethod(element->getTagname());
    if (row == nullptr) continue;
    *action_ = row->action;
    def_->sql.method |= row->bit;
    def_->marker |= WSQL_FLAG_SOAP;
    RAS1_TRACE(RAS1_DETAIL, "JQ_Method '%s' default action '%s' type 0x%x", row->element,
               row->action, row->bit);
    break;
  }
  if (last == nullptr) return;
  char* attribute = nullptr;
  if (last->getAttribute("persist", &attribute) == 0 && attribute != nullptr &&
      strcasecmp(attribute, "yes") == 0)
    def_->elementFlags |= WSQL_ELEMENT_PERSISTENT;
  if (last->getAttribute("handle", &attribute) == 0 && attribute != nullptr) {
    def_->handle = attribute;
    RAS1_TRACE(RAS1_DETAIL, "requestHandle:  \"%s\"", attribute);
  }
}

void TextParser::readFilters() {
  RAS1_DECLARE("QOP");
  std::vector<std::string> found = values("filter");
  int kind = 0;
  if (found.empty()) {
    found = values("afilter");
    kind = 1;
  }
  for (const std::string& text : found) {
    const size_t first = text.find(';');
    const size_t second = first == std::string::npos ? first : text.find(';', first + 1);
    int status = 0;
    if (second == std::string::npos) {
      status = 1;
    } else {
      const std::string value = text.substr(second + 1);
      WSQL_DateTimeVar variable{};
      const int parsed = parseDateTimeVariable(value.c_str(), &variable);
      if (parsed != 0 && parsed != 5) {
        http_->setRequestError(1, "Invalid afilter date/time stamp variable.", value.c_str(), 0);
        status = parsed;
      } else if (!addFilter(text.substr(0, first),
                            text.substr(first + 1, second - first - 1).c_str(), value, kind)) {
        status = 1;
      }
    }
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Malformed filter: %s", text.c_str());
      fail(status);
      return;
    }
  }
}

void TextParser::readData() {
  if (doc_->getElementPresent("data") != QOP_XML_OK) return;
  QOP_DOMNode* data = doc_->getCursor();
  std::string text;
  if (data->getValue() != nullptr) text.assign(data->getValue(), data->getValueLength());
  if (statusMethod()) {
    if (data->getChildCount() != 0) {
      def_->elementFlags |= WSQL_ELEMENT_DATA;
      for (QOP_DOMNode* child = data->getFirstChild(); child != nullptr;
           child = data->getNextChild()) {
        if (def_->dataAttributes.size() >= WSQL_MAX_DATA_ATTRIBUTES) break;
        std::string value;
        if (child->getValue() != nullptr) value.assign(child->getValue(), child->getValueLength());
        def_->dataAttributes.push_back(WSQL_Filter{child->getTagname(), "=", value, 0});
      }
    } else if (!text.empty()) {
      def_->elementFlags |= WSQL_ELEMENT_DATA;
      columnPairOrFail("RESULTS", text);
    }
  } else if (is(WSQL_METHOD_WTO) && !text.empty()) {
    def_->elementFlags |= WSQL_ELEMENT_DATA;
    if (!addFilter("data", "", text, 0)) fail(1);
  }
}

void TextParser::readRow() {
  RAS1_DECLARE("QOP");
  if (doc_->getElementPresent("row") != QOP_XML_OK) return;
  def_->elementFlags |= WSQL_ELEMENT_ROW;
  if (def_->dataRow) return;
  def_->dataRow = true;
  QOP_DOMNode* row = doc_->getCursor();
  for (QOP_DOMNode* child = row->getFirstChild(); child != nullptr; child = row->getNextChild()) {
    if (std::strcmp(child->getTagname(), "column") != 0) continue;
    char* name = nullptr;
    if (child->getAttribute("name", &name) != 0 || name == nullptr) continue;
    if (child->getValue() == nullptr || child->getValueLength() == 0) continue;
    columnPairOrFail(name, std::string(child->getValue(), child->getValueLength()));
  }
}

void TextParser::readCredential(const char* tag, uint32_t flag, std::string* field, bool secret) {
  RAS1_DECLARE("QOP");
  std::string text;
  if (!value(tag, &text)) return;
  def_->elementFlags |= flag;
  if (text.size() > WSQL_CREDENTIAL_LENGTH) {
    if (secret)
      RAS1_TRACE(RAS1_ERROR, "Request %s Password Length %d exceeds %d.", path_,
                 static_cast<int>(text.size()), static_cast<int>(WSQL_CREDENTIAL_LENGTH));
    else
      RAS1_TRACE(RAS1_ERROR, "Request %s Userid '%s' Length exceeds %d.", path_, text.c_str(),
                 static_cast<int>(WSQL_CREDENTIAL_LENGTH));
    fail(1);
    return;
  }
  *field = text;
}

void TextParser::readThresholds() {
  RAS1_DECLARE("QOP");
  if (doc_->getElementPresent("overrides") == QOP_XML_OK) {
    def_->elementFlags |= WSQL_ELEMENT_OVERRIDES;
    def_->marker |= WSQL_MARKER_OVERRIDES;
    char* text = nullptr;
    uint32_t length = 0;
    std::string document;
    if (doc_->getFirstChildText(&text, &length) == QOP_XML_OK && text != nullptr)
      document.assign(text, length);
    if (!addFilter("overrides", "", document, 0)) fail(1);
    return;
  }
  struct Tag {
    const char* name;
    uint32_t flag;
    bool attribute;  // object.attribute: the object names the table
  };
  constexpr Tag kTags[] = {{"keyname", WSQL_ELEMENT_KEY_NAME, true},
                           {"keyvalue", WSQL_ELEMENT_KEY_VALUE, false},
                           {"thresholdname", WSQL_ELEMENT_THRESHOLD_NAME, true},
                           {"thresholdvalue", WSQL_ELEMENT_THRESHOLD_VALUE, false},
                           {"thresholddefault", WSQL_ELEMENT_THRESHOLD_DEFAULT, false}};
  for (const Tag& tag : kTags) {
    if (def_->sql.filters.size() >= WSQL_MAX_FILTERS) break;
    std::string text;
    if (!value(tag.name, &text)) continue;
    def_->elementFlags |= tag.flag;
    std::string object;
    if (tag.attribute) {
      const size_t point = text.find('.');
      if (point != std::string::npos) {
        object = text.substr(0, point);
        text = text.substr(point + 1);
        if (def_->sql.table.empty()) {
          def_->sql.table = object;
          def_->elementFlags |= WSQL_ELEMENT_OBJECT_NAME;
        }
      }
    }
    RAS1_TRACE(RAS1_DETAIL, "JQ_Thresh %d %s Value %s %s",
               static_cast<int>(def_->sql.filters.size()), tag.name, text.c_str(), object.c_str());
    addFilter(tag.name, "", text, 0);
  }
}

int TextParser::run(const char* text, uint32_t length) {
  RAS1_DECLARE("QOP");
  if (text != nullptr) {
    // The bounds are checked as the text is read, before the document holds any of it.
    std::string refused;
    if (!wsql::WithinBounds(text, length, wsql::RequestDocumentBounds(), &refused)) {
      RAS1_TRACE(RAS1_ERROR, "Request %s refused: %s", path_, refused.c_str());
      http_->setRequestError(1, "XML parse error", refused.c_str(), 0);
      return 1;
    }
    const int parsed = doc_->parseMessage(text, static_cast<int>(length));
    if (parsed != QOP_XML_OK || doc_->getRoot() == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "xmlParserStatus:  %d\n", parsed);
      const char* why = doc_->getErrorText();
      http_->setRequestError(1, "XML parse error", why != nullptr ? why : "", 0);
      return 1;
    }
  }
  if (doc_->getRoot() == nullptr) return 1;
  methodElement();
  if (status_ != 0) return status_;
  if ((method() & WSQL_METHODS_FILE_DRIVEN) != 0) {
    // Their requests read the document themselves; the credentials are read here, for the
    // logon a validating hub asks of them too.
    readCredential("userid", WSQL_ELEMENT_USERID, &def_->userId, false);
    readCredential("password", WSQL_ELEMENT_PASSWORD, &def_->password, true);
    return status_;
  }

  std::string text1;
  value("imbed", &text1);
  if (value("table", &text1)) {
    def_->sql.table = text1;
    def_->elementFlags &= ~WSQL_ELEMENT_OBJECT_NAME;
  }
  if (value("object", &text1)) {
    def_->sql.table = text1;
    def_->elementFlags |= WSQL_ELEMENT_OBJECT_NAME;
  }
  if (value("results", &text1)) {
    def_->elementFlags |= WSQL_ELEMENT_RESULTS;
    if (statusMethod())
      columnPairOrFail("RESULTS", text1);
    else if (strcasecmp(text1.c_str(), "parse") == 0)
      def_->parseResults = true;
  }
  if (value("timestamp", &text1)) {
    def_->elementFlags |= WSQL_ELEMENT_TIMESTAMP;
    if (statusMethod()) columnPairOrFail("LCLTMSTMP", text1);
  }
  if (value("intv", &text1)) def_->interval = std::atoi(text1.c_str());
  if (value("targets", &text1) || value("target", &text1)) {
    def_->elementFlags |= WSQL_ELEMENT_TARGET;
    RAS1_TRACE(RAS1_DETAIL, "target = %s", text1.c_str());
    def_->sql.target = text1;
    if (!addParameter("NODELIST", text1)) {
      RAS1_TRACE(RAS1_ERROR, "Request %s has too many parma settings.", path_);
      fail(1);
    }
    if (is(WSQL_METHOD_JQGET) && text1 == "*ALL") {
      def_->marker |= WSQL_MARKER_ALL_NODES;
      def_->sql.allNodes = true;
    }
  }
  for (const std::string& parma : values("parma")) {
    const size_t semicolon = parma.find(';');
    if (semicolon == std::string::npos) {
      RAS1_TRACE(RAS1_ERROR, "Request %s has incorrectly formatted parma.", path_);
      fail(1);
      continue;
    }
    if (!addParameter(parma.substr(0, semicolon), parma.substr(semicolon + 1))) {
      RAS1_TRACE(RAS1_ERROR, "Request %s has too many parma settings.", path_);
      fail(1);
    }
  }
  readFilters();
  if (value("hub", &text1)) def_->hubAlias = text1;
  // The action element decides how name and source are read; look for it first.
  std::string actionValue;
  actionElement_ = value("action", &actionValue);
  if (value("name", &text1)) {
    def_->elementFlags |= WSQL_ELEMENT_NAME;
    if (actionElement_) {
      if (!addParameter("SITNAME", text1)) fail(1);
    } else if (activationMethod()) {
      columnPairOrFail("OBJNAME", text1);
    } else if (is(WSQL_METHOD_THRESHOLDS)) {
      if (!addFilter("name", "", text1, 0)) {
        RAS1_TRACE(RAS1_ERROR, "Request %s JQ_Threhold has too many tag values.", path_);
        fail(1);
      }
    } else if (statusMethod()) {
      def_->situationName = text1;
      columnPairOrFail("SITNAME", text1);
    }
  }
  if (value("source", &text1)) {
    def_->elementFlags |= WSQL_ELEMENT_SOURCE;
    if (!actionElement_) {
      if (statusMethod())
        columnPairOrFail("ORIGINNODE", text1);
      else if (activationMethod())
        columnPairOrFail("NODEL", text1);
    }
  }
  if (value("xsl", &text1)) http_->addXSLReference(text1.c_str());
  if (value("history", &text1) && (text1[0] == 'Y' || text1[0] == 'y')) def_->sql.history = true;
  if (actionElement_) {
    actionText_ = actionValue;
    def_->sql.method |= WSQL_METHOD_ACTION;
    for (const ActionBit& bit : kActions)
      if (actionValue == bit.word) def_->sql.method |= bit.bit;
    // The action text lives in the document.
    char* stored = nullptr;
    doc_->getElementValue("action", &stored, nullptr, nullptr);
    *action_ = stored;
  } else if (is(WSQL_METHOD_JQGET)) {
    *action_ = "start";
    def_->sql.method |= WSQL_ACTION_START;
  }
  if ((method() & WSQL_ACTION_START) != 0) {
    std::vector<std::string> columns = values("column");
    def_->sql.columnNaming = 0;
    if (columns.empty()) {
      columns = values("attribute");
      if (!columns.empty()) def_->sql.columnNaming = 1;
    }
    for (const std::string& column : columns) {
      std::string name = column;
      if (def_->sql.columnNaming == 1) {
        const size_t point = column.find('.');
        if (point != std::string::npos) {
          if (def_->sql.table.empty()) {
            def_->sql.table = column.substr(0, point);
            def_->elementFlags |= WSQL_ELEMENT_OBJECT_NAME;
          }
          name = column.substr(point + 1);
        }
      }
      if (def_->sql.columns.size() >= WSQL_MAX_COLUMNS) {
        RAS1_TRACE(RAS1_ERROR, "Request %s has too many column values.", path_);
        fail(1);
        break;
      }
      def_->sql.columns.push_back(name);
    }
  }
  if (value("sql", &text1)) def_->sql.sql = text1;
  if (value("thrunode", &text1)) def_->sql.thruNode = text1;
  readData();
  if (value("expire", &text1)) def_->expire = text1;
  readRow();
  if (is(WSQL_METHOD_WTO)) {
    if (value("severity", &text1)) {
      def_->elementFlags |= WSQL_ELEMENT_SEVERITY;
      if (!addFilter("severity", "", text1, 0)) fail(1);
    }
    if (value("category", &text1)) {
      def_->elementFlags |= WSQL_ELEMENT_CATEGORY;
      if (!addFilter("category", "", text1, 0)) fail(1);
    }
  }
  if (value("item", &text1)) {
    def_->elementFlags |= WSQL_ELEMENT_ITEM;
    if (statusMethod()) columnPairOrFail("ATOMIZE", text1);
  }
  if (value("type", &text1)) {
    def_->elementFlags |= WSQL_ELEMENT_TYPE;
    const char* word = text1.c_str();
    if (activationMethod()) {
      columnPairOrFail("OBJCLASS", strcasecmp(word, "policy") == 0 ? "5130" : "5140");
    } else if (is(WSQL_METHOD_ALERT)) {
      const char* type = "0";
      if (strcasecmp(word, "pure") == 0 || text1 == "1") type = "1";
      if (strcasecmp(word, "meta") == 0 || text1 == "2") type = "2";
      columnPairOrFail("TYPE", type);
    } else if (statusMethod()) {
      def_->elementFlags &= ~WSQL_ELEMENT_TYPE;
      RAS1_TRACE(RAS1_DETAIL,
                 "Ignoring Type tag. Not applicable for update status history. value=%s", word);
    }
  }
  readCredential("userid", WSQL_ELEMENT_USERID, &def_->userId, false);
  readCredential("password", WSQL_ELEMENT_PASSWORD, &def_->password, true);
  if (doc_->getElementPresent("PersistRequest") == QOP_XML_OK)
    def_->elementFlags |= WSQL_ELEMENT_PERSISTENT;
  if (value("handle", &text1)) {
    def_->handle = text1;
    RAS1_TRACE(RAS1_DETAIL, "requestHandle:  \"%s\"", text1.c_str());
  }
  if (is(WSQL_METHOD_THRESHOLDS)) readThresholds();
  return status_;
}

}  // namespace

const WSQL_Method* WSQL_FindMethod(const char* element) {
  if (element == nullptr) return nullptr;
  for (const WSQL_Method& row : kMethods)
    if (std::strcmp(row.element, element) == 0) return &row;
  return nullptr;
}

int WSQL_ParseSoapRequest(WSQL_HTTPRequest* http, WSQL_Hub*, const char** text, uint32_t* length,
                          WSQL_RequestDef* definition, const char** action, QOP_XML* document) {
  RAS1_DECLARE("QOP");
  try {
    TextParser parser(http, document, definition, action);
    return parser.run(text != nullptr ? *text : nullptr, length != nullptr ? *length : 0);
  } catch (...) {
    RAS1_TRACE(RAS1_ERROR, "Abend detected parsing Client Data");
    http->setRequestError(0, "Internal error parsing client XML request.", nullptr, 0);
    return 8;
  }
}
