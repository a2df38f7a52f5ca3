// Request-list records and the registration work buffer: conversions between the local
// and the transmitted forms.
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qgn/ffdc.h"
#include "qgn/rpx.h"
#include "qrp/stub_body.h"

StoredRequest* Novem_RpxToStoredRequest(const StoredRequest* list, int count) {
  RAS1_FUNCTION("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Creating array for %d items", count);
  if (count <= 0) {
    RAS1_TRACE(RAS1_DETAIL, "Nothing to do");
    RAS1_RETURN(static_cast<StoredRequest*>(nullptr));
  }
  if (list == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input list pointer is NULL");
    RAS1_RETURN(static_cast<StoredRequest*>(nullptr));
  }
  auto* array = static_cast<StoredRequest*>(calloc(static_cast<size_t>(count), sizeof(StoredRequest)));
  if (array == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate StoredRequest array.");
    RAS1_RETURN(static_cast<StoredRequest*>(nullptr));
  }
  for (int i = 0; i < count; ++i) {
    const StoredRequest& in = list[i];
    StoredRequest& out = array[i];
    out.proxyRequestId = in.proxyRequestId;
    out.agentRequestId = in.agentRequestId;
    out.state = in.state;
    out.sampleType = in.sampleType;
    out.lastUpdate = in.lastUpdate;
    qfn::CopyToField(out.applName, qfn::FieldText(in.applName));
    qfn::CopyToField(out.tableName, qfn::FieldText(in.tableName));
    qfn::CopyToField(out.situationName, qfn::FieldText(in.situationName));
    qfn::CopyToField(out.lastDate, qfn::FieldText(in.lastDate));
    qfn::CopyToField(out.ruleRoot, qfn::FieldText(in.ruleRoot));
    qfn::CopyToField(out.ruleName, qfn::FieldText(in.ruleName));
  }
  RAS1_RETURN(array);
}

void PrintRequestList(const StoredRequest* list, int count) {
  RAS1_DECLARE("QGN");
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0 || list == nullptr) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "%d request list entries: ", count);
  for (int i = 0; i < count; ++i) {
    const StoredRequest& e = list[i];
    RAS1_Printf(&RAS1__EPB_, __LINE__, "APPL: %.11s, TABLE: %.11s, SIT: %.33s", e.applName,
                e.tableName, e.situationName);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "RuleRoot: %.33s, RuleName: %.33s", e.ruleRoot, e.ruleName);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "ST: %d, TYPE: %d, LSTDATE: %.16s <%u, %u> SNUPD: %u",
                e.state, e.sampleType, e.lastDate, e.proxyRequestId, e.agentRequestId,
                e.lastUpdate);
  }
}

void Novem_RPX_RegEx_WorkA_t_to_xmit_rep(Novem_RPX_RegEx_WorkA_t local,
                                         Novem_RPX_RegEx_WorkA_xmit** transmitted) {
  RAS1_FUNCTION("QGN");
  // A local buffer never holds more than its size; anything else is a caller's bug.
  VEXO_INVARIANT(local.size >= 0 && local.workArray_len >= 0 &&
                 local.workArray_len <= local.size);
  size_t bytes = static_cast<size_t>(local.size) + 6;
  size_t total = sizeof(Novem_RPX_RegEx_WorkA_xmit) + bytes;
  auto* block = static_cast<Novem_RPX_RegEx_WorkA_xmit*>(calloc(1, total));
  if (block == nullptr) vexo_ras_throw_sa(static_cast<int>(VEXO_STATUS_NO_STORAGE), __FILE__, __LINE__);
  RAS1_TRACE(RAS1_DETAIL, "Allocated %d bytes @0x%p", static_cast<int>(bytes),
             static_cast<void*>(block));
  block->size = local.size;
  block->workArray_len = local.workArray_len;
  block->workArray = reinterpret_cast<uint8_t*>(block + 1);
  block->capacity = static_cast<uint32_t>(local.size) + 2;
  if (local.workArray_len != 0 && local.workArray != nullptr) {
    memcpy(block->workArray, local.workArray, static_cast<size_t>(local.workArray_len));
  }
  *transmitted = block;
}

void Novem_RPX_RegEx_WorkA_t_free_xmit_rep(Novem_RPX_RegEx_WorkA_xmit* transmitted) {
  RAS1_DECLARE("QGN");
  if (transmitted == nullptr) return;
  RAS1_TRACE(RAS1_DETAIL, "Deleting buffer @0x%p", static_cast<void*>(transmitted));
  free(transmitted);
}

