#include "export_wire.h"

#include <cstring>
#include <mutex>

#include "qfn/bytes.h"
#include "qfn/pfm1.h"

namespace qyslink {

namespace {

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

// The runtime's static data block: the local representation and its character tables.
const QRPR1_static_t& Static() {
  static QRPR1_static_t block{};
  static std::once_flag once;
  std::call_once(once, [] {
    block.size = sizeof block;
    QRPR1_InitData(&block);
  });
  return block;
}

// Writes in the local representation, with alignment counted from the body start.
class Writer {
 public:
  Writer(uint8_t* out, uint32_t capacity) : out_(out), capacity_(capacity) {}
  void Align(uint32_t n) {
    uint32_t pad = (n - at_ % n) % n;
    Room(pad);
    std::memset(out_ + at_, 0, pad);
    at_ += pad;
  }
  void U16(uint16_t v) {
    Align(2);
    Room(2);
    qfn::StoreLE16(out_ + at_, v);
    at_ += 2;
  }
  void U32(uint32_t v) {
    Align(4);
    Room(4);
    qfn::StoreLE32(out_ + at_, v);
    at_ += 4;
  }
  void Bytes(const void* data, uint32_t n) {
    Room(n);
    if (n) std::memcpy(out_ + at_, data, n);
    at_ += n;
  }
  // A fixed name field: the text, then zeros.
  void Field(const std::string& text, uint32_t size) {
    Room(size);
    uint32_t n = text.size() < size ? static_cast<uint32_t>(text.size()) : size;
    std::memcpy(out_ + at_, text.data(), n);
    std::memset(out_ + at_ + n, 0, size - n);
    at_ += size;
  }
  void VarChar(const std::string& text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    U16(static_cast<uint16_t>(length + 1));
    U32(length);
    U16(static_cast<uint16_t>(length + 1));
    Bytes(text.data(), length);
    uint8_t zero = 0;
    Bytes(&zero, 1);
  }
  uint32_t size() const { return at_; }

 private:
  void Room(uint32_t n) {
    if (n > capacity_ - at_) PFM1__Raise(kInvalidBound);
  }
  uint8_t* out_;
  uint32_t capacity_;
  uint32_t at_ = 0;
};

// Reads in the sender's representation; every read is checked against the body length.
class Reader {
 public:
  Reader(const uint8_t* body, uint32_t length, uint32_t drep)
      : body_(body), length_(length) {
    uint32_t local = Static().drep;
    big_ = (drep & 0x0F) == 0;
    swapCharacters_ = ((drep >> 4) & 0x0F) != ((local >> 4) & 0x0F);
  }
  void Align(uint32_t n) { Take((n - at_ % n) % n); }
  uint16_t U16() {
    Align(2);
    return qfn::Load16(Take(2), big_);
  }
  uint32_t U32() {
    Align(4);
    return qfn::Load32(Take(4), big_);
  }
  // An in-string of at most capacity bytes (text and its zero byte); the maximum count
  // bounds the actual count.
  std::string VarChar(uint32_t capacity) {
    uint16_t maximum = U16();
    uint32_t length = U32();
    uint16_t actual = U16();
    if (actual > maximum || actual > capacity || actual == 0 || length >= actual)
      PFM1__Raise(kInvalidBound);
    return Text(Take(actual), length);
  }
  // The string of a server-info answer: the maximum count is read past.
  std::string VarCharAgainst(uint32_t capacity) {
    U16();
    uint32_t length = U32();
    uint16_t actual = U16();
    if (actual > capacity || actual == 0 || length >= actual) PFM1__Raise(kInvalidBound);
    return Text(Take(actual), length);
  }

