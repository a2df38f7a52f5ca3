// Fuzz entry of what a server sends for rows: the first four bytes are the sender's
// representation word, the fifth picks the reader (0: a column list into a new rowset;
// 1: a typed-entry list translated into an output whose size is the sixth byte times 4;
// 2: a column list, then a row buffer translated by its columns, the sixth byte's low
// bits choosing the layout), the rest is the data, in an area of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qfn/bytes.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/transmit.h"
#include "rowset.h"

namespace {

void ColumnList(uint32_t drep, const uint8_t* data, size_t size, bool rows, uint8_t layout) {
  std::vector<uint8_t> list(data, data + size);
  Rowset rowset{};
  SQL1_HANDLE handle{};
  uint32_t used = 0;
  const int32_t status = VRS12_PutColumnList(list.data(), &handle, &rowset, drep,
                                             static_cast<uint32_t>(list.size()), &used);
  if (status == 0 && used > size) abort();
  if (status == 0 && rows) {
    if ((layout & 1) != 0) rowset.formatFlags |= VRS_VARIABLE_FORMAT;
    if ((layout & 2) != 0) rowset.formatFlags |= VRS_OFFSET_INDEXED;
    std::vector<uint8_t> buffer(list.begin() + used, list.end());
    VRS11_TranslateBuffer(&handle, &rowset, drep, buffer.data(),
                          static_cast<uint32_t>(buffer.size()));
  }
  if (rowset.columns != nullptr) qlbdsfre(rowset.columns, __FILE__, __LINE__);
  if (rowset.elementIndex != nullptr) qlbdsfre(rowset.elementIndex, __FILE__, __LINE__);
}

void Entries(uint32_t drep, uint32_t outputSize, const uint8_t* data, size_t size) {
  std::vector<uint8_t> source(data, data + size);
  std::vector<uint8_t> output(outputSize);
  Translate_JQDS_Buffer(drep, source.data(), static_cast<uint32_t>(source.size()), output.data(),
                        outputSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t drep = qfn::LoadLE32(data);
  switch (data[4] % 3) {
    case 0:
      ColumnList(drep, data + 6, size - 6, false, 0);
      break;
    case 1:
      Entries(drep, data[5] * 4u, data + 6, size - 6);
      break;
    default:
      ColumnList(drep, data + 6, size - 6, true, data[5]);
  }
  return 0;
}
