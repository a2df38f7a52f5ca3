// The registry of families, protocols, transports and interfaces, and the
// process block (SDB) that holds it together with the configuration.
#pragma once

#include <atomic>
#include <cstdint>

#include "base.h"
#include "qtr/driver.h"

struct QTR1_bcb_s;

namespace qtr {

struct TCB;
using BCB = ::QTR1_bcb_s;
struct WaitBlock;
struct Keyword;

inline constexpr uint32_t kMaxFamilies = 16;
inline constexpr uint32_t kMaxProtocols = 8;
inline constexpr uint32_t kMaxMethods = 3;
inline constexpr uint32_t kMaxWaitVectors = 128;
inline constexpr uint32_t kMaxInterfaces = 127;
inline constexpr uint32_t kMaxConfigTables = 16;
inline constexpr uint32_t kMaxTransports = 128;  // reuse lists by sequence number
inline constexpr uint32_t kNativeBufferLength = 128;

// Protocol-sequence code fields.
inline uint16_t FamilyOf(uint16_t code) { return code & 0x000F; }
inline uint16_t ProtocolOf(uint16_t code) { return (code >> 4) & 0x7; }
inline uint16_t MethodOf(uint16_t code) { return (code >> 7) & 0x3; }
inline uint16_t InterfaceOf(uint16_t code) { return (code >> 9) & 0x7F; }
inline uint16_t ProtseqOf(uint16_t code) { return code & 0x007F; }

inline uint32_t RoundUp8(uint32_t n) { return (n + 7u) & ~7u; }

// A family's address-family vector as the registry keeps it, chained: the
// overrides of transports first, the family's own vector last.
struct MergedVector {
  MergedVector* next;
  void* context;
  QTR1_avt_t avt;
};

struct ProtocolBlock;

struct FCB {
  FCB* next;
  ProtocolBlock* protocols[kMaxProtocols];
  // Head: the name-converting vector. Opening a transport may put a new head
  // in front while other threads convert addresses, so the head is published
  // with a release store once its link is set, and read with acquire loads.
  std::atomic<MergedVector*> chain;
  const char* name;          // lower case
  uint32_t name_length;
  uint16_t index;
  MergedVector own;          // always the last of the chain: numeric
  char text[1];              // the name, allocated with the block
};

struct ProtocolBlock {
  ProtocolBlock* next;
  const char* name;
  uint32_t name_length;
  uint32_t transport_count;
  std::atomic<uint32_t> interfaces;
  uint16_t code;
  std::atomic<TCB*> default_transport;  // the first opened; set while others resolve
  TCB* methods[kMaxMethods];
  TCB* transports;           // newest first
};

// Transport flags.
inline constexpr uint32_t kTransportDisabled = 1;
inline constexpr uint32_t kTransportNotOpened = 2;

struct TCB {
  TCB* next;                 // process transport list (preference order)
  TCB* next_in_protocol;
  const QTR1_ovt_t* open_vector;
  const QTR1_tvt_t* tvt;
  const QTR1_wvt_t* wvt;
  uint32_t wvt_index;
  FCB* fcb;
  ProtocolBlock* protocol;
  const char* name;
  uint32_t name_length;
  uint32_t sequence;
  uint16_t code;             // family, protocol and method
  Lock lock;                 // guards outbound endpoints and the reuse list
  uint32_t address_length;   // the family's largest, rounded up to 8
  uint32_t endpoint_size;
  uint32_t endpoint_data_length;
  uint32_t endpoint_wait_length;
  uint32_t circuit_size;
  uint32_t circuit_data_length;
  std::atomic<uint32_t> first_interface;  // set last when the transport opens
  uint32_t interface_count;
  uint32_t interface_limit;
  std::atomic<uint32_t> flags;
  QTR1_epn_t* pool;          // endpoint pool ring (keyword "pool")
  QTR1_epn_t* pool_last;     // while configuring: the ring's last element
  std::atomic<MergedVector*> merged;  // merged vector in use, set when the transport opens
  MergedVector* own_copy;    // override merged into a copy of the chain head
  QTR1_cr_t record;          // call-record template
  uint32_t slots;            // circuit-index slots: 1, or 127 for datagrams
};

struct ICB {
  QTR1_ad_t* descriptor;
  uint16_t code;
  TCB* tcb;
};

// A configuration context made by QTR1_ConfigNew.
struct ConfigTable {
  uint32_t element_size;
  uint8_t* base;
};

// Intrusive doubly linked list of bindings (reuse lists).
struct BindingList {
  BCB* head;
  BCB* tail;
};

// Process flags.
inline constexpr uint32_t kSetupBound = 1;
inline constexpr uint32_t kUnsupportedKeywords = 2;
inline constexpr uint32_t kNewRawIp4 = 4;

struct SDB {
  Lock registry_lock;
  Lock endpoint_lock;
  OnceGate setup_gate;
  uint32_t families;
  FCB* family_table[kMaxFamilies];
  FCB* family_list;
  TCB* transports;
  ProtocolBlock* protocols;
  uint32_t transport_count;
  const QTR1_wvt_t* wait_vectors[kMaxWaitVectors];
  uint32_t wait_vector_count;
  uint32_t max_fixed_private;
  uint32_t max_entry_private;
  ICB icbs[kMaxInterfaces + 1];
  // The interfaces' descriptors: a family's first binding sets its port in them (the pipe
  // family's setup, inside the transport's bind) while other threads copy them.
  Lock interface_lock;
  std::atomic<uint32_t> interfaces;
  uint32_t max_native;
  uint32_t max_common;
  QTR1_ad_t* descriptors;
  uint32_t protocol_count;
  uint8_t header_length[128];
  Keyword* keywords;
  std::atomic<uint32_t> flags;
  uint32_t keyword_counter;
  uint32_t config_count;
  ConfigTable configs[kMaxConfigTables];
  BindingList reuse[kMaxTransports];
  BCB* endpoints_head;
  BCB* endpoints_tail;
  WaitBlock* free_waits;
  Lock open_lock;
  uint32_t ble_class;
  const char* setting;       // the transport setting's text, for the process life
  void* stack_module;        // the SNA stack's APPC library and its driver, kept loaded
  void* driver_module;       // for the process life
};

// An address in the library's internal form.
struct InternalAddress {
  alignas(8) uint8_t native[kNativeBufferLength];
  QTR1_ad_t descriptor;
  ICB* icb;
  TCB* tcb;
  FCB* fcb;
  uint32_t header_length;
  uint16_t protseq;
};

// Internalize options.
inline constexpr uint32_t kInternalizeCodeMask = 0xFFFF;
inline constexpr uint32_t kInternalizeOpen = 0x20000000;
inline constexpr uint32_t kInternalizeZero = 0x40000000;
inline constexpr uint32_t kInternalizeTruncate = 0x80000000;

// The registry block; with `bind` set, binds the set-up once per process.
SDB* LocateSDB(bool bind);

QTR1_stc_t RegisterFamily(SDB* sdb, uint16_t index, const char* name, void* context,
                          const QTR1_avt_t* avt);
void MergeAVT(SDB* sdb, MergedVector* merged, const QTR1_avt_t* avt, void* context);
QTR1_stc_t RegisterTransport(SDB* sdb, uint16_t code, const char* protocol,
                             const char* transport, void* context,
                             const QTR1_avt_t* override_vector, const QTR1_tvt_t* tvt,
                             const QTR1_wvt_t* wvt, const QTR1_ovt_t* open_vector);
QTR1_stc_t Resolve(uint16_t code, ICB** icb, TCB** tcb, FCB** fcb);
QTR1_stc_t ProtseqToString(SDB* sdb, FCB** fcb, uint16_t code, char* text, uint32_t* size);
uint16_t ProtseqFromString(SDB* sdb, const char* text, uint32_t length);
QTR1_stc_t OpenTransportProvider(SDB* sdb, TCB* tcb);
QTR1_stc_t Internalize(InternalAddress* address, QTR1_ad_t* external, const uint8_t* record,
                       uint32_t length, uint32_t options);

// The head (name conversion) and the last (numeric, the family's own) vector
// of a family's chain.
inline const MergedVector* ChainHead(const FCB* fcb) {
  return fcb->chain.load(std::memory_order_acquire);
}
inline const MergedVector* ChainLast(const FCB* fcb) { return &fcb->own; }

// The merged vector a transport's addresses convert with.
inline const MergedVector* VectorOf(const TCB* tcb) {
  const MergedVector* merged = tcb->merged.load(std::memory_order_acquire);
  return merged ? merged : ChainHead(tcb->fcb);
}

// Wait-vector index of a transport's wait vector in the SDB table.
inline bool IsOpen(const TCB* tcb) { return tcb->first_interface != 0; }

}  // namespace qtr
