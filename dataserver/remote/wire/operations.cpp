// The bodies of the operations that carry more than numbers.
#include "operations.h"

#include "qfn/pfm1.h"
#include "qrp/status.h"
#include "records.h"
#include "transmit.h"

namespace qlbreq::wire {

namespace {

constexpr uint32_t kIdempotent = QRP_SAR_IDEMPOTENT;

// By operation number.
constexpr Operation kOperations[JQDS_OPERATION_COUNT] = {{0, 0, 166},
                                                         {1, 0, 62},
                                                         {2, 0, 4},
                                                         {3, 0, 191},
                                                         {4, 0, 180},
                                                         {5, 0, 46},
                                                         {6, 0, 46},
                                                         {7, 0, 14},
                                                         {8, 0, 30},
                                                         {9, 0, 4},
                                                         {10, 0, 4},
                                                         {11, 0, 4},
                                                         {12, kIdempotent, 4},
                                                         {13, kIdempotent, 8},
                                                         {14, 0, 22},
                                                         {15, kIdempotent, 4},
                                                         {16, 0, 8},
                                                         {17, kIdempotent, 14},
                                                         {18, 0, 17},
                                                         {19, kIdempotent, 0},
                                                         {20, 0, 8},
                                                         {21, 0, 88}};

}  // namespace

const Operation& OperationOf(uint32_t number) { return kOperations[number]; }

void WriteNumbersOnly(qrp::StubWriter& out, std::initializer_list<uint32_t> numbers) {
  for (uint32_t n : numbers) out.U32(n);
}

uint32_t ReadStatusTail(qrp::StubReader& in, uint32_t* status) {
  *status = in.U32();
  return in.U32();
}

uint32_t ReadNumberReply(qrp::StubReader& in, uint32_t* number, uint32_t* status) {
  *number = in.U32();
  return ReadStatusTail(in, status);
}

void WriteCreatePath(qrp::StubWriter& out, uint32_t first, uint32_t options,
                     const JQDS_Text* const texts[5], const ClientIdentity& client,
                     const JQDS_Text* text6, const JQDS_Text* text7,
                     const JQDS_ServerInfo& server) {
  out.U32(first);
  out.U32(options);
  for (int i = 0; i < 5; ++i) WriteText(out, texts[i]);
  WriteClientIdentity(out, client);
  WriteText(out, text6);
  WriteText(out, text7);
  WriteServerInfo(out, server);
}

uint32_t ReadCreatePath(qrp::StubReader& in, JQDS_ServerInfo* server, uint32_t* pathId,
                        uint32_t* status) {
  ReadServerInfo(in, server);
  *pathId = in.U32();
  return ReadStatusTail(in, status);
}

void WriteCreateRequest(qrp::StubWriter& out, uint32_t pathId, const JQDS_Text* const texts[3],
                        uint32_t rowsetIndex, uint32_t value1, uint32_t value2,
                        const JQDS_EventRecord& event, const JQDS_Text* statement,
                        const JQDS_AttributeList& attributes, uint32_t columnIndex1,
                        uint32_t columnIndex2, uint32_t numberIndex) {
  out.U32(pathId);
  for (int i = 0; i < 3; ++i) WriteText(out, texts[i]);
  out.U32(rowsetIndex);
  out.U32(value1);
  out.U32(value2);
  WriteEventRecord(out, event);
  WriteText(out, statement);
  WriteAttributeList(out, attributes);
  out.U32(columnIndex1);
  out.U32(columnIndex2);
  out.U32(numberIndex);
}

uint32_t ReadCreateRequest(qrp::StubReader& in, const uint32_t sent[4],
                           const CreateRequestReply& reply, uint32_t* status) {
  *reply.requestId = in.U32();
  ReadCountedArray(in, sent[0], reply.rowsetIndex,
                   [&](uint16_t i) { reply.rowsetIds[i] = in.U32(); });
  ReadCountedArray(in, sent[1], reply.columnIndex1,
                   [&](uint16_t i) { ReadColumnEntry(in, &reply.columns1[i]); });
  ReadCountedArray(in, sent[2], reply.columnIndex2,
                   [&](uint16_t i) { ReadColumnEntry(in, &reply.columns2[i]); });
  ReadCountedArray(in, sent[3], reply.numberIndex,
                   [&](uint16_t i) { reply.numbers[i] = in.U32(); });
  *reply.output = in.U32();
  return ReadStatusTail(in, status);
}

void ReadTransmittedBuffer(qrp::StubReader& in, uint32_t drep, FromTransmit fromXmit,
                           JQDS_DataBuffer* buffer) {
  const uint16_t maximum = in.U16();
  ReplyTemporary temporary(static_cast<JQDS_Buffer*>(rpc__malloc(size_t{maximum} + 15)));
  temporary->word = in.U32();
  temporary->length = in.I32();
  temporary->capacityIndex = in.I32();
  const uint16_t count = in.Count(maximum, maximum);
  in.Bytes(temporary->data, count);
  // A length saying more than the bytes that came would read past the temporary.
  if (temporary->length >= 0 && static_cast<size_t>(temporary->length) + 1 > count)
    PFM1__Raise(QRP1_STC_INVALID_BOUND);
  fromXmit(drep, temporary.get(), buffer);
}

uint32_t ReadColumnList(qrp::StubReader& in, uint32_t sentLastIndex, uint32_t* lastIndex,
                        JQDS_ColumnDescription* columns, uint32_t* status) {
  ReadCountedArray(in, sentLastIndex, lastIndex,
                   [&](uint16_t i) { ReadColumnDescription(in, &columns[i]); });
  return ReadStatusTail(in, status);
}

}  // namespace qlbreq::wire
