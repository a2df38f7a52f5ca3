// Fuzz entry of a probe's sample row through PutParm kind 2: the first bytes give the
// row lengths, the code page, the flags and the column table, the rest the row. The row
// buffer is exactly as long as the longer row length, so any write outside it is caught;
// every outcome is a status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/bytes.h"
#include "qlbcore/probe.h"

namespace {

constexpr int32_t kCodePages[] = {1252, 850, 37, 1208, 819, 1200, 943, 0};
constexpr int16_t kTypes[] = {1018, 452, 448, 1019, 500};
constexpr size_t kHeader = 8;
constexpr size_t kColumnBytes = 5;
constexpr size_t kMostColumns = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const int32_t rowLength = qfn::LoadLE16(data) % 600;
  const int32_t alternateLength = qfn::LoadLE16(data + 2) % 600;
  const uint8_t pick = data[4];
  const int32_t codePage = pick < 0xF0 ? kCodePages[pick % 8] : static_cast<int32_t>(pick) * 37;
  const uint8_t flagBits = data[5];
  const size_t columns = data[6] % (kMostColumns + 1);
  size_t at = kHeader;
  if (size < at + columns * kColumnBytes) return 0;

  std::vector<unsigned char> table(sizeof(int16_t) + columns * sizeof(PRB1_Column) + 8, 0);
  auto* columnTable = reinterpret_cast<PRB1_ColumnTable*>(table.data());
  columnTable->count = static_cast<int16_t>(columns);
  for (size_t i = 0; i < columns; ++i, at += kColumnBytes) {
    PRB1_Column column{};
    column.type = kTypes[data[at] % 5];
    column.offset = static_cast<uint16_t>(qfn::LoadLE16(data + at + 1) % 700);
    column.length = static_cast<uint16_t>(data[at + 3] | ((data[at + 4] & 0x01) << 8));
    std::memcpy(table.data() + sizeof(int16_t) + i * sizeof(PRB1_Column), &column, sizeof column);
  }

  const size_t bufferLength =
      static_cast<size_t>(rowLength > alternateLength ? rowLength : alternateLength);
  std::vector<unsigned char> row(data + at, data + size);
  row.resize(bufferLength);
  std::vector<unsigned char> buffer(bufferLength, 0x5A);

  PRB1_SampleKey key{};
  std::memcpy(key.eyeCatcher, "VSKO", 4);
  key.word[PRB1_SK_ROW_COPY] = flagBits & 0x08;
  PRB1_RequestContext context{};
  context.rowLength = rowLength;
  context.alternateRowLength = alternateLength;
  context.flags = ((flagBits & 0x01) ? PRB1_FLAG_ALTERNATE_ROW : 0) |
                  ((flagBits & 0x02) ? 0 : PRB1_FLAG_TRANSLATE_ROWS);
  context.nlsFlags = (flagBits & 0x04) ? 0 : PRB1_NLS_ROWS_TRANSLATED;
  context.codePage = codePage;
  context.sampleKey = &key;
  context.rowBuffer = buffer.empty() ? nullptr : buffer.data();
  context.columns = (flagBits & 0x10) ? nullptr : columnTable;
  PRB1_LinkRecord link{&context, 0, 0};
  PRB1_ProbeObject probe{};
  probe.link = &link;

  const int32_t status =
      PutParm(0, &probe, 2, reinterpret_cast<uintptr_t>(row.empty() ? nullptr : row.data()));
  if (status != 0 && status != 59 && status != 1022) std::abort();
  return 0;
}
