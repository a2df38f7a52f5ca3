/*
 * Collects one NUL-terminated message from a connection within a deadline, and looks a message up
 * in a table of known texts. Pieces are gathered until one ends in NUL, and the reported length
 * leaves that NUL out.
 */
#include "pipe_message.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "qfn/ras1.h"

namespace qbsmem {
namespace {

int64_t NowMilliseconds() {
  timespec now{};
  // The monotonic clock keeps a change of the system time from stretching or cutting the deadline.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

MessageRead Broken(int error) {
  MessageRead read;
  read.status = MALVOMSG_FAILED;
  read.error = error;
  return read;
}

}  // namespace

MessageRead ReadMessage(int connection, char* buffer, uint32_t room, int deadlineMilliseconds) {
  const int64_t deadline = NowMilliseconds() + deadlineMilliseconds;
  uint32_t used = 0;
  for (;;) {
    if (used >= room) return Broken(EMSGSIZE);  // filled without its NUL
    // Worked out anew each round, so signals and partial data do not extend the total wait.
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) return Broken(ETIMEDOUT);
    pollfd ready{connection, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno != EINTR) return Broken(errno);
    if (polled <= 0) continue;
    // MSG_TRUNC: the datagram's whole length, so one longer than the room is seen as such.
    const ssize_t got = recv(connection, buffer + used, room - used, MSG_TRUNC | MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Broken(errno);
    }
    if (got == 0) return Broken(ECONNRESET);  // the sender went before its NUL
    // With MSG_TRUNC got can exceed what was stored: 80 bytes for a room of 64. Adding it to used
    // first would index past the buffer.
    if (static_cast<uint64_t>(got) > room - used) return Broken(EMSGSIZE);
    used += static_cast<uint32_t>(got);
    if (buffer[used - 1] == '\0') {
      MessageRead read;
      read.length = used - 1;
      return read;
    }
  }
}

const MALVOMSG_Entry* MatchMessage(const MALVOMSG_Entry* table, const char* message,
                                   uint32_t length) {
  RAS1_DECLARE("MALVOMSG");
  // Comparing zero characters succeeds, so an empty message would match the first entry.
  if (length == 0) return nullptr;
  for (const MALVOMSG_Entry* entry = table; entry->text; ++entry) {
    // Only the message's length is compared, so "STO" matches an entry "STOP", and the earliest
    // such entry wins.
    if (std::strncmp(message, entry->text, length) == 0) {
      RAS1_TRACE(RAS1_FLOW, "Calling exit for message %s", entry->text);
      return entry;
    }
    RAS1_TRACE(RAS1_FLOW, "Did not match message %s", entry->text);
  }
  return nullptr;
}

}  // namespace qbsmem
