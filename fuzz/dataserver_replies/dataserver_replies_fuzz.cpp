// Fuzz entry of the data server's reply bodies: the first four bytes are the sender's
// representation word, the fifth picks the operation, the rest is the reply body. Every
// reader of the operation runs into caller areas of exactly the room they offer, so a
// read or write past the body or an area shows under the sanitizers; a refused reply is
// a fault, never a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "operations.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/transmit.h"
#include "records.h"
#include "stub_call.h"

using namespace qlbreq::wire;

namespace {

// A reply of length -1 hands the caller a new area; it is the caller's to give back.
void Read(qrp::StubReader& in, uint32_t drep, FromTransmit fromXmit, JQDS_DataBuffer* buffer) {
  uint8_t* const area = buffer->data;
  const uint32_t fault = PFM1_Run([&] { ReadTransmittedBuffer(in, drep, fromXmit, buffer); });
  if (buffer->data != area) qlbdsfre(buffer->data, __FILE__, __LINE__);
  if (fault != 0) PFM1__Raise(fault);
}

std::unique_ptr<uint8_t[]> Area(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]());
}

void ReadReply(uint32_t operation, qrp::StubReader& in, uint32_t drep) {
  uint32_t status = 0, word = 0;
  switch (operation) {
    case 0: {
      JQDS_ServerInfo server{};
      server.capacityIndex = 31;
      server.length = -1;
      uint32_t pathId = 0;
      ReadCreatePath(in, &server, &pathId, &status);
      break;
    }
    case 3: {
      const uint32_t sent[4] = {2, 1, 0, 3};
      uint32_t requestId = 0, indexes[4] = {2, 1, 0, 3}, rowsets[3], numbers[4], output = 0;
      JQDS_ColumnEntry columns1[2], columns2[1];
      const CreateRequestReply reply{&requestId,  &indexes[0], rowsets,     &indexes[1], columns1,
                                     &indexes[2], columns2,    &indexes[3], numbers,     &output};
      ReadCreateRequest(in, sent, reply, &status);
      break;
    }
    case 4: {
      auto set = Area(sizeof(JQDS_ColumnSet) + sizeof(JQDS_ColumnEntry));
      auto* columns = reinterpret_cast<JQDS_ColumnSet*>(set.get());
      columns->capacityIndex = 1;
      std::vector<uint8_t> data(16);
      JQDS_DataBuffer buffer{0, -1, 15, data.data()};
      ReadColumnSet(in, columns);
      Read(in, drep, InOutBuffer_from_xmit, &buffer);
      in.U32();
      ReadStatusTail(in, &status);
      break;
    }
    case 6: {
      auto area = Area(sizeof(JQDS_AttributeList) + 2 * sizeof(JQDS_Attribute));
      auto* list = reinterpret_cast<JQDS_AttributeList*>(area.get());
      list->capacityIndex = 2;
      std::vector<uint8_t> data(8);
      JQDS_DataBuffer buffer{0, -1, 7, data.data()};
      ReadAttributeList(in, list);
      Read(in, drep, InOutBuffer_from_xmit, &buffer);
      ReadStatusTail(in, &status);
      break;
    }
    case 13: {
      JQDS_ColumnDescription columns[2];
      uint32_t last = 1;
      ReadColumnList(in, 1, &last, columns, &status);
      break;
    }
    case 14: {
      std::vector<uint8_t> data(32);
      JQDS_DataBuffer buffer{0, -1, 31, data.data()};
      Read(in, drep, RowBuffer_from_xmit, &buffer);
      ReadStatusTail(in, &status);
      break;
    }
    case 17: {
      auto area = Area(sizeof(JQDS_VaryingText) + 7);
      auto* text = reinterpret_cast<JQDS_VaryingText*>(area.get());
      text->capacityIndex = 7;
      ReadVaryingText(in, text);
      ReadStatusTail(in, &status);
      break;
    }
    case 11:
      for (int i = 0; i < 6; ++i) in.U32();
      ReadStatusTail(in, &status);
      break;
    case 21:
      in.U32();
      break;
    default:
      word = in.U32();
      ReadStatusTail(in, &status);
  }
  (void)word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t drep = qfn::LoadLE32(data);
  const uint32_t operation = data[4] % JQDS_OPERATION_COUNT;
  // Exactly the body's bytes, so that a read past it is seen.
  std::vector<uint8_t> body(data + 5, data + size);
  qrp::StubReader in(body.data(), body.size(), ReplyConversion(drep), kShortReply);
  PFM1_Run([&] { ReadReply(operation, in, drep); });
  return 0;
}
