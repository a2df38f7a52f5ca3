// Each stub module's copy of the runtime's static data block (the local data
// representation and the character tables), filled once per process before a
// stub first touches data.
#pragma once

#include "qfn/qfn.h"
#include "qrp/qrp.h"

namespace qrp::lbstub {

class ModuleData {
 public:
  const QRPR1_static_t& Get() {
    BSS1_InitializeOnce(&gate_, Fill, this, __FILE__, __LINE__);
    return block_;
  }

 private:
  static void Fill(void* self) {
    auto* data = static_cast<ModuleData*>(self);
    data->block_.size = sizeof data->block_;
    QRPR1_InitData(&data->block_);
  }
  int32_t gate_ = 0;
  QRPR1_static_t block_{};
};

}  // namespace qrp::lbstub
