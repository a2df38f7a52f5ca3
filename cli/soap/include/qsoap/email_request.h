// JQ_EMail: the collected output mailed through the history client as an attachment,
// each embedded JQ_Get preceded by the message. The mail server must be one of
// QOP_MAIL_SERVERS; a sender, receiver, subject or attachment title holding a control
// character is refused, since they go into SMTP commands and headers.
#pragma once

#include <string>

#include "qsoap/meta_request.h"

class WSQL_EMailRequest : public WSQL_MetaRequest {
 public:
  WSQL_EMailRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document);

 protected:
  int parseXML() override;
  int insertRequestData() override;
  int processResults() override;

 private:
  std::string server_, sender_, receiver_, subject_, message_, title_;
  bool hasMessage_ = false;
};
