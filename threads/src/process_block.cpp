/*
 * Builds the two process-wide blocks on first use and registers the handle classes.
 * BuildProcessBlock resolves the process block, whose constructor in turn resolves the component
 * table, so the classes exist before a caller gets the process block. A failure on this path ends
 * the process.
 */
#include "process_block.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "condition.h"
#include "thread_attr.h"
#include "thread_block.h"
#include "trace.h"

namespace qth::detail {

BSS1_Descriptor process_descriptor{sizeof(QTHT_pcb_t), QTHT_NewPCB, QTHT_DeletePCB, 0, nullptr};

namespace {

BSS1_Descriptor component_descriptor{sizeof(QTHT_cvt_t), build_cvt, nullptr, 0, nullptr};

// Returns only on success, so the class fields can be used afterwards without a check.
void RegisterClass(RES1_Class* cls, RES1_Destructor destructor, const char* name) {
  if (RES1_Register(cls, destructor, name, std::strlen(name)) != 0) {
    // Without its classes the layer cannot hand out a single handle.
    std::fprintf(stderr, "QTH: cannot register resource class %s\n", name);
    std::abort();
  }
}

// Takes the address already set in the descriptor, if there is one; the acquire load makes the
// block's contents visible along with it. Does not return null.
template <typename Block>
Block* Resolve(BSS1_Descriptor* descriptor) {
  void* block = std::atomic_ref<void*>(descriptor->address).load(std::memory_order_acquire);
  if (block == nullptr) block = BSS1_ResolveProcess(descriptor, __FILE__, __LINE__);
  if (block == nullptr) {
    std::fprintf(stderr, "QTH: no memory for the process block\n");
    std::abort();
  }
  return static_cast<Block*>(block);
}

}  // namespace

// Only the joinable default gets the flag; the other set differs from it by that bit.
void build_cvt(void* block) {
  auto* components = static_cast<QTHT_cvt_t*>(block);
  RAS1_ComponentDebug("QTH_DEBUG=QPY_DEBUG=MOVANTA_DEBUG");
  components->default_joinable.flags |= kAttrJoinable;
  RegisterClass(&components->attribute_class, QTHT_DeleteTAB, "pthread_attr_t");
  RegisterClass(&components->condition_class, QTHT_FreeCAB, "pthread_cond_t");
  RegisterClass(&components->thread_class, QTHT_DeleteTCB, "pthread_t");
}

// Runs while the block is being built, so it reaches the components through their own descriptor
// and not through ProcessBlock().
void QTHT_NewPCB(void* block) {
  auto* process = static_cast<QTHT_pcb_t*>(block);
  process->components = Resolve<QTHT_cvt_t>(&component_descriptor);
  BSS1_InitializeLock(&process->key_table_lock);
}

void QTHT_DeletePCB(void* block) {
  auto* process = static_cast<QTHT_pcb_t*>(block);
  BSS1_DestroyLock(&process->key_table_lock);
}

QTHT_pcb_t* BuildProcessBlock() noexcept { return Resolve<QTHT_pcb_t>(&process_descriptor); }

QTHT_cvt_t* Components() { return ProcessBlock()->components; }

}  // namespace qth::detail
