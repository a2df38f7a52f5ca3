// QTR driver interface: what address families, transports and wait
// mechanisms implement, and what the transport core offers them.
//
// The core reaches families and transports only through three vectors:
//   - the address-family vector (QTR1_avt_t), one per family, optionally
//     overridden per transport (name conversion, family data);
//   - the transport vector (QTR1_tvt_t): bind, send, receive, accept ...;
//   - the wait vector (QTR1_wvt_t): waits on many endpoints at once.
// A transport also gives an open vector whose operation hands out the
// transport's interfaces on first use.
//
// Drivers register with QTR1_RegisterFamily / QTR1_RegisterTransport (qtr.h)
// before the transport set-up is bound.
#pragma once

#include <cstdint>

#include "qth/pthread.h"
#include "qtr/qtr.h"

// ---------------------------------------------------------------------------
// Address descriptors and family vectors
// ---------------------------------------------------------------------------

// One address: as input `length` is the used length; as output it is the
// capacity on entry and the used length on return.
typedef struct QTR1_ad_s {
  uint32_t length;
  void* bytes;
} QTR1_ad_t;

typedef struct QTR1_avt_s QTR1_avt_t;

// Address-family vector (13 slots). In an override vector given to transport
// registration a zero slot keeps the family's value.
struct QTR1_avt_s {
  uint32_t min_common_length;   // slot 0: shortest common form
  uint32_t max_common_length;   // slot 1: longest common form
  uint32_t native_length;       // slot 2: socket-level form
  QTR1_stc_t (*to_native)(QTR1_ad_t* native_out, const QTR1_ad_t* common_in);
  QTR1_stc_t (*to_common)(QTR1_ad_t* common_out, const QTR1_ad_t* native_in);
  QTR1_stc_t (*inq_endpoint)(const QTR1_ad_t* native, uint32_t* endpoint);
  // Makes an empty address of the family first when `native` holds none.
  QTR1_stc_t (*set_endpoint)(QTR1_ad_t* native, uint32_t endpoint);
  // `self` is the vector the operation was found in; it reaches family_data.
  QTR1_stc_t (*from_name)(const QTR1_avt_t* self, const char* text, uint32_t length,
                          QTR1_ad_t* native_out);
  // On success *size becomes the text length.
  QTR1_stc_t (*to_name)(const QTR1_ad_t* native, char* text, uint32_t* size);
  // selection: 1 endpoint, 2 host address
  QTR1_stc_t (*copy)(QTR1_ad_t* destination, const QTR1_ad_t* source, uint32_t selection);
  // selection: 1 endpoint, 2 host address, 4 network part
  QTR1_stc_t (*compare)(const QTR1_ad_t* a, const QTR1_ad_t* b, uint32_t selection);
  // Options: 1 is-virtual, 3 make-virtual, 4 normalize, 5 hash (16-bit value
  // stored through `argument`), 6 is-wildcard.
  uint32_t (*address_options)(QTR1_ad_t* native, uint32_t option, void* argument);
  void* family_data;            // slot 12
};

inline constexpr uint32_t QTR1_AVT_OPTION_ISVIRTUAL = 1;
inline constexpr uint32_t QTR1_AVT_OPTION_MAKEVIRTUAL = 3;
inline constexpr uint32_t QTR1_AVT_OPTION_NORMALIZE = 4;
inline constexpr uint32_t QTR1_AVT_OPTION_HASH = 5;
inline constexpr uint32_t QTR1_AVT_OPTION_ISWILDCARD = 6;

// ---------------------------------------------------------------------------
// Transport vectors
// ---------------------------------------------------------------------------

typedef struct QTR1_tvt_s QTR1_tvt_t;

// Call record: copied for every transport call.
typedef struct QTR1_cr_s {
  const QTR1_tvt_t* transport;
  const QTR1_avt_t* override_vector;  // as registered, or none
  void* context;                      // transport context, as registered
  void* endpoint_data;                // the endpoint's transport data
  void* circuit_data;                 // the circuit's transport data
  uint16_t protseq;                   // as registered
  uint16_t kind;                      // 0 template, 1 endpoint, 2 circuit
} QTR1_cr_t;

inline constexpr uint16_t QTR1_CR_TEMPLATE = 0;
inline constexpr uint16_t QTR1_CR_ENDPOINT = 1;
inline constexpr uint16_t QTR1_CR_CIRCUIT = 2;

// Two words that a transport's correlate or receive operation hands back.
typedef struct QTR1_corr_s {
  uintptr_t word[2];
} QTR1_corr_t;

