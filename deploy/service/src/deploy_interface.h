// The deploy RPC interface: the server copies bundles, scripts and metafiles into the
// service's depot with operation 0, a run of 4096-byte chunks of one file per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qrp/qrp.h"
#include "qrp/stub_body.h"

namespace qpl_service {

// b1fb0fb303c4.02.00.00.09.35.18.3d.00, version 1, one operation.
extern const rpc__if_spec_t kDeployInterface;

// The operation's data area: name, destination path, three 32-bit values, the chunk
// array's maximum and count, then the chunks.
inline constexpr size_t kTransferNameField = 84;
inline constexpr size_t kTransferPathField = 255;
inline constexpr size_t kChunkDataSize = 4096;
inline constexpr size_t kChunkSize = 4 + kChunkDataSize;
inline constexpr size_t kChunksOffset = 356;
// The longest destination file name, depot included.
inline constexpr size_t kMaxDestinationName = 1023;

struct TransferChunk {
  uint32_t byteCount;
  uint8_t data[kChunkDataSize];
};
static_assert(sizeof(TransferChunk) == kChunkSize);

// What a call's status word says.
enum TransferStatus : uint32_t {
  kTransferDone = 0,
  kTransferNoDepot = 1,
  kTransferRefused = 2,  // a destination outside the depot's plain files, or bad chunk bounds
  kTransferPathTooLong = 3,
  kTransferOpenFailed = 4,
  kTransferWriteFailed = 5,
  kTransferNoDirectory = 6,
};

struct RpcBlockFree {
  void operator()(void* block) const { rpc__free(block); }
};
using ChunkArray = std::unique_ptr<TransferChunk[], RpcBlockFree>;

// One call's input in this host's representation. The texts end at their first zero, or
// at the field's width.
struct TransferRequest {
  char name[kTransferNameField + 1] = {};
  char destination[kTransferPathField + 1] = {};
  uint32_t value1 = 0;
  uint32_t firstChunk = 0;
  int32_t lastChunkIndex = 0;
  uint16_t maximumChunks = 0;
  uint16_t chunkCount = 0;
  ChunkArray chunks;  // chunkCount chunks, null when there are none
};

// Reads a data area of length bytes. A chunk count above the maximum or beyond the data
// raises QRP1_STC_INVALID_BOUND; an area that ends inside the fixed fields raises
// QRP1_STC_BAD_PKT.
TransferRequest ReadTransferRequest(const uint8_t* area, size_t length,
                                    const qrp::StubConversion& conversion);

// Registers the interface with the process's RPC runtime; always 0, a failed registration
// only leaves it unavailable. (The agent framework has a function of the same name for
// its own interface: this one lives in the service's namespace.)
uint32_t RegisterAgentInterface();

// The manager entry vector's only entry; chunkCount is what the stub received.
using TransferManager = void (*)(handle_t handle, const char* name, const char* destination,
                                 uint32_t value1, uint32_t firstChunk, int32_t lastChunkIndex,
                                 const TransferChunk* chunks, uint16_t chunkCount,
                                 uint32_t* status);
struct DeployManagerEpv {
  TransferManager transfer;
};

// Writes chunks 0 .. lastChunkIndex of one file below the service's depot.
void BinaryDataTransfer(handle_t handle, const char* name, const char* destination, uint32_t value1,
                        uint32_t firstChunk, int32_t lastChunkIndex, const TransferChunk* chunks,
                        uint16_t chunkCount, uint32_t* status);

// Operation 0 after the caller was accepted: reads the request in the caller's
// representation, calls the manager and writes the 4-byte reply. Faults pass on.
void TransferStubBody(handle_t handle, uint8_t* request, uint32_t length, uint8_t* offered,
                      uint32_t room, uint32_t drep, const void* manager, uint8_t** reply,
                      uint32_t* replyLength, uint8_t* mustFree, status__t* status);

// The server stub of operation 0, as registered: callers other than the agent's
// monitoring server get kCallerNotAuthorised as a fault.
void TransferStub(handle_t handle, uint8_t* request, uint32_t length, uint8_t* offered,
                  uint32_t room, uint32_t drep, const void* manager, uint8_t** reply,
                  uint32_t* replyLength, uint8_t* mustFree, status__t* status);

}  // namespace qpl_service
