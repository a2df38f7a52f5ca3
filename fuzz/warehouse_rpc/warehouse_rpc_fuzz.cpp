// Arbitrary bytes as each request body of the export interface, from a little-endian
// ASCII, a big-endian ASCII and a big-endian EBCDIC sender. A bad body may only end in a
// fault; whatever is read stays within what was sent.
#include <cstddef>
#include <cstdint>

#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "qrp/stub_body.h"
#include "qysware/export_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t big = QRP_LOCAL_DREP & ~qrp::kDrepIntegerMask;
  for (uint32_t drep : {static_cast<uint32_t>(QRP_LOCAL_DREP), big, big | 0x10u}) {
    for (QYSCreateLevel level : {QYSCreateLevel::V100, QYSCreateLevel::V101, QYSCreateLevel::V610})
      PFM1_Run([&] {
        QYSCreateRequest r = QYSReadCreateRequest(level, data, size, drep);
        for (const QYSProperty& p : r.properties)
          if (p.property.size() > 64 || p.column.size() > 10) __builtin_trap();
      });
    PFM1_Run([&] {
      QYSSendBuffXmit b = QYSReadSendData(data, size, drep);
      if (b.rows.size() != b.lastIndex + 1 || b.rows.size() > size) __builtin_trap();
    });
    PFM1_Run([&] { QYSReadDestroyRequest(data, size, drep); });
    PFM1_Run([&] { QYSReadServerInfoRequest(data, size, drep); });
  }
  return 0;
}
