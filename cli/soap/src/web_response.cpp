// The REQUEST document that answers a query-string call.
#include <strings.h>

#include <string>

#include "qfn/safety.h"
#include "qfn/xml_text.h"
#include "qsoap/http_request.h"
#include "qsoap/web_request.h"

namespace {

// The engine's responses are marked to be cached.
constexpr QWB1_header_t kCacheHeader{QWB1_HDR_CACHECONTROL, 5, "cache"};

// A parameter name becomes an element name: only a plain XML name (a letter or '_', then
// letters, digits, '_', '-' and '.'); another one is left out of the document.
bool IsXmlName(const char* name) {
  if (name == nullptr) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(*name) && *name != '_') return false;
  for (const char* c = name + 1; *c != '\0'; ++c) {
    if (!letter(*c) && !(*c >= '0' && *c <= '9') && *c != '_' && *c != '-' && *c != '.')
      return false;
  }
  return true;
}

void Element(std::string* out, const char* name, const char* value) {
  if (!IsXmlName(name)) return;
  *out += "<";
  *out += name;
  *out += ">";
  qfn::AppendXmlEscaped(*out, value != nullptr ? value : "", qfn::kXmlQuote | qfn::kXmlApostrophe);
  *out += "</";
  *out += name;
  *out += ">";
}

bool Named(const char* name, const char* wanted) {
  return name != nullptr && strcasecmp(name, wanted) == 0;
}

}  // namespace

int WSQL_Request::WriteResponse() {
  WSQL_HTTPRequest* http = httpRequest();
  if (http == nullptr) return 0;
  http->writeXMLHeader(1, &kCacheHeader);
  const WSQL_QueryParameter* parameters = http->getParameters();
  const int count = http->getParameterCount();
  std::string head = "<REQUEST xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" >\n<PARMS>\n";
  for (int i = 0; i < count; ++i) {
    const char* name = parameters[i].name;
    // A secret the client put in the query is echoed only as the fixed mask.
    const bool secret = name != nullptr && qfn::IsSecretName(name);
    const std::string masked =
        secret ? qfn::MaskSecret(parameters[i].value != nullptr ? parameters[i].value : "")
               : std::string();
    Element(&head, name, Named(name, "sql") ? "" : (secret ? masked.c_str() : parameters[i].value));
  }
  head += "</PARMS>";
  http->appendText(head.c_str());
  const char* action = http->getParameter("action");
  bool wasOpen = main_ != nullptr && main_->getState() == DS_OPEN;
  if (main_ != nullptr && !wasOpen && main_->open() != 0) {
    // An open failure leaves the TABLE element empty.
    http->appendText("<TABLE name=\"");
    http->appendEscapedText(traceName());
    http->appendText("\">\n<OBJECT>");
    http->appendEscapedText(table_ != nullptr ? table_->getObjectName() : "");
    http->appendText("</OBJECT>\n\n</TABLE>\n</REQUEST>\n");
    http->flushTextUTF8();
    return 0;
  }
  http->appendText("<TABLE name=\"");
  http->appendEscapedText(traceName());
  http->appendText("\">\n<OBJECT>");
  http->appendEscapedText(table_ != nullptr ? table_->getObjectName() : "");
  http->appendText("</OBJECT>\n");
  if (main_ != nullptr) {
    int rows = 0;
    int status = writeRows(nullptr, &rows);
    if (status == 0 && rows == 0 && Named(action, "insert")) {
      std::string echo = "<DATA>\n<ROW>\n<RC>0</RC>";
      for (int i = 0; i < count; ++i) {
        const char* name = parameters[i].name;
        if (Named(name, "xsl") || Named(name, "table")) continue;
        if (Named(name, "filter")) {
          // The filter's text was split at its semicolons: column, operator, value.
          std::string filter = parameters[i].value != nullptr ? parameters[i].value : "";
          size_t first = filter.find(';');
          size_t second = first == std::string::npos ? first : filter.find(';', first + 1);
          std::string column = filter.substr(0, first);
          std::string value = second == std::string::npos ? "" : filter.substr(second + 1);
          Element(&echo, column.c_str(), value.c_str());
        } else {
          Element(&echo, name, parameters[i].value);
        }
      }
      echo += "</ROW>\n</DATA>\n";
      http->appendText(echo.c_str());
    }
  }
  http->appendText("\n</TABLE>\n</REQUEST>\n");
  http->flushTextUTF8();
  return 0;
}
