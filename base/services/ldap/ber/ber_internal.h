// Layout of BER elements and socket buffers, private to the LDAP client.
#pragma once

#include <cstdint>
#include <string>

#include "qbscore/lber.h"

namespace qbscore {

struct BerElement {
  char* ber_base;
  char* ber_cursor;
  char* ber_limit;
  void* ber_open;  // innermost BerSos, or the nesting stack of the inline kind
  ber_tag_t ber_elem_tag;
  ber_len_t ber_len;
  int32_t ber_tag_once;
  uint8_t ber_flags;
  char* ber_xfer;
  int32_t* ber_utf8_ref;
  int32_t* ber_version_ref;
  char* ber_pending_nul;
};

// One open SEQUENCE or SET while encoding.
struct BerSos {
  BerElement* owner;
  ber_len_t clen;
  ber_tag_t tag;
  char* first;
  char* ptr;
  BerSos* next;
};

inline constexpr int kInlineBufferSize = 6144;
inline constexpr int kInlineMaxDepth = 100;
inline constexpr int kReadAheadSize = 8192;

// Socket-buffer flags.
inline constexpr int kSbCopy = 0x01;
inline constexpr int kSbCopyOnly = 0x02;
inline constexpr int kSbLimit = 0x04;
inline constexpr int kSbNoReadAhead = 0x08;

struct Sockbuf {
  int sb_socket;
  void** sb_sslconn;  // holder whose first word is the toolkit's secure-socket handle
  BerElement sb_readahead;
  int sb_dgram_count;
  void* sb_dgram_use;
  void* sb_dgram_from;
  void** sb_dgram_addrs;
  int sb_flags;
  int sb_copyfd;
  uint32_t sb_incoming_max;
};

// Tag helpers shared by the encoder and decoder.
int ber_tag_size(ber_tag_t tag);
int ber_grow(BerElement* ber, ber_len_t count);
int ber_grow_fast(BerElement* ber, ber_len_t count);

// Sends what a plain socket takes now, without waiting for room: 0 when the whole element
// went out, 1 when bytes are left (the next ber_flush carries on from there), -1 on an
// error. Secure, datagram and copying socket buffers always answer 1 before sending.
int ber_flush_if_room(Sockbuf* sb, BerElement* ber);

// String translation hooks (code-page layer).
int xlate_local_to_utf8(char** text, ber_len_t* len, int free_input);
int xlate_utf8_to_local(char** text, ber_len_t* len, int free_input);

// Toolkit secure-socket read and write used by the transport.
int ber_ssl_read(void* ssl_handle, char* buf, int count, int* got);
int ber_ssl_write(void* ssl_handle, const char* buf, int count, int* wrote);
const char* ssl_rc_text(int rc);
int ber_ssl_pending(void* ssl_handle);

// A copy of packet bytes with passwords and credentials hidden, for dumps.
std::string ldap_masked_packet(const char* bytes, long length);

}  // namespace qbscore
