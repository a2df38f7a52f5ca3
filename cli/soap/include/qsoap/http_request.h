// The engine's view of one HTTP request: header values and query parameters for the
// parsers, the response text buffer the requests write into, the first fault of the call
// and the SOAP envelope that carries the text or the fault. The transport is left to a
// subclass (WSQL_QWBRequest over the HTTP layer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qclcore/text_buffer.h"
#include "qwb/qwb.h"

class LinkedList;

// One query parameter: name and value point into the request's copy of the query.
struct WSQL_QueryParameter {
  char* name;
  char* value;
};

inline constexpr int WSQL_MAX_PARAMETERS = 20;
inline constexpr uint32_t WSQL_CLIENT_FAULT = 0x80000000u;
inline constexpr uint32_t WSQL_SERVER_FAULT = 0x40000000u;
// Media types of the HTTP layer's table that the engine answers with.
inline constexpr uint32_t WSQL_MEDIA_HTML = QWB1_MEDIA_TEXT_HTML;
inline constexpr uint32_t WSQL_MEDIA_XML = QWB1_MEDIA_TEXT_XML;
// The HTTP layer's status codes lie above this base.
inline constexpr uint32_t WSQL_STATUS_BASE = 0x7C4C8000u;
// The check namespace of the success element.
inline constexpr const char* WSQL_CHECK_NAMESPACE = "http://soaptest.quendal.example/soaptest/";

class WSQL_HTTPRequest {
 public:
  virtual ~WSQL_HTTPRequest();
  WSQL_HTTPRequest(const WSQL_HTTPRequest&) = delete;
  WSQL_HTTPRequest& operator=(const WSQL_HTTPRequest&) = delete;

  virtual const char* getRequestMethod() = 0;
  virtual const char* getQueryString() = 0;  // decoded by the HTTP layer
  virtual const char* getPathInfo() = 0;
  virtual const char* getPathTranslated() = 0;
  virtual const char* getClient() = 0;  // host, colon, port
  // Starts the response: status line, header fields, entity of the media type and length
  // (0: unknown, sent chunked where the protocol allows).
  virtual QWB1_stc_t writeHeaders(QWB1_stc_t status, uint32_t media, uint32_t length,
                                  uint32_t count, const QWB1_header_t* headers) = 0;
  virtual int flushText();
  virtual QWB1_stc_t writeClient(const char* data, uint32_t* length) = 0;
  // The whole request entity in new storage (one byte longer, NUL-terminated; the caller
  // frees it with WSQL_FreeEntity); an empty entity leaves both outputs as they were.
  virtual QWB1_stc_t readClient(char** data, uint32_t* length) = 0;
  virtual QWB1_stc_t writeClientUTF8(const char* data, uint32_t* length) = 0;
  virtual int flushTextUTF8();
  virtual void dump();
  virtual int writeErrorPage(QWB1_stc_t code, const char* message, int status);
  virtual QWB1_stc_t writeXMLHeader(uint32_t count, const QWB1_header_t* headers);
  virtual void newTextBuffer(uint32_t size);
  virtual int appendText(const char* text);
  virtual int addText(const char* text) { return appendText(text); }
  virtual int appendEscapedText(const char* text);
  virtual int addEscapedText(const char* text) { return appendEscapedText(text); }
  // The query as the client sent it, still URL-encoded: parseQueryString splits this one,
  // so that an encoded "&" or "=" stays inside its name or value.
  virtual const char* getRawQueryString() = 0;

  // Splits the raw query into at most 20 pairs (names and values URL-decoded); the count.
  int parseQueryString();
  const WSQL_QueryParameter* getParameters() const { return parameters_; }
  int getParameterCount() const { return parameterCount_; }
  // The value of the first pair of exactly this name, or null.
  const char* getParameter(const char* name) const;

  bool hasRequestError() const {
    return (errorWord_ & (WSQL_CLIENT_FAULT | WSQL_SERVER_FAULT)) != 0;
  }
  // Records a fault (client fault for 1) unless one is recorded already; the error word.
  uint32_t setRequestError(unsigned char clientFault, const char* message, const char* detail,
                           int32_t value);
  void setMemoryError();
  uint32_t errorWord() const { return errorWord_; }
  const char* faultString() const { return faultString_.get(); }
  const char* faultDetail() const { return faultDetail_.get(); }
  int32_t errorValue() const { return errorValue_; }

  // Lines written after the XML declaration, in order; 0, or 7 without storage.
  int addPrologLine(char* line);  // takes the line (from malloc)
  int addPrologLineCopy(const char* line);
  int addXSLReference(const char* reference);

  // The success envelope around the text buffer, or the fault envelope; 0, or 6 when the
  // text could not be written.
  int WriteSoapResponse();
  int startSoapResponse();
  int finishSoapResponse();
  int writeSoapErrorResponse();

  QOP_TextBuffer* textBuffer() const { return text_.get(); }

 protected:
  WSQL_HTTPRequest();
  LinkedList* prologLines() const { return prolog_.get(); }
  // The query text with the value of every parameter of a secret name masked, for traces.
  std::string maskedQuery();

 private:
  struct FreeText {
    void operator()(char* text) const;
  };
  struct DeleteLines {
    void operator()(LinkedList* lines) const;
  };
  int flushWith(QWB1_stc_t (WSQL_HTTPRequest::*write)(const char*, uint32_t*));

  std::unique_ptr<QOP_TextBuffer> text_;
  WSQL_QueryParameter parameters_[WSQL_MAX_PARAMETERS] = {};
  std::unique_ptr<LinkedList, DeleteLines> prolog_;
  int parameterCount_ = 0;
  uint32_t errorWord_ = 0;
  std::unique_ptr<char, FreeText> faultString_;
  std::unique_ptr<char, FreeText> faultDetail_;
  int32_t errorValue_ = 0;
  std::string query_;  // the split copy the parameters point into
};

// Storage for a request entity of size bytes, freed with WSQL_FreeEntity (none given when
// there is no room): a large one has pages of its own, which go back to the system.
char* WSQL_NewEntity(size_t size);
void WSQL_FreeEntity(char* entity);
