// How each record of the data server's interface travels: written into a request in this
// host's representation, read from a reply in the sender's. Counts are 16-bit, so a record
// whose count or maximum would not fit, or whose count passes its maximum, is refused with
// QRP1_STC_INVALID_BOUND before anything of it is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlbreq/jqds.h"
#include "qrp/stub_body.h"

namespace qlbreq::wire {

// Bytes of the characters a text sends (its NUL included; none when absent).
size_t TextBytes(const JQDS_Text* text);

void WriteText(qrp::StubWriter& out, const JQDS_Text* text);
void WriteClientIdentity(qrp::StubWriter& out, const ClientIdentity& client);
void WriteServerInfo(qrp::StubWriter& out, const JQDS_ServerInfo& server);
void WriteEventRecord(qrp::StubWriter& out, const JQDS_EventRecord& event);
void WriteNotifyRecord(qrp::StubWriter& out, const JQDS_NotifyRecord& record);
void WriteAttributeList(qrp::StubWriter& out, const JQDS_AttributeList& list);
void WriteBuffer(qrp::StubWriter& out, const JQDS_Buffer& buffer);
void WriteColumnSet(qrp::StubWriter& out, const JQDS_ColumnSet& set);
void WriteVaryingText(qrp::StubWriter& out, const JQDS_VaryingText& text);
// An array after its separate count: maximum and count n + 1, then the numbers.
void WriteNumbers(qrp::StubWriter& out, uint32_t lastIndex, const uint32_t* numbers);

// Readers into the caller's record: the count is checked against the capacity the record
// held before the reply.
void ReadServerInfo(qrp::StubReader& in, JQDS_ServerInfo* server);
void ReadAttributeList(qrp::StubReader& in, JQDS_AttributeList* list);
void ReadColumnSet(qrp::StubReader& in, JQDS_ColumnSet* set);
void ReadVaryingText(qrp::StubReader& in, JQDS_VaryingText* text);
void ReadColumnEntry(qrp::StubReader& in, JQDS_ColumnEntry* entry);
void ReadColumnDescription(qrp::StubReader& in, JQDS_ColumnDescription* column);
// The elements an array with a separate count brings: reads n into *lastIndex, then at
// most sentLastIndex + 1 elements, each through read(element index).
template <typename ReadElement>
void ReadCountedArray(qrp::StubReader& in, uint32_t sentLastIndex, uint32_t* lastIndex,
                      ReadElement read) {
  *lastIndex = in.U32();
  in.U16();  // the maximum: the sender's, not looked at
  const uint16_t count = in.Count(0xFFFF, size_t{sentLastIndex} + 1);
  for (uint16_t i = 0; i < count; ++i) read(i);
}

// The 16-bit count of n elements; above 65535 the record cannot travel.
uint16_t WireCount(int64_t n);

}  // namespace qlbreq::wire
