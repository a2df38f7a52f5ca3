// Parsers of what the API server sends back. They take a byte range and never read
// past it, so a reply of any content is safe to hand them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qavclient {

// A request reply "%d %d" or "%d %d#data".
struct Reply {
  int status = 0;
  bool has_boot_time = false;
  std::int32_t boot_time = 0;
  int data_pos = -1;  // offset of the data in the reply, -1 when there is none
  int data_length = 0;
};
Reply parse_reply(const char* bytes, std::size_t length);

// The data of a RCVREQ reply: "id text".
struct ReceivedRequest {
  int id = 0;
  std::size_t text_pos = 0;  // offset of the text (after the first blank)
  std::size_t text_length = 0;
};
ReceivedRequest parse_received_request(const char* bytes, std::size_t length);

// The leading decimal number of a text, with an optional sign, saturated at the int range.
int leading_number(const char* bytes, std::size_t length, std::size_t* consumed = nullptr);

}  // namespace qavclient

namespace qavclient {

// A console reply: a decimal code, a blank, and optionally a parameter word.
struct ConsoleReply {
  bool valid = false;  // the first word begins with a digit
  int code = 0;
  std::size_t parameter_pos = 0;
  std::size_t parameter_length = 0;
};
ConsoleReply parse_console_reply(const char* bytes, std::size_t length);

}  // namespace qavclient
