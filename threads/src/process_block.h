// Process-wide state of the threads layer: the process block, built at the
// first call that needs it, and the component table it points to.
#pragma once

#include <atomic>
#include <cstdint>

#include "qfn/bss1.h"
#include "qfn/res1.h"
#include "qth/pthread.h"

namespace qth::detail {

// An attribute set; also the layout of the two default sets.
struct QTHT_tab_t {
  pthread_attr_t handle;
  std::uint32_t flags;
  // Stack of the threads created with these attributes, in bytes; 0 leaves it to the
  // creating thread's block.
  std::uint32_t stack_size;
};
inline constexpr std::uint32_t kAttrJoinable = 0x1;

struct QTHT_cvt_t {
  QTHT_tab_t default_joinable;  // pthread_create always uses it
  QTHT_tab_t default_detached;  // pthread_create_6201 without attributes; pthread_attr_init copies it
  RES1_Class condition_class;
  RES1_Class thread_class;
  RES1_Class attribute_class;
};

// Slots of the table of waiter counts (waiter_counts.h): 2 to this power.
inline constexpr unsigned kWaiterCountBits = 12;

struct QTHT_pcb_t {
  QTHT_cvt_t* components;
  BSS1_Lock key_table_lock;  // held while a key is created or a destructor is read
  // Read without the lock (through atomic_ref); written under it.
  std::uint32_t key_count;
  std::uint32_t key_capacity;
  pthread_destructor_t* destructors;  // entry key-1; key_capacity entries
  // Read and written through atomic_ref only.
  std::uint64_t waiter_counts[1u << kWaiterCountBits];
};

void QTHT_NewPCB(void* block);
void QTHT_DeletePCB(void* block);
void build_cvt(void* block);

// The anchor of the process block; its address is set once, at the first call
// of ProcessBlock().
extern BSS1_Descriptor process_descriptor;
QTHT_pcb_t* BuildProcessBlock() noexcept;

// The process block. Every call of the layer passes here, so the common case
// (the block exists) is inline.
inline QTHT_pcb_t* ProcessBlock() {
  void* block = std::atomic_ref<void*>(process_descriptor.address).load(std::memory_order_acquire);
  return block != nullptr ? static_cast<QTHT_pcb_t*>(block) : BuildProcessBlock();
}
QTHT_cvt_t* Components();

}  // namespace qth::detail
