// Arbitrary bytes as each request body of the export interface, from a little-endian
// ASCII, a big-endian ASCII and a big-endian EBCDIC sender. A bad body may only end in a
// fault; whatever is read stays within what was sent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "qrp/stub_body.h"
#include "qysware/export_wire.h"
#include "qysware/row_conversion.h"

namespace {

// The codes of every conversion, and one that is only copied.
constexpr uint16_t kTypes[] = {0,   2,   3,   4,   448, 452,  456,  460,
                               461, 480, 481, 496, 500, 1008, 1022, 999};

// The first bytes choose a column set and a row size; the rest are the rows, converted
// into an output of exactly their size.
void ConvertRows(const uint8_t* data, size_t size, uint32_t drep) {
  if (size < 2) return;
  size_t count = data[0] % 8 + 1;
  if (size < 2 + 2 * count) return;
  std::vector<QYSColumnType> columns;
  for (size_t i = 0; i < count; ++i)
    columns.push_back({kTypes[data[1 + 2 * i] % (sizeof kTypes / sizeof kTypes[0])],
                       static_cast<uint16_t>(data[2 + 2 * i] % 24)});
  uint32_t rowSize = data[1 + 2 * count] % 96;
  const uint8_t* rows = data + 2 + 2 * count;
  size_t length = size - 2 - 2 * count;
  uint32_t rowCount = rowSize != 0 ? static_cast<uint32_t>(length / rowSize) : 0;
  std::vector<uint8_t> out(length);
  QYSConvertRows(drep, columns, rowSize, rowCount, rows, length, out.data(), out.size());
}

}  // namespace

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
    ConvertRows(data, size, drep);
  }
  return 0;
}
