// The GETMETA exchange of the metafile server, as text (ASCII on the wire): the request
// "GETMETA <name>", and the answer "0 \n<count> \n" followed by the records, each one
// line with its line feed, or "1 \n" alone when the server has no records to give.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qavengine {

// The server takes at most this much of one request.
inline constexpr size_t kGetmetaRequestLimit = 256;
// The longest metafile name a requester asks for: "GETMETA " and the name fit the
// client's 256-byte buffer with room to spare.
inline constexpr size_t kMetaFileNameLimit = 247;
// The longest answer a client takes in; a longer one ends the request with status -3.
inline constexpr size_t kMetaAnswerLimit = 16 * 1024 * 1024;

// What one received request text asks for.
struct GetmetaRequest {
  enum Kind { kMetaFile, kNotGetmeta, kNoName } kind = kNotGetmeta;
  std::string name;  // with kMetaFile
};
// The text cut at blanks (a NUL ends it): the first word must be "GETMETA", the second is
// the metafile name.
GetmetaRequest ParseGetmetaRequest(std::string_view text);
// "GETMETA " and the name.
std::string GetmetaRequestText(std::string_view name);

// The answer for the records (each with its line feed as read): "0 \n<count> \n" and the
// records, or "1 \n" when there are none.
std::string MetaFileAnswerText(const std::vector<std::string>& records);

// Reads an answer as it arrives, in pieces of any size, until it is complete: the status
// line, with status 0 the count line, and then that many records.
class MetaFileAnswerParser {
 public:
  // Takes the next bytes; true once the answer is complete (bytes after it are ignored).
  bool Feed(std::string_view bytes);
  bool complete() const { return complete_; }
  // 0 success, the server's status, or -3 for an answer without a usable count or status
  // line or over kMetaAnswerLimit bytes. Meaningful once complete.
  int status() const { return status_; }
  bool statusSeen() const { return stage_ != Stage::kStatus || complete_; }
  int count() const { return count_; }
  // Records so far, without their line feeds.
  std::vector<std::string>& records() { return records_; }

 private:
  enum class Stage { kStatus, kCount, kRecords };
  void TakeLine(std::string_view line);
  void Finish(int status);

  Stage stage_ = Stage::kStatus;
  bool complete_ = false;
  int status_ = -1;
  int count_ = 0;
  size_t received_ = 0;
  std::string partial_;  // the line not yet ended
  std::vector<std::string> records_;
};

}  // namespace qavengine
