// The member library, its members and the tokens of the current member: records of 72
// columns joined end to end, comments dropped, strings kept whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "driver_context.h"

struct qbs_library_t;
struct qbs_member_seq_t;
struct qbs_member_file_t;

namespace qlbtool {

enum TokenType {
  kString = 0,
  kWord = 1,
  kInteger = 2,
  kHex = 3,
  kDecimal = 4,
  kDelimiter = 5,
  kMarker = 6
};

constexpr size_t kTokenMax = 4002;  // with its terminator
constexpr size_t kRecordColumns = 72;
constexpr size_t kRecordBuffer = 255;

// Statuses of the stream.
constexpr int32_t kEndOfMember = 5;
constexpr int32_t kTokenTooLong = 7;
constexpr int32_t kMemberFileFailed = 8;

// Where records come from: the next line of the member (0), else a nonzero status. The
// line is at most kRecordBuffer - 1 characters.
using RecordSource = std::function<int32_t(std::string* line)>;

class TokenStream {
 public:
  // A stream over the member library of that name. Null and the status (5) when the
  // library has no directory.
  static std::unique_ptr<TokenStream> Open(DriverContext& ctx, const char* library,
                                           int32_t* status);
  // A stream over one member whose records come from source (tests and the fuzz entry).
  TokenStream(DriverContext& ctx, RecordSource source);
  ~TokenStream();
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  void SetPattern(const std::string& pattern);
  // The next matching member opened and announced: 0; 5 when none is left, 8 when its
  // file cannot be opened (the token becomes "EOP" for both).
  int32_t ProcessNextMember();
  // The next token: 0; 5 at the end of the member (token "EOF"); 7 for an overlong one.
  int32_t Next();

  const std::string& token() const { return token_; }
  TokenType type() const { return type_; }
  bool AtEndOfMember() const { return token_ == "EOF"; }
  bool AtEndOfMembers() const { return token_ == "EOP"; }
  int libraries() const { return libraries_; }
  int members() const { return members_; }

 private:
  explicit TokenStream(DriverContext& ctx);
  int32_t ReadRecord();
  // The next character of the joined records, or -1 with the status in *status.
  int Get(int32_t* status);
  void Unget(int c) { pushback_ += static_cast<char>(c); }
  int32_t Scan();
  void Classify();

  DriverContext& ctx_;
  RecordSource source_;
  qbs_library_t* library_ = nullptr;
  qbs_member_seq_t* member_ = nullptr;
  qbs_member_file_t* file_ = nullptr;
  int libraries_ = 0;
  int members_ = 0;
  std::string record_;
  size_t column_ = kRecordColumns;  // at the end-of-record mark
  bool recordEnded_ = true;
  std::string pushback_;  // characters read ahead, the next last
  std::string token_;
  TokenType type_ = kWord;
  std::string libraryPath_;
  std::string pattern_;
  bool singleMember_ = false;
  bool sourceUsed_ = false;
};

}  // namespace qlbtool
