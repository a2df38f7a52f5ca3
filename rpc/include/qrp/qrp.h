// QRP: the datagram RPC runtime.
//
// Clients bind handles to server addresses and call through rpc__sar; servers
// register interfaces with their server stubs, open sockets per address family
// and serve with rpc__listen. UUIDs, socket addresses, data representation
// conversion and status texts complete the interface that generated stubs and
// applications use.
//
// Failures come back through the last (status) argument, except those that the
// runtime raises as faults (PFM1__Raise): a failed remote call, exhausted
// storage and a task that cannot start. Run such calls inside PFM1_Run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qrp/status.h"

// ---------------------------------------------------------------------------
// UUIDs
// ---------------------------------------------------------------------------

// 16 bytes; only time_high and time_low are integers (byte order matters for
// them on the wire), the other ten bytes are bytes.
struct uuid__t {
  uint32_t time_high;
  uint16_t time_low;
  uint16_t reserved;
  uint8_t family;
  uint8_t host[7];
};
static_assert(sizeof(uuid__t) == 16);

inline constexpr size_t QRP_UUID_TEXT = 37;  // text form and its NUL

// ---------------------------------------------------------------------------
// Interfaces, handles and stubs
// ---------------------------------------------------------------------------

// The identity record of an interface (88 bytes).
struct rpc__if_spec_t {
  uint32_t version;
  uint16_t port[32];  // well-known port per address family, 0 for none
  uint16_t opcnt;
  uint16_t pad;
  uuid__t id;
};
static_assert(sizeof(rpc__if_spec_t) == 88);

// A binding handle: a client handle or a server call handle. Both begin with
// the data offset (80, where a body starts in a packet) and the family.
typedef void* handle_t;

inline constexpr uint32_t QRPC_HANDLE_MAGIC = 0x0EFFACED;
inline constexpr uint32_t QRPS_HANDLE_MAGIC = 0x000C0C0A;
inline constexpr uint16_t QRP_PACKET_HEADER = 80;
inline constexpr uint32_t QRP_STUB_REPLY_ROOM = 944;  // body room in the 1024-byte offered reply

// The first fields every handle shares.
struct QRP_handle_head_t {
  uint16_t data_offset;
  uint16_t family;
  uint32_t magic;
};

// Server stub of an interface registered with managers, and without.
typedef void (*rpc__mgr_stub_t)(handle_t handle, uint8_t* request, uint32_t request_length,
                                uint8_t* offered, uint32_t room, uint32_t drep,
                                const void* manager_epv, uint8_t** reply, uint32_t* reply_length,
                                uint8_t* must_free, status__t* status);
typedef void (*rpc__stub_t)(handle_t handle, uint8_t* request, uint32_t request_length,
                            uint8_t* offered, uint32_t room, uint32_t drep, uint8_t** reply,
                            uint32_t* reply_length, uint8_t* must_free, status__t* status);
// A server stub table: stubs of one of the two forms, by operation number.
typedef void (*const* rpc__server_epv_t)();

// Options of rpc__sar.
inline constexpr uint32_t QRP_SAR_BROADCAST = 0x1;
inline constexpr uint32_t QRP_SAR_IDEMPOTENT = 0x2;
inline constexpr uint32_t QRP_SAR_MAYBE = 0x4;

// Data representation word: bits 0-3 integer byte order (0 big-, 1
// little-endian), bits 4-7 character set (0 ASCII), bits 8-15 floating point
// (0 IEEE, 1 VAX, 2 Cray).
inline constexpr uint32_t QRP_LOCAL_DREP = 0x00000001;

// The static data block of the stubs (80 bytes).
struct QRPR1_static_t {
  uint32_t size;
  uint32_t drep;
  const uint8_t* ascii_to_ebcdic;
  const uint8_t* ebcdic_to_ascii;
  uint32_t rest[14];
};
static_assert(sizeof(QRPR1_static_t) == 80);

