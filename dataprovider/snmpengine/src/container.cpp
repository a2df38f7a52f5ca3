// Value containers: one heap block, a guard header, the record, then the payload.
#include <cstdlib>
#include <cstring>

#include "gnxhost/snmp_values.h"

namespace gnxhost {
namespace {

// Allocates, resizes, copies and frees the blocks that hold SNMP values, handing out a pointer to
// the record 12 octets into the block. Freeing, resizing and copying step back from that pointer
// to check the guard's two marks, so it must come from snmp_alloc_container. The guard also keeps
// the whole block's size, by which realloc and grow decide whether new content fits in place.
// Callers go on with the returned pointer, since the old block may have been freed.
constexpr size_t kGuardSize = 12;
constexpr size_t kRecordSize = sizeof(snmpContainer);
static_assert(kRecordSize == 12);

uint8_t* BlockOf(const snmpContainer* c) {
  return reinterpret_cast<uint8_t*>(const_cast<snmpContainer*>(c)) - kGuardSize;
}

bool KindIsValid(uint8_t kind) { return kind >= 1 && kind <= 12; }

bool GuardIsIntact(const snmpContainer* c) {
  const uint8_t* block = BlockOf(c);
  return std::memcmp(block, "SnMp", 4) == 0 && std::memcmp(block + 8, "PmNs", 4) == 0;
}

// Counts guard, record and payload together, and stays the same when a container is reused in
// place.
uint32_t BlockSize(const snmpContainer* c) {
  uint32_t size;
  std::memcpy(&size, BlockOf(c) + 4, 4);
  return size;
}

// How many payload octets the kind needs for n elements.
size_t PayloadBytes(uint8_t kind, uint32_t n) {
  switch (kind) {
    case SNMP_REP_OCTETS: return n;
    case SNMP_REP_OID: return size_t{4} * n;
    case SNMP_REP_UNSIGNED64: return 8;
    default: return 4;
  }
}

}  // namespace

uint32_t* snmp_words(snmpContainer* c) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(c) + kRecordSize);
}
const uint32_t* snmp_words(const snmpContainer* c) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(c) + kRecordSize);
}
uint8_t* snmp_octets(snmpContainer* c) { return reinterpret_cast<uint8_t*>(c) + kRecordSize; }
const uint8_t* snmp_octets(const snmpContainer* c) {
  return reinterpret_cast<const uint8_t*>(c) + kRecordSize;
}
// The high word comes first: words 1 and 2 give 4294967298.
uint64_t snmp_counter64(const snmpContainer* c) {
  return (uint64_t{snmp_words(c)[0]} << 32) | snmp_words(c)[1];
}

// Size of the whole block, or 0 for an invalid kind or a size above 0x7fffffff. Guard and record
// take 24 octets: 8 payload octets give 44, 9 give 45, and an OID of 3 sub-identifiers gives 48.
uint32_t snmp_container_size(uint8_t kind, uint32_t n) {
  if (!KindIsValid(kind)) return 0;
  uint64_t size = 44;
  if (kind == SNMP_REP_OCTETS) size = uint64_t{n} + 36;
  if (kind == SNMP_REP_OID) size = uint64_t{n} * 4 + 36;
  if (size < 44) size = 44;
  if (size > 0x7fffffff) return 0;
  return static_cast<uint32_t>(size);
}

snmpContainer* snmp_alloc_container(uint8_t kind, uint32_t capacity) {
  uint32_t size = snmp_container_size(kind, capacity);
  if (size == 0) return nullptr;
  // Zeroed memory gives size_in_use and the other fields not set below a defined start.
  auto* block = static_cast<uint8_t*>(std::calloc(1, size));
  if (!block) return nullptr;
  std::memcpy(block, "SnMp", 4);
  std::memcpy(block + 4, &size, 4);
  std::memcpy(block + 8, "PmNs", 4);
  auto* c = reinterpret_cast<snmpContainer*>(block + kGuardSize);
  c->size = capacity;
  c->value_rep = kind;
  return c;
}

void snmp_free_container(snmpContainer* c) {
  if (!c || !GuardIsIntact(c)) return;
  uint8_t* block = BlockOf(c);
  std::memset(block, 0, kGuardSize);
  std::free(block);
}

// Content is not kept. In place the count drops to 0; otherwise a zeroed block replaces the old
// one. When this fails, c still belongs to the caller.
snmpContainer* snmp_realloc_container(snmpContainer* c, uint8_t kind, uint32_t capacity) {
  if (!c || !GuardIsIntact(c) || !KindIsValid(kind)) return nullptr;
  uint32_t needed = snmp_container_size(kind, capacity);
  if (needed == 0) return nullptr;
  if (needed <= BlockSize(c)) {
    c->size = capacity;
    c->size_in_use = 0;
    c->value_rep = kind;
    return c;
  }
  snmpContainer* fresh = snmp_alloc_container(kind, capacity);
  if (!fresh) return nullptr;
  snmp_free_container(c);
  return fresh;
}

// Adds n to the present size and keeps the content. Octets of size 8 in a 44-octet block, grown by
// 4, need 48 and move.
snmpContainer* snmp_grow_container(snmpContainer* c, uint32_t n) {
  if (!c || !GuardIsIntact(c)) return nullptr;
  uint64_t wanted = uint64_t{c->size} + n;
  if (wanted > 0x3fffffff) return nullptr;
  uint32_t needed = snmp_container_size(c->value_rep, static_cast<uint32_t>(wanted));
  if (needed == 0) return nullptr;
  if (needed <= BlockSize(c)) {
    c->size = static_cast<uint32_t>(wanted);
    return c;
  }
  snmpContainer* fresh = snmp_alloc_container(c->value_rep, static_cast<uint32_t>(wanted));
  if (!fresh) return nullptr;
  *fresh = *c;
  // The record assignment above brought the old size along.
  fresh->size = static_cast<uint32_t>(wanted);
  std::memcpy(snmp_octets(fresh), snmp_octets(c), BlockSize(c) - kGuardSize - kRecordSize);
  snmp_free_container(c);
  return fresh;
}

snmpContainer* snmp_copy_container(snmpContainer* target, const snmpContainer* source) {
  if (!source || !GuardIsIntact(source)) return nullptr;
  uint32_t capacity = source->size_in_use;
  if (!target) {
    target = snmp_alloc_container(source->value_rep, capacity);
  } else {
    if (target->size > capacity) capacity = target->size;
    target = snmp_realloc_container(target, source->value_rep, capacity);
  }
  if (!target) return nullptr;
  // Assigning the whole record overwrites size with the source's, which need not match this block.
  uint32_t kept_size = target->size;
  *target = *source;
  target->size = kept_size;
  std::memcpy(snmp_octets(target), snmp_octets(source),
              PayloadBytes(source->value_rep, source->size_in_use));
  return target;
}

}  // namespace gnxhost
