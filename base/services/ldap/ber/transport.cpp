// Moving whole BER elements between a socket buffer and the network.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ber/ber_internal.h"
#include "client/debug.h"
#include "client/ldap_settings.h"

namespace qbscore {

namespace {

constexpr int kToolkitIoError = 406;

// Incoming messages are capped; LDAP_MAX_INCOMING (bytes) changes the cap.
uint32_t incoming_cap() {
  static const uint32_t cap = static_cast<uint32_t>(ReadLdapSetting(settings::kMaxIncoming));
  return cap;
}

void* ssl_handle(const Sockbuf* sb) { return sb->sb_sslconn ? *sb->sb_sslconn : nullptr; }

int socket_read(Sockbuf* sb, char* buf, int count) {
  if (sb->sb_dgram_count > 0) return -1;
  if (sb->sb_sslconn) {
    int got = 0;
    int rc = ber_ssl_read(ssl_handle(sb), buf, count, &got);
    if (rc == 0) return got > 0 ? got : -1;
    if (rc != kToolkitIoError)
      ldap_debug_printf(LDBG_ERROR, "Error - ber_socket_read: wdx_secure_soc_read() rc=%d %s\n", rc, ssl_rc_text(rc));
    return -1;
  }
  for (;;) {
    ssize_t n = recv(sb->sb_socket, buf, static_cast<size_t>(count), 0);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Refills the read-ahead element and hands back its first byte.
int refill(Sockbuf* sb, ber_len_t wanted, unsigned char* first) {
  BerElement* ra = &sb->sb_readahead;
  if (ra->ber_base == nullptr) {
    ra->ber_base = static_cast<char*>(malloc(kReadAheadSize + 1));
    if (ra->ber_base == nullptr) return -1;
  }
  int ask = kReadAheadSize;
  if ((sb->sb_flags & kSbNoReadAhead) && wanted < static_cast<ber_len_t>(kReadAheadSize)) ask = static_cast<int>(wanted);
  int got = socket_read(sb, ra->ber_base, ask);
  if (got < 1) return -1;
  ra->ber_limit = ra->ber_base + got;
  ra->ber_cursor = ra->ber_base + 1;
  *first = static_cast<unsigned char>(ra->ber_base[0]);
  return 0;
}

long buffered_read(Sockbuf* sb, char* buf, ber_len_t count) {
  BerElement* ra = &sb->sb_readahead;
  ber_len_t done = 0;
  if (ra->ber_base) done = ber_take_bytes(ra, buf, count);
  while (done < count) {
    if (ra->ber_base && ra->ber_cursor < ra->ber_limit) {
      done += ber_take_bytes(ra, buf + done, count - done);
      continue;
    }
    unsigned char byte;
    if (refill(sb, count - done, &byte) != 0) return done > 0 ? static_cast<long>(done) : -1;
    buf[done++] = static_cast<char>(byte);
  }
  return static_cast<long>(done);
}

int ber_write(Sockbuf* sb, const char* bytes, long count) {
  if (sb->sb_sslconn) {
    int wrote = 0;
    int rc = ber_ssl_write(ssl_handle(sb), bytes, static_cast<int>(count), &wrote);
    if (rc != 0) {
      ldap_debug_printf(LDBG_ERROR, "BerWrite() wdx_secure_soc_write() rc=%d %s\n", rc, ssl_rc_text(rc));
      return 0;
    }
    return wrote;
  }
  size_t n = count > 65535 ? 65535 : static_cast<size_t>(count);
  ssize_t sent = send(sb->sb_socket, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return static_cast<int>(sent);
}

}  // namespace

Sockbuf* ber_sockbuf_alloc() {
  auto* sb = static_cast<Sockbuf*>(calloc(1, sizeof(Sockbuf)));
  if (sb == nullptr) return nullptr;
  sb->sb_socket = -1;
  sb->sb_flags = kSbLimit;
  sb->sb_incoming_max = incoming_cap();
  return sb;
}

void ber_sockbuf_free(Sockbuf* sb) {
  if (sb == nullptr) return;
  free(sb->sb_readahead.ber_base);
  free(sb->sb_sslconn);
  free(sb);
}

void ber_sockbuf_set_socket(Sockbuf* sb, int fd) { sb->sb_socket = fd; }
int ber_sockbuf_socket(const Sockbuf* sb) { return sb->sb_socket; }

ber_tag_t ber_get_next(Sockbuf* sb, ber_len_t* len, BerElement* ber) {
  ldap_debug_printf(LDBG_BER, "ber_get_next\n");
  if (ber->ber_xfer == nullptr) {
    unsigned char octet;
    if (buffered_read(sb, reinterpret_cast<char*>(&octet), 1) != 1) return LBER_ERROR;
    ber_tag_t tag = octet;
    if ((octet & 0x1F) == 0x1F) {
      for (int n = 1;; ++n) {
        if (n >= 4 || buffered_read(sb, reinterpret_cast<char*>(&octet), 1) != 1) return LBER_ERROR;
        tag = (tag << 8) | octet;
        if (!(octet & 0x80)) break;
      }
    }
    ber->ber_elem_tag = tag;
    if (buffered_read(sb, reinterpret_cast<char*>(&octet), 1) != 1) return LBER_ERROR;
    ber_len_t length = octet;
    if (octet >= 0x80) {
      int n = octet - 0x80;
      if (n > 4) return LBER_ERROR;
      unsigned char octets[4];
      if (n > 0 && buffered_read(sb, reinterpret_cast<char*>(octets), static_cast<ber_len_t>(n)) != n) return LBER_ERROR;
      length = 0;
      for (int i = 0; i < n; ++i) length = (length << 8) | octets[i];
    }
    ber->ber_len = length;
    if (len) *len = length;
    if ((sb->sb_flags & kSbLimit) && length > sb->sb_incoming_max) {
      ldap_debug_printf(LDBG_ERROR, "ber_get_next: incoming message of %lu bytes refused\n", static_cast<unsigned long>(length));
      return LBER_ERROR;
    }
    free(ber->ber_base);
    ber->ber_base = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (ber->ber_base == nullptr) return LBER_ERROR;
    ber->ber_cursor = ber->ber_xfer = ber->ber_base;
    ber->ber_limit = ber->ber_base + length;
  }
  do {
    long got = buffered_read(sb, ber->ber_xfer, static_cast<ber_len_t>(ber->ber_limit - ber->ber_xfer));
    if (got < 1) return LBER_ERROR;
    ber->ber_xfer += got;
  } while (ber->ber_xfer < ber->ber_limit);
  if (ldap_debug_on(LDBG_BER)) {
    ldap_debug_printf(LDBG_BER, "ber_get_next: tag 0x%lx len=%ld contents:\n", static_cast<unsigned long>(ber->ber_elem_tag),
                      static_cast<long>(ber->ber_len));
    ber_dump(ber, 1);
  }
  if (len) *len = ber->ber_len;
  ber->ber_xfer = nullptr;
  return ber->ber_elem_tag;
}

void ldap_trace_packet(const char* bytes, long length);

namespace {

// The bytes of ber still to send, from where an earlier flush stopped, traced as a flush starts.
long StartFlush(const Sockbuf* sb, BerElement* ber) {
  if (ber->ber_xfer == nullptr) ber->ber_xfer = ber->ber_base;
  long remaining = ber->ber_cursor - ber->ber_xfer;
  if (ldap_debug_on(LDBG_BER)) {
    ldap_debug_printf(LDBG_BER, "ber_flush: %ld bytes to sd=%d%s\n", remaining, sb->sb_socket,
                      ber->ber_xfer != ber->ber_base ? " (re-flush)" : "");
    ldap_trace_packet(ber->ber_xfer, remaining);
  }
  return remaining;
}

}  // namespace

int ber_flush(Sockbuf* sb, BerElement* ber, int freeit) {
  long remaining = StartFlush(sb, ber);
  if (sb->sb_flags & (kSbCopy | kSbCopyOnly)) {
    ssize_t copied = write(sb->sb_copyfd, ber->ber_base, static_cast<size_t>(ber->ber_cursor - ber->ber_base));
    if (sb->sb_flags & kSbCopyOnly) return copied < 0 ? -1 : 0;
  }
  int retries = 0;
  while (remaining > 0) {
    if (sb->sb_dgram_count > 0) return -1;
    int n = ber_write(sb, ber->ber_xfer, remaining);
    if (n < 0) return -1;
    if (n > 0) {
      ber->ber_xfer += n;
      remaining -= n;
      retries = 0;
      continue;
    }
    ++retries;
    if (retries > 100) {
      ldap_debug_printf(LDBG_WRITE, "ERROR: write to sd=%d TIMED OUT!\n", sb->sb_socket);
      return -1;
    }
    if (retries % 10 == 1) ldap_debug_printf(LDBG_WRITE, "Warning: write to sd=%d retried %d times...\n", sb->sb_socket, retries);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ber->ber_xfer = nullptr;
  if (freeit) ber_free(ber, 1);
  return 0;
}

int ber_flush_if_room(Sockbuf* sb, BerElement* ber) {
  if (sb->sb_sslconn || sb->sb_dgram_count > 0 || (sb->sb_flags & (kSbCopy | kSbCopyOnly)))
    return 1;
  long remaining = StartFlush(sb, ber);
  while (remaining > 0) {
    int n = ber_write(sb, ber->ber_xfer, remaining);
    if (n < 0) return -1;
    if (n == 0) return 1;
    ber->ber_xfer += n;
    remaining -= n;
  }
  ber->ber_xfer = nullptr;
  return 0;
}

ber_tag_t fber_get_next(Sockbuf* sb, BerElement* ber) {
  ldap_debug_printf(LDBG_BER, "fber_get_next\n");
  auto read_direct = [sb](char* buf, long count) -> int {
    if (count < 1) return -1;
    long done = 0;
    while (done < count) {
      int got = socket_read(sb, buf + done, static_cast<int>(count - done));
      if (got < 0) return -1;
      done += got;
    }
    return 0;
  };
  unsigned char head[2];
  if (read_direct(reinterpret_cast<char*>(head), 2) != 0) return LBER_ERROR;
  if ((head[0] & 0x1F) == 0x1F) return LBER_ERROR;
  ber->ber_elem_tag = head[0];
  ber_len_t length = head[1];
  if (head[1] >= 0x80) {
    int n = head[1] - 0x80;
    if (n > 4) return LBER_ERROR;
    unsigned char octets[4];
    if (read_direct(reinterpret_cast<char*>(octets), n) != 0) return LBER_ERROR;
    length = 0;
    for (int i = 0; i < n; ++i) length = (length << 8) | octets[i];
  }
  if (length >= 0xFFFFFFFEu || length > incoming_cap()) return LBER_ERROR;
  free(ber->ber_base);
  ber->ber_base = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (ber->ber_base == nullptr) return LBER_ERROR;
  ber->ber_cursor = ber->ber_base;
  ber->ber_limit = ber->ber_base + length;
  if (read_direct(ber->ber_base, static_cast<long>(length)) != 0) return LBER_ERROR;
  ber->ber_len = length;
  ber->ber_xfer = nullptr;
  return ber->ber_elem_tag;
}

namespace {

// Non-blocking read: bytes received, or 0 with *status 11 when the socket would block.
int socket_read_nb(Sockbuf* sb, char* buf, int count, int* status) {
  *status = 0;
  if (sb->sb_dgram_count > 0) return -1;
  if (sb->sb_sslconn) {
    int got = 0;
    int rc = ber_ssl_read(ssl_handle(sb), buf, count, &got);
    if (rc == 502) {
      *status = 11;
      return 0;
    }
    if (rc == kToolkitIoError) return -1;
    if (rc != 0) {
      ldap_debug_printf(LDBG_ERROR, "Error - ber_socket_read: wdx_secure_soc_read() rc=%d %s\n", rc, ssl_rc_text(rc));
      return -1;
    }
    return got;
  }
  ssize_t n = recv(sb->sb_socket, buf, static_cast<size_t>(count), MSG_DONTWAIT);
  if (n < 0) {
    ldap_debug_printf(LDBG_BER, "ber_socket_read: sd=%d sockErr=%d WSAEWOULDBLOCK=%d\n", sb->sb_socket, errno, 10035);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      *status = 11;
      return 0;
    }
    return -1;
  }
  return static_cast<int>(n);
}

// 0 when all bytes arrived, 11 with the bytes still missing stored, -1.
int read_direct_nb(Sockbuf* sb, char* buf, long count, long* left) {
  if (count < 1) return -1;
  long done = 0;
  while (done < count) {
    int status = 0;
    int got = socket_read_nb(sb, buf + done, static_cast<int>(count - done), &status);
    if (status == 11) {
      *left = count - done;
      return 11;
    }
    if (got <= 0) return -1;
    done += got;
  }
  *left = 0;
  return 0;
}

}  // namespace

// Resumable read of one element; progress is 0 before a message, 2 after the
// tag and first length octet, then the count of content bytes still to come.
ber_tag_t fber_get_next_nb(Sockbuf* sb, BerElement* ber, long* progress) {
  if (sb == nullptr || ber == nullptr || progress == nullptr) return LBER_ERROR;
  ldap_debug_printf(LDBG_BER, "fber_get_next_nb: length=%ld\n", *progress);
  long left = 0;
  if (*progress == 0) {
    unsigned char head[2];
    bool have_tag = ber->ber_elem_tag != LBER_DEFAULT && ber->ber_base == nullptr && ber->ber_xfer == nullptr;
    int rc;
    if (have_tag) {
      rc = read_direct_nb(sb, reinterpret_cast<char*>(&head[1]), 1, &left);
      head[0] = static_cast<unsigned char>(ber->ber_elem_tag);
    } else {
      rc = read_direct_nb(sb, reinterpret_cast<char*>(head), 2, &left);
    }
    if (rc != 0) {
      ldap_debug_printf(LDBG_BER, "fber_get_next_nb->BerReadDirect_nb:1 rc=%d\n", rc);
      if (rc == 11 && !have_tag && left == 1) ber->ber_elem_tag = head[0];
      return rc == 11 ? 11 : LBER_ERROR;
    }
    if ((head[0] & 0x1F) == 0x1F) return LBER_ERROR;
    ber->ber_xfer = nullptr;
    ber->ber_elem_tag = head[0];
    *progress = 2;
    ber->ber_base = ber->ber_cursor = ber->ber_limit = nullptr;
    ber->ber_len = head[1];
  }
  if (ber->ber_cursor == nullptr) {
    ber_len_t length = ber->ber_len;
    if (length & 0x80) {
      int n = static_cast<int>(length & 0x7F);
      if (n > 4) return LBER_ERROR;
      unsigned char octets[4];
      int rc = read_direct_nb(sb, reinterpret_cast<char*>(octets), n, &left);
      if (rc != 0) {
        ldap_debug_printf(LDBG_BER, "fber_get_next_nb->BerReadDirect_nb:2 rc=%d, %d bytes to read\n", rc, n);
        return LBER_ERROR;
      }
      length = 0;
      for (int i = 0; i < n; ++i) length = (length << 8) | octets[i];
    }
    if (length >= 0x7FFFFFFFu || length > incoming_cap() || length == 0) return LBER_ERROR;
    ber->ber_len = length;
    ber->ber_base = static_cast<char*>(calloc(static_cast<size_t>(length) + 1, 1));
    if (ber->ber_base == nullptr) {
      ldap_debug_printf(LDBG_ERROR, "fber_get_next_nb: calloc failed, ber->ber_len=%d\n", static_cast<int>(length));
      return LBER_ERROR;
    }
    ber->ber_cursor = ber->ber_base;
    ber->ber_limit = ber->ber_base + length;
    *progress = static_cast<long>(length);
  }
  char* at = ber->ber_limit - *progress;
  int rc = read_direct_nb(sb, at, *progress, &left);
  if (rc == 11) {
    ldap_debug_printf(LDBG_BER, "fber_get_next_nb->BerReadDirect rc=%d: %ld bytes left to read\n", rc, left);
    *progress = left;
    return 11;
  }
  if (rc != 0) {
    ldap_debug_printf(LDBG_BER, "fber_get_next_nb->BerReadDirect_nb:3 rc=%d\n", rc);
    return LBER_ERROR;
  }
  *progress = 0;
  ber->ber_xfer = nullptr;
  return ber->ber_elem_tag;
}

// Writes what it can; -11 leaves the rest for the next call.
int ber_flush_nb(Sockbuf* sb, BerElement* ber) {
  if (sb == nullptr || ber == nullptr) return -1;
  if (ber->ber_xfer == nullptr) ber->ber_xfer = ber->ber_base;
  long remaining = ber->ber_cursor - ber->ber_xfer;
  if (ldap_debug_on(LDBG_BER)) {
    ldap_debug_printf(LDBG_BER, "ber_flush_nb: %ld bytes to sd=%d%s\n", remaining, sb->sb_socket,
                      ber->ber_xfer != ber->ber_base ? " (re-flush)" : "");
    ldap_trace_packet(ber->ber_xfer, remaining);
  }
  if (sb->sb_dgram_count > 0) return -1;
  while (remaining > 0) {
    int n;
    if (sb->sb_sslconn) {
      int wrote = 0;
      int rc = ber_ssl_write(ssl_handle(sb), ber->ber_xfer, static_cast<int>(remaining), &wrote);
      if (rc != 0) {
        ldap_debug_printf(LDBG_ERROR, "BerWrite() wdx_secure_soc_write() rc=%d %s\n", rc, ssl_rc_text(rc));
        return rc == 502 ? -11 : -1;
      }
      n = wrote;
    } else {
      size_t chunk = remaining > 65535 ? 65535 : static_cast<size_t>(remaining);
      ssize_t sent = send(sb->sb_socket, ber->ber_xfer, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -11 : -1;
      n = static_cast<int>(sent);
    }
    if (n <= 0) return n;
    ber->ber_xfer += n;
    remaining -= n;
  }
  ber->ber_xfer = nullptr;
  return 0;
}

}  // namespace qbscore
