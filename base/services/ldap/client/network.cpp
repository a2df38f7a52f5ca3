// Network layer: connecting socket buffers, socket sets and the wait on them.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/client_internal.h"

namespace qbscore {

namespace {

// Asks for the numeric forms, so that writing a trace line never causes a reverse name lookup. If
// the address can't be formatted, both buffers become "?", so callers can print them without
// checking.
void numeric_address(const sockaddr* sa, socklen_t len, char* host, size_t hostlen, char* port, size_t portlen) {
  if (getnameinfo(sa, len, host, static_cast<socklen_t>(hostlen), port, static_cast<socklen_t>(portlen),
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    snprintf(host, hostlen, "?");
    snprintf(port, portlen, "?");
  }
}

// Keeps a descriptor at most once and never lets count pass kSelectMax. do_ldap_select relies on
// that bound for its fixed pollfd array.
void set_add(SocketSet& set, int fd) {
  for (int i = 0; i < set.count; ++i) {
    if (set.fds[i] == fd) return;
  }
  if (set.count < kSelectMax) set.fds[set.count++] = fd;
}

void set_remove(SocketSet& set, int fd) {
  for (int i = 0; i < set.count; ++i) {
    if (set.fds[i] == fd) {
      // Closes the gap and keeps the order. Removing 7 from {4, 7, 9} has i = 1, so 3 - 1 - 1 = 1
      // int moves down and {4, 9} remains.
      memmove(&set.fds[i], &set.fds[i + 1], sizeof(int) * static_cast<size_t>(set.count - i - 1));
      --set.count;
      return;
    }
  }
}

bool set_has(const SocketSet& set, int fd) {
  for (int i = 0; i < set.count; ++i) {
    if (set.fds[i] == fd) return true;
  }
  return false;
}

int timeout_ms(const struct timeval* tv) {
  // A null timeout means wait without limit, which poll expresses as a negative number.
  if (tv == nullptr) return -1;
  // Microseconds are rounded up, so a short wait doesn't turn into a poll that returns at once: 1
  // microsecond gives (1 + 999) / 1000 = 1 ms, and 2 s plus 500 microseconds gives 2001 ms.
  long ms = tv->tv_sec * 1000L + (tv->tv_usec + 999) / 1000;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

// Every address the host resolves to is tried in order until one connects.
int connect_to_host(Sockbuf* sb, const char* host, int port, int async, int* connecting) {
  ldap_debug_printf(LDBG_TRACE, "connect_to_host: %s:%d\n", host ? host : "(by address)", port);
  if (connecting) *connecting = 0;
  // A null host or one that starts with a slash is not a network name, so it is refused before the
  // resolver is asked.
  if (host == nullptr || host[0] == '/') {
    sb->sb_socket = -1;
    errno = LDAP_SERVER_DOWN;
    return LDAP_SERVER_DOWN;
  }
  // The hints must start zeroed, since getaddrinfo also reads the fields not set here. AF_UNSPEC
  // lets both IPv4 and IPv6 addresses come back.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0 || list == nullptr) {
    ldap_debug_printf(LDBG_TRACE, "getaddrinfo failed. \n");
    errno = LDAP_SERVER_DOWN;
    return LDAP_SERVER_DOWN;
  }
  int rc = LDAP_SERVER_DOWN;
  int fd = -1;
  // A failed attempt leaves fd at -1, so after the loop fd is either the connected socket or -1.
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // Close-on-exec is set in the same call that creates the socket, so a program started by
    // another thread can't inherit it in between.
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      ldap_debug_printf(LDBG_TRACE, "Connect_to_host:socket() API failed: s=%i, errno=%i\n", fd, errno);
      continue;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
      ldap_debug_printf(LDBG_TRACE, "connect_to_host: setsockopt failed.  errno = %d\n", errno);
    // Small requests go out at once and don't wait to be merged with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      rc = 0;
      break;
    }
    if (ldap_debug_on(LDBG_TRACE)) {
      char h[NI_MAXHOST], p[NI_MAXSERV];
      numeric_address(ai->ai_addr, ai->ai_addrlen, h, sizeof h, p, sizeof p);
      ldap_debug_printf(LDBG_TRACE, "%s: <%d>\n", h, errno);
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = -1;
  }
  // Stored on failure too: the -1 tells sockbuf_close that there is nothing to close.
  sb->sb_socket = fd;
  if (rc == 0 && ldap_debug_on(LDBG_TRACE)) {
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    char h[NI_MAXHOST], p[NI_MAXSERV];
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
      numeric_address(reinterpret_cast<sockaddr*>(&ss), len, h, sizeof h, p, sizeof p);
      ldap_debug_printf(LDBG_TRACE, "sd %d connected to: %s\n", fd, h);
    } else {
      ldap_debug_printf(LDBG_TRACE, "getpeername() failed\n");
    }
    // getpeername has overwritten len with the size it used, so the full buffer size is set again.
    len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
      numeric_address(reinterpret_cast<sockaddr*>(&ss), len, h, sizeof h, p, sizeof p);
      ldap_debug_printf(LDBG_TRACE, "Using local address %s, port, %s\n", h, p);
    }
  }
  freeaddrinfo(list);
  return rc;
}

