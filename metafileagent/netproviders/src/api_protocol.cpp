// The API request protocol: version tag, call codes, the parameters of each call and the
// reply text.
#include "xdpudp/api_protocol.h"

#include <cstring>

namespace xdpudp::api {

namespace {

constexpr std::string_view kCallCodes[] = {"      ", "BGNINP", "ENDINP", "BGNROW", "ENDROW",
                                           "SNDDTA", "ACCREQ", "RCVREQ", "RESULT", "SETSRC",
                                           "RTNDTA", "CNCREQ", "CLRPRD"};
constexpr int kLastCall = kClearPriorData;
constexpr int64_t kNumberCap = 1000000000;

// A decimal number at *position (an optional "-" and digits); 0 when there is none. The
// value is held below a billion, so that no text overflows it.
int ReadNumber(std::string_view text, size_t* position, bool* found = nullptr) {
  size_t at = *position;
  bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  int64_t value = 0;
  size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (value < kNumberCap) value = value * 10 + (text[at] - '0');
    ++at;
  }
  if (found != nullptr) *found = at > digits;
  if (at == digits) return 0;
  *position = at;
  if (value > kNumberCap) value = kNumberCap;
  return static_cast<int>(negative ? -value : value);
}

std::string_view NextToken(std::string_view text, size_t* position) {
  size_t at = *position;
  while (at < text.size() && text[at] == ' ') ++at;
  size_t end = at;
  while (end < text.size() && text[end] != ' ') ++end;
  *position = end;
  return text.substr(at, end - at);
}

}  // namespace

std::string_view CallCode(int call) {
  return call >= 1 && call <= kLastCall ? kCallCodes[call] : kCallCodes[0];
}

std::string_view Parameters(const char* request, int length) {
  if (request == nullptr || length <= kParameterOffset) return {};
  const char* start = request + kParameterOffset;
  size_t room = static_cast<size_t>(length - kParameterOffset);
  const void* nul = memchr(start, '\0', room);
  size_t size = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : room;
  return {start, size};
}

BeginInput ParseBeginInput(std::string_view parameters) {
  BeginInput parsed;
  size_t position = 0;
  parsed.application = NextToken(parameters, &position);
  parsed.table = NextToken(parameters, &position);
  parsed.source = NextToken(parameters, &position);
  return parsed;
}

AcceptRequest ParseAcceptRequest(std::string_view parameters, const Delimiters& delimiters) {
  AcceptRequest parsed;
  size_t position = 0;
  bool found = false;
  if (delimiters.end.empty()) {
    // No delimiters: the value is the first character, the wait follows it.
    if (!parameters.empty() && parameters[0] >= '0' && parameters[0] <= '9')
      parsed.given = parameters[0] - '0';
    else if (!parameters.empty())
      parsed.given = -1;
    position = parameters.empty() ? 0 : 1;
    parsed.wait = ReadNumber(parameters, &position, &found);
    parsed.hasWait = found;
  } else {
    bool skipBegin = !delimiters.begin.empty();
    char end = delimiters.end[0];
    if (skipBegin && position < parameters.size()) ++position;
    parsed.given = ReadNumber(parameters, &position, &found);
    if (!found && !parameters.empty()) parsed.given = -1;
    size_t close = parameters.find(end, position);
    if (close != std::string_view::npos) {
      position = close + 1;
      if (skipBegin && position < parameters.size()) ++position;
      parsed.wait = ReadNumber(parameters, &position, &found);
      parsed.hasWait = found;
    }
  }
  parsed.enable = parsed.given >= 0 && parsed.given <= 2 ? parsed.given : 0;
  return parsed;
}

ActionResult ParseRequestResult(std::string_view parameters, const Delimiters& delimiters) {
  ActionResult parsed;
  size_t position = 0;
  // A field wrapped in a begin delimiter starts with it.
  if (!delimiters.begin.empty() &&
      parameters.substr(0, delimiters.begin.size()) == delimiters.begin)
    position = delimiters.begin.size();
  parsed.id = ReadNumber(parameters, &position);
  std::string_view separator = delimiters.end.empty() ? std::string_view(";") : delimiters.end;
  size_t at = parameters.find(separator);
  if (at == std::string_view::npos) return parsed;
  std::string_view text = parameters.substr(at + separator.size());
  if (text.size() > kEndMark.size()) {
    size_t mark = text.find(kEndMark);
    if (mark != std::string_view::npos) text = text.substr(0, mark);
  }
  parsed.text.assign(text.substr(0, kMaxResultText));
  return parsed;
}

ReturnData ParseReturnData(std::string_view parameters) {
  ReturnData parsed;
  size_t position = 0;
  parsed.id = ReadNumber(parameters, &position);
  size_t digits = 0;
  while (digits < parameters.size() && parameters[digits] >= '0' && parameters[digits] <= '9')
    ++digits;
  if (digits + 1 < parameters.size()) {
    parsed.rows = parameters.substr(digits + 1);
    parsed.hasRows = true;
  }
  return parsed;
}

std::string ParseSourceName(std::string_view parameters) {
  size_t blank = parameters.find(' ');
  return std::string(parameters.substr(0, blank));
}

std::vector<std::string_view> SplitRows(std::string_view rows) {
  std::vector<std::string_view> lines;
  size_t position = 0;
  while (position < rows.size()) {
    size_t end = rows.find('\n', position);
    if (end == std::string_view::npos) end = rows.size();
    if (end > position) lines.push_back(rows.substr(position, end - position));
    position = end + 1;
  }
  return lines;
}

bool TrimRowSegment(std::string_view* segment) {
  if (*segment == kEndMark) return false;
  if (segment->size() > kEndMark.size() + 1 &&
      segment->substr(segment->size() - kEndMark.size()) == kEndMark)
    segment->remove_suffix(kEndMark.size());
  return true;
}

std::string FormatReply(int status, int64_t startTime, std::string_view data) {
  std::string reply = std::to_string(status) + " " + std::to_string(startTime);
  if (!data.empty()) reply.append("#").append(data);
  return reply;
}

}  // namespace xdpudp::api

bool QAVP_ValidateAPIversion(const char* buffer, int length) {
  const auto& tag = xdpudp::api::kVersionTag;
  return buffer != nullptr && length >= static_cast<int>(tag.size()) &&
         memcmp(buffer, tag.data(), tag.size()) == 0;
}

int QAVP_ExtractAPIcallType(const char* buffer, int length) {
  using namespace xdpudp::api;
  if (buffer == nullptr || length < kCallCodeOffset + kCallCodeSize) return kNoCall;
  std::string_view code(buffer + kCallCodeOffset, kCallCodeSize);
  for (int call = 1; call <= kLastCall; ++call)
    if (code == kCallCodes[call]) return call;
  return kNoCall;
}

bool QAVP_ValidateAPIrequest(DP_Anchor* /*anchor*/, const char* code, char* buffer, int length,
                             char** parameters) {
  using namespace xdpudp::api;
  if (parameters != nullptr) *parameters = nullptr;
  if (code == nullptr || buffer == nullptr || length < kCallCodeOffset + kCallCodeSize ||
      strlen(code) != static_cast<size_t>(kCallCodeSize) ||
      memcmp(buffer + kCallCodeOffset, code, kCallCodeSize) != 0)
    return false;
  if (parameters != nullptr) *parameters = buffer + kParameterOffset;
  return true;
}
