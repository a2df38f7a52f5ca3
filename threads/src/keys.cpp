// Thread-specific data keys. Keys are never deleted; the table of destructors
// grows 32 entries at a time, and each thread's value array straight to the
// table's size.
#include "keys.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "process_block.h"
#include "trace.h"

namespace qth {
namespace {

using detail::QTHT_pcb_t;
using detail::QTHT_tcb_t;

constexpr std::uint32_t kKeyGrowth = 32;

// Pairs with Publish: a thread that sees a new key_count here also sees the key_capacity stored
// before it.
std::uint32_t Published(std::uint32_t& field) {
  return std::atomic_ref<std::uint32_t>(field).load(std::memory_order_acquire);
}

void Publish(std::uint32_t& field, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(field).store(value, std::memory_order_release);
}

// Holds the key table lock for a scope, so that an early return gives it back too.
class KeyTableLock {
 public:
  explicit KeyTableLock(QTHT_pcb_t* process) : lock_(&process->key_table_lock) {
    BSS1_GetLock(lock_);
  }
  ~KeyTableLock() { BSS1_ReleaseLock(lock_); }
  KeyTableLock(const KeyTableLock&) = delete;
  KeyTableLock& operator=(const KeyTableLock&) = delete;

 private:
  BSS1_Lock* lock_;
};

// Null when the key was created without a destructor. The lock is given back on return, so the
// destructor itself runs without it and may create keys.
pthread_destructor_t DestructorOf(QTHT_pcb_t* process, std::uint32_t key) {
  // A key creation in another thread may replace the table; read it under the lock.
  KeyTableLock hold(process);
  if (key > process->key_count || process->destructors == nullptr) return nullptr;
  return process->destructors[key - 1];
}

}  // namespace

namespace detail {

// A destructor runs while its value is still in the slot, which is cleared once it returns. A
// value whose key has no destructor is left alone; only its slot goes, with the array. The three
// fields are reset together, so a second call finds no key to visit.
void RunKeyDestructors(QTHT_tcb_t* block) {
  QTHT_pcb_t* process = ProcessBlock();
  for (std::uint32_t key = block->highest_key; key >= 1; --key) {
    if (key > block->value_count) continue;
    void* value = block->values[key - 1];
    if (value == nullptr) continue;
    pthread_destructor_t destructor = DestructorOf(process, key);
    if (destructor == nullptr) continue;
    destructor(value);
    block->values[key - 1] = nullptr;
  }
  std::free(block->values);
  block->values = nullptr;
  block->value_count = 0;
  block->highest_key = 0;
}

}  // namespace detail

int pthread_key_create(pthread_key_t* key, pthread_destructor_t destructor) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_pcb_t* process = detail::ProcessBlock();
  KeyTableLock hold(process);
  const std::uint32_t new_key = process->key_count + 1;
  // Grows one entry early: key 1 makes a table of 32 and key 32 already one of 64, so the capacity
  // stays above the newest key.
  if (new_key >= process->key_capacity) {
    const std::uint32_t capacity = process->key_capacity + kKeyGrowth;
    auto* table = static_cast<pthread_destructor_t*>(std::calloc(capacity, sizeof(pthread_destructor_t)));
    if (table == nullptr) QTH_FAIL(ENOMEM);
    if (process->destructors != nullptr) {
      std::memcpy(table, process->destructors, process->key_capacity * sizeof(pthread_destructor_t));
    }
    std::free(process->destructors);
    process->destructors = table;
    // Changed only after the copy, which needs the old capacity as its length.
    Publish(process->key_capacity, capacity);
  }
  process->destructors[new_key - 1] = destructor;
  // Stored last: from here on other threads accept the key without taking the lock, and its table
  // entry must be in place by then.
  Publish(process->key_count, new_key);
  if (key != nullptr) *key = new_key;
  RAS1_RETURN(0);
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* block = detail::QTHT_LocateTCB();
  if (block == nullptr) QTH_FAIL(ENOSYS);
  if (block->Has(detail::kFlagExiting)) QTH_FAIL(EBUSY);
  QTHT_pcb_t* process = detail::ProcessBlock();
  if (key == 0 || key > Published(process->key_count)) QTH_FAIL(EINVAL);
  // The array grows only when a key falls outside it. With 32 slots and key 40 the table has 64
  // entries, so the new array gets 64: the 32 old values are copied and the others start as null.
  if (key - 1 >= block->value_count) {
    std::uint32_t count = Published(process->key_capacity);
    if (count < key) count = key;
    // Allocated before the old array is given up, so a failure leaves the earlier values as they
    // were.
    auto* values = static_cast<void**>(std::calloc(count, sizeof(void*)));
    if (values == nullptr) QTH_FAIL(ENOMEM);
    if (block->values != nullptr) std::memcpy(values, block->values, block->value_count * sizeof(void*));
    std::free(block->values);
    block->values = values;
    block->value_count = count;
  }
  block->values[key - 1] = const_cast<void*>(value);
  // RunKeyDestructors counts down from this mark. Storing null raises it too; the pass then skips
  // that slot.
  if (key > block->highest_key) block->highest_key = key;
  RAS1_RETURN(0);
}

int pthread_getspecific(pthread_key_t key, void** value) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* block = detail::QTHT_LocateTCB();
  if (block == nullptr) QTH_FAIL(ENOSYS);
  if (key == 0 || key > Published(detail::ProcessBlock()->key_count)) QTH_FAIL(EINVAL);
  // A valid key beyond this thread's array was never set by it: that reads as null and is no
  // error.
  if (value != nullptr) *value = key - 1 < block->value_count ? block->values[key - 1] : nullptr;
  RAS1_RETURN(0);
}

// Hands back the value itself, so a missing thread block, key 0, a key beyond the array and a
// stored null all look alike to the caller.
void* pthread_getspecific_6201(pthread_key_t key) {
  RAS1_FUNCTION(detail::kComponent);
  QTHT_tcb_t* block = detail::QTHT_LocateTCB();
  if (block == nullptr || key == 0 || key > block->value_count) return nullptr;
  return block->values[key - 1];
}

}  // namespace qth
