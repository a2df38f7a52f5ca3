// The pipe layer's interface for pipe drivers.
//
// A pipe carries transport messages between the bound endpoints of two
// processes over one or two driver connections (channels). A driver gives
// the pipe layer its channels through a driver vector; the pipe layer runs
// the identification exchange, the pipe roles and the packet format on top.
// Drivers register one pipe transport per protocol sequence with
// QTRP1_TransportFamily and may add identification vectors of their own.
#pragma once

#include <cstdint>

#include "qtr/driver.h"

// Handle record: a copy is the first argument of every driver operation and
// every vector callback.
typedef struct QTRP_handle_s {
  void** transport;          // the pipe transport handle
  void* transport_area;      // the driver's per-transport area, or none
  void* context;             // the driver context given at registration
  uintptr_t zero;
  void* channel_area;        // in a channel's record: the driver's per-channel area
  const QTR1_avt_t* family;  // the address-family vector of the protocol sequence
  const char* name;          // the protocol sequence text, such as ip.pipe
} QTRP_handle_t;

// What a driver sees of a pipe control block: it begins with these fields.
typedef struct QTRP1_pipe_s {
  void* driver_area;         // the driver's per-pipe area, or none
  QTR1_ad_t peer;            // the peer address
  uint32_t handle;           // resource handle of the pipe
} QTRP1_pipe_t;

// Operations of QTRP1_dvt_t::pipe_status.
inline constexpr uint32_t QTRP_STATUS_LOOPBACK = 0;
inline constexpr uint32_t QTRP_STATUS_OUTBOUND = 1;
inline constexpr uint32_t QTRP_STATUS_INBOUND = 2;
inline constexpr uint32_t QTRP_STATUS_START = 3;
inline constexpr uint32_t QTRP_STATUS_STOP = 4;
inline constexpr uint32_t QTRP_STATUS_DELETED = 5;
inline constexpr uint32_t QTRP_STATUS_REARM = 6;
inline constexpr uint32_t QTRP_STATUS_PROBE = 7;

// Driver flag: the driver reports arriving data with QTRP1_PipeEvent and
// its receives do not block.
inline constexpr uint32_t QTRP_DRIVER_ASYNCHRONOUS = 1;

// The `nonblocking` values of a driver's receive: 1 waits only for the rest of a frame
// already begun; QTRP_RECEIVE_NOWAIT never waits: a frame begun stays with the channel,
// its bytes in the buffer given, which the channel's next receive must give again.
inline constexpr uint32_t QTRP_RECEIVE_NOWAIT = 2;

typedef struct QTRP1_dvt_s {
  uint32_t flags;
  uint32_t transport_size;   // bytes of driver data per pipe transport
  uint32_t pipe_size;        // bytes of driver data per pipe
  uint32_t channel_size;     // bytes of driver data per channel
  uint32_t prefix_size;      // bytes the driver may write in front of every packet
  QTR1_stc_t (*open)(QTRP_handle_t* record, uint16_t protseq, uint32_t maximum,
                     QTR1_ad_t** cursor);
  QTR1_stc_t (*pipe_status)(QTRP_handle_t* record, QTRP1_pipe_t* pipe, uint32_t operation);
  QTR1_stc_t (*new_channel)(QTRP_handle_t* channel, const QTR1_ad_t* peer, QTR1_epn_t** pool);
  QTR1_stc_t (*send)(QTRP_handle_t* channel, uint8_t* data, uint32_t length, uint32_t flag);
  QTR1_stc_t (*receive)(QTRP_handle_t* channel, uint8_t* buffer, uint32_t size,
                        uint32_t* length, uint32_t nonblocking);
  QTR1_stc_t (*delete_channel)(QTRP_handle_t* channel);
  QTR1_stc_t (*bind)(QTRP_handle_t* record, QTR1_ad_t* local, QTR1_ad_t* locals, uint32_t count);
  QTR1_stc_t (*unbind)(QTRP_handle_t* record, uint32_t endpoint);
  QTR1_stc_t (*pipe_lookup)(QTRP_handle_t* record, const QTR1_ad_t* peer, void* index,
                            uint32_t count, uint32_t* handle);
  QTR1_stc_t (*endpoint_lookup)(QTRP_handle_t* record, uint32_t endpoint, void* index,
                                uint32_t count, uint32_t* handle);
  QTR1_stc_t (*localize)(QTRP_handle_t* channel, QTR1_ad_t* address, uint32_t option,
                         uint32_t flag);
  QTR1_stc_t (*setup)(QTRP_handle_t* record, uint32_t count, QTR1_ad_t* locals,
                      uint32_t endpoint);
} QTRP1_dvt_t;

