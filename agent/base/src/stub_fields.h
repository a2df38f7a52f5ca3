// Internal: what the agent interfaces add to the suite's stub codec (qrp/stub_body.h).
//
// The agent's stubs read in the sender's representation through the conversion block the
// runtime installed (Novem_RPX_ConversionBlock), and a body that ends early is
// NOVEM_RPX_INVALID_BOUND, as every other count or length that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qgn/rpx.h"
#include "qrp/stub_body.h"

namespace qgn_stub {

// A reader of body[start .. end), the stub data of a packet, from a sender of senderDrep.
qrp::StubReader MakeReader(const uint8_t* body, size_t end, size_t start, uint32_t senderDrep,
                           const Novem_RPX_Conversion& conversion);
// A writer of body[start .. capacity).
qrp::StubWriter MakeWriter(uint8_t* body, size_t capacity, size_t start);

// StoredRequest entries on the wire.
void ReadStoredRequest(qrp::StubReader& in, StoredRequest* entry);
void WriteStoredRequest(qrp::StubWriter& out, const StoredRequest& entry);
// Sum of the string lengths of the entries.
size_t StoredRequestStrings(const StoredRequest* entries, size_t count);

}  // namespace qgn_stub
