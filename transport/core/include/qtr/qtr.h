// QTR: the network transport's public interface.
//
// Users name transports by protocol sequences (ip.udp, ip6.tcp, ...), hold
// transport addresses as byte records with a length, create server objects
// that bind endpoints and listen for events, open circuits to peers, and send
// and receive through buffers taken from buffer pools.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "qtr/status.h"

// ---------------------------------------------------------------------------
// Transport addresses
// ---------------------------------------------------------------------------

// A transport address record: bytes 0-1 hold the protocol sequence (host byte
// order, family and protocol bits only), the family address follows. The
// ip.udp record is the bare 16-byte family address. Always passed together
// with its length in bytes.
typedef uint8_t QTR1_address_t;

// Protocol-sequence code: bits 0-3 family, 4-6 protocol, 7-8 method,
// 9-15 interface.
inline constexpr uint16_t QTR1_PROTSEQ_FAMILY_MASK = 0x000F;
inline constexpr uint16_t QTR1_PROTSEQ_PROTOCOL_MASK = 0x0070;
inline constexpr uint16_t QTR1_PROTSEQ_MASK = 0x007F;
inline constexpr uint16_t QTR1_PROTSEQ_METHOD_MASK = 0x0180;
inline constexpr uint16_t QTR1_PROTSEQ_INTERFACE_MASK = 0xFE00;

// Selection flags of QTR1_AddressCompare.
inline constexpr uint32_t QTR1_COMPARE_ENDPOINT = 1;
inline constexpr uint32_t QTR1_COMPARE_HOST = 2;
inline constexpr uint32_t QTR1_COMPARE_NETWORK = 4;

// Record filled by QTR1_QueryAddress (268 bytes): the address as seen from
// inside (first) and from outside (second) for transports that translate.
struct QTR1_queryaddress_t {
  uint32_t length;  // 268
  uint8_t first[128];
  uint32_t first_length;
  uint8_t second[128];
  uint32_t second_length;
};

// ---------------------------------------------------------------------------
// Buffers and pools
// ---------------------------------------------------------------------------

typedef struct QTR1_pool_s QTR1_pool_t;

// A buffer: this header directly followed by its data area. Holders read and
// write link, data, capacity and length; the rest belongs to the library.
typedef struct QTR1_buffer_s {
  struct QTR1_buffer_s* link;      // free for the holder; 0 when handed out
  uint8_t* data;                   // start of the data area
  uint32_t capacity;               // bytes available at data
  uint32_t length;                 // bytes in use
  struct QTR1_buffer_s* pool_chain;
  struct QTR1_buffer_s* free_chain;
  QTR1_pool_t* pool;
  uint16_t flags;                  // 1: oversize buffer
  int16_t use_count;               // >0 in use, 0 free, <0 reserved
} QTR1_buffer_t;

// ---------------------------------------------------------------------------
// Servers, bindings, circuits
// ---------------------------------------------------------------------------

typedef struct QTR1_server_s QTR1_server_t;
typedef struct QTR1_bcb_s QTR1_bcb_t;  // a binding: one local endpoint

// A circuit: one peer under a binding. Users read and write these first
// fields directly; everything behind them is private to the library.
typedef struct QTR1_ccb_s {
  QTR1_bcb_t* binding;
  QTR1_address_t* address;   // the peer's transport address
  uint32_t address_length;
  void* user_context;
} QTR1_ccb_t;

// Event kinds returned by QTR1_ServerListen.
inline constexpr uint32_t QTR1_EVENT_RECEIVE = 1;
inline constexpr uint32_t QTR1_EVENT_SENDREADY = 2;
inline constexpr uint32_t QTR1_EVENT_ACCEPT = 8;
inline constexpr uint32_t QTR1_EVENT_ACCEPTCLOSED = 16;
inline constexpr uint32_t QTR1_EVENT_BINDREADY = 32;
inline constexpr uint32_t QTR1_EVENT_CALLREADY = 64;
inline constexpr uint32_t QTR1_EVENT_CLOSED = 128;

typedef struct QTR1_event_s {
  void* buffer;            // kind 1: the buffer; kind 16: circuit user context
  void* binding_context;   // the binding's user context
  QTR1_ccb_t* circuit;     // or none
  uint32_t kind;
  uint32_t reserved;       // zero
} QTR1_event_t;

