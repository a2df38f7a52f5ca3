// Data buffers and statements to and from their transmitted forms.
#include "transmit.h"

#include <cstring>

#include "qfn/pfm1.h"
#include "qrp/status.h"

namespace qlbreq::wire {

namespace {

size_t Used(int32_t lastIndex) { return lastIndex < 0 ? 0 : static_cast<size_t>(lastIndex) + 1; }

}  // namespace

TransmittedBuffer DataBufferToXmit(JQDS_DataBuffer buffer) {
  // A buffer claiming more than its area holds cannot be sent as it is.
  if (buffer.length > buffer.capacityIndex) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  const size_t used = Used(buffer.length);
  TransmittedBuffer x(static_cast<JQDS_Buffer*>(rpc__malloc(JQDS_BufferSize(used))));
  x->word = buffer.word;
  x->length = buffer.length;
  x->capacityIndex = buffer.capacityIndex;
  if (used > 0) std::memcpy(x->data, buffer.data, used);
  return x;
}

TransmittedText StatementToXmit(JQDS_Statement statement) {
  const JQDS_Text* text = statement.text;
  const size_t used = text == nullptr ? 0 : Used(text->length);
  TransmittedText x(static_cast<JQDS_Text*>(rpc__malloc(offsetof(JQDS_Text, text) + used + 1)));
  x->length = text == nullptr ? -1 : text->length;
  if (used > 0) std::memcpy(x->text, text->text, used);
  return x;
}

void DataBufferFromXmit(uint32_t, const JQDS_Buffer& received, JQDS_DataBuffer* buffer) {
  if (received.length > buffer->capacityIndex) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  const size_t used = Used(received.length);
  if (used > 0) std::memcpy(buffer->data, received.data, used);
  buffer->word = received.word;
  buffer->length = received.length;
}

}  // namespace qlbreq::wire
