// JQ_Redirect: each request element's SOAP envelope forwarded to its endpoint with the
// outside SOAP client, and the body of each answer (or the whole answer when it has none)
// appended to the response. Only http and https endpoints whose host is one of
// QOP_ROUTE_HOSTS are reached; another is refused without a connection.
#pragma once

#include <string>
#include <string_view>

class QOP_DOMNode;
class QOP_XML;
class WSQL_Hub;
class WSQL_HTTPRequest;

class WSQL_RouteRequest {
 public:
  WSQL_RouteRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document);
  // Every request element forwarded in document order: 0 (a failed forward records its
  // fault and the next goes on).
  int processRequest();
  // One element with its endpoint attribute and envelope child: 0.
  int routeRequest(QOP_DOMNode* element);

 private:
  WSQL_HTTPRequest* http_;
  QOP_XML* document_;
};

namespace wsql {
// The content of the answer's SOAP-ENV:Body (from the first "<" after the start tag up
// to the end tag), or the whole answer when it has none.
std::string_view SoapBodyContent(std::string_view answer);
// Whether the endpoint is an http or https URL whose host is one of hosts (blanks or
// commas between them, any case).
bool RouteAllowed(std::string_view endpoint, std::string_view hosts);
// Whether host is one of hosts (blanks or commas between them, any case).
bool HostListed(std::string_view host, std::string_view hosts);
}  // namespace wsql
