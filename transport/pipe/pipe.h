// The pipe layer's records: pipe transports, vector sets, channels,
// contacts, pipes, bound endpoints and the process block.
//
// Lock order: a transport's mutex, then (after releasing it) a pipe's lock
// slot; an endpoint's mutex, then a wait block's mutex. A channel's mutex
// serializes the driver's sends on that channel.
#pragma once

#include <cstdint>

#include "qfn/bss1.h"
#include "qfn/res1.h"
#include "qth/pthread.h"
#include "qtr/driver.h"
#include "qtr/qtrp.h"

struct QTRP_pcb_t;
struct QTRP_bcb_t;
struct QTRP_channel_t;

// One registration of identification vectors.
struct QTRP_vset_t {
  QTRP_vset_t* next;
  void* context;
  QTRP1_vsend_t send;
  QTRP1_vreceive_t receive;
  uint8_t index[256];           // 1-based position of each tag's descriptor, 0 = absent
  uint32_t count;
  uint32_t options;             // bit 0: callbacks get the set's context
  QTRP1_vector_t vectors[255];
};

// Pipe states.
inline constexpr uint16_t PIPE_NEW = 0x0000;
inline constexpr uint16_t PIPE_PENDING = 0x0002;
inline constexpr uint16_t PIPE_USABLE = 0x0004;
inline constexpr uint16_t PIPE_SEND_READY = 0x0102;
inline constexpr uint16_t PIPE_RECEIVE_READY = 0x0202;
inline constexpr uint16_t PIPE_BOTH_READY = 0x0302;
inline constexpr uint16_t PIPE_ESTABLISHED = 0x0504;
inline constexpr uint16_t PIPE_CLOSED = 0x0600;

// Pipe flags.
inline constexpr uint16_t PIPE_RECEIVE_ARMED = 1;
inline constexpr uint16_t PIPE_ACCEPTED = 2;
inline constexpr uint16_t PIPE_LOOPBACK = 4;

// Setup flags of a pipe transport.
inline constexpr uint32_t SETUP_COMPLETE = 1;
inline constexpr uint32_t SETUP_DONE = 2;

// Room for any family's address bytes (SNA addresses are the longest).
inline constexpr uint32_t PIPE_ADDRESS_ROOM = 128;
inline constexpr uint32_t PIPE_BUFFER_SIZE = 4096;
inline constexpr uint32_t PIPE_HEADER_LENGTH = 6;

using QTRP_lookup_pipe_t = QTR1_stc_t (*)(QTRP_handle_t*, const QTR1_ad_t*, void*, uint32_t,
                                         uint32_t*);
using QTRP_lookup_endpoint_t = QTR1_stc_t (*)(QTRP_handle_t*, uint32_t, void*, uint32_t,
                                             uint32_t*);

// One pipe transport, made by QTRP1_TransportFamily and never freed. The
// driver's per-transport area follows the block.
struct QTRP_family_t {
  qth::pthread_mutex_t mutex;   // guards the indexes, setup and the lookups
  uint32_t next_ephemeral;
  uint8_t type;
  const QTRP1_dvt_t* driver;
  uint32_t driver_flags;
  void* self;                   // holds the block's address; the handle points here
  QTRP_handle_t record;
  QTRP_vset_t* vectors;
  const QTR1_avt_t* family;
  void* family_context;
  uint16_t protseq;
  uint32_t contact_size;
  QTR1_ad_t* locals;
  uint32_t local_count;
  QTRP_lookup_pipe_t pipe_lookup;
  QTRP_lookup_endpoint_t endpoint_lookup;
  uint32_t setup_flags;
  QTRP_pcb_t** pipes;
  uint32_t pipe_capacity;
  uint32_t pipe_count;
  uint32_t first_pipe;          // first index after the loopback pipes
  QTRP_bcb_t** bindings;
  uint32_t binding_capacity;
  uint32_t binding_count;
  uint32_t idle_period;
  uint16_t idle_threshold;
  // Hands a channel's socket to a waiter to poll and takes it back (QTRP1_ChannelDescriptors);
  // none when the driver's channels have no descriptors.
  int (*poll_channel)(QTRP_handle_t* channel, uint32_t polling);
  char name[32];
  QTRP_family_t* next;          // the process's pipe transports
};

