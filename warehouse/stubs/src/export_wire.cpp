#include "qysware/export_wire.h"

#include <cstring>

#include "qfn/pfm1.h"
#include "qrp/status.h"
#include "qrp/stub_body.h"

namespace {

using qrp::StubReader;
using qrp::StubWriter;

std::string Text(StubReader& in) { return in.VaryingString(kQYSMaxText + 1); }

// A name of a fixed array of width characters with its count of meaningful ones: a count
// past the array is a bad bound, never a read past it.
std::string Name(StubReader& in, uint16_t meaningful, size_t width) {
  std::string field(width, '\0');
  in.Chars(field.data(), width);
  if (meaningful > width) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  field.resize(meaningful);
  return field;
}

QYSProperty Property(StubReader& in, QYSCreateLevel level) {
  QYSProperty p;
  in.Align(2);
  p.dsDType = in.U16();
  p.datalen = in.U16();
  if (level == QYSCreateLevel::V100) {
    uint16_t length = in.U16();
    p.property = Name(in, length, 32);
    return p;
  }
  p.scale = in.U16();
  p.prec = in.U16();
  in.U32();  // reserved words, not read
  in.U32();
  uint16_t propertyLength = in.U16();
  uint16_t columnLength = level == QYSCreateLevel::V610 ? in.U16() : 0;
  p.property = Name(in, propertyLength, 64);
  if (level == QYSCreateLevel::V610) p.column = Name(in, columnLength, 10);
  return p;
}

size_t EntryBytes(QYSCreateLevel level) {
  return level == QYSCreateLevel::V100 ? 38 : level == QYSCreateLevel::V101 ? 82 : 94;
}

}  // namespace

QYSCreateRequest QYSReadCreateRequest(QYSCreateLevel level, const uint8_t* body, size_t length,
                                      uint32_t drep) {
  StubReader in(body, length, qrp::StubConversionFrom(drep));
  QYSCreateRequest r;
  r.level = level;
  QYSCreateHeader& h = r.header;
  h.clientHandle = in.U32();
  h.type = in.U16();
  h.format = in.U16();
  h.options = in.U32();
  h.flags = in.U32();
  h.rsrv1 = in.U16();
  h.rsrv2 = in.U16();
  h.numColumns = in.U16();
  h.rowSize = in.U16();
  r.originnode = Text(in);
  r.ipNotifySock = Text(in);
  r.reservedText = Text(in);
  r.applName = Text(in);
  r.objectName = Text(in);
  if (level == QYSCreateLevel::V610) r.tableName = Text(in);
  for (std::string& route : r.route) route = Text(in);
  in.Align(2);
  uint16_t maximum = in.U16();
  uint32_t lastIndex = in.U32();
  // Room for no more entries than the body can hold, and never more than the cap.
  size_t room = std::min(kQYSMaxColumns, in.Remaining() / EntryBytes(level) + 1);
  uint16_t count = in.Count(maximum, room);
  // An empty list (last index 0xFFFFFFFF) reads as no column; the create handling refuses
  // it with its own status.
  if (lastIndex != static_cast<uint32_t>(count) - 1) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  r.properties.reserve(count);
  for (uint16_t i = 0; i < count; ++i) r.properties.push_back(Property(in, level));
  r.trailerText = Text(in);
  return r;
}

QYSSendBuffXmit QYSReadSendData(const uint8_t* body, size_t length, uint32_t drep) {
  StubReader in(body, length, qrp::StubConversionFrom(drep));
  QYSSendBuffXmit b;
  uint16_t maximum = in.U16();
  for (uint32_t& word : b.reserved) word = in.U32();
  b.bufferFlags = in.U32();
  for (uint32_t& word : b.reserved67) word = in.U32();
  b.requestHandle = in.U32();
  b.rowCount = in.U32();
  b.lastIndex = in.U32();
  b.maxIndex = in.U32();
  uint16_t count = in.Count(maximum, in.Remaining());
  // The counts say how many row bytes came: they have to agree with the words about them.
  if (static_cast<uint32_t>(count) != b.lastIndex + 1 ||
      static_cast<uint32_t>(maximum) != b.maxIndex + 1)
    PFM1__Raise(QRP1_STC_INVALID_BOUND);
  b.rows.resize(count);
  in.Bytes(b.rows.data(), count);
  return b;
}

uint32_t QYSReadDestroyRequest(const uint8_t* body, size_t length, uint32_t drep) {
  StubReader in(body, length, qrp::StubConversionFrom(drep));
  return in.U32();
}

std::string QYSReadServerInfoRequest(const uint8_t* body, size_t length, uint32_t drep) {
  StubReader in(body, length, qrp::StubConversionFrom(drep));
  return Text(in);
}

size_t QYSWriteCreateReply(uint8_t* out, size_t capacity, uint32_t requestHandle, uint32_t status,
                           uint32_t result) {
  StubWriter w(out, capacity);
  w.U32(requestHandle);
  w.U32(status);
  w.U32(result);
  return w.Length();
}

size_t QYSWriteStatusReply(uint8_t* out, size_t capacity, uint32_t status, uint32_t result) {
  StubWriter w(out, capacity);
  w.U32(status);
  w.U32(result);
  return w.Length();
}

size_t QYSWriteServerInfoReply(uint8_t* out, size_t capacity, const std::string& serverText,
                               uint32_t status, uint32_t result) {
  StubWriter w(out, capacity);
  w.U16(610);
  w.U32(0);
  w.U32(0);
  w.U32(0);
  w.VaryingString(serverText);
  w.U32(status);
  w.U32(result);
  return w.Length();
}

size_t QYSWritePostStatus(uint8_t* out, size_t capacity, uint32_t clientHandle, uint32_t status) {
  StubWriter w(out, capacity);
  w.U32(clientHandle);
  w.U32(0);  // a final status
  w.U32(0);
  w.U16(0);
  w.U16(0);
  w.U32(status);
  w.U32(0);
  w.U32(0);
  // The absent message: both counts 0, length 0xFFFFFFFF, no characters.
  w.U16(0);
  w.U32(0xFFFFFFFFu);
  w.U16(0);
  return w.Length();
}

void QYSReadPostStatusReply(const uint8_t* body, size_t length, uint32_t drep, uint32_t* callStatus,
                            uint32_t* result) {
  StubReader in(body, length, qrp::StubConversionFrom(drep));
  *callStatus = in.U32();
  *result = in.U32();
}