// Send flags.
inline constexpr uint32_t QTRP_SEND_FLUSH = 1;
inline constexpr uint32_t QTRP_SEND_TURN = 2;

// Identification vector descriptor: four bytes.
inline constexpr uint8_t QTRP_VECTOR_SCALAR = 1;
inline constexpr uint8_t QTRP_VECTOR_RAW = 2;
inline constexpr uint8_t QTRP_VECTOR_TEXT = 4;

typedef struct QTRP1_vector_s {
  uint8_t tag;
  uint8_t minimum;
  uint8_t maximum;
  uint8_t flags;
} QTRP1_vector_t;

// Callback codes around one identification buffer.
inline constexpr uint32_t QTRP_VECTORS_BEGIN = 0x100;
inline constexpr uint32_t QTRP_VECTORS_END = 0x101;

// Callback record of the vector callbacks.
typedef struct QTRP1_vctx_s {
  void* context;            // the set's context (option bit 0) or the contact record
  QTR1_ad_t* peer;          // the contact's peer address
  QTR1_ad_t* locals;        // the pipe transport's first local address
  uint32_t local_count;
} QTRP1_vctx_t;

// Send callback: for a scalar `value` points to a 32-bit integer; for raw and
// text values into the buffer, with *length the room. 0 includes the element.
typedef QTR1_stc_t (*QTRP1_vsend_t)(QTRP_handle_t* record, QTRP1_vctx_t* callback,
                                    uint32_t code, void* value, uint32_t* length);
typedef QTR1_stc_t (*QTRP1_vreceive_t)(QTRP_handle_t* record, QTRP1_vctx_t* callback,
                                       uint32_t code, const void* value, uint32_t length,
                                       uint32_t scalar);

// Sizes of the SNA endpoint address and of QTRS1_GetStrings' result.
inline constexpr uint32_t QTRS_ADDRESS_LENGTH = 90;

typedef struct QTRS1_strings_s {
  uint32_t network_length;
  uint32_t lu_length;
  uint32_t mode_length;
  uint32_t program_length;
  char network[8];
  char lu[8];
  char mode[8];
  char program[64];
} QTRS1_strings_t;

extern "C" {

QTR1_stc_t QTRP1_TransportFamily(uint16_t protseq, void*** handle, const QTRP1_dvt_t* driver,
                                 const char* driver_name, void* context, uint32_t type,
                                 const QTR1_avt_t* overlay, const char* protocol);
// A driver whose channels are sockets tells how a thread may poll a channel's socket
// itself: with polling 1 the call gives the descriptor (-1 when the channel has none to
// offer) and leaves the channel's arrivals to that thread; with polling 0 it takes them
// back. A thread that waits on one endpoint then polls the established pipes' channels and
// reads what arrives, rather than sleeping until another thread has read it.
QTR1_stc_t QTRP1_ChannelDescriptors(void** handle,
                                    int (*poll_channel)(QTRP_handle_t* channel, uint32_t polling));
QTR1_stc_t QTRP1_RegisterVectors(void** handle, void* context, QTRP1_vsend_t send,
                                 QTRP1_vreceive_t receive, uint32_t count,
                                 const QTRP1_vector_t* vectors);
// An inbound connection: a channel and contact to fill, then to attach. The
// contact begins with the channel's handle record (QTRP_handle_t), whose
// channel_area the driver fills before QTRP1_AttachChannel.
QTR1_stc_t QTRP1_NewChannel(void** handle, void** contact);
void QTRP1_AttachChannel(void** handle, void* contact, uint32_t inline_run);
QTR1_stc_t QTRP1_PipeEvent(uint32_t pipe, uint32_t events);
void QTRP1_ToEBCDIC(void* buffer, uint32_t length);
void QTRP1_FromEBCDIC(void* buffer, uint32_t length);
void QTRP1_Debug(void* trace, int line, const char* format, ...);

// SNA pipes.
QTR1_stc_t QTRS1_RegisterPipe(const QTRP1_dvt_t* driver, const char* driver_name);
void QTRS1_GetStrings(const QTR1_ad_t* address, QTRS1_strings_t* result);

}  // extern "C"
