// JQ_Execute: a request text read from the engine directory and run nested, at most 8 deep.
#include "qsoap/execute_request.h"

#include <memory>
#include <string>

#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qsoap/http_request.h"
#include "qsoap/meta_request.h"
#include "qsoap/soap_request.h"

namespace {

// The nesting of execute files on this thread (the nested request runs on the caller's).
thread_local int execute_depth = 0;

// Counts by scope, so the depth is restored on each way out, an exception included.
class Nesting {
 public:
  Nesting() { ++execute_depth; }
  ~Nesting() { --execute_depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

}  // namespace

WSQL_ExecuteRequest::WSQL_ExecuteRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document)
    : hub_(hub), http_(http), document_(document) {}

// The order matters: parseXML() makes filename the document's current element, and
// executeRequest() then reads the current value.
int WSQL_ExecuteRequest::processRequest() {
  int status = parseXML();
  if (status == 0) status = executeRequest();
  return status;
}

int WSQL_ExecuteRequest::parseXML() {
  if (document_->getElementPresent("filename") == QOP_XML_OK) return 0;
  http_->setRequestError(1, "Execute filename tag missing.", nullptr, 5);
  return 5;
}

int WSQL_ExecuteRequest::executeRequest() {
  RAS1_DECLARE("QOP");
  char* value = nullptr;
  uint32_t length = 0;
  if (document_->getCurrentValue(&value, &length) != QOP_XML_OK || value == nullptr ||
      length == 0) {
    http_->setRequestError(1, "Execute filename missing.", nullptr, 5);
    return 5;
  }
  // Copied by length, so the value need not end in a NUL.
  const std::string name(value, length);
  // The depth counts the files already running on this thread. With a limit of 8, depths 0 to 7
  // pass and a ninth nested file is refused, which also ends a file that executes itself.
  if (execute_depth >= WSQL_MAX_EXECUTE_DEPTH) {
    RAS1_TRACE(RAS1_ERROR, "Execute file %s nested deeper than %d", name.c_str(),
               WSQL_MAX_EXECUTE_DEPTH);
    http_->setRequestError(1, "Execute files nested too deeply.", name.c_str(), 5);
    return 5;
  }
  std::string text;
  if (WSQL_MetaRequest::readFile(name, &text) != 0) {
    http_->setRequestError(1, "Unable to open or read execute file.", name.c_str(), 5);
    return 5;
  }
  // Counted only once the file is read, and kept alive until the nested request below returns.
  Nesting nested;
  WSQL_RequestDef definition;
  // Points into text, so text must stay unchanged and in scope for the whole nested run.
  const char* body = text.c_str();
  uint32_t size = static_cast<uint32_t>(text.size());
  const char* action = nullptr;
  return WSQL_StartSoapRequest(http_, hub_, &body, &size, &definition, &action);
}
