// Fuzz entry of what a server sends for rows: the first four bytes are the sender's
// representation word, the fifth picks the reader (0: a column list into a new rowset;
// 1: a typed-entry list translated into an output whose size is the sixth byte times 4;
// 2: a column list, then a row buffer translated by its columns, the sixth byte's low
// bits choosing the layout; with the fifth byte's top bit set, 0: a notification's rows
// for a request's rowset; 1: a column list, then row buffers a cursor serves, fetched row
// by row into an SQLDA, the sixth byte choosing the layout and the SQLDA's size), the
// rest is the data, in an area of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qfn/anc1.h"
#include "qfn/bytes.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/request.h"
#include "qlbcore/sqlda.h"
#include "qlbreq/transmit.h"
#include "rowset.h"
#include "rowset_cursor.h"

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

void Notification(uint32_t drep, const uint8_t* data, size_t size) {
  SQL1_HANDLE handle{};
  const uint32_t options = 0;
  if (VRS11_CreateRowset(nullptr, &options, SQL1_HANDLE{1, 336, nullptr}, nullptr, &handle) != 0)
    return;
  auto* rowset = reinterpret_cast<Rowset*>(handle.object);
  VRS_RowsetHandle rowsets[1] = {{rowset->rowsetAlias, rowset}};
  RemoteRequestHead request{};
  std::memcpy(request.common.eyeCatcher, "RPXR", 4);
  request.rowsetHandles = rowsets;
  request.cursorCount = 1;
  ANC1_ReserveAlias(&request.aliasToken, &request);
  Flexible<JQDS_Buffer> x(size);
  x->word = request.aliasToken;
  x->length = static_cast<int32_t>(size) - 1;
  x->capacityIndex = x->length;
  if (size > 0) std::memcpy(x->data, data, size);
  JQDS_DataBuffer local{};
  NotifyBuffer_from_xmit(drep, x.get(), &local);
  NotifyBuffer_free_inst(&local);
  ANC1_ReleaseAlias(request.aliasToken);
  VRS11_DestroyRowset(&handle, rowset);
}

// The column list's columns become the cursor's; the rest is split into two buffers.
void Fetched(uint32_t drep, uint8_t shape, const uint8_t* data, size_t size) {
  std::vector<uint8_t> list(data, data + size);
  Rowset described{};
  SQL1_HANDLE none{};
  uint32_t used = 0;
  if (VRS12_PutColumnList(list.data(), &none, &described, drep, static_cast<uint32_t>(list.size()),
                          &used) != 0)
    return;
  ScriptedCursor cursor;
  cursor.drep = drep;
  for (uint32_t i = 0; i < described.columnCount; ++i)
    cursor.columns.push_back(described.columns[i]);
  if (described.columns != nullptr) qlbdsfre(described.columns, __FILE__, __LINE__);
  if (described.elementIndex != nullptr) qlbdsfre(described.elementIndex, __FILE__, __LINE__);
  const size_t half = used + (size - used) / 2;
  cursor.buffers = {std::vector<uint8_t>(data + used, data + half),
                    std::vector<uint8_t>(data + half, data + size)};
  for (auto& b : cursor.buffers)
    if (b.empty()) b.push_back(0);
  SQL1_HANDLE handle = cursor.MakeRowset(0x10001);
  auto* rowset = reinterpret_cast<Rowset*>(handle.object);
  if (rowset == nullptr) return;
  if ((shape & 1) != 0) rowset->formatFlags |= VRS_VARIABLE_FORMAT;
  if ((shape & 2) != 0) rowset->formatFlags |= VRS_OFFSET_INDEXED;
  SQL1_Request request{};
  request.nlsFlags = SQL1_NLS_HAS_VARIABLES;
  request.stateFlags = SQL1_REQ_NLS_CONVERSION;
  request.codePage = 1252;
  const uint16_t variables = static_cast<uint16_t>((shape >> 2) % 8);
  std::vector<unsigned char> sqldaBytes(SQL1_SqldaSize(variables + 1u));
  auto* sqlda = reinterpret_cast<SQL1_Sqlda*>(sqldaBytes.data());
  sqlda->header.sqld = variables;
  std::vector<unsigned char> areas(variables * 64u + 1);
  for (uint16_t i = 0; i < variables; ++i) {
    sqlda->sqlvar[i].sqldata = areas.data() + 64 * i;
    sqlda->sqlvar[i].sqltype = (shape & 0x20) != 0 ? 1014 : 452;
    sqlda->sqlvar[i].columnLength = 64;
    sqlda->sqlvar[i].columnOffset = static_cast<uint16_t>(i * 4);
    sqlda->sqlvar[i].sqllen = 4;
  }
  if (VRS11_RowsetReady(&handle, rowset) == 0) {
    if ((shape & 0x40) != 0) VRS11_SkipRows(&handle, rowset, 2);
    for (int row = 0; row < 64; ++row) {
      const int32_t status = VRS11_GetRow(&handle, rowset, &request, sqlda);
      if (status != 0 && status != 59 && status != 1022) break;
    }
  }
  VRS11_DestroyRowset(&handle, rowset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t drep = qfn::LoadLE32(data);
  if ((data[4] & 0x80) != 0) {
    if ((data[4] & 1) == 0)
      Notification(drep, data + 6, size - 6);
    else
      Fetched(drep, data[5], data + 6, size - 6);
    return 0;
  }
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
