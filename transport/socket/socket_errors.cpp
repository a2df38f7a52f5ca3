#include "socket_errors.h"

#include <cerrno>

namespace qtrb {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

bool connection_lost(int error) {
  switch (error) {
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case EPIPE:
      return true;
    default:
      return false;
  }
}

QTR1_stc_t status_of(SocketCall call, int error) {
  switch (call) {
    case SocketCall::create:
      return error == EMFILE ? QTR1_STC_FILEDESCRIPTORSEXHAUSTED : QTR1_STC_ENDPOINTUNAVAILABLE;
    case SocketCall::bind:
      if (error == EADDRINUSE) return QTR1_STC_ENDPOINTINUSE;
      if (error == EADDRNOTAVAIL) return QTR1_STC_ADDRESSINACCESSIBLE;
      return QTR1_STC_CANTBIND;
    case SocketCall::get_name:
      return QTR1_STC_IOERROR;
    case SocketCall::option:
      return QTR1_STC_SOCKETOPTIONERROR;
    case SocketCall::connect:
      // A non-blocking connect under way is not a failure.
      if (error == EINPROGRESS || error == EWOULDBLOCK) return QTR1_STC_NOTREADY;
      return QTR1_STC_CONNECTIONFAILURE;
    case SocketCall::accept:
      if (error == EMFILE) return QTR1_STC_FILEDESCRIPTORSEXHAUSTED;
      if (would_block(error)) return QTR1_STC_NOTREADY;
      return QTR1_STC_IOERROR;
    case SocketCall::listen:
      return error == EADDRINUSE ? QTR1_STC_ENDPOINTINUSE : QTR1_STC_IOERROR;
    case SocketCall::stream_io:
      if (would_block(error)) return QTR1_STC_NOTREADY;
      if (connection_lost(error)) return QTR1_STC_DISCONNECTED;
      return QTR1_STC_IOERROR;
    case SocketCall::send_to:
    case SocketCall::recv_from:
      if (would_block(error)) return QTR1_STC_NOTREADY;
      return QTR1_STC_IOERROR;
  }
  return QTR1_STC_IOERROR;
}

}  // namespace qtrb
