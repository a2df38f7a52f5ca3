// Parsers of the API server's replies.
#include "reply.h"

#include <climits>
#include <cstring>

namespace qavclient {

int leading_number(const char* bytes, std::size_t length, std::size_t* consumed) {
  std::size_t at = 0;
  while (at < length && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
  bool negative = false;
  if (at < length && (bytes[at] == '-' || bytes[at] == '+')) negative = bytes[at++] == '-';
  long long value = 0;
  while (at < length && bytes[at] >= '0' && bytes[at] <= '9') {
    if (value <= INT_MAX) value = value * 10 + (bytes[at] - '0');
    ++at;
  }
  if (consumed != nullptr) *consumed = at;
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

Reply parse_reply(const char* bytes, std::size_t length) {
  Reply reply;
  const void* hash = std::memchr(bytes, '#', length);
  std::size_t head = hash != nullptr ? static_cast<const char*>(hash) - bytes : length;
  reply.status = leading_number(bytes, head);
  if (const void* blank = std::memchr(bytes, ' ', head); blank != nullptr) {
    std::size_t after = static_cast<const char*>(blank) - bytes + 1;
    reply.has_boot_time = true;
    reply.boot_time = leading_number(bytes + after, head - after);
  }
  if (hash != nullptr && head + 1 < length) {
    reply.data_pos = static_cast<int>(head + 1);
    reply.data_length = static_cast<int>(length - head - 1);
  }
  return reply;
}

ReceivedRequest parse_received_request(const char* bytes, std::size_t length) {
  ReceivedRequest received;
  received.id = leading_number(bytes, length);
  const void* blank = std::memchr(bytes, ' ', length);
  if (blank != nullptr) {
    received.text_pos = static_cast<const char*>(blank) - bytes + 1;
    received.text_length = length - received.text_pos;
  } else {
    received.text_pos = length;
  }
  return received;
}

}  // namespace qavclient

namespace qavclient {

ConsoleReply parse_console_reply(const char* bytes, std::size_t length) {
  ConsoleReply reply;
  std::size_t at = 0;
  while (at < length && bytes[at] == ' ') ++at;
  if (at == length || bytes[at] < '0' || bytes[at] > '9') return reply;
  reply.valid = true;
  std::size_t consumed = 0;
  reply.code = leading_number(bytes + at, length - at, &consumed);
  at += consumed;
  while (at < length && bytes[at] != ' ') ++at;  // rest of the first word
  while (at < length && bytes[at] == ' ') ++at;
  std::size_t end = at;
  while (end < length && bytes[end] != ' ' && bytes[end] != '\0' && bytes[end] != '\n') ++end;
  reply.parameter_pos = at;
  reply.parameter_length = end - at;
  return reply;
}

}  // namespace qavclient
