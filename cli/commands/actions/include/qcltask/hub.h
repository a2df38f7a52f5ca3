// The hub statements of the action-definition commands: values quoted for them, each
// statement written into the driver's request buffer and sent from there, and its answer
// read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/connection.h"
#include "qclcore/hub_failure.h"

namespace qcl::task {

// The hub's table of take-action definitions and its width of a static affinity.
inline constexpr const char* kActionTable = "Y7SRV.CCT";
inline constexpr size_t kAffinityCut = 32;
// The longest command text, in UTF-8 bytes and after its double quotes are doubled or
// its markup is written as references.
inline constexpr size_t kTextLimit = 2047;

// A value in single quotes, quote doubled, markup as references; none for a value that
// is not UTF-8 or holds a control character or one that XML does not allow.
std::optional<std::string> Quoted(std::string_view value);
// A value in double quotes with every double quote doubled, for a statement that travels
// as CDATA (national: the letter N before it); none as for Quoted.
std::optional<std::string> DoubleQuoted(std::string_view value, bool national);

enum class Reply {
  kRows,       // the answer has rows (read into rows)
  kEmpty,      // no rows; for a change, it was made
  kException,  // the hub answered with neither marker, or a fault
  kFailed,     // nothing came back: communication failure
  kTooLong,    // the statement does not fit the request buffer: not sent
};

struct Answer {
  Reply reply = Reply::kFailed;
  AnswerRows rows;      // only with kRows and columns > 0
  bool parsed = false;  // the rows could be read
};

class Hub {
 public:
  // request: the driver's buffer, into which each statement is written before it goes.
  Hub(const QCL_Connection& connection, char** request)
      : connection_(connection), request_(request) {}

  // A select: its rows, columns values each (0: rows are not read).
  Answer Query(const std::string& statement, int columns);
  // An insert, update or delete: kEmpty when the answer acknowledges it ("</TABLE>"). The
  // answer's text, when asked for, goes to *text (a fault's text tells why it failed).
  Reply Change(const std::string& statement, std::string* text = nullptr);

 private:
  Reply Send(const std::string& statement, char** response);
  // A request that failed, or an answer that is a fault or no XML: the hub's reason is
  // shown to the user, beside the command's own message.
  void Told(int status, const char* response) { teller_.Tell(&connection_, status, response); }

  const QCL_Connection& connection_;
  char** request_;
  int sent_ = 0;
  qcl::HubFailureTeller teller_;
};

}  // namespace qcl::task
