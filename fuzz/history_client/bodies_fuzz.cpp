// Every body the history client reads from outside: the proxy's answers and the status
// callback. The first byte picks the reader and the representation; the rest is the body.
#include <cstddef>
#include <cstdint>

#include "export_wire.h"
#include "qfn/pfm1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  const uint32_t dreps[4] = {0x01, 0x00, 0x10, 0x11};
  uint32_t drep = dreps[data[0] & 3];
  const uint8_t* body = data + 1;
  uint32_t length = static_cast<uint32_t>(size - 1);
  PFM1_Run([&] {
    switch ((data[0] >> 2) & 3) {
      case 0:
        qyslink::ReadCreateResponse(body, length, drep);
        break;
      case 1:
        qyslink::ReadStatusResponse(body, length, drep);
        break;
      case 2:
        qyslink::ReadServerInfoResponse(body, length, drep, 1 + (data[0] >> 4) * 8);
        break;
      default:
        qyslink::ReadPostStatusRequest(body, length, drep);
        break;
    }
  });
  return 0;
}
