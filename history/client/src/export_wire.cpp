#include "export_wire.h"

#include <cstring>

#include "qrp/stub_body.h"

namespace qyslink {

namespace {

using qrp::StubReader;
using qrp::StubWriter;

uuid__t Uuid(uint32_t high) {
  uuid__t u{};
  u.time_high = high;
  u.family = 0x02;
  const uint8_t host[7] = {0x0A, 0x09, 0xFE, 0x31, 0x00, 0x00, 0x00};
  std::memcpy(u.host, host, 7);
  return u;
}

rpc__if_spec_t MakeSpec(uint32_t high, uint16_t operations, uint16_t ipPort) {
  rpc__if_spec_t spec{};
  spec.version = 100;
  spec.port[2] = ipPort;
  spec.opcnt = operations;
  spec.id = Uuid(high);
  return spec;
}

uint32_t VarCharsBound(const std::vector<std::string>& strings) {
  uint32_t sum = 0;
  for (const std::string& s : strings) sum += static_cast<uint32_t>(s.size()) + 1;
  return sum;
}

}  // namespace

const rpc__if_spec_t& ExportInterfaceSpec() {
  static const rpc__if_spec_t spec = MakeSpec(0x865FC14A, 6, kExportWellKnownPort);
  return spec;
}

const rpc__if_spec_t& CallbackInterfaceSpec() {
  static const rpc__if_spec_t spec = MakeSpec(0x865FC6B3, 1, 0);
  return spec;
}

uint32_t CreateBound(const CreateRequest& r) {
  uint32_t entries = static_cast<uint32_t>(r.properties.size());
  uint32_t perEntry = r.version == PropertyVersion::k100 ? 39 : r.version == PropertyVersion::k101 ? 85 : 97;
  uint32_t fixed = r.version == PropertyVersion::k610 ? 201 : 190;
  return VarCharsBound(r.strings) + static_cast<uint32_t>(r.trailing.size()) + 1 +
         entries * perEntry + fixed;
}

uint32_t SendDataBound(const SendBuffer& b) { return 54 + b.length; }

uint32_t ServerInfoBound(const std::string& text) {
  return 10 + static_cast<uint32_t>(text.size()) + 1;
}

uint32_t WriteCreate(const CreateRequest& r, uint8_t* out, uint32_t capacity) {
  StubWriter w(out, capacity);
  w.U32(r.clientHandle);
  w.U16(r.type);
  w.U16(r.format);
  w.U32(r.options);
  w.U32(r.flags);
  w.U16(r.rsrv1);
  w.U16(r.rsrv2);
  w.U16(r.numColumns);
  w.U16(r.rowSize);
  for (const std::string& s : r.strings) w.VaryingString(s);
  uint32_t count = static_cast<uint32_t>(r.properties.size());
  w.U16(static_cast<uint16_t>(count));
  w.U32(count - 1);  // last index: 0xFFFFFFFF for an empty list
  w.U16(static_cast<uint16_t>(count));
  for (const Property& p : r.properties) {
    w.Align(2);
    w.U16(p.dataType);
    w.U16(p.dataLength);
    if (r.version == PropertyVersion::k100) {
      w.U16(static_cast<uint16_t>(p.propertyName.size()));
      w.Chars(p.propertyName, 32);
      continue;
    }
    w.U16(p.scale);
    w.U16(p.precision);
    w.U32(0);
    w.U32(0);
    w.U16(static_cast<uint16_t>(p.propertyName.size()));
    if (r.version == PropertyVersion::k610) w.U16(static_cast<uint16_t>(p.columnName.size()));
    w.Chars(p.propertyName, 64);
    if (r.version == PropertyVersion::k610) w.Chars(p.columnName, 10);
  }
  w.VaryingString(r.trailing);
  return static_cast<uint32_t>(w.Length());
}

uint32_t WriteSendDataHead(const SendBuffer& b, uint8_t* out, uint32_t capacity) {
  StubWriter w(out, capacity);
  uint32_t last = b.length - 1;
  w.U16(static_cast<uint16_t>(b.length));
  const uint32_t words[12] = {0, 0, 0, 0, 0, b.flags, 0, 0, b.requestHandle, b.rows, last, last};
  for (uint32_t word : words) w.U32(word);
  w.U16(static_cast<uint16_t>(b.length));
  return static_cast<uint32_t>(w.Length());
}

uint32_t WriteSendData(const SendBuffer& b, uint8_t* out, uint32_t capacity) {
  uint32_t head = WriteSendDataHead(b, out, capacity);
  StubWriter w(out + head, capacity - head);
  w.Bytes(b.data, b.length);
  return head + static_cast<uint32_t>(w.Length());
}

uint32_t WriteDestroy(uint32_t requestHandle, uint8_t* out, uint32_t capacity) {
  StubWriter w(out, capacity);
  w.U32(requestHandle);
  return static_cast<uint32_t>(w.Length());
}

uint32_t WriteServerInfoRequest(const std::string& text, uint8_t* out, uint32_t capacity) {
  StubWriter w(out, capacity);
  w.VaryingString(text);
  return static_cast<uint32_t>(w.Length());
}

uint32_t WritePostStatusResponse(uint32_t status, uint32_t result, uint8_t* out,
                                 uint32_t capacity) {
  StubWriter w(out, capacity);
  w.U32(status);
  w.U32(result);
  return static_cast<uint32_t>(w.Length());
}

CreateResponse ReadCreateResponse(const uint8_t* body, uint32_t length, uint32_t drep) {
  StubReader r(body, length, qrp::StubConversionFrom(drep));
  CreateResponse c;
  c.requestHandle = r.U32();
  c.status = r.U32();
  c.result = r.U32();
  return c;
}

StatusResponse ReadStatusResponse(const uint8_t* body, uint32_t length, uint32_t drep) {
  StubReader r(body, length, qrp::StubConversionFrom(drep));
  StatusResponse s;
  s.status = r.U32();
  s.result = r.U32();
  return s;
}

ServerInfoResponse ReadServerInfoResponse(const uint8_t* body, uint32_t length, uint32_t drep,
                                          uint32_t capacity) {
  StubReader r(body, length, qrp::StubConversionFrom(drep));
  ServerInfoResponse s;
  s.level = r.U16();
  s.info1 = r.U32();
  s.info2 = r.U32();
  s.info3 = r.U32();
  s.text = r.VaryingString(capacity, StubReader::Maximum::kReceivers);
  s.status = r.U32();
  s.result = r.U32();
  return s;
}

PostStatusRequest ReadPostStatusRequest(const uint8_t* body, uint32_t length, uint32_t drep) {
  StubReader r(body, length, qrp::StubConversionFrom(drep));
  PostStatusRequest p;
  p.clientHandle = r.U32();
  p.kind = r.U32();
  p.value3 = r.U32();
  p.value4 = r.U16();
  p.value5 = r.U16();
  p.status = r.U32();
  p.value7 = r.U32();
  p.value8 = r.U32();
  // A proxy sends an absent message as both counts 0 and the length 0xFFFFFFFF, with no
  // characters; any other string is read and checked as every varying string is.
  const size_t start = r.Position();
  uint16_t maximum = r.U16();
  uint32_t textLength = r.U32();
  uint16_t actual = r.U16();
  if (maximum == 0 && actual == 0 && textLength == 0xFFFFFFFFu) return p;
  StubReader text(body, length, qrp::StubConversionFrom(drep));
  text.Skip(start);
  p.text = text.VaryingString(0xFFFF);
  return p;
}

}  // namespace qyslink
