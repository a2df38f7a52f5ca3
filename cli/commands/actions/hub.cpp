#include "qcltask/hub.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qclcore/hub_failure.h"
#include "qclcore/soap_request.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qclcore/text_utilities.h"
#include "qfn/safety.h"
#include "qfn/utf8.h"

namespace qcl::task {
namespace {

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

// Whether the value can stand in a request body: UTF-8 (the local code page and the
// body's), no control character, and no character that XML does not allow.
bool Writable(std::string_view value) {
  return qfn::IsValidUtf8(value) && qfn::SqlLiteral(value).has_value() &&
         value.find("\xEF\xBF\xBE") == std::string_view::npos &&
         value.find("\xEF\xBF\xBF") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> Quoted(std::string_view value) {
  if (!Writable(value)) return std::nullopt;
  return qcl::HubLiteral(value, false);
}

std::optional<std::string> DoubleQuoted(std::string_view value, bool national) {
  if (!Writable(value)) return std::nullopt;
  OwnedText copy(strndup(value.data(), value.size()));
  if (copy == nullptr) return std::nullopt;
  char* text = copy.release();
  escapeDoubleQuotes(&text, 0);
  copy.reset(text);
  return std::string(national ? "N\"" : "\"") + copy.get() + "\"";
}

Reply Hub::Send(const std::string& statement, char** response) {
  *response = nullptr;
  // The statement goes from the driver's buffer, as every statement of a command does.
  if (!qcl::LeaveText(request_, statement)) return Reply::kTooLong;
  const int status = issueSoapRequest(&connection_, *request_, nullptr, response, &sent_);
  if (status != 0 || *response == nullptr) {
    Told(status, *response);
    return Reply::kFailed;
  }
  return Reply::kEmpty;
}

Answer Hub::Query(const std::string& statement, int columns) {
  Answer answer;
  char* text = nullptr;
  answer.reply = Send(statement, &text);
  OwnedText response(text);
  if (answer.reply != Reply::kEmpty) return answer;
  switch (qcl::ReadAnswerKind(response.get())) {
    case qcl::AnswerKind::kRows:
      answer.reply = Reply::kRows;
      answer.parsed =
          columns <= 0 || qcl::ReadAnswerRows(response.get(), columns, &answer.rows) == 0;
      break;
    case qcl::AnswerKind::kEmpty:
      answer.reply = Reply::kEmpty;
      break;
    case qcl::AnswerKind::kException:
      answer.reply = Reply::kException;
      Told(0, response.get());
      break;
  }
  return answer;
}

Reply Hub::Change(const std::string& statement, std::string* text) {
  char* answer = nullptr;
  const Reply sent = Send(statement, &answer);
  OwnedText response(answer);
  if (sent != Reply::kEmpty) return sent;
  if (text != nullptr) *text = response.get();
  // The hub acknowledges a change with its table's end; a fault or anything else is an
  // exception.
  if (qcl::ReadAnswerKind(response.get()) == qcl::AnswerKind::kException ||
      std::strstr(response.get(), "</TABLE>") == nullptr) {
    Told(0, response.get());
    return Reply::kException;
  }
  return Reply::kEmpty;
}

}  // namespace qcl::task
