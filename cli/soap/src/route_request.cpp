// JQ_Redirect: envelopes forwarded to the listed hosts, their answers' bodies appended.
#include "qsoap/route_request.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/dom_node.h"
#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qop/qop1.h"
#include "qsoap/engine_settings.h"
#include "qsoap/http_request.h"
#include "qsoap/meta_request.h"

namespace wsql {

std::string_view SoapBodyContent(std::string_view answer) {
  const size_t body = answer.find("<SOAP-ENV:Body");
  if (body == std::string_view::npos) return answer;
  const size_t from = answer.find('<', body + 1);
  if (from == std::string_view::npos) return answer;
  const size_t to = answer.find("</SOAP-ENV:Body", from);
  if (to == std::string_view::npos) return answer;
  return answer.substr(from, to - from);
}

bool RouteAllowed(std::string_view endpoint, std::string_view hosts) {
  size_t rest = 0;
  if (endpoint.size() > 7 && strncasecmp(endpoint.data(), "http://", 7) == 0)
    rest = 7;
  else if (endpoint.size() > 8 && strncasecmp(endpoint.data(), "https://", 8) == 0)
    rest = 8;
  else
    return false;
  std::string_view authority = endpoint.substr(rest);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;  // no user part
  std::string_view host;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return HostListed(host, hosts);
}

bool HostListed(std::string_view host, std::string_view hosts) {
  if (host.empty()) return false;
  for (size_t at = 0; at < hosts.size();) {
    const size_t end = hosts.find_first_of(" ,", at);
    const std::string_view one = hosts.substr(at, end == std::string_view::npos ? end : end - at);
    if (one.size() == host.size() && strncasecmp(one.data(), host.data(), host.size()) == 0)
      return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace wsql

WSQL_RouteRequest::WSQL_RouteRequest(WSQL_Hub*, WSQL_HTTPRequest* http, QOP_XML* document)
    : http_(http), document_(document) {}

int WSQL_RouteRequest::processRequest() {
  for (QOP_DOMNode* element : WSQL_MetaRequest::requestElements(document_)) routeRequest(element);
  return 0;
}

int WSQL_RouteRequest::routeRequest(QOP_DOMNode* element) {
  RAS1_DECLARE("QOP");
  if (element == nullptr) return 0;
  char* endpoint = nullptr;
  if (element->getAttribute("endpoint", &endpoint) != 0 || endpoint == nullptr) {
    http_->setRequestError(1, "No endpoint attribute specified for JQ_Redirect request.", nullptr,
                           0);
    return 0;
  }
  QOP_DOMNode* envelope = nullptr;
  for (QOP_DOMNode* child = element->getFirstChild(); child != nullptr;
       child = element->getNextChild())
    if (std::strcmp(child->getTagname(), "SOAP-ENV:Envelope") == 0) {
      envelope = child;
      break;
    }
  if (envelope == nullptr) {
    http_->setRequestError(
        1, "Unable to redirect SOAP request - SOAP-ENV:Envelope element missing.", nullptr, 0);
    return 0;
  }
  // Only to the hosts the setting lists: the call cannot make the engine reach others.
  if (!wsql::RouteAllowed(endpoint, wsql::RouteHosts())) {
    RAS1_TRACE(RAS1_ERROR, "Route to \"%s\" refused: not a listed host", endpoint);
    http_->setRequestError(1, "Unable to redirect SOAP request.", endpoint, 0);
    return 0;
  }
  char* text = nullptr;
  uint32_t length = 0;
  if (document_->extractMessage(envelope, &text, &length) != QOP_XML_OK || text == nullptr) {
    http_->setMemoryError();
    return 0;
  }
  const std::string envelopeText(text, length);
  RAS1_TRACE(RAS1_DETAIL, "Route to \"%s\"", endpoint);
  char* answer = nullptr;
  const int status = QOP1_SoapRequest(endpoint, envelopeText.data(),
                                      static_cast<uint32_t>(envelopeText.size()), &answer, nullptr);
  std::unique_ptr<char, decltype(&std::free)> owned(answer, &std::free);
  if (status != 0 || answer == nullptr) {
    http_->setRequestError(1, "Unable to redirect SOAP request.", endpoint, 0);
    return 0;
  }
  const std::string content(wsql::SoapBodyContent(answer));
  http_->appendText(content.c_str());
  RAS1_TRACE(RAS1_DETAIL, "SOAP Response:\n%s", content.c_str());
  return 0;
}