// One driver connection. The driver's area, the prefix space and the receive
// buffer follow the record.
struct QTRP_channel_t {
  QTRP_pcb_t* pipe;
  QTRP_family_t* family;
  uint8_t* buffer;
  uint32_t size;
  qth::pthread_mutex_t mutex;
  QTRP_handle_t record;
};

// One identification exchange on one channel.
struct QTRP_contact_t {
  QTRP_handle_t record;         // copy of the channel's record
  QTR1_ad_t peer;
  QTRP_channel_t* channel;
  QTRP_pcb_t* pipe;
  QTR1_epn_t** pool;
  uint32_t buffer_size;
  uint32_t correlator_length;
  uint8_t correlator[128];
  uint32_t time;                // when made, then the peer's process time
  char service_point[128];
  char system_type[64];
  char driver[64];
  char build_date[64];
  char build_target[64];
  uint8_t role;
  uint8_t type;
  uint8_t address[PIPE_ADDRESS_ROOM];
};

using QTRP_send_t = QTR1_stc_t (*)(QTRP_pcb_t* pipe, QTRP_bcb_t* from, uint32_t destination,
                                   uint8_t* data, uint32_t length);

// One pipe to one peer address; the driver's per-pipe area follows.
struct QTRP_pcb_t {
  QTRP1_pipe_t head;            // driver area, peer address, resource handle
  uint32_t index;               // 1-based place in the pipe index, 0 once released
  uint16_t idle;
  QTRP_handle_t record;
  QTRP_send_t send;
  QTRP_channel_t* send_channel;
  // Set under the slot's mutex with a release store: the poller reads it under the
  // family's mutex instead.
  QTRP_channel_t* receive_channel;
  // Written under the slot's mutex (or, for a new pipe, the family's) through set_state
  // and add_state, atomically: a setup looks at it under the family's mutex instead.
  uint16_t state;
  uint32_t header_length;
  QTRP_family_t* family;
  char name[256];
  uint32_t name_length;
  uint32_t events;
  uint32_t receive_pending;     // data reports not yet served by a receive pass
  uint32_t peer_time;
  uint16_t slot;
  uint16_t flags;
  uint8_t peer_bytes[PIPE_ADDRESS_ROOM];
};

// One message waiting on a bound endpoint; the payload follows.
struct QTRP_message_t {
  QTRP_message_t* next;
  uint32_t type;
  uint32_t pipe;
  uint32_t length;
  uint16_t source;
  uint32_t peer_length;
  uint8_t peer[PIPE_ADDRESS_ROOM];
};

// One bound local endpoint.
struct QTRP_bcb_t {
  uint32_t endpoint;
  uint32_t handle;
  uint32_t index;
  QTRP_message_t* head;
  QTRP_message_t* tail;
  QTRP_family_t* family;
  QTR1_epn_t** pool;
  QTR1_bcb_t* waited;
  qth::pthread_mutex_t mutex;
  uint32_t wait_generation;
  QTR1_wb_t* wait_block;
  uint32_t events;
  uint32_t queued;
  uint16_t limit_hits;
  int wake_event;  // the wake event + 1 of a thread that polls for this endpoint, 0: none
};

// Requests of the service queue "pipeq".
inline constexpr uint32_t REQUEST_RECEIVE = 0;
inline constexpr uint32_t REQUEST_IDLE_SCAN = 1;
inline constexpr uint32_t REQUEST_IDLE_START = 2;
inline constexpr uint32_t REQUEST_TEARDOWN = 3;
inline constexpr uint32_t REQUEST_PROBE = 4;

struct QTRP_request_t {
  uint32_t type;
  uint32_t third;
  uintptr_t argument;
};

struct QTRP_slot_t {
  qth::pthread_mutex_t mutex;
  qth::pthread_cond_t condition;
};

// The pipe layer's process block.
struct QTRP_process_t {
  QTR0_sqa_t* queue;
  RES1_Class bcb_class;
  RES1_Class pcb_class;
  uint32_t setup_time;          // seconds a sender waits for a pipe in setup
  uint32_t receive_limit;
  uint32_t service_threads;
  uint16_t slot_counter;
  BSS1_Lock lock;
  QTRP_slot_t slots[4];
  uint32_t start_time;
  char driver_text[64];
  char build_date[64];
  char build_target[64];
};

