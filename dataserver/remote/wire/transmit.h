// Owners of transmitted forms, each released by its own routine.
#pragma once

#include <memory>

#include "qlbreq/transmit.h"

namespace qlbreq::wire {

template <typename Form, void (*Release)(Form*)>
struct ReleaseWith {
  void operator()(Form* form) const { Release(form); }
};
template <typename Form, void (*Release)(Form*)>
using Transmitted = std::unique_ptr<Form, ReleaseWith<Form, Release>>;

// The transmitted form of buffer by the given routine; storage short raises
// QRP1_STC_CANT_MALLOC.
template <void (*ToXmit)(uint32_t, int32_t, int32_t, uint8_t*, JQDS_Buffer**),
          void (*Release)(JQDS_Buffer*)>
Transmitted<JQDS_Buffer, Release> ToTransmit(const JQDS_DataBuffer& buffer);

Transmitted<JQDS_Text, CountedText_free_xmit> TextToTransmit(const JQDS_Text* block);

// The temporary a reply's transmitted buffer is read into, from the runtime.
struct RuntimeRelease {
  void operator()(void* block) const { rpc__free(block); }
};
using ReplyTemporary = std::unique_ptr<JQDS_Buffer, RuntimeRelease>;

}  // namespace qlbreq::wire

#include "transmit_inl.h"
