// The table behind field 368's object handles: a handle is a slot number and a check
// number, so a handle whose slot was released and reused no longer maps back.
#include <array>
#include <mutex>

#include "xdpudp/data_field.h"

namespace {

constexpr uint32_t kSlots = 1024;

struct Slot {
  void* object = nullptr;
  uint32_t check = 0;  // grows with every registration of the slot
};

struct HandleTable {
  std::mutex lock;
  std::array<Slot, kSlots> slots;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // kept to process end
  return *table;
}

// Slot in the low 16 bits, check number (1 to 65535) in the high 16 bits.
uint32_t MakeHandle(uint32_t slot, uint32_t check) { return (check << 16) | slot; }

}  // namespace

uint32_t QAV0_RegisterObjectHandle(void* object) {
  if (object == nullptr) return 0;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  for (uint32_t i = 0; i < kSlots; ++i) {
    Slot& slot = table.slots[i];
    if (slot.object != nullptr) continue;
    slot.check = slot.check % 0xFFFF + 1;
    slot.object = object;
    return MakeHandle(i, slot.check);
  }
  return 0;
}

void* QAV0_ObjectFromHandle(uint32_t handle) {
  uint32_t index = handle & 0xFFFF;
  uint32_t check = handle >> 16;
  if (index >= kSlots || check == 0) return nullptr;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  const Slot& slot = table.slots[index];
  return slot.check == check ? slot.object : nullptr;
}

void QAV0_ReleaseObjectHandle(uint32_t handle) {
  uint32_t index = handle & 0xFFFF;
  uint32_t check = handle >> 16;
  if (index >= kSlots || check == 0) return;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Slot& slot = table.slots[index];
  if (slot.check == check) slot.object = nullptr;
}