// Endpoint pool: a ring of endpoints made from the "pool" keyword, passed as
// the address of its current-node pointer.
typedef struct QTR1_epn_s {
  struct QTR1_epn_s* next;
  uint32_t endpoint;
} QTR1_epn_t;

// Accept operation handed back by invite: makes the new circuit's endpoint
// from the listening endpoint's transport data.
typedef QTR1_stc_t (*QTR1_accept_t)(QTR1_cr_t* circuit_record, void* listening_data,
                                    QTR1_ad_t* remote_out);

// Transport vector flags.
inline constexpr uint32_t QTR1_TVT_DATAGRAM = 1;       // circuits found by source
inline constexpr uint32_t QTR1_TVT_SOURCE = 4;         // receive reports the source
inline constexpr uint32_t QTR1_TVT_NOREUSE = 8;        // endpoints never reused

// Bind options.
inline constexpr uint32_t QTR1_BIND_SERVER = 1;

struct QTR1_tvt_s {
  uint32_t type;                  // reported by queries and to initialisers
  uint32_t flags;
  uint32_t endpoint_data_length;  // bytes of transport data per endpoint
  uint32_t circuit_data_length;   // bytes of transport data per circuit
  uint32_t deref;                 // equal for every transport of a protocol
  QTR1_stc_t (*bind)(QTR1_cr_t* record, QTR1_ad_t* local, QTR1_epn_t** pool,
                     uint32_t options);
  QTR1_stc_t (*close)(QTR1_cr_t* record);
  // QTR1_STC_NOTREADY: nothing can be sent now; QTR1_STC_DISCONNECTED: peer gone.
  QTR1_stc_t (*send)(QTR1_cr_t* record, QTR1_corr_t* correlator, const void* data,
                     uint32_t* length, const QTR1_ad_t* destination);
  // QTR1_STC_NOTREADY: nothing pending.
  QTR1_stc_t (*receive)(QTR1_cr_t* record, QTR1_corr_t* correlator, void* buffer,
                        uint32_t* length, QTR1_ad_t* source);
  QTR1_stc_t (*connect)(QTR1_cr_t* record, const QTR1_ad_t* remote);
  QTR1_stc_t (*invite)(QTR1_cr_t* record, QTR1_accept_t* accept);
  QTR1_stc_t (*shutdown)(QTR1_cr_t* record);
  QTR1_stc_t (*correlate)(QTR1_cr_t* record, QTR1_corr_t* correlator,
                          const QTR1_ad_t* remote, QTR1_epn_t** pool, uint32_t flag);
  QTR1_stc_t (*localize)(QTR1_cr_t* record, QTR1_corr_t* correlator, QTR1_ad_t* native,
                         uint32_t option, uint32_t flag);
  // Optional (null where a transport has none): `length` bytes as consecutive datagrams of
  // `segment` bytes (the last may be shorter) in one step, all or none of them.
  // QTR1_STC_FUNCTIONUNAVAILABLE when this endpoint cannot; the caller sends one by one.
  QTR1_stc_t (*send_segments)(QTR1_cr_t* record, const void* data, uint32_t length,
                              uint32_t segment, const QTR1_ad_t* destination);
  // Optional (null where a transport has none): ends a stream's output after the bytes
  // already sent, while its input goes on (a half-close).
  QTR1_stc_t (*end_output)(QTR1_cr_t* record);
};

// Open vector: hands out the transport's interfaces. Writes one local native
// address into each consecutive descriptor at *cursor (capacity preset) and
// advances *cursor by one per interface, at most `limit` of them.
typedef QTR1_stc_t (*QTR1_open_t)(QTR1_cr_t* record_template, uint16_t protseq,
                                  uint32_t limit, QTR1_ad_t** cursor);

typedef struct QTR1_ovt_s {
  QTR1_open_t open;
} QTR1_ovt_t;

// ---------------------------------------------------------------------------
// Wait vectors and wait blocks
// ---------------------------------------------------------------------------

inline constexpr uint32_t QTR1_WAIT_RECEIVE = 1;
inline constexpr uint32_t QTR1_WAIT_SEND = 2;

// One waited endpoint.
typedef struct QTR1_wentry_s {
  void* wait_data;        // the endpoint's wait data
  QTR1_bcb_t* endpoint;
  uint32_t mask;          // events wanted
} QTR1_wentry_t;

// One posted result.
typedef struct QTR1_wresult_s {
  QTR1_bcb_t* endpoint;
  uint32_t mask;
} QTR1_wresult_t;

