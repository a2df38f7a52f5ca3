// The agent's deploy interface as the double calls it: one operation that writes a run of
// 4096-byte chunks of one file below the agent's depot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrp/qrp.h"
#include "wire.h"

namespace monitor {

// b1fb0fb303c4.02.00.00.09.35.18.3d.00, version 1, one operation.
extern const rpc__if_spec_t kDeployInterface;
inline constexpr uint32_t kFileTransfer = 0;
inline constexpr size_t kTransferChunkData = 4096;
// Chunks per call the double sends at most (a request stays below the runtime's 8 MB).
inline constexpr size_t kMaxChunksPerCall = 2000;

struct TransferRequest {
  std::string name;         // at most 83
  std::string destination;  // at most 254, relative to the depot
  uint32_t value1 = 0;
  uint32_t first_chunk = 1;                  // 1: the file starts anew
  std::vector<std::vector<uint8_t>> chunks;  // each at most 4096 bytes
};

// The data area: name (84), destination (255), pad to 4, value 1, first-chunk flag, last
// chunk index (chunks - 1), the maximum and actual chunk counts (16 bits each), then per
// chunk its byte count and 4096 data bytes.
void EncodeFileTransfer(Writer& out, const TransferRequest& request);
// The reply: one 32-bit transfer status.
uint32_t DecodeFileTransferReply(Reader& in);

}  // namespace monitor
