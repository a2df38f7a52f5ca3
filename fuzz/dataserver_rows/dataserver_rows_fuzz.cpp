// Fuzz entry of what a server sends for rows: the first four bytes are the sender's
// representation word, the fifth picks the reader (even: a column list into a new
// rowset; odd: a typed-entry list translated into an output whose size is the sixth byte
// times 4), the rest is the data, in an area of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qfn/bytes.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/transmit.h"
#include "rowset.h"

namespace {

void ColumnList(uint32_t drep, const uint8_t* data, size_t size) {
  std::vector<uint8_t> list(data, data + size);
  Rowset rowset{};
  SQL1_HANDLE handle{};
  uint32_t used = 0;
  const int32_t status = VRS12_PutColumnList(list.data(), &handle, &rowset, drep,
                                             static_cast<uint32_t>(list.size()), &used);
  if (status == 0 && used > size) abort();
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
  if (data[4] % 2 == 0)
    ColumnList(drep, data + 6, size - 6);
  else
    Entries(drep, data[5] * 4u, data + 6, size - 6);
  return 0;
}
