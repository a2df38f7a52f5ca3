// Bindings (BCB: one local endpoint on one transport) and circuits (CCB: one
// peer under a binding), their use counts, the circuit index by peer address,
// reuse of outbound bindings, and call elements (a resolved destination).
#pragma once

#include <atomic>
#include <cstdint>

#include "registry.h"

struct QTR1_server_s;

// Binding flags.
inline constexpr uint32_t kBindingAccepted = 1;
inline constexpr uint32_t kBindingWaitData = 2;
inline constexpr uint32_t kBindingBound = 4;
inline constexpr uint32_t kBindingOutbound = 8;
inline constexpr uint32_t kBindingListen = 0x10;
inline constexpr uint32_t kBindingConnection = 0x20;
inline constexpr uint32_t kBindingOrphaned = 0x40;  // its server was deleted first
inline constexpr uint32_t kBindingHeld = 0x80;      // its user stopped receiving for a while

// Circuit flags.
inline constexpr uint32_t kCircuitClosed = 1;
inline constexpr uint32_t kCircuitDeletePending = 2;
inline constexpr uint32_t kCircuitIndexPending = 4;
inline constexpr uint32_t kCircuitInbound = 8;
inline constexpr uint32_t kCircuitHeld = 0x10;
inline constexpr uint32_t kCircuitAbandoned = 0x20;

namespace qtr {
struct CCB;
}

struct QTR1_bcb_s {
  QTR1_address_t* external;        // the binding's transport address
  uint32_t external_length;
  void* config_element;            // the owner's configuration block, or none
  void* user_context;
  QTR1_bcb_s* endpoint_next;       // process endpoint list
  QTR1_bcb_s* endpoint_prev;
  QTR1_bcb_s* reuse_next;          // the transport's reuse list
  QTR1_bcb_s* reuse_prev;
  QTR1_ad_t local;                 // local native address
  QTR1_ad_t remote;                // remote or source native address
  QTR1_cr_t record;
  qtr::CCB* circuits_head;         // in order of creation
  qtr::CCB* circuits_tail;
  qtr::Lock* lock;                 // the owner server's lock, own_lock, or the transport lock
  QTR1_bcb_s* pending_next;        // the owner's pending list
  QTR1_accept_t accept;            // set by the transport's invite
  qtr::TCB* tcb;
  void* wait_data;
  qtr::CCB** slots;                // circuit index
  void* spare_circuit;             // a deleted circuit's block, for the binding's next one
  QTR1_server_s* owner;
  // 1-based place in the owner's listen set; changed under the owner's lock, read by a
  // wait on a copy of the set outside it.
  std::atomic<uint32_t> listen_index;
  std::atomic<uint32_t> posted;    // events posted by waits (set outside the lock)
  std::atomic<uint32_t> flags;     // kBinding*; the end of the process reads them too
  uint32_t use_count;
  // The length of the protocol's header before each external address of the binding.
  uint16_t header_length;
  bool on_reuse_list;
  // The lock of a binding made for plain calls, so that the receives of the callers of
  // one transport do not wait for each other; the transport lock still guards the
  // transport's reuse list, taken after this one.
  qtr::Lock own_lock;
};

namespace qtr {

using BCB = QTR1_bcb_s;

struct CCB : QTR1_ccb_s {
  CCB* list_next;                  // the binding's circuit list
  CCB* list_prev;
  QTR1_ad_t common;                // the peer's common form inside the external address
  QTR1_ad_t native;                // the peer's native address
  CCB* slot_next;                  // chain of its circuit-index slot
  CCB* slot_prev;
  CCB* event_next;                 // the owner's closed list
  std::atomic<uint32_t> flags;     // read unlocked by send and receive
  uint32_t use_count;
  QTR1_cr_t record;
  QTR1_corr_t correlator;
  uint16_t slot;                   // equal to the slot count while in no slot
  uint16_t header_length;
};

inline CCB* AsCCB(QTR1_ccb_t* circuit) { return static_cast<CCB*>(circuit); }

// A resolved destination: also the object behind a client link.
struct BLE {
  InternalAddress address;
  QTR1_corr_t correlator;
  uint16_t slot;
  std::atomic<uint32_t> handle;    // the link handle, 0 once unbound
};

// Block sizes of a transport's bindings and circuits (header and trailing areas).
uint32_t EndpointBlockSize(const TCB* tcb);
uint32_t CircuitBlockSize(const TCB* tcb);

QTR1_stc_t NewEndpoint(BCB** out, uint16_t code);
// A null lock gives the binding its own lock.
QTR1_stc_t Bind(BCB** out, uint16_t code, uint32_t endpoint, Lock* lock, uint32_t options);
QTR1_stc_t NewCircuit(CCB** out, BCB* bcb);
void EnrollCCB(CCB* ccb);
// The same, for a circuit whose index slot its caller has just found for its native address.
void EnrollCCB(CCB* ccb, uint16_t slot);
void RemoveCCB(CCB* ccb);
QTR1_stc_t DeleteCircuit(CCB* ccb);
QTR1_stc_t DeleteEndpoint(BCB* bcb);
QTR1_stc_t DropCCB(CCB* ccb, bool* delete_binding);
// The caller's guard of a lock that others wait on (the transport's, a server's), given up
// while a new binding connects (a TCP connect, a TLS handshake): the binding is known to
// no other thread until Call returns. While the lock is given up the binding shows in
// *connecting, where one may shut it (cleared again under the lock).
struct ConnectWindow {
  LockGuard* held;
  BCB** connecting;  // may be null
};

// Binds (when *bcb is null) and connects a circuit to the destination; the new binding
// takes `lock` as its own.
QTR1_stc_t Call(BCB** bcb, CCB** ccb, BLE* destination, Lock* lock, ConnectWindow window);
// Shuts the socket of a binding whose connection is being made on another thread.
void ShutConnecting(BCB* bcb);
QTR1_stc_t NewBLE(BLE** out, const QTR1_address_t* address, uint32_t length, uint32_t options);
QTR1_stc_t CallBLE(CCB** out, BLE* destination, uint32_t config);
void DeleteBLE(BLE* destination);
void DestroyLink(void* destination);

// Counts one more use of a circuit (and of its binding at the circuit's
// first use). The binding's lock is held.
void UseCircuit(CCB* ccb);

// The circuit index slot of a native address on a transport.
uint16_t SlotOf(const TCB* tcb, QTR1_ad_t* native);

// Makes a circuit's common and external address from its native address.
void SetCircuitAddress(CCB* ccb, const QTR1_ad_t* native, uint32_t header_length);

// Ends the connections still listed, releasing nothing; run once at process end.
void CloseAllEndpoints(SDB* sdb);

}  // namespace qtr
