// JQ_EMail: the output mailed through the history client.
#include "qsoap/email_request.h"

#include <string>
#include <string_view>

#include "qfn/ras1.h"
#include "qfn/xml_text.h"
#include "qsoap/engine_settings.h"
#include "qsoap/http_request.h"
#include "qsoap/route_request.h"
#include "qyslink/qyslink.h"

namespace {

bool HasControl(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The host of "host", "host:port", "[address]" or "[address]:port"; an address with more
// than one colon and no brackets is a host of its own.
std::string_view ServerHost(std::string_view server) {
  if (!server.empty() && server[0] == '[') {
    const size_t close = server.find(']');
    return close == std::string_view::npos ? std::string_view() : server.substr(1, close - 1);
  }
  const size_t colon = server.find(':');
  if (colon != std::string_view::npos && server.find(':', colon + 1) == std::string_view::npos)
    return server.substr(0, colon);
  return server;
}

}  // namespace

WSQL_EMailRequest::WSQL_EMailRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document)
    : WSQL_MetaRequest(hub, http, document) {}

int WSQL_EMailRequest::parseXML() {
  RAS1_DECLARE("QOP");
  const bool server = elementValue("server", &server_);
  const bool sender = elementValue("sender", &sender_);
  const bool receiver = elementValue("receiver", &receiver_);
  elementValue("subject", &subject_);
  elementValue("attachmenttitle", &title_);
  hasMessage_ = elementValue("message", &message_);
  if (!server) {
    http()->setRequestError(1, "Email server name/address missing.", nullptr, 6);
    return 6;
  }
  if (!sender) {
    http()->setRequestError(1, "Email sender name missing.", nullptr, 6);
    return 6;
  }
  if (!receiver) {
    http()->setRequestError(1, "Email receiver name missing.", nullptr, 6);
    return 6;
  }
  // These go into SMTP commands and mail headers: a line end would add some of its own.
  // And the engine relays only through the servers it is given.
  if (HasControl(server_) || HasControl(sender_) || HasControl(receiver_) || HasControl(subject_) ||
      HasControl(title_) || !wsql::HostListed(ServerHost(server_), wsql::MailServers())) {
    RAS1_TRACE(RAS1_ERROR, "Mail through \"%s\" refused: unlisted server or a control character",
               HasControl(server_) ? "" : server_.c_str());
    http()->setRequestError(1, "Unable to email data.", nullptr, 6);
    return 6;
  }
  return 0;
}

int WSQL_EMailRequest::insertRequestData() {
  if (!hasMessage_) return 0;
  std::string element = "<MESSAGE>";
  qfn::AppendXmlEscaped(element, message_, 0);
  element += "</MESSAGE>\n";
  http()->appendText(element.c_str());
  return 0;
}

int WSQL_EMailRequest::processResults() {
  RAS1_DECLARE("QOP");
  const uint32_t result = QYS_SendMail(0, server_.c_str(), receiver_.c_str(), sender_.c_str(),
                                       subject_.c_str(), message_.c_str(), title_.c_str(),
                                       output().data(), static_cast<uint32_t>(output().size()));
  if (result == 0) return 0;
  RAS1_TRACE(RAS1_ERROR, "Mail through \"%s\" not sent: %u", server_.c_str(), result);
  http()->setRequestError(1, "Unable to email data.", nullptr, 6);
  return 6;
}
