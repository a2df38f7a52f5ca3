// The process-wide component registry, anchor "CNT1C2": components linked
// into the process announce their named entries here, and the module loader
// takes entries from here before it loads anything from disk.
#pragma once
#include "qbscore/cnt1.h"

struct cnt1_entry_node_t {
  cnt1_entry_node_t* next;
  char name[41];
  void* address;
  CNT1_init_t init;
};

struct cnt1_component_block_t {
  cnt1_component_block_t* next;
  char name[257];
  cnt1_entry_node_t* entries;  // newest first
};

struct cnt1_registry_t {
  cnt1_component_block_t* first;  // newest first
};

inline constexpr char kCnt1RegistryAnchor[] = "CNT1C2";