namespace qtrp {

QTRP_process_t* process();
// The pipe transport registered for a protocol sequence, or none.
QTRP_family_t* find_family(uint16_t protseq);
inline QTRP_family_t* family_of(void** handle) { return static_cast<QTRP_family_t*>(*handle); }
inline void* driver_area(QTRP_family_t* family) { return family + 1; }

// Settings as read from their texts; exposed for tests.
uint32_t setup_time_setting(const char* text);
uint32_t receive_limit_setting(const char* text);
uint32_t service_threads_setting(const char* text);
// Idle period for an "idle" value in seconds; 0 leaves the timer off.
uint32_t idle_period(uint32_t idle);

// Vector sets.
QTR1_stc_t register_vectors(QTRP_family_t* family, void* context, QTRP1_vsend_t send,
                            QTRP1_vreceive_t receive, uint32_t count,
                            const QTRP1_vector_t* vectors, uint32_t options);
QTR1_stc_t register_pipe_vectors(QTRP_family_t* family);
// Builds one identification buffer into `buffer`; returns its length.
uint32_t build_xid(QTRP_family_t* family, QTRP_handle_t* record, QTRP_contact_t* contact,
                   uint8_t* buffer, uint32_t room);
// Walks a received identification buffer through the vector sets.
QTR1_stc_t parse_xid(QTRP_family_t* family, QTRP_handle_t* record, QTRP_contact_t* contact,
                     uint8_t* buffer, uint32_t length);
QTR1_stc_t send_xid(QTRP_contact_t* contact);
QTR1_stc_t receive_xid(QTRP_contact_t* contact);
// Minimal big-endian form of a scalar; returns the byte count (1 to 4).
uint32_t encode_scalar(uint32_t value, uint8_t* out);

// Packets.
void write_header(uint8_t* packet, uint16_t source, uint16_t destination);
// Checks a received packet; gives the endpoints and the payload's offset.
QTR1_stc_t parse_header(const uint8_t* packet, uint32_t length, uint16_t* source,
                        uint16_t* destination, uint32_t* offset);
// Flush flag of a data packet from its payload.
uint32_t send_flag(const uint8_t* payload, uint32_t length);

// Channels, contacts and pipes.
QTRP_channel_t* new_channel(QTRP_family_t* family);
void delete_channel(QTRP_channel_t* channel);
QTRP_contact_t* new_contact(QTRP_family_t* family);
QTRP_pcb_t* new_pcb(QTRP_family_t* family, const QTR1_ad_t* peer, uint32_t operation);
void release_index(QTRP_pcb_t* pipe);
QTRP_slot_t& slot_of(QTRP_pcb_t* pipe);
inline void set_state(QTRP_pcb_t* pipe, uint16_t state) {
  __atomic_store_n(&pipe->state, state, __ATOMIC_RELEASE);
}
inline void add_state(QTRP_pcb_t* pipe, uint16_t bits) {
  __atomic_fetch_or(&pipe->state, bits, __ATOMIC_ACQ_REL);
}
// One receive pass over the pipe's channel, of at most `budget` packets: true when the
// budget ran out with data left (the pass then stays pending for its next round).
inline constexpr uint32_t kUnlimited = 0xFFFFFFFFu;
inline constexpr uint32_t kReceiveRound = 64;
bool receive_loop(QTRP_pcb_t* pipe, uint32_t budget);
QTR1_stc_t via_pipe(QTRP_pcb_t* pipe, QTRP_bcb_t* from, uint32_t destination, uint8_t* data,
                    uint32_t length);
void idle_scan(QTRP_family_t* family);
// Resource destructors of pipes and bound endpoints, run at the last drop.
void destroy_pcb(void* object);
void destroy_bcb(void* object);
QTR1_stc_t correlate(QTR1_cr_t* record, QTR1_corr_t* correlator, const QTR1_ad_t* peer,
                     QTR1_epn_t** pool, uint32_t lookup_only);

// Endpoints.
QTR1_stc_t setup(QTRP_family_t* family, uint32_t endpoint);
QTR1_stc_t enqueue(QTRP_pcb_t* pipe, uint16_t source, uint16_t destination, const uint8_t* data,
                   uint32_t length);
const QTR1_tvt_t* transport_vector();
const QTR1_wvt_t* wait_vector();
const QTR1_ovt_t* open_vector();
QTR1_stc_t default_pipe_lookup(QTRP_handle_t* record, const QTR1_ad_t* peer, void* index,
                               uint32_t count, uint32_t* handle);
QTR1_stc_t default_endpoint_lookup(QTRP_handle_t* record, uint32_t endpoint, void* index,
                                   uint32_t count, uint32_t* handle);

}  // namespace qtrp
