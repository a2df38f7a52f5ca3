// The affinity manager: the process's affinity table, kept in the anchor
// "AFFMAP" and guarded by its reader-writer lock.
#pragma once
#include <cstdint>

#include "affblk.h"
#include "affldr.h"
#include "qbscore/aff1.h"
#include "qbscore/hdc1.h"
#include "qbscore/rwl1.h"

struct affmgr_t {
  RWL1_lock_t lock;
  HDC1_dict_t entries;  // keyed by block id; owns the blocks
  affidx_t by_text;
  affidx_t by_product;
  affldr_t loader;
};

affmgr_t* affmgr_get_instance();
void affmgr_init(affmgr_t* manager);
uint32_t affmgr_load(affmgr_t* manager);
affblk_t* affmgr_find(affmgr_t* manager, const char* id);
affblk_t* affmgr_find_or_create(affmgr_t* manager, const char* id);
uint32_t affmgr_add_entry(affmgr_t* manager, affblk_t* candidate);

// Key under which a work area's id is stored: the static row's bit field when
// the id is a static affinity (row number in *static_index), else the id.
const char* resolve_static_id(const AFF1_base_t* base, int* static_index);
