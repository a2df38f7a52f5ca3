// Internal: packet storage and the call of the runtime the stubs are bound to.
#pragma once

#include <cstdint>

#include "qgn/rpx.h"

namespace qgn_rpx {
uint8_t* AllocPacket(uint32_t length);
void FreePacket(uint8_t* packet);
decltype(Novem_RPX_Runtime::sar) Sar();
// The data offset that heads every call handle.
uint16_t DataOffset(handle_t handle);
}  // namespace qgn_rpx
