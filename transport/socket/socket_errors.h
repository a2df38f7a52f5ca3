// The one place where system error numbers become transport status codes.
#pragma once

#include "qtr/status.h"

namespace qtrb {

enum class SocketCall {
  create,  // socket()
  bind,
  get_name,  // getsockname, getpeername
  option,    // getsockopt, setsockopt, ioctl
  connect,
  accept,
  listen,
  stream_io,  // send, recv
  send_to,
  recv_from,
};

// An operation that would block (and may be retried once the socket is ready).
bool would_block(int error);
// The peer is gone or the connection was lost.
bool connection_lost(int error);
// The status of `call` failing with `error`.
QTR1_stc_t status_of(SocketCall call, int error);

}  // namespace qtrb
