// The collecting file-driven requests' common run: parameters, prefix, the sub-request
// loop with its id wrappers, suffix and the style sheet's transformation.
#include "qsoap/meta_request.h"

#include <string.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/dom_node.h"
#include "qclcore/text_buffer.h"
#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qfn/utf8.h"
#include "qfn/xml_text.h"
#include "qsoap/affinity_request.h"
#include "qsoap/engine_file.h"
#include "qsoap/execute_request.h"
#include "qsoap/http_request.h"
#include "qsoap/route_request.h"
#include "qsoap/soap_request.h"

WSQL_MetaRequest::WSQL_MetaRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document)
    : hub_(hub), http_(http), document_(document) {}

// Each step runs only while the ones before it returned 0. The order matters: finishOutput fills
// output_ from the collected text, and transformData then replaces it only when the style sheet
// gives a result.
int WSQL_MetaRequest::processRequest() {
  int status = parseCommonParms();
  if (status == 0) status = parseXML();
  if (status == 0) status = setupOutput();
  if (status == 0) status = retrieveData();
  if (status == 0) status = finishOutput();
  if (status == 0) status = transformData();
  if (status == 0) status = processResults();
  return status;
}

// False for a missing element and for an empty one alike, and then the value is left as it was.
bool WSQL_MetaRequest::elementValue(const char* tag, std::string* value) const {
  char* text = nullptr;
  uint32_t length = 0;
  if (document_->getElementValue(tag, &text, &length, nullptr) != QOP_XML_OK || text == nullptr ||
      length == 0)
    return false;
  value->assign(text, length);
  return true;
}

int WSQL_MetaRequest::readFile(const std::string& name, std::string* text) {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_DETAIL, "Opening \"%s\"", name.c_str());
  // Below the engine directory only; any other name reads as a missing file.
  WSQL_File file(name.c_str(), WSQL_FILE_READ);
  QOP_TextBuffer* read = nullptr;
  int status = file.open(nullptr);
  if (status == 0) status = file.read(&read, nullptr);
  // Takes ownership before any test, so the buffer is freed on each way out, also when the read
  // failed after handing one over.
  std::unique_ptr<QOP_TextBuffer> owned(read);
  file.close();
  // Status 5 is accepted like 0, provided that a buffer came back.
  if ((status != 0 && status != 5) || owned == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to open \"%s\"", name.c_str());
    return 1;
  }
  const char* data = owned->data() != nullptr ? owned->data() : "";
  const uint32_t length = owned->length();
  // The text ends at the first NUL byte, if there is one. The callers hand it on as a C string,
  // which would end there too.
  const void* nul = std::memchr(data, '\0', length);
  text->assign(data, nul != nullptr ? static_cast<const char*>(nul) - data : length);
  return 0;
}

// The id is cut before it is escaped, so the cut cannot fall inside an escape sequence. The limit
// therefore applies to the raw id, and the escaped one may be longer.
std::string WSQL_MetaRequest::xmlTagHeader(std::string_view id) {
  std::string tag = "<XML ID=\"";
  qfn::AppendXmlEscaped(tag, qfn::Utf8Prefix(id, WSQL_MAX_WRAPPER_ID),
                        qfn::kXmlQuote | qfn::kXmlControls);
  tag += "\">";
  return tag;
}

// Returns 0 in every case: a prefix or suffix file that cannot be read only leaves its flag false,
// and the request goes on without that text.
int WSQL_MetaRequest::parseCommonParms() {
  elementValue("stylesheet", &styleSheet_);
  std::string name;
  if (elementValue("prefix", &name)) hasPrefix_ = readFile(name, &prefix_) == 0;
  name.clear();
  if (elementValue("suffix", &name)) hasSuffix_ = readFile(name, &suffix_) == 0;
  return 0;
}

int WSQL_MetaRequest::setupOutput() {
  if (hasPrefix_) http_->appendText(prefix_.c_str());
  return 0;
}

// The suffix goes in before the copy is taken, so output_ holds prefix, sub-request results and
// suffix together.
int WSQL_MetaRequest::finishOutput() {
  if (hasSuffix_) http_->appendText(suffix_.c_str());
  QOP_TextBuffer* text = http_->textBuffer();
  if (text != nullptr && text->data() != nullptr)
    output_.assign(text->data(), text->length());
  else
    output_.clear();
  return 0;
}

// The input is the request's text buffer, not output_. A failed transformation adds its marker to
// that buffer, leaves output_ with the untransformed text and still returns 0, so processResults
// runs either way.
int WSQL_MetaRequest::transformData() {
  if (styleSheet_.empty()) return 0;
  QOP_TextBuffer* text = http_->textBuffer();
  char* transformed = nullptr;
  uint32_t length = 0;
  WSQL_XSLT transformer;
  const int status = transformer.transformObject(text != nullptr ? text->data() : "",
                                                 text != nullptr ? text->length() : 0,
                                                 styleSheet_.c_str(), &transformed, &length);
  if (status != 0)
    http_->appendText("<transform>FAILED</transform>");
  else if (transformed != nullptr)
    output_.assign(transformed, length);
  return 0;
}

