// The transmitted forms of the buffers the interface carries: built before a request is
// written and released right after, read back from a reply into the caller's descriptor.
#pragma once

#include <cstdint>
#include <memory>

#include "qlbreq/jqds.h"

namespace qlbreq::wire {

struct TransmitRelease {
  void operator()(void* block) const { rpc__free(block); }
};
using TransmittedBuffer = std::unique_ptr<JQDS_Buffer, TransmitRelease>;
using TransmittedText = std::unique_ptr<JQDS_Text, TransmitRelease>;

// The transmitted form of a data buffer: its word, length, capacity and length + 1 bytes.
TransmittedBuffer DataBufferToXmit(JQDS_DataBuffer buffer);
// The statement's counted text, copied.
TransmittedText StatementToXmit(JQDS_Statement statement);
// Updates the caller's descriptor from a received buffer in the sender's representation.
// A length above the capacity the descriptor gave raises QRP1_STC_INVALID_BOUND and
// leaves the descriptor and its area as they were.
void DataBufferFromXmit(uint32_t drep, const JQDS_Buffer& received, JQDS_DataBuffer* buffer);

}  // namespace qlbreq::wire
