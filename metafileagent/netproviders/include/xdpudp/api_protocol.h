// The API request protocol without sockets: the version tag and call code of a request,
// the parameters of each call, the end mark that ends a request and rows, and the reply
// text. Every routine reads only the bytes it is given; parameters end at the first NUL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DP_Anchor;

namespace xdpudp::api {

inline constexpr std::string_view kVersionTag = "QAVPAPI300";
inline constexpr std::string_view kEndMark = "!!!!!!!!";
inline constexpr int kCallCodeOffset = 10;
inline constexpr int kCallCodeSize = 6;
inline constexpr int kParameterOffset = 16;
// The longest result text of a request result.
inline constexpr size_t kMaxResultText = 256;

// Call numbers, as the I/O entry's CurrentAPIcall keeps them.
enum Call : int {
  kNoCall = 0,
  kBeginInput = 1,
  kEndInput = 2,
  kBeginRow = 3,
  kEndRow = 4,
  kSendData = 5,
  kAcceptRequest = 6,
  kReceiveRequest = 7,
  kRequestResult = 8,
  kSetSource = 9,
  kReturnData = 10,
  kCancelRequest = 11,
  kClearPriorData = 12,
};

// Reply statuses.
enum Status : int {
  kAccepted = 0,
  kSequenceError = 13,
  kSetSourceFailed = 39,
  kSourceNameNotAscii = 49,
  kUnknownApplication = 51,
  kUnknownTable = 52,
  kNoSourceEntry = 53,
  kBeginInputFailed = 54,
  kEndInputFailed = 58,
  kNoSuchAction = 85,
  kWrongVersion = 90,
  kRowNotDelivered = 92,
  kInvalidParameters = 93,
  kLogicError = 94,
};

// "BGNINP" ... "CLRPRD" for calls 1 to 12, six blanks for any other number.
std::string_view CallCode(int call);

// The parameters of a request: from offset 16 up to the first NUL, within the length;
// empty when the request is shorter.
std::string_view Parameters(const char* request, int length);

// BGNINP: blank-separated application, table and an optional source name.
struct BeginInput {
  std::string application;
  std::string table;
  std::string source;
};
BeginInput ParseBeginInput(std::string_view parameters);

// The delimiters the source's fields are wrapped in.
struct Delimiters {
  std::string_view begin;
  std::string_view end;
};

// ACCREQ: the accept-enable value (any value but 0, 1 and 2 is 0) and, when there is one,
// the reply wait in seconds.
struct AcceptRequest {
  int enable = 0;
  int given = 0;  // the value as sent
  bool hasWait = false;
  int wait = 0;
};
AcceptRequest ParseAcceptRequest(std::string_view parameters, const Delimiters& delimiters);

// RESULT and CNCREQ: the action id at the start and, for RESULT, the text after the
// first end delimiter (";" without one), without an end mark and at most 256 characters.
struct ActionResult {
  int32_t id = 0;
  std::string text;
};
ActionResult ParseRequestResult(std::string_view parameters, const Delimiters& delimiters);

// RTNDTA: the digits at the start; the rows begin one character after them.
struct ReturnData {
  int32_t id = 0;
  bool hasRows = false;
  std::string_view rows;  // the first row and the lines after it
};
ReturnData ParseReturnData(std::string_view parameters);

// SETSRC: the name up to its first blank (the client sends it before its begin input,
// with a blank as end delimiter).
std::string ParseSourceName(std::string_view parameters);

// The non-empty lines of rows, in order.
std::vector<std::string_view> SplitRows(std::string_view rows);
// A row segment as the row loop takes it: exactly the end mark is "no data" (false);
// a segment longer than nine characters loses a trailing end mark.
bool TrimRowSegment(std::string_view* segment);

// The reply: "status start#data", or "status start" without data.
std::string FormatReply(int status, int64_t startTime, std::string_view data);

}  // namespace xdpudp::api

// True when the request begins with the ten characters "QAVPAPI300".
bool QAVP_ValidateAPIversion(const char* buffer, int length);
// The number of the call code at offset 10 (1 to 12), 0 when it is none.
int QAVP_ExtractAPIcallType(const char* buffer, int length);
// True when the call code at offset 10 is code; *parameters then points at offset 16,
// else it is null.
bool QAVP_ValidateAPIrequest(DP_Anchor* anchor, const char* code, char* buffer, int length,
                             char** parameters);
