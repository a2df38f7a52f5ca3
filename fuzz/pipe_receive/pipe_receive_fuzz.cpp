// Random datagrams from a sender, a random room and a random monitor table through the
// pipe's message reader and the monitor's matching: a status, never an overrun or a hang.
//
// Input: room (1 byte, 1 to 256), entry count (1 byte, up to 7), that many NUL-ended
// entry texts, then datagrams as a length byte and that many bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipe_message.h"

namespace {

void Ignore(void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t room = data[0] + 1u;
  const size_t count = data[1] % 8;
  size_t at = 2;
  std::vector<std::string> texts;
  while (texts.size() < count && at < size) {
    const void* end = std::memchr(data + at, 0, size - at);
    const size_t length = end ? static_cast<const uint8_t*>(end) - (data + at) : size - at;
    texts.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length + 1;
  }
  std::vector<MALVOMSG_Entry> table;
  for (const std::string& text : texts) table.push_back({text.c_str(), &Ignore, nullptr});
  table.push_back({nullptr, nullptr, nullptr});

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  while (at < size) {
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    send(pair[1], data + at + 1, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    at += length + 1;
  }
  close(pair[1]);  // the sender is gone: the reader must not wait for more
  std::vector<char> buffer(room);
  const qbsmem::MessageRead read = qbsmem::ReadMessage(pair[0], buffer.data(), room, 1000);
  close(pair[0]);
  if (read.status == 0) {
    if (read.length >= room || buffer[read.length] != '\0') __builtin_trap();
    qbsmem::MatchMessage(table.data(), buffer.data(), read.length);
  }
  return 0;
}