// ---------------------------------------------------------------------------
// Configuration, queries, registration
// ---------------------------------------------------------------------------

// The value of one keyword instance of the transport setting.
inline constexpr uint32_t QTR1_VALUE_TEXT = 0;
inline constexpr uint32_t QTR1_VALUE_YES = 1;
inline constexpr uint32_t QTR1_VALUE_NO = 2;
inline constexpr uint32_t QTR1_VALUE_NUMBER = 3;
inline constexpr uint32_t QTR1_VALUE_RANGE = 4;

typedef struct QTR1_keyvalue_s {
  uint32_t type;
  uint32_t first;
  uint32_t second;
  const char* text;   // into the setting text, not terminated
  uint32_t text_length;
} QTR1_keyvalue_t;

// Flags of QTR1_ConfigKeyword.
inline constexpr uint32_t QTR1_KEYWORD_UNSUPPORTED = 1;
inline constexpr uint32_t QTR1_KEYWORD_RAW = 2;
inline constexpr uint32_t QTR1_KEYWORD_NOTARGET = 4;

typedef QTR1_stc_t (*QTR1_keyword_handler_t)(uint16_t protseq, void* target,
                                             const QTR1_keyvalue_t* value,
                                             void* user);
typedef void (*QTR1_config_init_t)(uint16_t protseq, uint32_t transport_type,
                                   void* block);

// QTR1_QueryProtseq record (276 bytes).
struct QTR1_queryprotseq_t {
  uint32_t length;             // 276
  uint32_t interfaces;         // interfaces opened under the protocol
  uint32_t transports;         // transports registered under the protocol
  uint32_t address_length;     // length of the interface address
  uint8_t address[128];        // transport address of the interface
  uint8_t zero[128];
  uint32_t transport_type;
};

// QTR1_QueryNetwork record (24 bytes).
struct QTR1_querynetwork_t {
  uint32_t length;       // 24
  uint32_t families;
  uint32_t transports;
  uint32_t interfaces;
  uint32_t address_size;
  uint32_t protocols;
};

// QTR1_QueryImplementation record (268 bytes).
struct QTR1_queryimpl_t {
  uint32_t length;       // 268
  uint32_t level;        // 4000
  uint32_t build_number;
  char build_level[128];
  char features[128];
};

// Options of QTR1_Localize of our own, beside the rewriting ones: the address becomes one end
// of the circuit's connection as this side's kernel names it (the far end, or this side's),
// whatever translation is in effect, for telling which local socket holds the far end. A
// transport without connections leaves the address as it is.
inline constexpr uint32_t QTR1_LOCALIZE_CONNECTION_PEER = 5;
inline constexpr uint32_t QTR1_LOCALIZE_CONNECTION_SELF = 6;

struct QTR1_avt_s;    // address-family vector (qtr/driver.h)
struct QTR1_tvt_s;    // transport vector
struct QTR1_wvt_s;    // wait vector
struct QTR1_ovt_s;    // open vector

