// The deploy interface's registration and the server stub of its one operation.
#include <cstring>

#include "deploy_interface.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/caller_check.h"
#include "qrp/status.h"

namespace qpl_service {

const rpc__if_spec_t kDeployInterface = {
    1, {}, 1, 0, {0xB1FB0FB3, 0x03C4, 0, 0x02, {0x00, 0x00, 0x09, 0x35, 0x18, 0x3D, 0x00}}};

namespace {

// The runtime's representation and translation tables, copied once per process.
const QRPR1_static_t& LocalData() {
  static const QRPR1_static_t block = [] {
    QRPR1_static_t b{};
    b.size = sizeof b;
    QRPR1_InitData(&b);
    return b;
  }();
  return block;
}

const DeployManagerEpv kManager = {BinaryDataTransfer};

using StubEntry = void (*)();
const StubEntry kStubs[1] = {reinterpret_cast<StubEntry>(TransferStub)};

}  // namespace

TransferRequest ReadTransferRequest(const uint8_t* area, size_t length,
                                    const qrp::StubConversion& conversion) {
  qrp::StubReader in(area, length, conversion);
  TransferRequest request;
  in.Chars(request.name, kTransferNameField);
  in.Chars(request.destination, kTransferPathField);
  in.Align(4);
  request.value1 = in.U32();
  request.firstChunk = in.U32();
  request.lastChunkIndex = in.I32();
  request.maximumChunks = in.U16();
  request.chunkCount = in.U16();
  // The allocation follows what came, never the sender's maximum alone.
  if (request.chunkCount > request.maximumChunks ||
      request.chunkCount > (length - kChunksOffset) / kChunkSize)
    PFM1__Raise(QRP1_STC_INVALID_BOUND);
  if (request.chunkCount > 0) {
    request.chunks.reset(
        static_cast<TransferChunk*>(rpc__malloc(request.chunkCount * sizeof(TransferChunk))));
    for (uint16_t i = 0; i < request.chunkCount; ++i) {
      in.Align(4);
      request.chunks[i].byteCount = in.U32();
      in.Bytes(request.chunks[i].data, kChunkDataSize);
    }
  }
  return request;
}

void TransferStubBody(handle_t handle, uint8_t* request, uint32_t length, uint8_t* offered,
                      uint32_t room, uint32_t drep, const void* manager, uint8_t** reply,
                      uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  const uint32_t offset =
      handle != nullptr ? static_cast<QRP_handle_head_t*>(handle)->data_offset : QRP_PACKET_HEADER;
  const QRPR1_static_t& local = LocalData();
  const TransferRequest in = ReadTransferRequest(
      request + offset, length,
      qrp::StubConversionFrom(drep, local.drep, local.ascii_to_ebcdic, local.ebcdic_to_ascii));
  uint32_t transferStatus = 0;
  static_cast<const DeployManagerEpv*>(manager)->transfer(
      handle, in.name, in.destination, in.value1, in.firstChunk, in.lastChunkIndex, in.chunks.get(),
      in.chunkCount, &transferStatus);
  uint8_t* out = offered;
  if (out == nullptr || room < 4) {
    out = rpc__alloc_pkt(4);
    *mustFree = 0xFF;
  }
  qrp::StubWriter writer(out + offset, 4);
  writer.U32(transferStatus);
  *reply = out;
  *replyLength = 4;
  *status = 0;
}

void TransferStub(handle_t handle, uint8_t* request, uint32_t length, uint8_t* offered,
                  uint32_t room, uint32_t drep, const void* manager, uint8_t** reply,
                  uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  // Whoever reaches the port could otherwise write what the service runs next.
  if (!Novem_CallerIsServer(handle, "Deploy file transfer")) PFM1__Raise(kCallerNotAuthorised);
  TransferStubBody(handle, request, length, offered, room, drep, manager, reply, replyLength,
                   mustFree, status);
}

uint32_t RegisterAgentInterface() {
  RAS1_DECLARE("QPL");
  RAS1_TRACE(RAS1_FLOW, "Entry");
  status__t st = 0;
  rpc__register_mgr(&uuid__nil, &kDeployInterface, kStubs, &kManager, &st);
  RAS1_TRACE(RAS1_FLOW, "Exit");
  return 0;
}

}  // namespace qpl_service
