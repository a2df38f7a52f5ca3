#include "deploy_interface.h"

#include "qfn/pfm1.h"

namespace monitor {

const rpc__if_spec_t kDeployInterface = {
    1, {}, 1, 0, {0xB1FB0FB3, 0x03C4, 0, 0x02, {0x00, 0x00, 0x09, 0x35, 0x18, 0x3D, 0x00}}};

void EncodeFileTransfer(Writer& out, const TransferRequest& r) {
  if (r.chunks.size() > kMaxChunksPerCall) PFM1__Raise(kInvalidBound);
  out.Chars(r.name, 84);
  out.Chars(r.destination, 255);
  out.Align(4);
  out.U32(r.value1);
  out.U32(r.first_chunk);
  out.I32(static_cast<int32_t>(r.chunks.size()) - 1);
  out.U16(static_cast<uint16_t>(r.chunks.size()));
  out.U16(static_cast<uint16_t>(r.chunks.size()));
  for (const std::vector<uint8_t>& chunk : r.chunks) {
    if (chunk.size() > kTransferChunkData) PFM1__Raise(kInvalidBound);
    out.Align(4);
    out.U32(static_cast<uint32_t>(chunk.size()));
    out.Bytes(chunk.data(), chunk.size());
    out.Zeros(kTransferChunkData - chunk.size());
  }
}

uint32_t DecodeFileTransferReply(Reader& in) { return in.U32(); }

}  // namespace monitor