void Novem_RPX_RegEx_WorkA_t_from_xmit_rep(uint32_t drep,
                                           const Novem_RPX_RegEx_WorkA_xmit* transmitted,
                                           Novem_RPX_RegEx_WorkA_t* local) {
  RAS1_FUNCTION("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Input xmit_workA->workArray_len is %d bytes",
             transmitted->workArray_len);
  local->size = 0;
  local->workArray_len = 0;
  local->workArray = nullptr;
  // The length must lie within the buffer's size and within the bytes that arrived.
  int16_t size = transmitted->size;
  int16_t length = transmitted->workArray_len;
  if (length < 1 || size < length || static_cast<uint32_t>(length) > transmitted->capacity) {
    return;
  }
  size_t bytes = static_cast<size_t>(size) + 8;
  auto* buffer = static_cast<uint8_t*>(calloc(1, bytes));
  if (buffer == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate %d bytes for work buffer!", static_cast<int>(bytes));
    return;
  }
  RAS1_TRACE(RAS1_DETAIL, "Allocated %d bytes @0x%p", static_cast<int>(bytes),
             static_cast<void*>(buffer));
  local->size = size;
  local->workArray_len = length;
  local->workArray = buffer;

  const Novem_RPX_Conversion& conversion = Novem_RPX_ConversionBlock();
  qrp::StubConversion from = qrp::StubConversionFrom(
      drep, conversion.localDrep, conversion.asciiToEbcdic, conversion.ebcdicToAscii);
  const uint8_t* in = transmitted->workArray;
  if (from.sameRepresentation) {
    memcpy(buffer, in, static_cast<size_t>(length));
    return;
  }
  // Foreign representation: flag and format bytes, a 16-bit data length, characters.
  if (length < 4) {
    memcpy(buffer, in, static_cast<size_t>(length));
    return;
  }
  buffer[0] = in[0];
  buffer[1] = in[1];
  uint16_t dataLength = qfn::Load16(in + 2, from.bigEndian);
  RAS1_TRACE(RAS1_DETAIL, "Data length from local data is %d", dataLength);
  if (dataLength > size || dataLength > length - 4) {
    RAS1_TRACE(RAS1_ERROR, "Invalid reserve data length found (%d)! Ignoring reserve data!",
               dataLength);
    dataLength = 0;
  }
  buffer[2] = static_cast<uint8_t>(dataLength);
  buffer[3] = static_cast<uint8_t>(dataLength >> 8);
  for (uint16_t i = 0; i < dataLength; ++i) {
    uint8_t c = in[4 + i];
    buffer[4 + i] = from.characters != nullptr ? from.characters[c] : c;
  }
}

void Novem_RPX_RegEx_WorkA_t_free(Novem_RPX_RegEx_WorkA_t* local) {
  RAS1_DECLARE("QGN");
  if (local == nullptr || local->workArray == nullptr) return;
  RAS1_TRACE(RAS1_DETAIL, "Deleting buffer @0x%p", static_cast<void*>(local->workArray));
  free(local->workArray);
  local->workArray = nullptr;
}

int Novem_RPX_DataSample_to_xmit_rep(const DataSample* sample, DataSampleXmit* transmitted) {
  uint64_t rowBytes = uint64_t{sample->rowSize} * sample->rowCount;
  uint64_t blocks = (rowBytes + NOVEM_RPX_BLOCK - 1) / NOVEM_RPX_BLOCK;
  // The wire counts blocks + 1 in 16 bits.
  if (blocks + 1 > 0xFFFF) return 1;
  auto* storage = static_cast<uint8_t*>(calloc(static_cast<size_t>(blocks + 1), NOVEM_RPX_BLOCK));
  if (storage == nullptr) return 1;
  if (rowBytes > 0 && sample->rows != nullptr) memcpy(storage, sample->rows, static_cast<size_t>(rowBytes));
  transmitted->zero = 0;
  transmitted->proxyRequestId = sample->proxyRequestId;
  transmitted->rowSize = sample->rowSize;
  transmitted->rowCount = sample->rowCount;
  transmitted->blockCount = static_cast<uint32_t>(blocks);
  transmitted->blocks = storage;
  return 0;
}

void Novem_RPX_DataSample_free_xmit_rep(DataSampleXmit* transmitted) {
  free(transmitted->blocks);
  transmitted->blocks = nullptr;
}
