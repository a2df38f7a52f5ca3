// Component registration: no lock, since components register while the
// process starts, before any look-up.
#include <cstring>

#include "cnt1_registry.h"
#include "qbs_anchor.h"
#include "qbs_trace.h"
#include "qfn/bss1.h"
#include "qfn/fixed_field.h"

using qbs::kTraceFlow;

extern "C" {

uint32_t qbscnmnt(const CNT1_component_t* component, CNT1_init_t init) {
  if (!component) return 1;
  void* address = nullptr;
  unsigned status = qbs::anchor_locate_create(kCnt1RegistryAnchor, sizeof(cnt1_registry_t), &address);
  // Both outcomes give a usable registry: the first caller creates it and later ones find it.
  // Other values go back to the caller as they are.
  if (status != qbs::kAnchorExisted && status != qbs::kAnchorCreated) return status;
  auto* registry = static_cast<cnt1_registry_t*>(address);

  char name[257];
  qfn::CopyToField(name, qfn::FieldText(component->name));
  cnt1_component_block_t* block = registry->first;
  while (block && std::strcmp(block->name, name) != 0) block = block->next;
  // A known name reuses its block, so a component can be registered in several calls. With a count
  // of 0 the block still exists, which is enough for its path to be found.
  if (!block) {
    block = static_cast<cnt1_component_block_t*>(BSS1_GetMem(sizeof(cnt1_component_block_t)));
    if (!block) return 7;
    qfn::CopyToField(block->name, qfn::FieldText(name));
    block->next = registry->first;
    registry->first = block;
  }
  for (int32_t i = 0; i < component->count; ++i) {
    auto* node = static_cast<cnt1_entry_node_t*>(BSS1_GetMem(sizeof(cnt1_entry_node_t)));
    if (!node) return 7;
    qfn::CopyToField(node->name, qfn::FieldText(component->entries[i].name));
    node->address = component->entries[i].address;
    node->init = init;
    // Entries go in front and look-ups start there, so when a table has the same name twice, the
    // later one is found.
    node->next = block->entries;
    block->entries = node;
    QBS_TRACE(kTraceFlow, "Registered entry %s of component %s", node->name, block->name);
  }
  return 0;
}

void qbscnt1h() {}

}  // extern "C"
