// The request and reply bodies of each operation of the data server's interface, in the
// order the interface gives them. The stubs build and read their bodies only through
// these, so a body can be checked byte for byte without a server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlbreq/jqds.h"
#include "qrp/stub_body.h"

namespace qlbreq::wire {

// Number, idempotent option and allowance (the bound of a body's scalars, counts and
// padding) of each operation.
struct Operation {
  uint32_t number;
  uint32_t options;
  size_t allowance;
};
const Operation& OperationOf(uint32_t number);

// The numbers of the request of operations that send only 32-bit numbers.
void WriteNumbersOnly(qrp::StubWriter& out, std::initializer_list<uint32_t> numbers);
// The end of every reply but that of operation 21: the status, then the return value.
uint32_t ReadStatusTail(qrp::StubReader& in, uint32_t* status);

// A reply of one number, the status and the return value (operations 1, 12, 18, 19).
uint32_t ReadNumberReply(qrp::StubReader& in, uint32_t* number, uint32_t* status);

void WriteCreatePath(qrp::StubWriter& out, uint32_t first, uint32_t options,
                     const JQDS_Text* const texts[5], const ClientIdentity& client,
                     const JQDS_Text* text6, const JQDS_Text* text7, const JQDS_ServerInfo& server);
uint32_t ReadCreatePath(qrp::StubReader& in, JQDS_ServerInfo* server, uint32_t* pathId,
                        uint32_t* status);

void WriteCreateRequest(qrp::StubWriter& out, uint32_t pathId, const JQDS_Text* const texts[3],
                        uint32_t rowsetIndex, uint32_t value1, uint32_t value2,
                        const JQDS_EventRecord& event, const JQDS_Text* statement,
                        const JQDS_AttributeList& attributes, uint32_t columnIndex1,
                        uint32_t columnIndex2, uint32_t numberIndex);
struct CreateRequestReply {
  uint32_t* requestId;
  uint32_t* rowsetIndex;
  uint32_t* rowsetIds;
  uint32_t* columnIndex1;
  JQDS_ColumnEntry* columns1;
  uint32_t* columnIndex2;
  JQDS_ColumnEntry* columns2;
  uint32_t* numberIndex;
  uint32_t* numbers;
  uint32_t* output;
};
// The indexes in the reply are held to what was sent (sent[0..3]: rowsets, the two column
// arrays, the numbers).
uint32_t ReadCreateRequest(qrp::StubReader& in, const uint32_t sent[4],
                           const CreateRequestReply& reply, uint32_t* status);

// A transmitted buffer in a reply: into a temporary the runtime lends, then through the
// from-transmit routine into the caller's descriptor.
using FromTransmit = int32_t (*)(uint32_t drep, const JQDS_Buffer* xmit, JQDS_DataBuffer* buffer);
void ReadTransmittedBuffer(qrp::StubReader& in, uint32_t drep, FromTransmit fromXmit,
                           JQDS_DataBuffer* buffer);

uint32_t ReadColumnList(qrp::StubReader& in, uint32_t sentLastIndex, uint32_t* lastIndex,
                        JQDS_ColumnDescription* columns, uint32_t* status);

}  // namespace qlbreq::wire
