// Lookup lists in the requester heap, and the table of the live ones.
#include "lookup_list.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "qlbcore/qlbds.h"
#include "qlbreq/lookup.h"

namespace qlbreq::lookup {
namespace {

// The live lists of this process; a list leaves it before anything of it is freed.
struct LiveLists {
  std::mutex mutex;
  std::unordered_set<const void*> lists;
};

LiveLists& Live() {
  static LiveLists live;
  return live;
}

void* Cleared(size_t size) {
  void* block = qlbdsmal(static_cast<uint32_t>(size), __FILE__, __LINE__);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

}  // namespace

LookupList* CreateList(uint32_t sequence) {
  auto* list = static_cast<LookupList*>(Cleared(sizeof(LookupList)));
  if (list == nullptr) return nullptr;
  list->sequence = sequence;
  list->self = list;
  try {
    LiveLists& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.lists.insert(list);
  } catch (...) {
    qlbdsfre(list, __FILE__, __LINE__);
    return nullptr;
  }
  return list;
}

ResultBuffer* AddBuffer(LookupList* list) {
  auto* buffer = static_cast<ResultBuffer*>(Cleared(sizeof(ResultBuffer)));
  if (buffer == nullptr) return nullptr;
  buffer->previous = list->lastBuffer;
  (list->lastBuffer != nullptr ? list->lastBuffer->next : list->firstBuffer) = buffer;
  list->lastBuffer = buffer;
  ++list->bufferCount;
  return buffer;
}

void FreeBuffer(LookupList* list, ResultBuffer* buffer) {
  (buffer->previous != nullptr ? buffer->previous->next : list->firstBuffer) = buffer->next;
  (buffer->next != nullptr ? buffer->next->previous : list->lastBuffer) = buffer->previous;
  --list->bufferCount;
  qlbdsfre(buffer, __FILE__, __LINE__);
}

bool AllocateResults(LookupList* list, uint32_t slotCount) {
  const size_t size = static_cast<size_t>(slotCount) * 2 * SQL1_LB_SLOT_SIZE;
  auto* block = static_cast<char*>(Cleared(size));
  if (block == nullptr) return false;
  list->addresses = block;
  list->annotations = block + static_cast<size_t>(slotCount) * SQL1_LB_SLOT_SIZE;
  return true;
}

void DestroyList(const void* address) {
  {
    LiveLists& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.lists.erase(address) == 0) return;
  }
  auto* list = static_cast<LookupList*>(const_cast<void*>(address));
  list->self = nullptr;
  while (list->firstBuffer != nullptr) FreeBuffer(list, list->firstBuffer);
  if (list->addresses != nullptr) qlbdsfre(list->addresses, __FILE__, __LINE__);
  qlbdsfre(list, __FILE__, __LINE__);
}

}  // namespace qlbreq::lookup
