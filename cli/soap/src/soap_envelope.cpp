// The first fault of a call, the lines of the XML prolog, and the SOAP 1.1 envelope that
// carries either the text the request wrote or that fault.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/xml_text.h"
#include "qgn/containers.h"
#include "qsoap/http_request.h"
#include "qsoapstrings/dup_string.h"

namespace {

constexpr char kEnvelopeOpening[] =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"> <SOAP-ENV:Body>";
constexpr char kEnvelopeClosing[] = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The one header field of every engine answer.
constexpr QWB1_header_t kCacheHeader{QWB1_HDR_CACHECONTROL, 5, "cache"};

}  // namespace

uint32_t WSQL_HTTPRequest::setRequestError(unsigned char clientFault, const char* message,
                                           const char* detail, int32_t value) {
  if (hasRequestError()) return errorWord_;
  errorValue_ = 0;
  faultString_.reset(dupString(message, 0));
  faultDetail_.reset(dupString(detail, 0));
  errorValue_ = value;
  errorWord_ |= clientFault == 1 ? WSQL_CLIENT_FAULT : WSQL_SERVER_FAULT;
  return errorWord_;
}

int WSQL_HTTPRequest::addPrologLine(char* line) {
  if (!prolog_) {
    prolog_.reset(new (std::nothrow) LinkedList());
    if (!prolog_) {
      std::free(line);
      return 7;
    }
  }
  if (prolog_->AppendEntry(line) != 0) {
    std::free(line);
    return 7;
  }
  return 0;
}

int WSQL_HTTPRequest::addPrologLineCopy(const char* line) {
  char* copy = dupString(line, 0);
  if (copy == nullptr) return 7;
  return addPrologLine(copy);
}

int WSQL_HTTPRequest::addXSLReference(const char* reference) {
  // The reference is the caller's text: written as an attribute value, escaped.
  const std::string line = "<?xml-stylesheet type=\"text/xsl\" href=\"" +
                           qfn::XmlEscaped(reference != nullptr ? reference : "", qfn::kXmlQuote) +
                           "\" ?>\n";
  char* copy = dupString(line.c_str(), 0);
  if (copy == nullptr) return 0;  // no storage: nothing queued
  return addPrologLine(copy);
}

int WSQL_HTTPRequest::WriteSoapResponse() {
  if (hasRequestError()) return writeSoapErrorResponse();
  startSoapResponse();
  if (flushTextUTF8() != 0) return 6;
  return finishSoapResponse();
}

int WSQL_HTTPRequest::startSoapResponse() {
  writeXMLHeader(1, &kCacheHeader);
  const std::string opening = std::string(kEnvelopeOpening) +
                              "<SOAP-CHK:Success xmlns:SOAP-CHK = \"" + WSQL_CHECK_NAMESPACE +
                              "\" xmlns=\"urn:quendal-soap:attributes\">";
  uint32_t length = static_cast<uint32_t>(opening.size());
  writeClient(opening.data(), &length);
  return 0;
}

int WSQL_HTTPRequest::finishSoapResponse() {
  const std::string closing = std::string("</SOAP-CHK:Success>") + kEnvelopeClosing;
  uint32_t length = static_cast<uint32_t>(closing.size());
  writeClient(closing.data(), &length);
  return 0;
}

int WSQL_HTTPRequest::writeSoapErrorResponse() {
  writeXMLHeader(1, &kCacheHeader);
  const bool client = (errorWord_ & WSQL_CLIENT_FAULT) != 0;
  // Fault string and detail carry the caller's text: escaped, so that the document holds.
  std::string fault = std::string(kEnvelopeOpening) + "<SOAP-ENV:Fault>";
  fault += client ? "\n<faultcode>SOAP-ENV:Client</faultcode>"
                  : "\n<faultcode>SOAP-ENV:Server</faultcode>";
  fault += "\n<faultstring>";
  if (faultString_) fault += qfn::XmlEscaped(faultString_.get(), 0);
  fault += "</faultstring>";
  if (client && faultDetail_) {
    fault += "\n<detail>";
    fault += qfn::XmlEscaped(faultDetail_.get(), 0);
    fault += "</detail>\n";
  }
  fault += "</SOAP-ENV:Fault>";
  fault += kEnvelopeClosing;
  uint32_t length = static_cast<uint32_t>(fault.size());
  writeClient(fault.data(), &length);
  return 0;
}
