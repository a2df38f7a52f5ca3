// The GETMETA request and answer texts.
#include "qavengine/getmeta_protocol.h"

#include <algorithm>
#include <charconv>

namespace qavengine {

namespace {

// Writes and reads both sides of the GETMETA exchange as blank-delimited text. A request is the
// word GETMETA and a name; an answer is a status line, a count line and then that many record
// lines. MetaFileAnswerParser takes the answer in pieces of whatever size the socket delivers:
// Feed joins them into lines, TakeLine moves the stage from status to count to records, and Finish
// fixes the result.
constexpr std::string_view kBlanks = " \t\r\n";

// The next word of rest, which moves past it; empty when none is left.
std::string_view NextWord(std::string_view& rest) {
  size_t begin = rest.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(begin);
  size_t end = rest.find_first_of(kBlanks);
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return word;
}

// A whole decimal number with blanks around it, as the answer's lines carry them.
bool ParseNumber(std::string_view line, int* value) {
  std::string_view rest = line;
  std::string_view word = NextWord(rest);
  // The second NextWord call refuses a line with more than one word: "12 " gives 12, while "12 3"
  // and "12x" both fail.
  if (word.empty() || !NextWord(rest).empty()) return false;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

GetmetaRequest ParseGetmetaRequest(std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  GetmetaRequest request;
  std::string_view rest = text;
  if (NextWord(rest) != "GETMETA") return request;
  // Words after the name are ignored, as is everything from the first NUL on.
  std::string_view name = NextWord(rest);
  if (name.empty()) {
    request.kind = GetmetaRequest::kNoName;
    return request;
  }
  request.kind = GetmetaRequest::kMetaFile;
  request.name = name;
  return request;
}

std::string GetmetaRequestText(std::string_view name) {
  std::string text = "GETMETA ";
  text += name;
  return text;
}

std::string MetaFileAnswerText(const std::vector<std::string>& records) {
  if (records.empty()) return "1 \n";
  std::string text = "0 \n" + std::to_string(records.size()) + " \n";
  // Records are appended as they are, so each has to bring its own newline for the reader's line
  // count to hold: "A\n" and "B\n" give "0 \n2 \nA\nB\n".
  for (const std::string& record : records) text += record;
  return text;
}

bool MetaFileAnswerParser::Feed(std::string_view bytes) {
  while (!complete_ && !bytes.empty()) {
    size_t end = bytes.find('\n');
    size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    // received_ never passes the limit, so the subtraction cannot wrap. An answer over the limit
    // ends with -3 before the excess is stored.
    if (take > kMetaAnswerLimit - received_) {
      Finish(-3);
      break;
    }
    received_ += take;
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      break;
    }
    partial_.append(bytes.substr(0, end));
    bytes.remove_prefix(take);
    // The swap empties partial_ for the next line and keeps this one in a string of its own, which
    // Finish does not clear.
    std::string line;
    line.swap(partial_);
    TakeLine(line);
  }
  return complete_;
}

void MetaFileAnswerParser::TakeLine(std::string_view line) {
  switch (stage_) {
    case Stage::kStatus: {
      int status = 0;
      if (!ParseNumber(line, &status)) return Finish(-3);
      // A status other than 0 ends the answer at once; no count or records are expected after it.
      if (status != 0) return Finish(status);
      stage_ = Stage::kCount;
      return;
    }
    case Stage::kCount: {
      int count = 0;
      if (!ParseNumber(line, &count) || count < 1) return Finish(-3);
      count_ = count;
      stage_ = Stage::kRecords;
      return;
    }
    case Stage::kRecords:
      records_.emplace_back(line);
      if (static_cast<int>(records_.size()) == count_) Finish(0);
      return;
  }
}

void MetaFileAnswerParser::Finish(int status) {
  complete_ = true;
  status_ = status;
  // A failed answer gives up the records read so far, so a caller never sees part of a metafile.
  if (status != 0) {
    count_ = 0;
    records_.clear();
  }
  partial_.clear();
}

}  // namespace qavengine
