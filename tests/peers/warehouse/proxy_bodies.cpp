/*
 * Translates between the wire layout of the export interface and plain structs. The readers take
 * fields strictly in wire order, so values nobody uses are still read to keep the position right.
 * Counts that disagree raise kInvalidBound before the array they describe is read.
 */
#include "proxy_bodies.h"

#include "qfn/pfm1.h"

namespace proxy {

namespace {

uuid__t Id(uint32_t high) {
  return uuid__t{high, 0, 0, 0x02, {0x0A, 0x09, 0xFE, 0x31, 0x00, 0x00, 0x00}};
}

// Port index 2 is the IP family's slot, the same family number the double listens with.
rpc__if_spec_t Spec(uint32_t high, uint16_t operations, uint16_t ip_port) {
  rpc__if_spec_t spec{};
  spec.version = 100;
  spec.port[2] = ip_port;
  spec.opcnt = operations;
  spec.id = Id(high);
  return spec;
}

// A varying string: maximum count, (pad to 4) length, actual count, text and NUL.
std::string VarChar(Reader& in) {
  uint16_t maximum = in.U16();
  uint32_t length = in.U32();
  uint16_t actual = in.U16();
  // The actual count includes the NUL: "abc" has length 3 and actual 4. Zero is refused
  // separately, because a length of 0xFFFFFFFF plus 1 wraps to 0 and would match it.
  if (actual > maximum || actual == 0 || length + 1 != actual) PFM1__Raise(monitor::kInvalidBound);
  std::string text = in.Chars(actual);
  return text.substr(0, length);
}

void PutVarChar(Writer& out, const std::string& text) {
  out.U16(static_cast<uint16_t>(text.size() + 1));
  out.U32(static_cast<uint32_t>(text.size()));
  out.U16(static_cast<uint16_t>(text.size() + 1));
  out.Text(text);
  out.Zeros(1);
}

}  // namespace

const rpc__if_spec_t kExportInterface = Spec(0x865FC14A, 6, 34543);
const rpc__if_spec_t kCallbackInterface = Spec(0x865FC6B3, 1, 0);
// Same value as the export interface's id.
const uuid__t kExportLookupId = Id(0x865FC14A);

Create ReadCreate(uint32_t op, Reader& in) {
  Create c;
  c.op = op;
  c.client_handle = in.U32();
  c.type = in.U16();
  c.format = in.U16();
  c.options = in.U32();
  c.flags = in.U32();
  in.U16();
  in.U16();
  c.num_columns = in.U16();
  c.row_size = in.U16();
  // Operation 5 has one string more, the table name.
  size_t strings = op == 5 ? 14 : 13;
  for (size_t i = 0; i < strings; ++i) c.strings.push_back(VarChar(in));
  uint16_t maximum = in.U16();
  // Index of the last column, so three columns come as last 2 and actual 3. An empty array comes
  // as 0xFFFFFFFF, which wraps to 0 and passes.
  uint32_t last = in.U32();
  uint16_t actual = in.U16();
  if (actual > maximum || static_cast<uint32_t>(actual) != last + 1) PFM1__Raise(monitor::kInvalidBound);
  for (uint16_t i = 0; i < actual; ++i) {
    Column col;
    in.Align(2);
    col.type = in.U16();
    col.length = in.U16();
    if (op == 0) {
      uint16_t name_length = in.U16();
      // The name field has a fixed width on the wire; all of it is consumed, then cut to the
      // stated length.
      col.property = in.Chars(32).substr(0, name_length);
    } else {
      col.scale = in.U16();
      col.precision = in.U16();
      in.U32();
      in.U32();
      uint16_t name_length = in.U16();
      // Both lengths precede both texts, so this one must be read before the property name.
      uint16_t column_length = op == 5 ? in.U16() : 0;
      col.property = in.Chars(64).substr(0, name_length);
      if (op == 5) col.column = in.Chars(10).substr(0, column_length);
    }
    c.columns.push_back(col);
  }
  c.trailing = VarChar(in);
  return c;
}

Data ReadSendData(Reader& in) {
  Data d;
  uint16_t maximum = in.U16();
  for (uint32_t& w : d.words) w = in.U32();
  // Word 10 holds the index of the last byte: 99 there goes with an actual count of 100. The
  // maximum stands before the words, the actual count after them.
  uint16_t actual = in.U16();
  if (actual > maximum || actual != static_cast<uint16_t>(d.words[10] + 1))
    PFM1__Raise(monitor::kInvalidBound);
  d.bytes = in.Bytes(actual);  // row bytes are never translated
  return d;
}

uint32_t ReadDestroy(Reader& in) { return in.U32(); }

std::string ReadServerInfoRequest(Reader& in) { return VarChar(in); }

void WriteCreateReply(Writer& out, uint32_t handle, uint32_t status) {
  out.U32(handle);
  out.U32(status);
  out.U32(status);
}

void WriteStatusReply(Writer& out, uint32_t status, uint32_t result) {
  out.U32(status);
  out.U32(result);
}

void WriteServerInfoReply(Writer& out, uint16_t level, const std::string& text) {
  out.U16(level);
  out.U32(0);
  out.U32(0);
  out.U32(0);
  PutVarChar(out, text);
  out.U32(0);
  out.U32(0);
}

void WritePostStatus(Writer& out, uint32_t client_handle, uint32_t status, const std::string& text) {
  out.U32(client_handle);
  out.U32(0);
  out.U32(0);
  out.U16(0);
  out.U16(0);
  out.U32(status);
  out.U32(0);
  out.U32(0);
  PutVarChar(out, text);
}

}  // namespace proxy
