// How the records of a notification request are read: counted records (the maximum, the
// fixed fields, the actual count, the characters) in the sender's representation. The
// text length a record states is held to the characters that came with it, so that no
// reader of the record copies past them.
#include <cstring>

#include "notify_service.h"
#include "qfn/pfm1.h"
#include "qrp/status.h"

namespace qlbreq::notify {

namespace {

// The text of a counted record: count characters, of which textLength and a NUL are the
// text; the record's area holds JQDS_EVENT_TEXT.
void ReadText(qrp::StubReader& in, uint16_t maximum, int32_t textLength, char* text) {
  const uint16_t count = in.Count(maximum, JQDS_EVENT_TEXT);
  if (textLength < -1 || int64_t{textLength} + 1 > count) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  in.Chars(text, count);
  if (count > 0) text[count - 1] = '\0';
}

template <typename Record>
void ReadTail(qrp::StubReader& in, uint16_t maximum, Record* record) {
  in.Bytes(record->routine, sizeof record->routine);
  in.Bytes(record->parameter, sizeof record->parameter);
  in.Chars(record->field1, sizeof record->field1);
  in.Chars(record->field2, sizeof record->field2);
  record->textLength = in.I32();
  ReadText(in, maximum, record->textLength, record->text);
}

}  // namespace

void ReadNotifyRecord(qrp::StubReader& in, JQDS_NotifyRecord* record) {
  std::memset(record, 0, sizeof *record);
  const uint16_t maximum = in.U16();
  record->type = in.U32();
  ReadTail(in, maximum, record);
}

void ReadEventRecord(qrp::StubReader& in, JQDS_EventRecord* event) {
  std::memset(event, 0, sizeof *event);
  const uint16_t maximum = in.U16();
  event->alias = in.U32();
  event->generation = in.U16();
  in.Chars(event->eyeCatcher, sizeof event->eyeCatcher);
  event->word = in.U32();
  ReadTail(in, maximum, event);
}

RuntimeBuffer ReadBuffer(qrp::StubReader& in) {
  const uint16_t maximum = in.U16();
  const uint32_t word = in.U32();
  const int32_t length = in.I32();
  const int32_t capacityIndex = in.I32();
  const uint16_t count = in.Count(maximum, 0xFFFF);
  // The length is the last index of the bytes that came.
  if (length < -1 || int64_t{length} + 1 > count) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  RuntimeBuffer buffer(static_cast<JQDS_Buffer*>(rpc__malloc(JQDS_BufferSize(count))));
  buffer->word = word;
  buffer->length = length;
  buffer->capacityIndex = capacityIndex;
  in.Bytes(buffer->data, count);
  return buffer;
}

}  // namespace qlbreq::notify
