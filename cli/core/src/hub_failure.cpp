// The reason a hub answer is a failure, and its message.
#include "qclcore/hub_failure.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/xml_text.h"

namespace qcl {

namespace {

constexpr size_t kShownLength = 200;

// One line of printable text, cut to what a message shows.
std::string OneLine(std::string_view text) {
  std::string line;
  bool blank = false;
  for (const char c : text) {
    const bool space = static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ';
    if (space) {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
    if (line.size() >= kShownLength) {
      line += "...";
      break;
    }
  }
  return line;
}

std::string ElementText(QOP_XML& document, const char* tag) {
  char* value = nullptr;
  uint32_t length = 0;
  if (document.getElementValue(tag, &value, &length, nullptr) != QOP_XML_OK || value == nullptr)
    return "";
  return std::string(value, length);
}

std::string Reason(int status, const char* response) {
  if (status != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "the request to the hub failed (status 0x%X)",
                  static_cast<unsigned>(status));
    return text;
  }
  if (response == nullptr || response[0] == '\0') return "the hub sent no answer";
  QOP_XML document;
  if (document.parseMessage(response, static_cast<int>(std::strlen(response))) != QOP_XML_OK) {
    const char* error = document.getErrorText();
    return "the hub's answer is not XML (" + OneLine(error != nullptr ? error : "") +
           "): " + OneLine(response);
  }
  std::string fault = ElementText(document, "faultstring");
  if (fault.empty() && document.getElementPresent("SOAP-ENV:Fault") != QOP_XML_OK) return "";
  const std::string detail = ElementText(document, "detail");
  if (fault.empty()) fault = "a fault";
  return detail.empty() ? fault : fault + " (" + detail + ")";
}

}  // namespace

std::string HubFailureReason(const QCL_Connection* connection, int status, const char* response) {
  std::string reason = OneLine(Reason(status, response));
  const char* password = connection != nullptr ? connection->password : nullptr;
  if (password != nullptr && password[0] != '\0')
    reason = qfn::MaskSecretValues(reason, {password, qfn::XmlEscaped(password, 0)},
                                   qfn::MaskSecret(password));
  return reason;
}

void HubFailureTeller::Tell(const QCL_Connection* connection, int status, const char* response) {
  const std::string reason = HubFailureReason(connection, status, response);
  Tell(reason.empty() ? std::string(kNoResultTable) : reason);
}

void HubFailureTeller::Tell(const std::string& reason) {
  if (reason.empty()) return;
  for (const std::string& told : told_)
    if (told == reason) return;
  told_.push_back(reason);
  ShowHubFailure(reason);
}

void ShowHubFailure(std::string_view reason) {
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_ERROR, "hub failure: %.*s", static_cast<int>(reason.size()), reason.data());
  std::string text(reason);
  char* parameters[] = {text.data()};
  displayMsg("040E", parameters, QCL_COMMON_CATALOGUE, 1, 1, 1);
}

}  // namespace qcl
