// The hub's answers as the action, bulk and deploy commands read them: what kind of answer
// came, and its rows as texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qcl {

// An answer holding "<ROW>" has rows; one holding "</TABLE>" but no bare "<TABLE>" is an
// empty result or the acknowledgement of an insert, update or delete; anything else
// (none at all included) is a server exception.
enum class AnswerKind { kRows, kEmpty, kException };
AnswerKind ReadAnswerKind(const char* response);

using AnswerRows = std::vector<std::vector<std::string>>;
// The answer's rows, columns texts each, appended to rows; the parser's status
// (parseSoapResponseIntoArray): 0, 5 without a row, 6 for text that is not XML, 7 without
// storage; rows is left as it was unless 0.
int ReadAnswerRows(const char* response, int columns, AnswerRows* rows);

// A hub's fault answer (a SOAP fault): its faultstring ("" when it has none), and whether
// its faultcode blames the client (a request refused, such as a logon the engine cannot
// validate) rather than the server (a request it could not carry out). A fault answers a
// request with a failure, never with an empty result.
struct HubFaultAnswer {
  std::string text;
  bool client = false;
};
// None when the answer is no fault.
std::optional<HubFaultAnswer> HubFault(const char* response);

// The message request that tells a refused request with its fault text, at most 256
// bytes of it: "015E@C@1@<text>" ("The request to the hub failed: <text>").
std::string HubFaultMessage(const std::string& fault);

}  // namespace qcl
