// Send and receive buffers in five size classes, kept on free lists for reuse.
#include <cstdlib>

#include "verbs.h"

namespace {

// Gives the first class whose size holds the length, or -1 if the length exceeds all of them; the
// smallest fit depends on sizes in ascending order.
int ClassOf(const QTRAPPC_pab_t* pab, uint32_t length) {
  for (int i = 0; i < QTRAPPC_BUFFER_CLASSES; ++i)
    if (length <= pab->buffer_sizes[i]) return i;
  return -1;
}

}  // namespace

extern "C" void* QTRAPPC_GetBuffer(uint32_t length) {
  QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
  if ((pab->status & QTRAPPC_INITIALISED) == 0) return nullptr;
  const int cls = ClassOf(pab, length);
  if (cls < 0) return nullptr;
  qth::pthread_mutex_lock(&pab->buffer_lock);
  void* buffer = pab->free_lists[cls];
  // A free buffer stores the link to the next one in its own first bytes.
  if (buffer != nullptr) pab->free_lists[cls] = *static_cast<void**>(buffer);
  qth::pthread_mutex_unlock(&pab->buffer_lock);
  // The full class size is allocated, so the buffer can later serve other lengths of its class.
  if (buffer == nullptr) buffer = malloc(pab->buffer_sizes[cls]);
  return buffer;
}

// The length must fall in the same class as the one passed to QTRAPPC_GetBuffer, because it alone
// selects the list.
extern "C" void QTRAPPC_FreeBuffer(uint32_t length, void* buffer) {
  QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
  const int cls = ClassOf(pab, length);
  if (buffer == nullptr || cls < 0) return;
  qth::pthread_mutex_lock(&pab->buffer_lock);
  *static_cast<void**>(buffer) = pab->free_lists[cls];
  pab->free_lists[cls] = buffer;
  qth::pthread_mutex_unlock(&pab->buffer_lock);
}