// A second call does nothing, because the descriptor is reset to -1. Call select_forget first: it
// finds the socket by this number, and a number left in the wait sets could later belong to a
// different connection.
void sockbuf_close(Sockbuf* sb) {
  if (sb->sb_socket >= 0) {
    shutdown(sb->sb_socket, SHUT_RDWR);
    close(sb->sb_socket);
  }
  sb->sb_socket = -1;
}

// Zeroed memory gives six empty sets, as each count starts at 0. The result is null when memory
// runs out.
SelectInfo* select_sets_new() { return static_cast<SelectInfo*>(calloc(1, sizeof(SelectInfo))); }
void select_sets_free(SelectInfo* si) { free(si); }

void select_want_read(LDAP* ld, Sockbuf* sb) { set_add(ld->ld_selectinfo->want_read, sb->sb_socket); }
void select_want_write(LDAP* ld, Sockbuf* sb) { set_add(ld->ld_selectinfo->want_write, sb->sb_socket); }
void select_want_except(LDAP* ld, Sockbuf* sb) { set_add(ld->ld_selectinfo->want_except, sb->sb_socket); }

// Only the wanted sets change. The got sets keep the result of the last wait until do_ldap_select
// refills them.
void select_forget(LDAP* ld, Sockbuf* sb) {
  SelectInfo* si = ld->ld_selectinfo;
  set_remove(si->want_read, sb->sb_socket);
  set_remove(si->want_write, sb->sb_socket);
  set_remove(si->want_except, sb->sb_socket);
}

// Answers from the last wait without a system call. A mode 0 wait refreshes the read and except
// results, a mode 1 wait the write result.
int select_read_ready(LDAP* ld, Sockbuf* sb) { return set_has(ld->ld_selectinfo->got_read, sb->sb_socket); }
int select_write_ready(LDAP* ld, Sockbuf* sb) { return set_has(ld->ld_selectinfo->got_write, sb->sb_socket); }
int select_except_ready(LDAP* ld, Sockbuf* sb) { return set_has(ld->ld_selectinfo->got_except, sb->sb_socket); }

// Called without the handle lock; returns holding it, except for -99. The socket sets
// are shared by the handle's threads: they are read and written under its lock, and only
// the wait itself goes without it.
int do_ldap_select(LDAP* ld, struct timeval* timeout, Sockbuf* sb, int mode) {
  ldap_debug_printf(LDBG_TRACE, "do_ldap_select\n");
  SelectInfo* si = ld->ld_selectinfo;
  int rc = 0;
  int saved_errno = 0;
  // Mode 1 waits until the one socket in sb can be written. Mode 0 waits on the whole want_read
  // set and doesn't use sb.
  if (mode == 1) {
    ld->ld_lock->lock();
    const int fd = sb->sb_socket;
    set_add(si->want_write, fd);
    ld->ld_lock->unlock();
    pollfd pfd{fd, POLLOUT, 0};
    rc = poll(&pfd, 1, timeout_ms(timeout));
    // Saved at once, because taking the lock or tracing may change errno before it is put back at
    // the end.
    saved_errno = errno;
    ld->ld_lock->lock();
    // Cleared before the result is examined, so a timeout leaves no readiness from an earlier
    // wait.
    si->got_write.count = 0;
    if (rc > 0 && (pfd.revents & POLLOUT) && !(pfd.revents & (POLLERR | POLLNVAL)))
      set_add(si->got_write, fd);
    // A pending socket error makes poll succeed; turning it into -1 sends it down the same path as
    // a failed poll.
    if (rc > 0 && (pfd.revents & (POLLERR | POLLNVAL))) {
      ldap_debug_printf(LDBG_TRACE, "Error pending during write select\n");
      rc = -1;
    }
  } else if (mode == 0) {
    ld->ld_lock->lock();
    // The wait works on copies, so other threads may change the sets meanwhile. A socket added
    // during the wait is first watched by the next call.
    const SocketSet want = si->want_read;
    const SocketSet except = si->want_except;
    ld->ld_lock->unlock();
    pollfd pfds[kSelectMax];
    for (int i = 0; i < want.count; ++i) pfds[i] = pollfd{want.fds[i], POLLIN, 0};
    rc = poll(pfds, static_cast<nfds_t>(want.count), timeout_ms(timeout));
    saved_errno = errno;
    ld->ld_lock->lock();
    si->got_read.count = 0;
    si->got_except.count = 0;
    if (rc > 0) {
      for (int i = 0; i < want.count; ++i) {
        // Hang-up and error count as readable, so that the reader goes on to read and learns of
        // the end or the failure there. poll reports both without being asked.
        if (pfds[i].revents & (POLLIN | POLLHUP | POLLERR)) set_add(si->got_read, pfds[i].fd);
        if ((pfds[i].revents & POLLNVAL) && set_has(except, pfds[i].fd))
          set_add(si->got_except, pfds[i].fd);
      }
    }
  } else {
    // Other modes wait for nothing, but still take the lock so that the function ends in the same
    // state.
    ld->ld_lock->lock();
  }
  ld->ld_errno = 0;
  if (rc == -1) {
    ld->ld_errno = LDAP_SERVER_DOWN;
    errno = saved_errno;
  }
  return rc;
}

}  // namespace qbscore
