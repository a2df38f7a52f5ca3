/*
 * Joins a member's records into one character stream and cuts it into typed tokens.
 * ProcessNextMember selects and opens a member; Next then runs Scan, which draws characters from
 * Get, and Get refills through ReadRecord when the record is used up. Characters read ahead wait
 * in pushback_ and are served before the record. The end of a member or of the library is told
 * through the token text itself, "EOF" or "EOP". Reading also echoes records and counts "?"
 * markers in the shared ctx.
 */
#include "token_stream.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "output.h"
#include "qbscore/memberlib.h"
#include "wildcard.h"

namespace qlbtool {

namespace {

constexpr size_t kNameSize = 256;
constexpr size_t kDirectorySize = 260;

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string TrimTrailing(const char* text, size_t size) {
  size_t length = size;
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return std::string(text, length);
}

bool IsQuote(int c) { return c == '\'' || c == '"'; }
bool IsDelimiter(int c) { return c == '(' || c == ')' || c == ',' || c == ';'; }

}  // namespace

TokenStream::TokenStream(DriverContext& ctx) : ctx_(ctx) {}

TokenStream::TokenStream(DriverContext& ctx, RecordSource source)
    : ctx_(ctx), source_(std::move(source)) {}

TokenStream::~TokenStream() {
  if (file_ != nullptr) qbsqpclf(file_);
  if (library_ != nullptr) qbsqpcld(library_);
}

std::unique_ptr<TokenStream> TokenStream::Open(DriverContext& ctx, const char* library,
                                               int32_t* status) {
  // The constructor is private, so std::make_unique cannot reach it; the nothrow form turns a
  // failed allocation into status 7.
  std::unique_ptr<TokenStream> stream(new (std::nothrow) TokenStream(ctx));
  if (stream == nullptr) {
    *status = 7;
    return nullptr;
  }
  // The name is blank-padded to 8 characters and terminated: "QLB" becomes "QLB" and five blanks,
  // and a longer name is cut to 8.
  char name[9] = "        ";
  std::memcpy(name, library, std::min<size_t>(std::strlen(library), 8));
  if (qbsqpopd(name, 82, &stream->library_) != 0) {
    // Null keeps the destructor from closing a library that was not opened.
    stream->library_ = nullptr;
    *status = 5;
    return nullptr;
  }
  *status = 0;
  return stream;
}

void TokenStream::SetPattern(const std::string& pattern) { pattern_ = pattern; }

int32_t TokenStream::ProcessNextMember() {
  int32_t status = 0;
  if (singleMember_) {
    token_ = "EOP";
    return kEndOfMember;
  }
  // A full column forces the next Get to read a new record, so nothing left from the previous
  // member leaks into this one.
  column_ = kRecordColumns;
  recordEnded_ = true;
  pushback_.clear();
  token_.clear();
  const std::string previousPath = libraryPath_;
  std::string memberName;
  if (source_) {
    // One member, read from the source.
    if (sourceUsed_) {
      token_ = "EOP";
      return kEndOfMember;
    }
    sourceUsed_ = true;
    singleMember_ = true;
    memberName = "MEMBER";
    libraryPath_ = "SQLLIB";
  } else {
    const bool wild = pattern_.find_first_of("?*") != std::string::npos;
    const std::string pattern = Upper(pattern_);
    for (;;) {
      char name[kNameSize];
      char directory[kDirectorySize];
      char drive[2];
      if (qbsqprdd(library_, name, &member_) != 0) {
        token_ = "EOP";
        return kEndOfMember;
      }
      qbsqpqdr(member_, name, directory, drive);
      // A pattern without "?" or "*" names one member, so the next call ends with "EOP" even if a
      // later entry has the same name.
      if (!wild) singleMember_ = true;
      memberName = TrimTrailing(name, sizeof name);
      const char* blank = static_cast<const char*>(std::memchr(directory, ' ', sizeof directory));
      libraryPath_.assign(directory, blank != nullptr ? blank - directory : sizeof directory);
      if (MatchMemberName(pattern, Upper(memberName))) break;
    }
  }
  if (!ctx_.noprint.load()) {
    PrintAlways(ctx_, "  \n");
    PrintAlways(ctx_, "Library Name: %s\n", libraryPath_.c_str());
    Message(ctx_, "Member Name:  %s", memberName.c_str());
  }
  ++members_;
  // Changes of path are counted, not distinct paths: members from A, A, B give 2, and from A, B, A
  // give 3.
  if (libraryPath_ != previousPath) ++libraries_;
  if (!source_) {
    // The previous file stays open until another member is selected; the last one is closed by the
    // destructor.
    if (file_ != nullptr) qbsqpclf(file_);
    file_ = nullptr;
    char name[kNameSize];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, memberName.data(), std::min(memberName.size(), sizeof name - 1));
    name[sizeof name - 1] = '\0';
    // The member library opens only a regular file that is no link.
    if (qbsqpopf(member_, name, &file_) != 0) {
      file_ = nullptr;
      status = kMemberFileFailed;
    }
  }
  // The member has already been announced and counted when its open fails; "EOP" then makes the
  // statement loop stop.
  if (status != 0) token_ = "EOP";
  return status;
}

