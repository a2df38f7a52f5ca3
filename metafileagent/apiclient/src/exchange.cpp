// Sending a work buffer's request to the API server and taking its reply. The data
// socket is connected to the server's address and port, so the kernel hands it nothing
// that another sender forged; every wait has a deadline and the reply a fixed area.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "client.h"
#include "reply.h"

namespace qavclient {
namespace {

constexpr int kLockWaitMs = 2000;
constexpr int kLargeDatagram = 4096;

Socket bound_datagram_socket(std::uint16_t port) {
  Socket opened = open_socket(SOCK_DGRAM);
  if (!opened) return opened;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = port;
  if (::bind(opened.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return {};
  return opened;
}

std::uint16_t local_port(const Socket& socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length);
  return local.sin_port;
}

bool open_data_socket(Anchor& anchor, DP_API_Handle& handle, int* status) {
  if (!resolve_server(anchor, status)) return false;
  Socket data = bound_datagram_socket(handle.key);
  if (!data || ::connect(data.get(), reinterpret_cast<const sockaddr*>(&anchor.server),
                         sizeof anchor.server) != 0) {
    *status = 75;
    return false;
  }
  handle.key = local_port(data);
  handle.data_socket = std::move(data);
  return true;
}

// Waits (2 seconds at a time on the lock socket) until this thread owns the handle.
void take_handle(DP_API_Handle& handle) {
  bool expected = false;
  while (!handle.busy.compare_exchange_strong(expected, true)) {
    expected = false;
    pollfd waiting{handle.lock_socket.get(), POLLIN, 0};
    if (::poll(&waiting, 1, kLockWaitMs) == 1) {
      char wake = 0;
      while (::recv(handle.lock_socket.get(), &wake, 1, MSG_DONTWAIT) > 0) {
      }
    }
  }
}

// Clears the busy flag and wakes a waiter early with a byte to the lock socket itself.
void release_handle(DP_API_Handle& handle) {
  handle.busy.store(false);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  self.sin_port = local_port(handle.lock_socket);
  char wake = 1;
  ::sendto(handle.lock_socket.get(), &wake, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&self),
           sizeof self);
}

// A datagram left over from a request that timed out is not the answer to this one.
void drop_stale_replies(DP_API_Handle& handle) {
  if (handle.connected) return;
  char discard[512];
  while (::recv(handle.data_socket.get(), discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
}

int send_and_receive(Anchor& anchor, DP_API_Handle& handle, WorkBuffer& buffer) {
  BufferHeader* header = buffer.header();
  unsigned char* request = buffer.block.get() + header->request_pos;
  // The end mark goes behind the content without counting as used, so a buffer the
  // caller keeps can be sent again unchanged.
  std::memcpy(request + header->used, "!!!!!!!!", 8);
  std::size_t length = header->used + 8;
  if (length > kLargeDatagram && !handle.connected) {
    verbose_line("----- ", "Warning: transmitted data size " + std::to_string(length) +
                               " may be too large for UDP datagram");
  }
  drop_stale_replies(handle);
  ssize_t sent = ::send(handle.data_socket.get(), request, length, MSG_NOSIGNAL);
  if (sent < 0 || static_cast<std::size_t>(sent) < length) {
    verbose_line("----- ", "QAVP_API_Input_SendIO_Error");
    return 72;
  }
  // A TCP session has a deadline too: a silent server must not hold the caller forever.
  pollfd waiting{handle.data_socket.get(), POLLIN, 0};
  int wait_ms = anchor.request_wait > 0 ? anchor.request_wait * 1000 : 0;
  if (::poll(&waiting, 1, wait_ms) != 1) {
    set_message_parameter(server_text(anchor.server));
    return 11;
  }
  std::memset(handle.reply, 0, sizeof handle.reply);
  // At most 511 bytes, so the area stays terminated when read as text.
  ssize_t got = ::recv(handle.data_socket.get(), handle.reply, sizeof handle.reply - 1, 0);
  if (got <= 0) return 94;
  Reply reply = parse_reply(handle.reply, static_cast<std::size_t>(got));
  if (reply.has_boot_time) handle.server_boot_time = reply.boot_time;
  handle.reply_data_pos = reply.data_pos;
  handle.reply_length = reply.data_length;
  return reply.status;
}

}  // namespace

int send_request(DP_API_Handle& handle, WorkBuffer& buffer, std::string* data) {
  Anchor* current = anchor();
  if (current == nullptr) return 4;
  if (current->transport == 'R') return 5;
  int status = 0;
  {
    // Threads sharing the handle open its sockets once, before any of them waits on one.
    std::lock_guard setting_up(handle.socket_setup);
    if (!handle.data_socket && !open_data_socket(*current, handle, &status)) return status;
    if (!handle.lock_socket) {
      handle.lock_socket = bound_datagram_socket(0);
      if (!handle.lock_socket) return 75;
    }
  }
  take_handle(handle);
  handle.reply_length = 0;
  handle.reply_data_pos = -1;
  status = send_and_receive(*current, handle, buffer);
  if (data != nullptr) {
    data->clear();
    if (handle.reply_length > 0 && handle.reply_data_pos >= 0) {
      data->assign(handle.reply + handle.reply_data_pos,
                   static_cast<std::size_t>(handle.reply_length));
      handle.reply_length = 0;  // taken by this call
    }
  }
  release_handle(handle);
  return status;
}

}  // namespace qavclient
