// Fuzz entry of what the API client reads from outside: the first byte picks the
// parser, the rest is a request reply, the data of a received request, a console reply
// or the text of a command history file. Every position handed back must lie within
// the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "history_line.h"
#include "reply.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  std::size_t length = size - 1;
  switch (data[0] % 4) {
    case 0: {
      qavclient::Reply reply = qavclient::parse_reply(text, length);
      if (reply.data_pos >= 0) {
        Check(reply.data_length > 0);
        Check(static_cast<std::size_t>(reply.data_pos + reply.data_length) == length);
        Check(text[reply.data_pos - 1] == '#');
      } else {
        Check(reply.data_length == 0);
      }
      break;
    }
    case 1: {
      qavclient::ReceivedRequest received = qavclient::parse_received_request(text, length);
      Check(received.text_pos <= length);
      Check(received.text_pos + received.text_length <= length);
      break;
    }
    case 2: {
      qavclient::ConsoleReply reply = qavclient::parse_console_reply(text, length);
      Check(reply.parameter_pos + reply.parameter_length <= length);
      break;
    }
    default: {
      std::string file(text, length);
      for (const std::string& line : qavclient::split_history_lines(file)) {
        Check(line.size() <= 79);
        (void)qavclient::history_number(line);
        (void)qavclient::history_key_for(line, "app");
        (void)qavclient::history_any_key(line);
      }
      break;
    }
  }
  return 0;
}
