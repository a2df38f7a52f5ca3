/*
 * Assembles the lines of an FTP reply into one code and text. ReplyCode reads a line's code;
 * AddLine opens a reply with it and, for a multi-line one, compares it again to find the closing
 * line.
 */
#include "qftp/ftp_reply.h"

namespace qftp {

int ReplyCode(std::string_view line) {
  if (line.size() < 3) return -1;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    char c = line[i];
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  if (line[0] < '1' || line[0] > '5') return -1;
  // So "2201" is no reply, while a bare "226" is.
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return -1;
  return code;
}

ReplyParser::Step ReplyParser::AddLine(std::string_view line) {
  if (line.find('\0') != std::string_view::npos) return Step::kInvalid;
  if (!inReply_) {
    int code = ReplyCode(line);
    if (code < 0) return Step::kInvalid;
    reply_ = FtpReply{code, {}};
    inReply_ = true;
    multiLine_ = line.size() > 3 && line[3] == '-';
  }
  // The 1 counts the line feed appended below.
  if (reply_.text.size() + line.size() + 1 > kReplyCap) return Step::kTooLarge;
  reply_.text.append(line);
  reply_.text.push_back('\n');
  if (multiLine_) {
    // Lines in between may be anything; the last one repeats the code with a blank.
    bool last =
        line.size() >= 3 && ReplyCode(line) == reply_.code && (line.size() == 3 || line[3] == ' ');
    if (!last) return Step::kMore;
  }
  inReply_ = false;
  return Step::kDone;
}

}  // namespace qftp