inline constexpr uint32_t QTR1_WB_ASYNCHRONOUS = 1;
// The wait may block in the calling thread although a listener's wakers may need to end
// it: they do so through the vector's `wake`. Set only for a vector that has `wake`.
inline constexpr uint32_t QTR1_WB_WAKEABLE = 2;

// The part of a wait block that wait vectors use. A vector posts results by
// locking `mutex`, checking that `generation` still equals the value it saw
// when the wait started, appending results (at most result_capacity),
// signalling `condition` when result_count is not 0, and unlocking
// (QTR1_WaitPost does exactly that). Without QTR1_WB_ASYNCHRONOUS `wait`
// may block in the calling thread up to `timeout`; with it, it must return at
// once and post later.
typedef struct QTR1_wb_s {
  uint32_t timeout;           // seconds, 0 = none
  uint32_t result_capacity;
  uint32_t result_count;
  QTR1_wresult_t* results;
  uint32_t generation;
  qth::pthread_mutex_t mutex;
  qth::pthread_cond_t condition;
  uint32_t flags;
  // Set by the core, under `mutex`, while the waiter blocks in another vector's wait
  // beside this asynchronous one: QTR1_WaitPost then wakes that vector too.
  uint32_t post_wakes_waiter;
} QTR1_wb_t;

typedef struct QTR1_wvt_s {
  uint32_t endpoint_wait_length;   // bytes of wait data per endpoint
  uint32_t fixed_private_length;   // private bytes per wait
  uint32_t entry_private_length;   // private bytes per waited endpoint
  QTR1_stc_t (*wait)(uint32_t count, QTR1_wentry_t* entries, uint32_t mask_union,
                     QTR1_wb_t* block, void* private_data);
  void (*use)(void* wait_data, void* endpoint_data);
  void (*drop)(void* wait_data);
  void (*reset)(void* wait_data, uint32_t event);
  QTR1_stc_t (*end_wait)(QTR1_wb_t* block, void* private_data, uint32_t count);
  // Optional: ends a QTR1_WB_WAKEABLE wait that blocks in its thread, which then returns 0
  // with nothing posted. It may come before that wait starts blocking (the wait then does
  // not block); it comes from another thread while the waiter is still inside its wait.
  void (*wake)(QTR1_wb_t* block, void* private_data);
} QTR1_wvt_t;

// ---------------------------------------------------------------------------
// Service queues and process-wide thread attributes
// ---------------------------------------------------------------------------

// Process-wide service data: the attributes for the transport's threads,
// mutexes and conditions.
typedef struct QTR0_sqa_s QTR0_sqa_t;

typedef struct QTR0_cci_s {
  BSS1_Lock lock;                 // guards the list of queues
  uint32_t flags;                 // 1: the attributes are initialised
  qth::pthread_attr_t thread_attribute;        // detached threads
  const void* mutex_attribute;      // default attributes: none
  const void* condition_attribute;
  QTR0_sqa_t* queues;
  uint32_t stack_size;            // bytes asked for by QTR_THREADSTACKSIZE
} QTR0_cci_t;

// Handler of a service queue: returns 0 when the request is done, or a delay
// in seconds after which it is to be called again with the same data.
typedef uint32_t (*QTR0_handler_t)(void* context, void* data);

extern "C" {

QTR0_cci_t* QTR0_LocateCCI(QTR0_cci_t** cci);

// A named work queue served by up to `limit` threads, started on demand.
// With data_size 0 the caller's pointer itself is the request data;
// otherwise data_size bytes are copied per request.
QTR1_stc_t QTR0_NewServiceQueue(QTR0_sqa_t** queue, QTR0_handler_t handler, void* context,
                                uint32_t limit, const char* name, uint32_t data_size);
QTR1_stc_t QTR0_ServiceRequest(QTR0_sqa_t* queue, const void* data);

// Posts results into a wait block on behalf of a wait vector; results of a
// wait that has moved on (generation changed) are dropped. Returns the
// number of results taken.
uint32_t QTR1_WaitPost(QTR1_wb_t* block, uint32_t generation, const QTR1_wresult_t* results,
                       uint32_t count);

// Entry points of the families and transports that the core registers at
// start-up. They live in the socket layer (IPv4, IPv6, socket transports) and
// the pipe layer (SNA); the core refers to them weakly, so it also builds and
// runs without those layers.
const QTR1_avt_t* QTRI0_AddressFamily(void);
const QTR1_avt_t* QTR60_AddressFamily(void);
const QTR1_avt_t* QTRS0_AddressFamily(void);
void QTRB0_DefaultRegistration(void);

}  // extern "C"
