// Buffers and counted texts to and from their transmitted forms.
#include "transmit.h"

#include <cstring>

#include "qlbcore/qlbds.h"
#include "representation.h"
#include "rowset.h"

namespace qlbreq::wire {

namespace {

// A received capacity becomes an area this process allocates: no more than a transmitted
// buffer can hold.
constexpr int32_t kLargestCapacity = 0xFFFE;

void BufferToXmit(uint32_t tag, int32_t length, int32_t capacity, const uint8_t* data,
                  JQDS_Buffer** xmit) {
  const uint32_t size = length <= 0 ? 16 : static_cast<uint32_t>(length) + 17;
  auto* x = static_cast<JQDS_Buffer*>(qlbdsmal(size, __FILE__, __LINE__));
  *xmit = x;
  if (x == nullptr) return;
  x->word = tag;
  x->length = length;
  x->capacityIndex = capacity;
  if (data != nullptr && length >= 0) std::memcpy(x->data, data, static_cast<size_t>(length) + 1);
}

void BufferFree(JQDS_Buffer* xmit) {
  if (xmit != nullptr) qlbdsfre(xmit, __FILE__, __LINE__);
}

// A returned length below 0: the server tells the room it wants; the caller gets a new area.
void TakeNewArea(const JQDS_Buffer& xmit, JQDS_DataBuffer* buffer) {
  if (xmit.capacityIndex > kLargestCapacity) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  uint8_t* area = nullptr;
  if (xmit.capacityIndex > 0)
    area = static_cast<uint8_t*>(
        qlbdsmal(static_cast<uint32_t>(xmit.capacityIndex) + 1, __FILE__, __LINE__));
  buffer->length = xmit.length;
  buffer->capacityIndex = xmit.capacityIndex;
  buffer->data = area;
}

// The caller's area must hold what came back.
void CheckRoom(const JQDS_Buffer& xmit, const JQDS_DataBuffer& buffer) {
  if (xmit.length > buffer.capacityIndex || buffer.data == nullptr)
    PFM1__Raise(QRP1_STC_INVALID_BOUND);
}

}  // namespace

Transmitted<JQDS_Text, CountedText_free_xmit> TextToTransmit(const JQDS_Text* block) {
  JQDS_Text* xmit = nullptr;
  CountedText_to_xmit(block, &xmit);
  if (xmit == nullptr) PFM1__Raise(QRP1_STC_CANT_MALLOC);
  return Transmitted<JQDS_Text, CountedText_free_xmit>(xmit);
}

}  // namespace qlbreq::wire

using namespace qlbreq::wire;

extern "C" {

void InBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                      JQDS_Buffer** xmit) {
  BufferToXmit(tag, length, capacity, data, xmit);
}
void InBuffer_free_xmit(JQDS_Buffer* xmit) { BufferFree(xmit); }
void InOutBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                         JQDS_Buffer** xmit) {
  BufferToXmit(tag, length, capacity, data, xmit);
}
void InOutBuffer_free_xmit(JQDS_Buffer* xmit) { BufferFree(xmit); }
void SqldaBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                         JQDS_Buffer** xmit) {
  BufferToXmit(tag, length, capacity, data, xmit);
}
void SqldaBuffer_free_xmit(JQDS_Buffer* xmit) { BufferFree(xmit); }
void RowBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                       JQDS_Buffer** xmit) {
  BufferToXmit(tag, length, capacity, data, xmit);
}
void RowBuffer_free_xmit(JQDS_Buffer* xmit) { BufferFree(xmit); }

void CountedText_to_xmit(const JQDS_Text* block, JQDS_Text** xmit) {
  const int32_t length = block == nullptr ? -1 : block->length;
  const uint32_t size = length <= 0 ? 8 : static_cast<uint32_t>(length) + 9;
  auto* x = static_cast<JQDS_Text*>(qlbdsmal(size, __FILE__, __LINE__));
  *xmit = x;
  if (x == nullptr) return;
  x->length = length;
  if (length >= 0) std::memcpy(x->text, block->text, static_cast<size_t>(length) + 1);
}

void CountedText_free_xmit(JQDS_Text* xmit) {
  if (xmit != nullptr) qlbdsfre(xmit, __FILE__, __LINE__);
}

int32_t InOutBuffer_from_xmit(uint32_t drep, const JQDS_Buffer* xmit, JQDS_DataBuffer* buffer) {
  if (xmit->length < 0) {
    TakeNewArea(*xmit, buffer);
    buffer->word = xmit->word;
    return 0;
  }
  CheckRoom(*xmit, *buffer);
  buffer->word = xmit->word;
  buffer->length = xmit->length;
  const uint32_t received = static_cast<uint32_t>(xmit->length) + 1;
  if (xmit->length > 3 && !qlbreq::SameRepresentation(drep))
    return Translate_JQDS_Buffer(drep, xmit->data, received, buffer->data,
                                 static_cast<uint32_t>(buffer->capacityIndex) + 1);
  std::memcpy(buffer->data, xmit->data, received);
  return 0;
}

int32_t RowBuffer_from_xmit(uint32_t drep, const JQDS_Buffer* xmit, JQDS_DataBuffer* buffer) {
  if (xmit->length < 0) {
    TakeNewArea(*xmit, buffer);
    buffer->word = xmit->word;
    return 0;
  }
  CheckRoom(*xmit, *buffer);
  buffer->length = xmit->length;
  const uint32_t received = static_cast<uint32_t>(xmit->length) + 1;
  std::memcpy(buffer->data, xmit->data, received);
  // The tag is the alias of the rowset the rows are for; rows of no live rowset stay as
  // they came.
  // A buffer that fails its bounds is noted in the rowset, whose next fetch reports it.
  SQL1_HANDLE handle{};
  if (xmit->length < 4) return 0;
  Rowset* rowset = VRS_RowsetOfTag(xmit->word, &handle);
  if (rowset == nullptr) return 0;
  rowset->bufferStatus = VRS11_TranslateBuffer(&handle, rowset, drep, buffer->data, received);
  return rowset->bufferStatus;
}

}  // extern "C"