extern "C" {

// ---- Status texts and faults ------------------------------------------------------------
char* error__c_text(status__t status, char* buffer, uint32_t capacity);
char* error__c_get_text(status__t status, char* module, uint32_t module_capacity, char* name,
                        uint32_t name_capacity, char* text, uint32_t text_capacity);
// 0x03040003 when the frame is being set (value 0), else the fault's status.
status__t pfm___cleanup(uint32_t value, void* record);

// ---- UUIDs ------------------------------------------------------------------------------
void uuid__gen(uuid__t* uuid);
int uuid__encode(const uuid__t* uuid, char* text);  // text holds at least 37 bytes
void uuid__decode(const char* text, uuid__t* uuid, status__t* status);
int uuid__equal(const uuid__t* a, const uuid__t* b);
int uuid__cmp(const uuid__t* a, const uuid__t* b);
uint32_t uuid__hash(const uuid__t* uuid, uint32_t modulus);
extern const uuid__t uuid__nil;

// ---- Socket addresses -------------------------------------------------------------------
uint8_t socket__equal(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
                      uint32_t flags, status__t* status);
uint32_t socket__family_from_name(const char* name, uint32_t length, status__t* status);
void socket__family_to_name(uint32_t family, char* text, uint32_t* length, status__t* status);
void socket__from_name(uint32_t family, const char* name, uint32_t name_length, uint32_t port,
                       uint8_t* address, uint32_t* length, status__t* status);
void socket__inq_my_netaddr(uint32_t family, uint8_t* address, uint32_t* length,
                            status__t* status);
void socket__inq_netaddr(const uint8_t* address, uint32_t length, uint8_t* netaddr,
                         uint32_t* netaddr_length, status__t* status);
uint32_t socket__inq_port(const uint8_t* address, uint32_t length, status__t* status);
uint32_t socket__max_pkt_size(void);
void socket__set_netaddr(uint8_t* address, uint32_t* length, const uint8_t* netaddr,
                         uint32_t netaddr_length, status__t* status);
void socket__set_port(uint8_t* address, uint32_t* length, uint32_t port, status__t* status);
void socket__set_wk_port(uint8_t* address, uint32_t* length, uint32_t ignored, status__t* status);
void socket__to_name(const uint8_t* address, uint32_t length, char* name, uint32_t* name_length,
                     uint32_t* port, status__t* status);
void socket__to_numeric_name(const uint8_t* address, uint32_t length, char* name,
                             uint32_t* name_length, uint32_t* port, status__t* status);
void socket__valid_families(uint32_t* count, uint16_t* families, status__t* status);
uint8_t socket__valid_family(uint32_t family, status__t* status);

// ---- Data representation and storage -----------------------------------------------------
uint8_t* QRPR1_ConvertArray(uint32_t drep, uint32_t type, const uint8_t* source,
                            uint8_t* destination, uint32_t count);
const QRPR1_static_t* QRPR1_StaticData(void);
QRPR1_static_t* QRPR1_InitData(QRPR1_static_t* block);
void rpc__cvt_string(uint32_t sender, uint32_t local, const uint8_t* source, uint8_t* destination);
void rpc__cvt_short_float(uint32_t sender, uint32_t local, const uint8_t* source,
                          uint8_t* destination);
void rpc__cvt_long_float(uint32_t sender, uint32_t local, const uint8_t* source,
                         uint8_t* destination);
void* rpc__malloc(size_t size);
void rpc__free(void* block);
uint8_t* rpc__alloc_pkt(uint32_t body_length);
void rpc__free_pkt(uint8_t* packet);
void rpc__block_copy(const void* source, void* destination, int32_t length);

// ---- Client binding handles ---------------------------------------------------------------
handle_t rpc__alloc_handle(const uuid__t* object, uint32_t family, status__t* status);
handle_t rpc__bind(const uuid__t* object, const uint8_t* address, uint32_t length,
                   status__t* status);
void rpc__set_binding(handle_t handle, const uint8_t* address, uint32_t length, status__t* status);
void rpc__clear_binding(handle_t handle, status__t* status);
void rpc__clear_server_binding(handle_t handle, status__t* status);
void rpc__inq_binding(handle_t handle, uint8_t* address, uint32_t* length, status__t* status);
// In a server call: the address adapted to the caller's circuit (QTR1_Localize with the mode;
// QTR1_LOCALIZE_CONNECTION_PEER and _SELF give the ends of a connection transport's circuit).
status__t QRPS0_LocalizeAddress(handle_t handle, uint8_t* address, uint32_t* length, uint32_t mode);
handle_t rpc__dup_handle(handle_t handle, status__t* status);
void rpc__free_handle(handle_t handle, status__t* status);
handle_t rpc__get_handle(const uuid__t* activity, status__t* status);
uint32_t rpc__set_short_timeout(handle_t handle, uint32_t mode, status__t* status);
void rpc__set_async_ack(void);
void rpc__name_to_sockaddr(const char* name, uint32_t name_length, uint32_t port,
                           uint32_t family, uint8_t* address, uint32_t* length,
                           status__t* status);
void rpc__sockaddr_to_name(const uint8_t* address, uint32_t length, char* name,
                           uint32_t* name_length, uint32_t* port, status__t* status);
void rpc__inq_object(handle_t handle, uuid__t* object, status__t* status);

// ---- Client call engine ---------------------------------------------------------------------
// Sends the request (its body at offset 80) and waits for the reply. Failures
// are raised as faults.
void rpc__sar(handle_t handle, uint32_t options, const rpc__if_spec_t* spec, uint32_t opnum,
              uint8_t* request, uint32_t request_length, uint8_t* reply_buffer,
              uint32_t reply_size, uint8_t** reply, uint32_t* reply_length, uint32_t* drep,
              uint8_t* must_free, status__t* status);

// ---- Server -----------------------------------------------------------------------------------
void rpc__register(const rpc__if_spec_t* spec, rpc__server_epv_t stubs, status__t* status);
void rpc__register_mgr(const uuid__t* type, const rpc__if_spec_t* spec, rpc__server_epv_t stubs,
                       const void* manager_epv, status__t* status);
void rpc__unregister(const rpc__if_spec_t* spec, status__t* status);
void rpc__register_object(const uuid__t* object, const uuid__t* type, status__t* status);
void rpc__use_family(uint32_t family, uint8_t* address, uint32_t* length, status__t* status);
void rpc__use_family_wk(uint32_t family, const rpc__if_spec_t* spec, uint8_t* address,
                        uint32_t* length, status__t* status);
void rpc__listen(uint32_t max_calls, status__t* status);
void rpc__shutdown(status__t* status);
typedef uint8_t (*rpc__shut_check_t)(handle_t handle, status__t* status);
void rpc__allow_remote_shutdown(uint8_t allow, rpc__shut_check_t check, status__t* status);
uint8_t rpc__set_fault_mode(uint8_t mode);
typedef void (*rpc__auth_logger_t)(status__t status, const uint8_t* address, uint32_t length);
void rpc__set_auth_logger(rpc__auth_logger_t logger);

// ---- Conversation interface -----------------------------------------------------------------
extern const rpc__if_spec_t conv__if_spec;
void conv__who_are_you(handle_t handle, const uuid__t* activity, uint32_t boot_time,
                       uint32_t* sequence, status__t* status);
void conv__who_are_you_cs(handle_t handle, const uuid__t* activity, uint32_t boot_time,
                          uint32_t* sequence, status__t* status);

// ---- Remote management ------------------------------------------------------------------------
extern const rpc__if_spec_t rrpc__if_spec;
inline constexpr uint32_t RRPC_STATS = 6;
void rrpc__are_you_there(handle_t handle, status__t* status);
void rrpc__inq_stats(handle_t handle, uint32_t maximum, uint32_t* stats, uint32_t* last,
                     status__t* status);
void rrpc__inq_interfaces(handle_t handle, uint32_t maximum, rpc__if_spec_t* interfaces,
                          uint32_t* last, status__t* status);
void rrpc__shutdown(handle_t handle, status__t* status);

}  // extern "C"

namespace qrp {

// While it lives, every call this thread makes through rpc__sar ends with
// QRP1_STC_COMM_FAILURE ("Endpoint unresponsive") once it has run for `seconds` in all,
// whatever the server answers meanwhile: "working" answers and reply fragments extend a call
// only within it. Limits nest, the smallest holds; 0 sets none of its own.
class CallTimeLimit {
 public:
  explicit CallTimeLimit(uint32_t seconds);
  ~CallTimeLimit();
  CallTimeLimit(const CallTimeLimit&) = delete;
  CallTimeLimit& operator=(const CallTimeLimit&) = delete;

 private:
  uint32_t previous_;
};

}  // namespace qrp
