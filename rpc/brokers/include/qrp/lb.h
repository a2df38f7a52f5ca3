// Location brokers: where servers are.
//
// Every host runs a local broker that knows the servers of the host; global
// brokers know the servers of a network. Servers register entries with
// lb__register; clients find them with the lookups below. A process becomes a
// broker host with QRPL1_CreateBrokers.
#pragma once

#include <cstdint>

#include "qrp/qrp.h"

// One registration: what a server offers and where (224 bytes).
struct lb__entry_t {
  uuid__t object;       // nil: none
  uuid__t type;         // nil: none
  uuid__t interface;    // nil: none
  uint32_t flags;       // LB_FLAG_*
  char annotation[64];  // NUL-terminated text
  uint32_t saddr_len;   // 0: no address
  uint8_t saddr[104];   // socket address: 16-bit family first
};
static_assert(sizeof(lb__entry_t) == 224);

// Registration and removal go to the local broker only.
inline constexpr uint32_t LB_FLAG_LOCAL_ONLY = 0x1;
// Handed to a client with its address adapted in mode 2 instead of mode 1.
inline constexpr uint32_t LB_FLAG_ADAPT_ALL = 0x2;
// A lookup returning the entry moves the start of its list by one.
inline constexpr uint32_t LB_FLAG_ROTATE = 0x4;

// A partition: NUL-padded name of at most 31 characters; empty = none.
struct lb__pid_t {
  char name[32];
};
static_assert(sizeof(lb__pid_t) == 32);

// The continuation value that restarts a lookup after forgetting the broker.
inline constexpr uint32_t LB_HANDLE_RESTART = 0xFFFFFFFF;

// Which brokers QRPL1_CreateBrokers starts.
inline constexpr uint32_t QRPL_LOCAL_BROKER = 0x1;
inline constexpr uint32_t QRPL_GLOBAL_BROKER = 0x2;

extern "C" {

// Registers a server; entry (may be null) receives what lb__unregister needs.
void lb__register(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                  uint32_t flags, const char* annotation, const uint8_t* saddr, uint32_t saddr_len,
                  lb__entry_t* entry, status__t* status);
void lb__unregister(const lb__entry_t* entry, status__t* status);

// The general lookup. annotation: a 64-byte field (may be null); no location
// (length 0) asks the global broker, a location asks that host's local broker.
// handle: 0 starts, a returned non-zero value continues. Null status, handle or
// count pointers are allowed.
void lb__lookup_range(const uuid__t* object, const uuid__t* type, const uuid__t* interface,
                      const char* annotation, const uint8_t* location, uint32_t location_len,
                      uint32_t* handle, uint32_t maximum, uint32_t* count, lb__entry_t* results,
                      status__t* status);
void lb__lookup_object(const uuid__t* object, uint32_t* handle, uint32_t maximum, uint32_t* count,
                       lb__entry_t* results, status__t* status);
void lb__lookup_type(const uuid__t* type, uint32_t* handle, uint32_t maximum, uint32_t* count,
                     lb__entry_t* results, status__t* status);
void lb__lookup_interface(const uuid__t* interface, uint32_t* handle, uint32_t maximum,
                          uint32_t* count, lb__entry_t* results, status__t* status);
void lb__lookup_annotation(const char* annotation, uint32_t* handle, uint32_t maximum,
                           uint32_t* count, lb__entry_t* results, status__t* status);
// At the local broker of one host; no location: the broker this process uses.
void lb__lookup_object_local(const uuid__t* object, const uint8_t* location, uint32_t location_len,
                             uint32_t* handle, uint32_t maximum, uint32_t* count,
                             lb__entry_t* results, status__t* status);
// Non-zero: every later broker binding of the process uses short time-outs.
void lb__use_short_timeouts(uint32_t flag);

// Starts the brokers named by which (QRPL_*_BROKER). When count, lengths and
// addresses are all given, *count is the capacity of the two arrays on input
// and the number of distinct listening addresses on return.
status__t QRPL1_CreateBrokers(uint32_t which, uint32_t* count, uint32_t* lengths,
                              uint8_t (*addresses)[104]);

}  // extern "C"