 private:
  const uint8_t* Take(uint32_t n) {
    if (n > length_ - at_) PFM1__Raise(kShortBody);
    const uint8_t* p = body_ + at_;
    at_ += n;
    return p;
  }
  std::string Text(const uint8_t* p, uint32_t n) {
    std::string text(reinterpret_cast<const char*>(p), n);
    if (swapCharacters_) {
      const uint8_t* table = Static().ebcdic_to_ascii;
      for (char& c : text) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
    }
    return text;
  }
  const uint8_t* body_;
  uint32_t length_;
  uint32_t at_ = 0;
  bool big_ = false;
  bool swapCharacters_ = false;
};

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
  Writer w(out, capacity);
  w.U32(r.clientHandle);
  w.U16(r.type);
  w.U16(r.format);
  w.U32(r.options);
  w.U32(r.flags);
  w.U16(r.rsrv1);
  w.U16(r.rsrv2);
  w.U16(r.numColumns);
  w.U16(r.rowSize);
  for (const std::string& s : r.strings) w.VarChar(s);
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
      w.Field(p.propertyName, 32);
      continue;
    }
    w.U16(p.scale);
    w.U16(p.precision);
    w.U32(0);
    w.U32(0);
    w.U16(static_cast<uint16_t>(p.propertyName.size()));
    if (r.version == PropertyVersion::k610) w.U16(static_cast<uint16_t>(p.columnName.size()));
    w.Field(p.propertyName, 64);
    if (r.version == PropertyVersion::k610) w.Field(p.columnName, 10);
  }
  w.VarChar(r.trailing);
  return w.size();
}

uint32_t WriteSendData(const SendBuffer& b, uint8_t* out, uint32_t capacity) {
  Writer w(out, capacity);
  uint32_t last = b.length - 1;
  w.U16(static_cast<uint16_t>(b.length));
  const uint32_t words[12] = {0, 0, 0, 0, 0, b.flags, 0, 0, b.requestHandle, b.rows, last, last};
  for (uint32_t word : words) w.U32(word);
  w.U16(static_cast<uint16_t>(b.length));
  w.Bytes(b.data, b.length);
  return w.size();
}

uint32_t WriteDestroy(uint32_t requestHandle, uint8_t* out, uint32_t capacity) {
  Writer w(out, capacity);
  w.U32(requestHandle);
  return w.size();
}

uint32_t WriteServerInfoRequest(const std::string& text, uint8_t* out, uint32_t capacity) {
  Writer w(out, capacity);
  w.VarChar(text);
  return w.size();
}

uint32_t WritePostStatusResponse(uint32_t status, uint32_t result, uint8_t* out,
                                 uint32_t capacity) {
  Writer w(out, capacity);
  w.U32(status);
  w.U32(result);
  return w.size();
}

CreateResponse ReadCreateResponse(const uint8_t* body, uint32_t length, uint32_t drep) {
  Reader r(body, length, drep);
  CreateResponse c;
  c.requestHandle = r.U32();
  c.status = r.U32();
  c.result = r.U32();
  return c;
}

StatusResponse ReadStatusResponse(const uint8_t* body, uint32_t length, uint32_t drep) {
  Reader r(body, length, drep);
  StatusResponse s;
  s.status = r.U32();
  s.result = r.U32();
  return s;
}

ServerInfoResponse ReadServerInfoResponse(const uint8_t* body, uint32_t length, uint32_t drep,
                                          uint32_t capacity) {
  Reader r(body, length, drep);
  ServerInfoResponse s;
  s.level = r.U16();
  s.info1 = r.U32();
  s.info2 = r.U32();
  s.info3 = r.U32();
  s.text = r.VarCharAgainst(capacity);
  s.status = r.U32();
  s.result = r.U32();
  return s;
}

PostStatusRequest ReadPostStatusRequest(const uint8_t* body, uint32_t length, uint32_t drep) {
  Reader r(body, length, drep);
  PostStatusRequest p;
  p.clientHandle = r.U32();
  p.kind = r.U32();
  p.value3 = r.U32();
  p.value4 = r.U16();
  p.value5 = r.U16();
  p.status = r.U32();
  p.value7 = r.U32();
  p.value8 = r.U32();
  p.text = r.VarChar(0xFFFF);
  return p;
}

}  // namespace qyslink
