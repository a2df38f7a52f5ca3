// The template of transmit.h.
#pragma once

#include "qfn/pfm1.h"
#include "qrp/status.h"

namespace qlbreq::wire {

template <void (*ToXmit)(uint32_t, int32_t, int32_t, uint8_t*, JQDS_Buffer**),
          void (*Release)(JQDS_Buffer*)>
Transmitted<JQDS_Buffer, Release> ToTransmit(const JQDS_DataBuffer& buffer) {
  JQDS_Buffer* xmit = nullptr;
  ToXmit(buffer.word, buffer.length, buffer.capacityIndex, buffer.data, &xmit);
  if (xmit == nullptr) PFM1__Raise(QRP1_STC_CANT_MALLOC);
  return Transmitted<JQDS_Buffer, Release>(xmit);
}

}  // namespace qlbreq::wire
