// Fuzz entry of the HTTP message reader: requests as the server reads them and
// responses as the client reads them, fed in fragments whose sizes the input
// chooses, with sized, chunked and connection-delimited entities; a complete
// message's entity is then read back as a form, as the services read forms.
//
// Input: a flag byte (bit 0: a response rather than a request), eight bytes of
// fragment sizes used in turn (0 counts as 1), then the bytes on the wire.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base_block.h"
#include "message.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qwb/qwb.h"

namespace {

// Statuses the reader gives for bad input or its limits.
bool expected(QWB1_stc_t status) {
  switch (status) {
    case QWB1_STC_OK:
    case QWB1_STC_NOTREADY:
    case QWB1_STC_ENDOFDATA:
    case QWB1_STC_BADREQUEST:
    case QWB1_STC_BADCHUNKPREFIX:
    case QWB1_STC_BADCHUNKSUFFIX:
    case QWB1_STC_CHUNKPREFIXEXPECTED:
    case QWB1_STC_REQUESTTOOLARGE:
    case QWB1_STC_REQUESTURLTOOLONG:
    case QWB1_STC_MISSINGREQUESTMETHOD:
    case QWB1_STC_BADREQUESTMETHOD:
    case QWB1_STC_BADREQUESTVERSION:
    case QWB1_STC_BADVERSION:
    case QWB1_STC_STATUSCODEINVALID:
    case QWB1_STC_LENGTHREQUIRED:
    case QWB1_STC_HEADERCODEINVALID:
    case QWB1_STC_BUFTOOSMALL:
    case QWB1_STC_NOMEMORY:
      return true;
    default:
      return false;
  }
}

// Reads the finished message's entity as form pairs, into buffers of the size the
// services use, and checks that no pair claims more than its buffer.
void ReadForm(qwb::Link& link, qwb::Message& message) {
  message.entity_first = link.entity_first;
  message.entity_last = link.entity_last;
  link.entity_first = link.entity_last = nullptr;
  message.flags |= qwb::kMsgEntityReceived;
  message.inbound_media = QWB1_MEDIA_FORM;
  uint32_t media = 0, length = 0;
  QWB1_OpenEntity(&message, &media, &length);
  for (int pairs = 0; pairs < 64; ++pairs) {
    char name[32], value[64];
    uint32_t name_length = sizeof name, value_length = sizeof value;
    if (QWB1_DecodeEntity(&message, name, &name_length, value, &value_length) != QWB1_STC_OK) break;
    if (name_length > sizeof name || value_length > sizeof value) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 9) return 0;
  const bool response = data[0] & 1;
  const uint8_t* steps = data + 1;
  data += 9;
  size -= 9;

  qwb::BaseBlock* base = qwb::Base();
  qwb::Link link{};
  link.entity_limit = 1u << 16;
  qwb::Message message{};
  bool have_message = false;
  auto start = [&] {
    qwb::MessageInit(&message, nullptr, &link);
    if (!response) message.flags |= qwb::kMsgRequest;
    message.version = QWB1_VERSION_11;
    have_message = true;
  };
  auto finish = [&] {
    if (!have_message) return;
    QWB0_EndActivity(&message);
    message = qwb::Message{};
    have_message = false;
  };
  if (response) start();
  bool failed = false;
  size_t at = 0;
  for (int turn = 0; at < size && !failed; ++turn) {
    size_t step = steps[turn % 8] ? steps[turn % 8] : 1;
    if (step > size - at) step = size - at;
    QTR1_buffer_t* buffer = nullptr;
    if (QTR1_GetBuffer(&buffer, base->pool, static_cast<uint32_t>(step)) != QTR1_STC_OK) abort();
    memcpy(buffer->data, data + at, step);
    buffer->length = static_cast<uint32_t>(step);
    at += step;
    while (buffer->length > 0) {
      int row = -1;
      QWB1_stc_t status =
          QWB0_Receive(&base->db, &link, have_message ? &message : nullptr, buffer, &row);
      if (!expected(status)) abort();
      if (status == QWB1_STC_NOTREADY) continue;
      if (status == QWB1_STC_OK && link.state == qwb::kStateStart) {
        if (!have_message) start();
        link.state = qwb::kStateHeaders;
      } else if (status == QWB1_STC_ENDOFDATA) {
        if (!have_message) start();
        ReadForm(link, message);
        finish();
        qwb::LinkReset(&link);
        link.state = qwb::kStateStart;
        if (response) start();
      } else if (status != QWB1_STC_OK) {
        failed = true;
        break;
      }
    }
    QTR1_FreeBuffer(buffer);
  }
  finish();
  qwb::LinkReset(&link);
  return 0;
}
