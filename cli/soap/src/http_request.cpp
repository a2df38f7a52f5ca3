#include "qsoap/http_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qgn/containers.h"
#include "qsoap/engine_settings.h"
#include "qsoap/query_string.h"

namespace {

// The reference for a character the escaped append replaces, or null.
const char* Reference(char c) {
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

// The longest reference: fewer characters of room than this and the buffer grows.
constexpr uint32_t kEscapeRoom = 6;

}  // namespace

void WSQL_HTTPRequest::FreeText::operator()(char* text) const { std::free(text); }

void WSQL_HTTPRequest::DeleteLines::operator()(LinkedList* lines) const {
  while (void* line = lines->RemoveFirst()) std::free(line);
  delete lines;
}

WSQL_HTTPRequest::WSQL_HTTPRequest() = default;

WSQL_HTTPRequest::~WSQL_HTTPRequest() = default;

int WSQL_HTTPRequest::flushWith(QWB1_stc_t (WSQL_HTTPRequest::*write)(const char*, uint32_t*)) {
  if (!text_) return 1;
  uint32_t length = text_->length();
  const QWB1_stc_t status = (this->*write)(text_->data(), &length);
  text_->reset();
  return static_cast<int>(status);
}

int WSQL_HTTPRequest::flushText() { return flushWith(&WSQL_HTTPRequest::writeClient); }

int WSQL_HTTPRequest::flushTextUTF8() { return flushWith(&WSQL_HTTPRequest::writeClientUTF8); }

void WSQL_HTTPRequest::dump() {
  RAS1_DECLARE("QOP");
  if (qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Method=%s", getRequestMethod());
    RAS1_Printf(&RAS1__EPB_, __LINE__, "QueryString=%s", maskedQuery().c_str());
  }
}

std::string WSQL_HTTPRequest::maskedQuery() {
  const char* query = getRawQueryString();
  return qfn::MaskSecretQuery(query != nullptr ? query : "", true);
}

int WSQL_HTTPRequest::writeErrorPage(QWB1_stc_t code, const char* message, int status) {
  static constexpr char kPage[] =
      "<HTML><HEAD><TITLE>Request Failed</TITLE></HEAD><BODY><H2>Request Failed:</H2><TABLE>"
      "<TR><TH>Error Code</TH><TH>Status</TH><TH>Message</TH></TR><TD>%d</TD><TD>%d</TD>"
      "<TD>%s</TD></TABLE></BODY></HTML>";
  if (message == nullptr) message = "";
  std::vector<char> page(std::strlen(message) + 240);
  const int length = std::snprintf(page.data(), page.size(), kPage,
                                   static_cast<int>(code - WSQL_STATUS_BASE), status, message);
  writeHeaders(QWB1_STC_OK, WSQL_MEDIA_HTML, 0, 0, nullptr);
  uint32_t written = static_cast<uint32_t>(length);
  writeClient(page.data(), &written);
  return 0;
}

QWB1_stc_t WSQL_HTTPRequest::writeXMLHeader(uint32_t count, const QWB1_header_t* headers) {
  static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const QWB1_stc_t status = writeHeaders(QWB1_STC_OK, WSQL_MEDIA_XML, 0, count, headers);
  uint32_t length = sizeof kDeclaration - 1;
  writeClient(kDeclaration, &length);
  if (prolog_) {
    LinkedListIter lines(prolog_.get());
    while (void* line = lines.Next()) {
      length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(line)));
      writeClient(static_cast<const char*>(line), &length);
    }
  }
  return status;
}

void WSQL_HTTPRequest::newTextBuffer(uint32_t size) {
  text_.reset();
  text_ = std::make_unique<QOP_TextBuffer>(size);
  text_->setLimit(wsql::MaxResponse());
}

int WSQL_HTTPRequest::appendText(const char* text) {
  if (!text_) return 1;
  if (text == nullptr) return 0;
  return text_->append(text, static_cast<uint32_t>(std::strlen(text)));
}

int WSQL_HTTPRequest::appendEscapedText(const char* text) {
  if (!text_ || text_->data() == nullptr) return 1;
  if (text == nullptr) return 0;
  uint32_t used = text_->length();
  int status = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (text_->capacity() - used < kEscapeRoom) {
      text_->data()[used] = '\0';
      text_->setPending();
      used = text_->length();
      status = text_->grow(0);
      if (status != 0) break;
    }
    char* end = text_->data() + used;
    if (const char* reference = Reference(*at)) {
      const size_t length = std::strlen(reference);
      std::memcpy(end, reference, length);
      used += static_cast<uint32_t>(length);
    } else {
      *end = *at;
      ++used;
    }
  }
  text_->data()[used] = '\0';
  text_->setPending();
  text_->length();
  return status;
}

int WSQL_HTTPRequest::parseQueryString() {
  const char* raw = getRawQueryString();
  query_ = raw != nullptr ? raw : "";
  parameterCount_ = WSQL_splitQuery(query_.data(), parameters_, WSQL_MAX_PARAMETERS);
  return parameterCount_;
}

const char* WSQL_HTTPRequest::getParameter(const char* name) const {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < parameterCount_; ++i)
    if (std::strcmp(parameters_[i].name, name) == 0) return parameters_[i].value;
  return nullptr;
}

void WSQL_HTTPRequest::setMemoryError() {
  setRequestError(0, "Unable to obtain memory.", nullptr, 0);
}
