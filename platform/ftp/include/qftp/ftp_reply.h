// FTP replies as the server sends them: "ddd text" on one line, or "ddd-" first, any
// lines, and a last line "ddd text" with the same code. The parser takes one line at a
// time (without its line end) and keeps the whole reply's text up to a cap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qftp {

inline constexpr size_t kReplyCap = 64 * 1024;

struct FtpReply {
  int code = 0;
  std::string text;  // the lines as received, each ended by "\n"

  bool Positive() const { return code >= 100 && code < 400; }
  bool Preliminary() const { return code >= 100 && code < 200; }
  bool Complete() const { return code >= 200 && code < 300; }
};

class ReplyParser {
 public:
  enum class Step { kMore, kDone, kInvalid, kTooLarge };

  // The next line; kDone leaves the reply in Reply(), and the parser starts a new reply
  // with the next line.
  Step AddLine(std::string_view line);
  const FtpReply& Reply() const { return reply_; }

 private:
  FtpReply reply_;
  bool inReply_ = false;
  bool multiLine_ = false;
};

// The three-digit code at the start of line, -1 when there is none.
int ReplyCode(std::string_view line);

}  // namespace qftp