std::vector<QOP_DOMNode*> WSQL_MetaRequest::requestElements(QOP_XML* document) {
  std::vector<QOP_DOMNode*> elements;
  int32_t count = 0;
  if (document->getArray("request", &count) != QOP_XML_OK) return elements;
  // The array's cursor moves as each is taken; a sub-request reads the document too, so
  // the elements are gathered first.
  for (int32_t i = 0; i < count; ++i) {
    elements.push_back(document->getCursor());
    if (document->nextNode() != QOP_XML_OK) break;
  }
  return elements;
}

// Results are appended in document order. Only the first child of each request element is run; an
// element without a child sets the request error and ends the loop, but the return value stays 0
// and the later steps still run.
int WSQL_MetaRequest::retrieveData() {
  for (QOP_DOMNode* element : requestElements(document_)) {
    QOP_DOMNode* first = element != nullptr ? element->getFirstChild() : nullptr;
    if (first == nullptr || first->getTagname() == nullptr) {
      http_->setRequestError(0, "Internal error processing sub-request", nullptr, 0);
      break;
    }
    char* id = nullptr;
    const bool wrapped = element->getAttribute("id", &id) == 0 && id != nullptr;
    // Opening and closing tags hang on the same flag, and runSubRequest returns nothing that could
    // skip the closing one, so the wrapper is balanced even when the sub-request fails.
    if (wrapped) http_->appendText(xmlTagHeader(id).c_str());
    runSubRequest(first);
    if (wrapped) http_->appendText("</XML>");
  }
  return 0;
}

// The tag name picks the handler, compared with case. A name that matches none is passed over
// without output or error, and the handlers' return codes are dropped here.
void WSQL_MetaRequest::runSubRequest(QOP_DOMNode* element) {
  RAS1_DECLARE("QOP");
  const std::string name = element->getTagname();
  if (name == "JQ_Get") {
    getRequest(element);
  } else if (name == "JQ_Redirect") {
    QOP_XML* fragment = document_->createFragment(element);
    if (fragment == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to create WSQL_RouteRequest");
      return;
    }
    WSQL_RouteRequest(hub_, http_, fragment).routeRequest(fragment->getRoot());
  } else if (name == "attach") {
    attachRequest(element);
  } else if (name == "insert") {
    insertRequest(element);
  } else if (name == "execute") {
    QOP_XML* fragment = document_->createFragment(element);
    // The fragment must hold an execute element before the request object is built; otherwise only
    // a trace is left.
    if (fragment == nullptr || fragment->getElementPresent("execute") != QOP_XML_OK) {
      RAS1_TRACE(RAS1_ERROR, "Unable to create WSQL_ExecuteRequest");
      return;
    }
    WSQL_ExecuteRequest(hub_, http_, fragment).executeRequest();
  }
}

// Works on its own copy of the message, since the text is wiped at the end. Returns 7 when the
// message cannot be extracted, else the status of the SOAP request.
int WSQL_MetaRequest::getRequest(QOP_DOMNode* element) {
  char* text = nullptr;
  uint32_t length = 0;
  if (document_->extractMessage(element, &text, &length) != QOP_XML_OK || text == nullptr) {
    http_->setMemoryError();
    return 7;
  }
  // The sub-request runs as the same JQ_Get posted alone would: its own checks, its
  // own logon with its credentials.
  std::string get(text, length);
  insertRequestData();
  WSQL_RequestDef definition;
  // Points into get, which must not change or go away until WSQL_StartSoapRequest has returned.
  const char* body = get.c_str();
  uint32_t size = static_cast<uint32_t>(get.size());
  const char* action = nullptr;
  const int status = WSQL_StartSoapRequest(http_, hub_, &body, &size, &definition, &action);
  // Both buffers can hold a password. explicit_bzero is used because a plain memset on memory
  // about to be released may be optimized away.
  explicit_bzero(definition.password.data(), definition.password.size());
  explicit_bzero(get.data(), get.size());
  return status;
}

// An element without a file name is no error and adds nothing. When the file cannot be read, an
// error element goes into the output where its text would have been.
int WSQL_MetaRequest::attachRequest(QOP_DOMNode* element) {
  if (element->getValue() == nullptr || element->getValueLength() == 0) return 0;
  std::string text;
  if (readFile(std::string(element->getValue(), element->getValueLength()), &text) != 0) {
    http_->appendText("\n<error>Unable to attach file</error>\n");
    return 1;
  }
  http_->appendText(text.c_str());
  return 0;
}

// Only the first child is inserted; its later siblings are ignored, and an element without
// children adds nothing.
int WSQL_MetaRequest::insertRequest(QOP_DOMNode* element) {
  QOP_DOMNode* first = element->getFirstChild();
  if (first == nullptr) return 0;
  char* text = nullptr;
  uint32_t length = 0;
  if (document_->extractMessage(first, &text, &length) != QOP_XML_OK || text == nullptr) return 1;
  // The extracted text comes with a length, while appendText is given only a pointer, so the copy
  // supplies the terminator.
  http_->appendText(std::string(text, length).c_str());
  return 0;
}
