// Writing and reading the records of the data server's interface.
#include "records.h"

#include <algorithm>

#include "qfn/pfm1.h"
#include "qrp/status.h"

namespace qlbreq::wire {

namespace {

// The room a record of capacity index c gives its elements, never more than the n
// elements it is declared with.
size_t Room(int64_t capacityIndex, size_t declared) {
  if (capacityIndex < 0) return 0;
  return std::min(static_cast<size_t>(capacityIndex) + 1, declared);
}

// Maximum first, the fixed fields, then the count: a count above the maximum is refused.
void CheckCounts(uint16_t maximum, uint16_t count) {
  if (count > maximum) PFM1__Raise(QRP1_STC_INVALID_BOUND);
}

// What the event and notification records share from their routine field on.
template <typename Record>
void WriteNotificationTail(qrp::StubWriter& out, const Record& record, uint16_t count) {
  out.Bytes(record.routine, 16);
  out.Bytes(record.parameter, 16);
  out.Bytes(record.field1, 16);
  out.Bytes(record.field2, 16);
  out.I32(record.textLength);
  out.U16(count);
  out.Bytes(record.text, count);
}

}  // namespace

uint16_t WireCount(int64_t n) {
  if (n < 0 || n > 0xFFFF) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  return static_cast<uint16_t>(n);
}

size_t TextBytes(const JQDS_Text* text) {
  return text == nullptr || text->length < 0 ? 0 : static_cast<size_t>(text->length) + 1;
}

void WriteText(qrp::StubWriter& out, const JQDS_Text* text) {
  const int32_t length = text == nullptr ? -1 : text->length;
  const uint16_t count = length < 0 ? 0 : WireCount(int64_t{length} + 1);
  out.U16(count);
  out.I32(length < 0 ? -1 : length);
  out.U16(count);
  if (count > 0) out.Bytes(text->text, count);
}

void WriteClientIdentity(qrp::StubWriter& out, const ClientIdentity& client) {
  const uint16_t count = client.ownerLength < 0 ? 0 : WireCount(int64_t{client.ownerLength} + 1);
  out.U16(count);
  for (uint32_t word : client.word) out.U32(word);
  out.I32(client.ownerLength);
  out.U16(count);
  if (count > 0) out.Bytes(client.owner, count);
}

void WriteServerInfo(qrp::StubWriter& out, const JQDS_ServerInfo& server) {
  // The record holds JQDS_SERVER_NAME characters; it cannot offer or send more.
  if (server.capacityIndex >= static_cast<int32_t>(JQDS_SERVER_NAME))
    PFM1__Raise(QRP1_STC_INVALID_BOUND);
  const uint16_t maximum = WireCount(int64_t{server.capacityIndex} + 1);
  const uint16_t count = WireCount(int64_t{server.length} + 1);
  CheckCounts(maximum, count);
  out.U16(maximum);
  for (uint32_t word : {server.version, server.type, server.level, server.reserved1,
                        server.reserved2, server.reserved3})
    out.U32(word);
  out.I32(server.capacityIndex);
  out.I32(server.length);
  out.U16(count);
  out.Bytes(server.name, count);
}

void WriteEventRecord(qrp::StubWriter& out, const JQDS_EventRecord& event) {
  const int64_t n = int64_t{event.textLength} + 1;
  if (n < 0 || n > static_cast<int64_t>(JQDS_EVENT_TEXT)) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  const uint16_t count = WireCount(n);
  out.U16(count);
  out.U32(event.alias);
  out.U16(event.generation);
  out.Bytes(event.eyeCatcher, 4);
  out.U32(event.word);
  WriteNotificationTail(out, event, count);
}

void WriteNotifyRecord(qrp::StubWriter& out, const JQDS_NotifyRecord& record) {
  const int64_t n = int64_t{record.textLength} + 1;
  if (n < 0 || n > static_cast<int64_t>(JQDS_EVENT_TEXT)) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  const uint16_t count = WireCount(n);
  out.U16(count);
  out.U32(record.type);
  WriteNotificationTail(out, record, count);
}

void WriteAttributeList(qrp::StubWriter& out, const JQDS_AttributeList& list) {
  const uint16_t maximum = WireCount(int64_t{list.capacityIndex} + 1);
  const uint16_t count = WireCount(int64_t{list.lastIndex} + 1);
  CheckCounts(maximum, count);
  out.U16(maximum);
  out.I32(list.lastIndex);
  out.I32(list.capacityIndex);
  out.U32(list.word);
  out.U16(count);
  for (uint16_t i = 0; i < count; ++i) {
    out.U32(list.pairs[i].type);
    out.U32(list.pairs[i].value);
  }
}

void WriteBuffer(qrp::StubWriter& out, const JQDS_Buffer& buffer) {
  const uint16_t maximum = WireCount(int64_t{buffer.capacityIndex} + 1);
  const uint16_t count = WireCount(int64_t{buffer.length} + 1);
  CheckCounts(maximum, count);
  out.U16(maximum);
  out.U32(buffer.word);
  out.I32(buffer.length);
  out.I32(buffer.capacityIndex);
  out.U16(count);
  out.Bytes(buffer.data, count);
}

void WriteColumnSet(qrp::StubWriter& out, const JQDS_ColumnSet& set) {
  const uint16_t maximum = WireCount(int64_t{set.capacityIndex} + 1);
  const uint16_t count = WireCount(int64_t{set.lastIndex} + 1);
  CheckCounts(maximum, count);
  out.U16(maximum);
  out.Bytes(set.id, 8);
  out.U32(set.word);
  out.I16(set.capacityIndex);
  out.I16(set.lastIndex);
  out.U16(count);
  for (uint16_t i = 0; i < count; ++i) {
    const JQDS_ColumnEntry& e = set.entries[i];
    out.U16(e.field1);
    out.U16(e.field2);
    out.U32(e.field3);
    out.U16(e.field4);
    out.Bytes(e.name, sizeof e.name);
  }
}

void WriteVaryingText(qrp::StubWriter& out, const JQDS_VaryingText& text) {
  const uint16_t maximum = WireCount(int64_t{text.capacityIndex} + 1);
  const uint16_t count = WireCount(int64_t{text.lastIndex} + 1);
  CheckCounts(maximum, count);
  out.U16(maximum);
  out.I32(text.capacityIndex);
  out.I32(text.lastIndex);
  out.U16(count);
  out.Bytes(text.text, count);
}

void WriteNumbers(qrp::StubWriter& out, uint32_t lastIndex, const uint32_t* numbers) {
  const uint16_t count = WireCount(int64_t{lastIndex} + 1);
  out.U16(count);
  out.U16(count);
  for (uint16_t i = 0; i < count; ++i) out.U32(numbers[i]);
}

void ReadServerInfo(qrp::StubReader& in, JQDS_ServerInfo* server) {
  const size_t room = Room(server->capacityIndex, JQDS_SERVER_NAME);
  in.U16();
  for (uint32_t* word : {&server->version, &server->type, &server->level, &server->reserved1,
                         &server->reserved2, &server->reserved3})
    *word = in.U32();
  server->capacityIndex = in.I32();
  server->length = in.I32();
  const uint16_t count = in.Count(0xFFFF, room);
  in.Chars(server->name, count);
}

void ReadAttributeList(qrp::StubReader& in, JQDS_AttributeList* list) {
  const size_t room = Room(list->capacityIndex, 0xFFFF);
  in.U16();
  list->lastIndex = in.I32();
  list->capacityIndex = in.I32();
  list->word = in.U32();
  const uint16_t count = in.Count(0xFFFF, room);
  for (uint16_t i = 0; i < count; ++i) {
    list->pairs[i].type = in.U32();
    list->pairs[i].value = in.U32();
  }
}

void ReadColumnEntry(qrp::StubReader& in, JQDS_ColumnEntry* entry) {
  entry->field1 = in.U16();
  entry->field2 = in.U16();
  entry->field3 = in.U32();
  entry->field4 = in.U16();
  in.Chars(entry->name, sizeof entry->name);
}

void ReadColumnSet(qrp::StubReader& in, JQDS_ColumnSet* set) {
  const size_t room = Room(set->capacityIndex, 0xFFFF);
  in.U16();
  in.Chars(set->id, sizeof set->id);
  set->word = in.U32();
  set->capacityIndex = in.I16();
  set->lastIndex = in.I16();
  const uint16_t count = in.Count(0xFFFF, room);
  for (uint16_t i = 0; i < count; ++i) ReadColumnEntry(in, &set->entries[i]);
}

void ReadVaryingText(qrp::StubReader& in, JQDS_VaryingText* text) {
  const size_t room = Room(text->capacityIndex, 0xFFFF);
  in.U16();
  text->capacityIndex = in.I32();
  text->lastIndex = in.I32();
  const uint16_t count = in.Count(0xFFFF, room);
  in.Chars(text->text, count);
}

void ReadColumnDescription(qrp::StubReader& in, JQDS_ColumnDescription* column) {
  in.Chars(column->id, sizeof column->id);
  column->field1 = in.U16();
  column->field2 = in.U16();
  in.Bytes(column->bytes, sizeof column->bytes);
  column->field3 = in.U32();
  column->field4 = in.U32();
  column->field5 = in.U16();
  column->field6 = in.U16();
  column->field7 = in.U16();
}

}  // namespace qlbreq::wire
