// Thread attributes: they return the error number.
#include "thread_attr.h"

#include <cerrno>
#include <cstdlib>

#include "trace.h"

namespace qth {
namespace detail {

// Destructor of the attribute class, registered in build_cvt; it frees what pthread_attr_init
// allocated.
void QTHT_DeleteTAB(void* object) {
  RAS1_FUNCTION(kComponent);
  auto* block = static_cast<QTHT_tab_t*>(object);
  QTH_DETAIL("attribute cleanup: pthread_attr_t(0x%08lX) QTHT_tab_t(%p)\n",
             static_cast<unsigned long>(block->handle), object);
  std::free(block);
}

// A block returned here is held in use: the caller must match it with one RES1_Drop of the same
// handle. After null there is nothing to drop.
QTHT_tab_t* UseAttributes(pthread_attr_t handle) {
  void* object = nullptr;
  if (RES1_Use(handle, Components()->attribute_class, &object) != 0) return nullptr;
  return static_cast<QTHT_tab_t*>(object);
}

}  // namespace detail

using detail::QTHT_tab_t;

// The caller's handle is zeroed first and set only once the block is registered, so it stays 0
// when memory or the handle cannot be had.
int pthread_attr_init(pthread_attr_t* attributes) {
  RAS1_FUNCTION(detail::kComponent);
  if (attributes == nullptr) RAS1_RETURN(EINVAL);
  *attributes = 0;
  detail::QTHT_cvt_t* components = detail::Components();
  auto* block = static_cast<QTHT_tab_t*>(std::calloc(1, sizeof(QTHT_tab_t)));
  if (block == nullptr) RAS1_RETURN(ENOMEM);
  *block = components->default_detached;
  // Comes after the copy of the defaults, which overwrites the whole block, its handle field
  // included. On failure no handle leads to the block, so it is freed directly.
  if (RES1_Create(&block->handle, components->attribute_class, 0, block) != 0) {
    std::free(block);
    RAS1_RETURN(EAGAIN);
  }
  // Read while the block is still held; after the drop another thread that knows the handle could
  // destroy it.
  const pthread_attr_t handle = block->handle;
  *attributes = handle;
  QTH_DETAIL("attribute init: pthread_attr_t(0x%08lX) QTHT_tab_t(%p)\n",
             static_cast<unsigned long>(handle), static_cast<void*>(block));
  // The block now lives until it is destroyed.
  RES1_Drop(handle);
  RAS1_RETURN(0);
}

// The caller's variable is zeroed even when the handle turns out not to be valid, so the handle is
// copied out first and the later calls use the copy.
int pthread_attr_destroy(pthread_attr_t* attributes) {
  RAS1_FUNCTION(detail::kComponent);
  if (attributes == nullptr) RAS1_RETURN(EINVAL);
  const pthread_attr_t handle = *attributes;
  *attributes = 0;
  QTHT_tab_t* block = detail::UseAttributes(handle);
  if (block == nullptr) RAS1_RETURN(EINVAL);
  QTH_DETAIL("attribute destroy: pthread_attr_t(0x%08lX) QTHT_tab_t(%p)\n",
             static_cast<unsigned long>(handle), static_cast<void*>(block));
  RES1_Destroy(handle);
  RES1_Drop(handle);
  RAS1_RETURN(0);
}

// Sets or clears one bit and leaves the stack size alone.
int pthread_attr_setdetachstate(pthread_attr_t* attributes, int state) {
  RAS1_FUNCTION(detail::kComponent);
  if (attributes == nullptr) RAS1_RETURN(EINVAL);
  QTHT_tab_t* block = detail::UseAttributes(*attributes);
  if (block == nullptr) RAS1_RETURN(EINVAL);
  QTH_DETAIL("pthread attr_t 0x%08lX: detachstate=%d\n", static_cast<unsigned long>(*attributes),
             state);
  int result = 0;
  if (state == kJoinable) {
    block->flags |= detail::kAttrJoinable;
  } else if (state == kDetached) {
    block->flags &= ~detail::kAttrJoinable;
  } else {
    // An unknown state changes nothing, but still goes on to the drop below, since the block is
    // held.
    result = EINVAL;
  }
  RES1_Drop(*attributes);
  RAS1_RETURN(result);
}

int pthread_attr_setstacksize(pthread_attr_t* attributes, std::uint32_t bytes) {
  RAS1_FUNCTION(detail::kComponent);
  if (attributes == nullptr) RAS1_RETURN(EINVAL);
  // 0 passes as the request for the default size; from 1 up to one below the minimum is refused.
  // This comes before the handle is looked up, so there is no hold to give back.
  if (bytes != 0 && bytes < kMinimumStackSize) RAS1_RETURN(EINVAL);
  QTHT_tab_t* block = detail::UseAttributes(*attributes);
  if (block == nullptr) RAS1_RETURN(EINVAL);
  QTH_DETAIL("pthread attr_t 0x%08lX: stacksize=%u\n", static_cast<unsigned long>(*attributes),
             static_cast<unsigned>(bytes));
  block->stack_size = bytes;
  RES1_Drop(*attributes);
  RAS1_RETURN(0);
}

// Reports the stored number as it is, so 0 means that no size was chosen. With a null result
// pointer the call still checks the handle.
int pthread_attr_getstacksize(const pthread_attr_t* attributes, std::uint32_t* bytes) {
  RAS1_FUNCTION(detail::kComponent);
  if (attributes == nullptr) RAS1_RETURN(EINVAL);
  QTHT_tab_t* block = detail::UseAttributes(*attributes);
  if (block == nullptr) RAS1_RETURN(EINVAL);
  if (bytes != nullptr) *bytes = block->stack_size;
  RES1_Drop(*attributes);
  RAS1_RETURN(0);
}

// Turns the flag bit back into the constants that pthread_attr_setdetachstate accepts. A set fresh
// from pthread_attr_init reports what default_detached holds.
int pthread_attr_getdetachstate(const pthread_attr_t* attributes, int* state) {
  RAS1_FUNCTION(detail::kComponent);
  if (attributes == nullptr) RAS1_RETURN(EINVAL);
  QTHT_tab_t* block = detail::UseAttributes(*attributes);
  if (block == nullptr) RAS1_RETURN(EINVAL);
  if (state != nullptr) *state = (block->flags & detail::kAttrJoinable) != 0 ? kJoinable : kDetached;
  RES1_Drop(*attributes);
  RAS1_RETURN(0);
}

}  // namespace qth