int32_t TokenStream::ReadRecord() {
  std::string line;
  int32_t status;
  if (source_) {
    status = source_(&line);
    if (status == 0 && line.size() > kRecordBuffer - 1) status = 7;
  } else if (file_ == nullptr) {
    status = kEndOfMember;
  } else {
    char buffer[kRecordBuffer];
    qbs_record_t record{buffer, static_cast<int16_t>(sizeof buffer), 0};
    status = static_cast<int32_t>(qbsqprdf(file_, &record));
    if (status == 0) line.assign(buffer, std::min<size_t>(std::strlen(buffer), sizeof buffer - 1));
  }
  // Any failure, an overlong source line included, is reported as the end of the member.
  if (status != 0) {
    column_ = kRecordColumns;
    return kEndOfMember;
  }
  // Shorter lines are padded and longer ones lose what follows column 72. Records join without a
  // separator, so a word reaching column 72 continues in column 1 of the next record.
  line.resize(kRecordColumns, ' ');
  record_ = line;
  column_ = 0;
  if (!ctx_.noprint.load()) {
    const int plan = ctx_.planIndex;
    if (ctx_.planCount > 1 && record_[0] != '$' && plan < kMaxPlans && !ctx_.planHeader[plan] &&
        record_.find_first_not_of(' ') != std::string::npos) {
      Message(ctx_, "PLAN %d SQL:", plan + 1);
      ctx_.planHeader[plan] = true;
    }
    PrintAlways(ctx_, "%s\n", record_.c_str());
  }
  return 0;
}

int TokenStream::Get(int32_t* status) {
  if (!pushback_.empty()) {
    // The unsigned conversion keeps characters non-negative, leaving -1 free to mean the end.
    const int c = static_cast<unsigned char>(pushback_.back());
    pushback_.pop_back();
    return c;
  }
  if (column_ >= kRecordColumns) {
    *status = ReadRecord();
    if (*status != 0) return -1;
  }
  return static_cast<unsigned char>(record_[column_++]);
}

int32_t TokenStream::Scan() {
  token_.clear();
  int32_t status = 0;
  int quote = 0;  // the quote of the string being read
  auto add = [&](int c) {
    token_ += static_cast<char>(c);
    // The token fails on reaching 4002 characters, so the longest accepted one has 4001.
    return token_.size() < kTokenMax;
  };
  for (;;) {
    const int c = Get(&status);
    if (c < 0) return status;
    if (quote != 0) {
      if (!add(c)) return kTokenTooLong;
      if (c != quote) continue;
      const int next = Get(&status);
      if (next == quote) continue;  // a doubled quote stands for one
      if (next >= 0) Unget(next);
      return 0;
    }
    if (c == ' ') {
      if (!token_.empty()) return 0;
      continue;
    }
    if (IsDelimiter(c)) {
      if (!token_.empty()) {
        Unget(c);
        return 0;
      }
      token_ += static_cast<char>(c);
      return 0;
    }
    if (c == '/') {
      const int next = Get(&status);
      if (next == '*') {
        // A comment, up to the next "*/", across records; it ends a token.
        int previous = 0;
        for (;;) {
          const int d = Get(&status);
          if (d < 0) return status;
          if (previous == '*' && d == '/') break;
          previous = d;
        }
        if (!token_.empty()) return 0;
        continue;
      }
      if (next < 0) return status;
      Unget(next);
      if (!add(c)) return kTokenTooLong;
      continue;
    }
    if (IsQuote(c)) {
      if (!token_.empty()) {
        Unget(c);
        return 0;
      }
      quote = c;
      if (!add(c)) return kTokenTooLong;
      continue;
    }
    if (c == 'N' || c == 'n') {
      const int next = Get(&status);
      if (next < 0) return status;
      if (c == 'N' && IsQuote(next)) {
        if (!token_.empty()) {
          // The token ends before the "N"; the "N" and its quote come again.
          Unget(next);
          // Pushed-back characters return last in, first out, so the quote goes in before the "N".
          // AN'x' yields A, then N'x'.
          Unget(c);
          return 0;
        }
        token_ = "N";
        quote = next;
        if (!add(next)) return kTokenTooLong;
        continue;
      }
      Unget(next);
      if (!add(c)) return kTokenTooLong;
      continue;
    }
    if (!add(c)) return kTokenTooLong;
  }
}

void TokenStream::Classify() {
  // Scan returns 0 only with a non-empty token, which makes t[0] valid. The tests run in order and
  // the first match decides.
  const std::string& t = token_;
  auto allOf = [&](size_t from, int (*test)(int)) {
    for (size_t i = from; i < t.size(); ++i)
      if (!test(static_cast<unsigned char>(t[i]))) return false;
    return from < t.size();
  };
  if (IsQuote(t[0]) || (t.size() > 1 && t[0] == 'N' && IsQuote(t[1]))) {
    type_ = kString;
  } else if (t.size() == 1 && IsDelimiter(t[0])) {
    type_ = kDelimiter;
  } else if (t == "?") {
    type_ = kMarker;
    // A "?" counts only as a token of its own, set off by blanks or delimiters, for example.
    ++ctx_.markers;
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && allOf(2, isxdigit)) {
    type_ = kHex;
  } else if (allOf(0, isdigit) ||
             (t.size() >= 2 && (t[0] == '+' || t[0] == '-') && allOf(1, isdigit))) {
    // "-12" is an integer and "1.5" a decimal, but "-1.5" is a word, because the decimal test
    // admits no sign. A lone "+" or "." is a word too.
    type_ = kInteger;
  } else if (std::count(t.begin(), t.end(), '.') == 1 && t.size() > 1 &&
             std::all_of(t.begin(), t.end(), [](char c) {
               return c == '.' || std::isdigit(static_cast<unsigned char>(c));
             })) {
    type_ = kDecimal;
  } else {
    type_ = kWord;
  }
}

int32_t TokenStream::Next() {
  const int32_t status = Scan();
  if (status == kTokenTooLong) {
    Message(ctx_, "Token too long: maximum length = %d token = %s", static_cast<int>(kTokenMax),
            token_.c_str());
  }
  if (status != 0) {
    // The message must come first, as the text is overwritten here. An overlong token thus also
    // looks like the end of the member to callers.
    token_ = "EOF";
    return status;
  }
  Classify();
  return 0;
}

}  // namespace qlbtool