extern "C" {

// Addresses.
QTR1_stc_t QTR1_StringToAddress(uint16_t protseq, const char* text, uint32_t text_length,
                                uint32_t endpoint, QTR1_address_t* address,
                                uint32_t* address_length);
QTR1_stc_t QTR1_AddressToString(const QTR1_address_t* address, uint32_t length, char* text,
                                uint32_t* text_length, uint32_t* endpoint);
QTR1_stc_t QTR1_AddressToName(const QTR1_address_t* address, uint32_t length, char* text,
                              uint32_t* text_length, uint32_t* endpoint);
QTR1_stc_t QTR1_AddressCompare(const QTR1_address_t* a, uint32_t a_length,
                               const QTR1_address_t* b, uint32_t b_length, uint32_t flags);
QTR1_stc_t QTR1_ExtractEndpoint(const QTR1_address_t* address, uint32_t length,
                                uint32_t* endpoint);
QTR1_stc_t QTR1_ExtractInterface(const QTR1_address_t* address, uint32_t length,
                                 QTR1_address_t* output, uint32_t* output_length);
QTR1_stc_t QTR1_SetEndpoint(QTR1_address_t* address, uint32_t* length, uint32_t endpoint);
QTR1_stc_t QTR1_SetInterface(QTR1_address_t* address, uint32_t* length,
                             const QTR1_address_t* source, uint32_t source_length);
QTR1_stc_t QTR1_Normalize(QTR1_address_t* address, uint32_t length);
QTR1_stc_t QTR1_Localize(QTR1_ccb_t* circuit, QTR1_address_t* address, uint32_t* length,
                         uint32_t option);
QTR1_stc_t QTR1_QueryAddress(const QTR1_address_t* address, uint32_t length, void* record,
                             uint32_t record_size);

// Buffers.
QTR1_stc_t QTR1_NewPool(QTR1_pool_t** pool, uint32_t buffer_size, uint32_t threshold,
                        uint32_t maximum);
QTR1_stc_t QTR1_DeletePool(QTR1_pool_t* pool);
QTR1_stc_t QTR1_GetBuffer(QTR1_buffer_t** buffer, QTR1_pool_t* pool, uint32_t size);
QTR1_stc_t QTR1_UseBuffer(QTR1_buffer_t* buffer);
QTR1_stc_t QTR1_FreeBuffer(QTR1_buffer_t* buffer);
QTR1_stc_t QTR1_ReserveBuffers(QTR1_buffer_t*** reserve, uint32_t* count, QTR1_pool_t* pool);

// Servers and circuits.
QTR1_stc_t QTR1_ServerNew(QTR1_server_t** server, uint32_t buffer_size, uint32_t threshold,
                          uint32_t maximum, uint32_t config);
// Binds a local endpoint. A protocol sequence with an interface index (from
// QTR1_EnumInterfaces) binds that interface's address; without one the
// family's wildcard address. Endpoint 0 takes one from the transport's pool
// or the system. The address is returned when *address_length holds it
// (else *address_length becomes 0); a bind-ready event follows.
QTR1_stc_t QTR1_ServerBind(QTR1_server_t* server, uint16_t protseq, uint32_t endpoint,
                           void* binding_context, QTR1_address_t* address,
                           uint32_t* address_length);
QTR1_stc_t QTR1_ServerCall(QTR1_server_t* server, const QTR1_address_t* address,
                           uint32_t length, void* binding_context, void* circuit_context);
// Waits for and returns events (valid until the next call on the server;
// QTR1_UseBuffer and QTR1_Use keep buffers and circuits longer). One thread
// per server; a time-out alone never ends the call, QTR1_ServerCancel does.
QTR1_stc_t QTR1_ServerListen(QTR1_server_t* server, uint32_t ignore_mask, uint32_t* count,
                             QTR1_event_t** events, uint32_t timeout);
// Ends the listen that waits, or else the next one, with QTR1_STC_OPERATIONCANCELLED; one
// cancel ends one listen. A QTR1_ServerCall still connecting (a TLS handshake) fails.
QTR1_stc_t QTR1_ServerCancel(QTR1_server_t* server);
// The most datagrams one QTR1_ServerListen reads before it returns (0, the default: all
// that are waiting). A caller that answers each message as it comes takes one, so that its
// answer leaves before the socket is read again; what is left is read by the next call.
QTR1_stc_t QTR1_ServerReceiveLimit(QTR1_server_t* server, uint32_t most);
// Whether several threads may listen on the server at once (0, the default: one at a
// time). With several, each thread's QTR1_ServerListen fills its own event list, whose
// circuits stay held until that thread's next listen; new work and listen-set changes
// wake every listen in progress, and a cancel ends each of them (or, when none is in
// progress, the next one). Set while no listen is in progress.
QTR1_stc_t QTR1_ServerListeners(QTR1_server_t* server, uint32_t several);
QTR1_stc_t QTR1_ServerDelete(QTR1_server_t* server);
QTR1_stc_t QTR1_Call(QTR1_ccb_t** circuit, const QTR1_address_t* address, uint32_t length,
                     uint32_t config);
QTR1_stc_t QTR1_Receive(QTR1_bcb_t* binding, QTR1_ccb_t** circuit, void* data,
                        uint32_t* length);
QTR1_stc_t QTR1_ReceiveOn(QTR1_ccb_t* circuit, void* data, uint32_t* length);
QTR1_stc_t QTR1_SendStream(QTR1_ccb_t* circuit, const void* data, uint32_t length,
                           uint32_t* sent);
QTR1_stc_t QTR1_Send(QTR1_ccb_t* circuit, const void* data, uint32_t length);
// Several datagrams to a datagram circuit's peer in one step where its transport can:
// `length` bytes cut into datagrams of `segment` bytes, the last possibly shorter, each
// arriving as the QTR1_Send of its bytes would. All go or none: on any status but 0
// nothing was sent (QTR1_STC_FUNCTIONUNAVAILABLE: the transport cannot), and the caller
// sends them one by one with QTR1_Send, which also does the bookkeeping of a full socket.
QTR1_stc_t QTR1_SendDatagrams(QTR1_ccb_t* circuit, const void* data, uint32_t length,
                              uint32_t segment);
// Ends what a stream circuit sends once the bytes already taken have gone; the peer reads
// the end of the stream, and may go on sending, which the circuit still receives.
// QTR1_STC_FUNCTIONUNAVAILABLE where the transport cannot.
QTR1_stc_t QTR1_EndOutput(QTR1_ccb_t* circuit);
QTR1_stc_t QTR1_Wait(QTR1_ccb_t* circuit, uint32_t mask, uint32_t timeout);
QTR1_stc_t QTR1_Use(QTR1_ccb_t* circuit);
QTR1_stc_t QTR1_Drop(QTR1_ccb_t* circuit);
QTR1_stc_t QTR1_Abandon(QTR1_ccb_t* circuit);
// Stops (hold 1) or resumes (hold 0) receiving on a connection of a server's listen set,
// so that a peer sending faster than its requests are answered waits in its own socket.
QTR1_stc_t QTR1_HoldReceive(QTR1_ccb_t* circuit, uint32_t hold);

// Client links.
QTR1_stc_t QTR1_LinkBind(uint32_t* link, const QTR1_address_t* address, uint32_t length);
QTR1_stc_t QTR1_LinkCall(QTR1_ccb_t** circuit, uint32_t link, uint32_t config);
QTR1_stc_t QTR1_LinkUnbind(uint32_t link);

// Configuration contexts and keywords.
QTR1_stc_t QTR1_ConfigNew(uint32_t* handle, uint32_t block_size, QTR1_config_init_t init);
QTR1_stc_t QTR1_ConfigKeyword(uint32_t handle, const char* keyword,
                              QTR1_keyword_handler_t handler, uint32_t flags, void* user);
QTR1_stc_t QTR1_ConfigQuery(uint32_t handle, uint16_t protseq, void** block);
QTR1_stc_t QTR1_ConfigTransport(uint16_t protseq, const char* keyword,
                                QTR1_keyvalue_t* value);

// Queries and enumerations.
QTR1_stc_t QTR1_QueryImplementation(uint32_t size, void* record);
QTR1_stc_t QTR1_QueryNetwork(uint32_t size, void* record);
QTR1_stc_t QTR1_QueryProtseq(uint16_t protseq, void* record, uint32_t size);
// The family's own address-family vector and the context of the head of its
// chain. Like the registration calls it does not bind the set-up, so drivers
// may call it while they register.
QTR1_stc_t QTR1_QueryFamily(uint16_t family, const struct QTR1_avt_s** vector,
                            void** context);
QTR1_stc_t QTR1_EnumInterfaces(uint32_t* count, uint16_t* codes);
QTR1_stc_t QTR1_EnumProtocols(uint32_t* count, uint16_t* codes, uint32_t all);
QTR1_stc_t QTR1_EnumTransports(uint32_t* count, uint16_t* codes);

// Registration of families and transports: accepted until the set-up is
// bound, which the first other call of the library does. They and
// QTR1_ProtseqToString never bind the set-up themselves.
QTR1_stc_t QTR1_RegisterFamily(uint16_t family, const char* name, void* context,
                               const struct QTR1_avt_s* vector);
QTR1_stc_t QTR1_RegisterTransport(uint16_t protseq, const char* protocol,
                                  const char* transport, void* context,
                                  const struct QTR1_avt_s* override_vector,
                                  const struct QTR1_tvt_s* transport_vector,
                                  const struct QTR1_wvt_s* wait_vector,
                                  const struct QTR1_ovt_s* open_vector);

// Protocol-sequence text.
QTR1_stc_t QTR1_ProtseqToString(uint16_t protseq, char* text, uint32_t* length);
QTR1_stc_t QTR1_StringToProtseq(const char* text, uint32_t length, uint16_t* protseq);

// One trace line about a circuit, with its local and peer addresses.
void QTR1_Debug(RAS1_EPB* block, int line, QTR1_ccb_t* circuit, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // extern "C"
