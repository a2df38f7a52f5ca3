// What an outside socket implementation (the SSL module) sees of the socket layer.
//
// The module is a library loaded by the name QTRB_SSLMODULE gives (default "qtrbe"). Its
// extern "C" entry "secure_methods" (QTRB_secure_methods_t) is called once, while the
// socket layer's anchor is built, with the anchor's host view below and the address of
// the anchor's SSL method table; it fills the table and returns 0. A filled table is what
// makes the "ssl" and "spipe" protocols exist, and socket option 6 ("make secure") of a
// plain socket calls the table's alter slot with the plain socket.
//
// The module keeps its per-socket state in the descriptor's secure slot and installs its
// own 16-slot vector there (set_vector); from then on every operation on the socket goes
// through that vector. The plain operations stay reachable through base_vector, which
// keeps the socket monitor's view of readiness current, so a secure vector that reads and
// writes through them needs no readiness of its own.
#pragma once

#include <cstdint>

#include "qtr/status.h"

struct QTRB_asd_t;  // socket descriptor

// The 16 socket operations, in slot order. Each returns a transport status unless noted;
// the descriptor comes first (for accept: the out descriptor, then the listening one).
struct QTRB_svt_t {
  QTR1_stc_t (*bind)(QTRB_asd_t*, void* address, uint32_t length);
  QTR1_stc_t (*get_local)(QTRB_asd_t*, void* buffer, uint32_t capacity, uint32_t* length);
  QTR1_stc_t (*get_remote)(QTRB_asd_t*, void* buffer, uint32_t capacity, uint32_t* length);
  QTR1_stc_t (*shutdown)(QTRB_asd_t*, int how);
  QTR1_stc_t (*close)(QTRB_asd_t*);
  QTR1_stc_t (*query)(QTRB_asd_t*, void* value, int option);
  QTR1_stc_t (*alter)(QTRB_asd_t*, const void* value, int option);
  QTR1_stc_t (*connect)(QTRB_asd_t*, const void* address, uint32_t length);
  QTR1_stc_t (*accept)(QTRB_asd_t** out, QTRB_asd_t* listener, void* address, uint32_t capacity,
                       uint32_t* length);
  QTR1_stc_t (*listen)(QTRB_asd_t*, int backlog);
  QTR1_stc_t (*transmit)(QTRB_asd_t*, const void* data, uint32_t length, uint32_t* sent);
  QTR1_stc_t (*receive)(QTRB_asd_t*, void* buffer, uint32_t length, uint32_t* received);
  QTR1_stc_t (*send_to)(QTRB_asd_t*, const void* data, uint32_t length, const void* address,
                        uint32_t address_length);
  QTR1_stc_t (*recv_from)(QTRB_asd_t*, void* buffer, uint32_t length, uint32_t* received,
                          void* address, uint32_t capacity, uint32_t* address_length);
  uint32_t (*monitor_use)(QTRB_asd_t*, uint32_t monitor, uint32_t pending);
  uint32_t (*monitor_drop)(QTRB_asd_t*, uint32_t monitor);
};

// Socket option 6 of alter: make the socket secure (value 1).
inline constexpr int QTRB_OPTION_SECURE = 6;
// Socket option 0 of alter: non-blocking (value non-zero) or blocking (0).
inline constexpr int QTRB_OPTION_NONBLOCKING = 0;

// The anchor as the module sees it. Every member is set before the entry is called.
struct QTRB_secure_host_t {
  uint32_t size;  // sizeof(QTRB_secure_host_t), for the module's check
  // The plain operations: they arm and reset the socket's readiness as the monitor needs.
  const QTRB_svt_t* base_vector;
  // The socket-reset hook: clears readiness bits after an operation would block.
  void (*socket_reset)(QTRB_asd_t*, uint32_t mask);
  // The socket's handle (-1 when none), and whether a connect was issued on it: a
  // connected socket takes the client's part of a negotiation, an accepted one the server's.
  int (*socket_handle)(const QTRB_asd_t*);
  bool (*connected)(const QTRB_asd_t*);
  // Installs a vector and the module's state for it on the socket (under its lock), and
  // reads the state back.
  void (*set_vector)(QTRB_asd_t*, const QTRB_svt_t* vector, void* state);
  void* (*secure_state)(const QTRB_asd_t*);
  // Reports the socket readable to its monitors: data is waiting above the socket that
  // the system no longer reports (plain text the module already took off the stream).
  void (*post_readable)(QTRB_asd_t*);
  // Waits for the socket's readiness as QTRB_SocketWait does: seconds, 0 polls.
  QTR1_stc_t (*wait)(QTRB_asd_t*, uint32_t seconds, uint32_t wanted, uint32_t* events);
  // The host name that the calling thread's next secure connection must prove (set with
  // QTRB_SecurePeerName), or null: then the peer's address is what it must prove.
  const char* (*peer_name)();
};

// The module's entry, found by the name "secure_methods".
typedef int (*QTRB_secure_methods_t)(const QTRB_secure_host_t* host, QTRB_svt_t* table);
