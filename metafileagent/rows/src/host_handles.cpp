// Making host handles and finding their attributes.
#include "xdpudp/host_handles.h"

#include <atomic>
#include <cstring>

#include "rows_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB handles_trace = {"host_handles", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kNumericValueSize = 65;  // a formatted number of up to 64 characters

// Lives for the process, so a restarted provider never reuses a live number.
std::atomic<uint32_t> handle_counter{0};

bool InChain(DP_Anchor* anchor, uint32_t handle) {
  for (GNXhandleEntry* entry = anchor->pFirstGNXhandle; entry != nullptr; entry = entry->pNext)
    if (entry->GNXhandle == handle) return true;
  return false;
}

// The next number, 1 to 2147483647, passing numbers the provider's chain still holds.
uint32_t NextHandle(DP_Anchor* anchor) {
  for (;;) {
    uint32_t current = handle_counter.load();
    uint32_t next;
    do {
      next = current >= 2147483647u ? 1 : current + 1;
    } while (!handle_counter.compare_exchange_weak(current, next));
    if (!InChain(anchor, next)) return next;
  }
}

// The source's attribute list: its order list when it has one, else its attributes.
AttributeEntry* FirstAttribute(SourceEntry* source, bool* ordered) {
  *ordered = source->pAttrOrderList != nullptr;
  return *ordered ? source->pAttrOrderList : source->pATR;
}

// Fills the next slot for the attribute; false when storage gave out.
bool FillSlot(GNXhandleEntry* entry, int slot, const AttributeEntry* attribute) {
  size_t nameLength = strnlen(attribute->AttrName, sizeof attribute->AttrName);
  int32_t valueSize = QAVP_IsNumericAttributeType(attribute->AttrType) != 0
                          ? kNumericValueSize
                          : attribute->MaxAttrValueSize + 1;
  auto* name = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(nameLength + 1)));
  auto* value = static_cast<char*>(QAV0_GetStorage(valueSize > 0 ? valueSize : 1));
  if (name == nullptr || value == nullptr) {
    QAV0_FreeStorage(&name);
    QAV0_FreeStorage(&value);
    return false;
  }
  memcpy(name, attribute->AttrName, nameLength);
  entry->attrNameArray[slot] = name;
  entry->attrValueArray[slot] = value;
  entry->attrValueSize[slot] = valueSize > 0 ? valueSize : 1;
  return true;
}

}  // namespace

uint32_t QAVP_AllocateGNXhandleEntry(DP_Anchor* anchor, ApplicationEntry* application,
                                     TableEntry* table, SourceEntry* source) {
  if (source == nullptr || anchor == nullptr) {
    ROWS_ERROR(handles_trace,
               "*** No SourceEntry parameter was provided with ApplicationEntry @%p TableEntry "
               "@%p\n",
               static_cast<void*>(application), static_cast<void*>(table));
    return 0;
  }
  auto* entry = static_cast<GNXhandleEntry*>(QAV0_GetStorage(sizeof(GNXhandleEntry)));
  if (entry == nullptr) {
    ROWS_ERROR(handles_trace, "*** Unable to allocate GNXhandleEntry for length %d bytes\n",
               static_cast<int>(sizeof(GNXhandleEntry)));
    return 0;
  }
  entry->GNXhandle = NextHandle(anchor);
  entry->AEptr = application;
  entry->TEptr = table;
  entry->SEptr = source;
  bool ordered = false;
  int slot = 0;
  for (AttributeEntry* attribute = FirstAttribute(source, &ordered);
       attribute != nullptr && slot < kGNXhandleSlots;
       attribute = ordered ? attribute->pNextOrder : attribute->pNext) {
    if (attribute->AttrAccessible == 0) continue;
    // A slot without storage stays empty: the later attributes have no slot either.
    if (!FillSlot(entry, slot, attribute)) break;
    ++slot;
  }
  GNXhandleEntry** tail = &anchor->pFirstGNXhandle;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = entry;
  return entry->GNXhandle;
}

GNXhandleEntry* QAVP_FindGNXhandleEntry(DCHcomm* comm, uint32_t handle) {
  if (comm == nullptr || comm->pDPAB == nullptr || handle == 0) return nullptr;
  for (GNXhandleEntry* entry = comm->pDPAB->pFirstGNXhandle; entry != nullptr; entry = entry->pNext)
    if (entry->GNXhandle == handle) return entry;
  return nullptr;
}

AttributeEntry* QAVP_LocateAttributeByHandleEntry(GNXhandleEntry* entry, const char* name) {
  if (entry == nullptr || entry->SEptr == nullptr || name == nullptr) {
    ROWS_ERROR(handles_trace,
               "Error: Unable to locate AttributeEntry for GNXhandleEntry @%p attrName <%s>\n",
               static_cast<void*>(entry), name != nullptr ? name : "");
    return nullptr;
  }
  bool ordered = false;
  for (AttributeEntry* attribute = FirstAttribute(entry->SEptr, &ordered); attribute != nullptr;
       attribute = ordered ? attribute->pNextOrder : attribute->pNext)
    if (strncmp(attribute->AttrName, name, sizeof attribute->AttrName) == 0 &&
        strlen(name) < sizeof attribute->AttrName)
      return attribute;
  return nullptr;
}

int QAVP_LocateAttributeArrayIndex(GNXhandleEntry* entry, const char* name) {
  if (entry == nullptr || name == nullptr) return -1;
  for (int slot = 0; slot < kGNXhandleSlots && entry->attrNameArray[slot] != nullptr; ++slot)
    if (strcmp(entry->attrNameArray[slot], name) == 0) return slot;
  return -1;
}
