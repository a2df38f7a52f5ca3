// Fuzz entry of the deploy interface's server stub: arbitrary request data under each
// data representation (the first byte picks it). The manager stands in for the file
// writer and checks what the stub hands it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "deploy_interface.h"
#include "qfn/pfm1.h"
#include "qrp/status.h"

namespace {

void CheckingManager(handle_t, const char* name, const char* destination, uint32_t, uint32_t,
                     int32_t, const qpl_service::TransferChunk* chunks, uint16_t count,
                     uint32_t* status) {
  if (strlen(name) > qpl_service::kTransferNameField) abort();
  if (strlen(destination) > qpl_service::kTransferPathField) abort();
  if ((count == 0) != (chunks == nullptr)) abort();
  uint32_t sum = 0;
  for (uint16_t i = 0; i < count; ++i) sum += chunks[i].byteCount + chunks[i].data[4095];
  *status = sum;
}

const qpl_service::DeployManagerEpv kManager = {CheckingManager};
const uint32_t kRepresentations[] = {0x00000001, 0x00000000, 0x00000010, 0x00000011};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint32_t drep = kRepresentations[data[0] % 4];
  std::vector<uint8_t> packet(QRP_PACKET_HEADER + size - 1);
  if (size > 1) memcpy(packet.data() + QRP_PACKET_HEADER, data + 1, size - 1);
  uint8_t offered[1024];
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  uint8_t mustFree = 0;
  status__t status = 0;
  const uint32_t fault = PFM1_Run([&] {
    qpl_service::TransferStubBody(nullptr, packet.data(), static_cast<uint32_t>(size - 1), offered,
                                  QRP_STUB_REPLY_ROOM, drep, &kManager, &reply, &length, &mustFree,
                                  &status);
  });
  // A malformed request is one of the stub's two faults, never anything else.
  if (fault != 0 && fault != QRP1_STC_INVALID_BOUND && fault != QRP1_STC_BAD_PKT) abort();
  if (fault == 0 && (length != 4 || reply != offered || status != 0)) abort();
  return 0;
}
