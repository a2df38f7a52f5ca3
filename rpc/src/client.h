// The client side's records: binding handles, the process block with its
// thread list, and each thread's client activity block.
#pragma once

#include "internal.h"

namespace qrp {

inline constexpr uint16_t kBound = 0x01;
inline constexpr uint16_t kEndpointKnown = 0x02;
inline constexpr uint16_t kFamilyKnown = 0x04;
inline constexpr uint16_t kLongContact = 0x10;
// A server's who-are-you callback: its wait ends after the handle's contact
// time however the sender answers, and at once when the server stops.
inline constexpr uint16_t kBoundedCallback = 0x40;

struct ClientHandle {
  uint16_t data_offset;  // 80
  uint16_t family;
  uint32_t magic;
  uuid__t object;
  const TIB* settings;
  uint32_t address_length;
  uint8_t address[104];
  uint16_t flags;
  uint16_t references;
  void* provider;
  void* encryption;
  FackControl blast;  // blast size, history, failures
  uint16_t last_acked;
  uint16_t acked_dups;
  uint16_t unacked_dups;
  uint32_t generation;
  uint32_t boot_time;
  uint32_t contact;
  uint32_t last_failure;
  uint32_t link;
};

struct ClientTAB;

struct ClientPAB {
  Defaults** defaults;
  ClientTAB* first;
  ClientTAB* last;
  BSS1_Lock list_lock;
  BSS1_Lock binding_lock;
  uint32_t generation;
  uint16_t long_dump;
  uint16_t no_callbacks;
  uint32_t options;  // bit 0: a fresh activity per call
};

struct ClientTAB {
  ClientTAB* next;
  ClientTAB* previous;
  uint8_t header[80];  // template of every packet of the thread's calls
  uuid__t* activity;
  ClientPAB* process;
  ClientHandle* in_call;
  // The header template holds the interface of the thread's last call (its UUID and
  // version, compared by value: the caller's record may be gone, or another at its address).
  bool interface_known;
  uint32_t sequence;
  uint32_t generation;
};

ClientPAB* ClientBlock();
ClientTAB* ClientThread();
// The client handle at this address, or null unless it is a live client
// handle (made by rpc__alloc_handle and not yet freed).
ClientHandle* AsClient(handle_t handle);
// Makes a handle's calls bounded callbacks that wait at most seconds.
void BoundCallbackWait(handle_t handle, uint32_t seconds);
// The seconds a call this thread starts now may run in all (CallTimeLimit), 0 for no limit.
uint32_t ThreadCallLimit();

// The registry of live client handles.
void RegisterClientHandle(const ClientHandle* handle);
void UnregisterClientHandle(const ClientHandle* handle);
bool IsLiveClientHandle(const void* handle);

}  // namespace qrp
