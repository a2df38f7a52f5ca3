#include "server_interface.h"

#include "qfn/pfm1.h"

namespace monitor {

const rpc__if_spec_t kServerInterface = {
    131, {}, kServerOpCount, 0, {0x6F21C4AD, 0x7F33, 0, 0x02, {0xC6, 0xD2, 0x23, 0x0C, 0, 0, 0}}};

const uuid__t kServerLookupId = {0x684152A8, 0x52F9, 0, 0x02, {0xC6, 0xD2, 0x2D, 0xFD, 0, 0, 0}};

namespace {

constexpr size_t kNameMax = 127;
constexpr size_t kBlock = 512;

void ReadRegistrationHead(Reader& in, Registration& r) {
  r.origin = in.CountedString(kNameMax);
  r.affinity = in.CountedString(kNameMax);
  r.listen_port = in.U32();
  r.level = in.U32();
  r.capabilities = in.U32();
}

void ReadExtendedWords(Reader& in, Registration& r) {
  r.situations = in.U32();
  r.heartbeat = in.U32();
  r.word = in.U32();
}

// The bytes of a work buffer: count must be the last index plus one, and the
// length within the declared size.
WorkBuffer ReadWorkBytes(Reader& in, uint16_t maximum, uint16_t size, uint16_t length) {
  uint16_t count = in.Count(maximum);
  if (length > size || count != length + 1u) PFM1__Raise(kInvalidBound);
  WorkBuffer work;
  work.size = size;
  work.bytes = in.Bytes(count);
  work.bytes.resize(length);  // the byte past the last index is padding
  return work;
}

void WriteReplyWords(Writer& out, const RegistrationReply& r) {
  out.U32(r.version);
  out.U32(r.build);
  out.U32(r.autostart);
  out.U32(r.heartbeat);
  out.U32(r.word);
}

void CheckWork(const WorkBuffer& work) {
  if (work.bytes.size() > work.size || work.size >= 0xFFFF) PFM1__Raise(kInvalidBound);
}

}  // namespace

// ---- Stored requests and work buffers ----------------------------------------

void EncodeStoredRequest(Writer& out, const StoredRequest& e) {
  out.U32(e.proxy_id);
  out.U32(e.agent_id);
  out.U32(e.state);
  out.U32(e.sample_type);
  out.U32(e.update_counter);
  out.CountedString(e.application, 11);
  out.CountedString(e.table, 11);
  out.CountedString(e.situation, 33);
  out.CountedString(e.last_date, 16);
  out.CountedString(e.rule_root, 33);
  out.CountedString(e.rule_name, 33);
}

StoredRequest DecodeStoredRequest(Reader& in) {
  StoredRequest e;
  e.proxy_id = in.U32();
  e.agent_id = in.U32();
  e.state = in.U32();
  e.sample_type = in.U32();
  e.update_counter = in.U32();
  e.application = in.CountedString(11);
  e.table = in.CountedString(11);
  e.situation = in.CountedString(33);
  e.last_date = in.CountedString(16);
  e.rule_root = in.CountedString(33);
  e.rule_name = in.CountedString(33);
  return e;
}

void EncodeWorkBuffer(Writer& out, const WorkBuffer& work) {
  CheckWork(work);
  uint16_t length = static_cast<uint16_t>(work.bytes.size());
  out.U16(static_cast<uint16_t>(work.size + 1));
  out.U16(work.size);
  out.U16(length);
  out.U16(static_cast<uint16_t>(length + 1));
  out.Bytes(work.bytes.data(), work.bytes.size());
  out.Zeros(1);
}

WorkBuffer DecodeWorkBuffer(Reader& in) {
  uint16_t maximum = in.U16();
  uint16_t size = in.U16();
  uint16_t length = in.U16();
  return ReadWorkBytes(in, maximum, size, length);
}

bool ReadWorkContent(const WorkBuffer& work, uint32_t drep, WorkContent* content) {
  const std::vector<uint8_t>& b = work.bytes;
  if (b.size() < 4) return false;
  size_t length = IsLittle(drep) ? (b[2] | b[3] << 8) : (b[2] << 8 | b[3]);
  if (4 + length > b.size()) return false;
  content->flag = b[0];
  content->format = b[1];
  content->text.clear();
  for (size_t i = 0; i < length; ++i)
    content->text.push_back(static_cast<char>(IsEbcdic(drep) ? ToAscii(b[4 + i]) : b[4 + i]));
  return true;
}

WorkBuffer MakeWorkBuffer(const WorkContent& content, uint32_t drep) {
  if (content.text.size() > 0xFFF0) PFM1__Raise(kStringTooLong);
  Writer out(drep);
  out.Bytes(&content.flag, 1);
  out.Bytes(&content.format, 1);
  out.U16(static_cast<uint16_t>(content.text.size()));
  out.Text(content.text);
  WorkBuffer work;
  work.bytes = out.bytes();
  work.size = static_cast<uint16_t>(work.bytes.size());
  return work;
}

// ---- Requests ---------------------------------------------------------------

Registration DecodeRegister(Reader& in) {
  Registration r;
  ReadRegistrationHead(in, r);
  return r;
}

Registration DecodeRegisterExV1(Reader& in) {
  Registration r;
  ReadRegistrationHead(in, r);
  ReadExtendedWords(in, r);
  r.work = DecodeWorkBuffer(in);
  return r;
}

Registration DecodeRegisterEx(Reader& in) {
  Registration r;
  ReadRegistrationHead(in, r);
  ReadExtendedWords(in, r);
  uint16_t size = in.U16();
  uint16_t length = in.U16();
  uint16_t maximum = in.U16();
  r.work = ReadWorkBytes(in, maximum, size, length);
  return r;
}

StopNotice DecodeStopped(Reader& in) {
  StopNotice s;
  s.context.proxy_id = in.U32();
  s.context.agent_id = in.U32();
  s.status = in.U32();
  return s;
}

Sample DecodeSample(Reader& in) {
  Sample s;
  s.context.proxy_id = in.U32();
  s.context.agent_id = in.U32();
  uint16_t maximum = in.U16();
  if (in.U32() != 0) PFM1__Raise(kBadPacket);  // the leading word is always 0
  s.proxy_id = in.U32();
  s.row_size = in.U32();
  s.rows = in.U32();
  s.blocks = in.U32();
  uint16_t count = in.Count(maximum);
  // The rows fill exactly the counted blocks, and one block of zeros follows.
  uint64_t data = static_cast<uint64_t>(s.row_size) * s.rows;
  if (static_cast<uint64_t>(s.blocks) + 1 != count || (data + kBlock - 1) / kBlock != s.blocks)
    PFM1__Raise(kInvalidBound);
  std::vector<uint8_t> blocks = in.Bytes(static_cast<size_t>(count) * kBlock);
  for (size_t i = data; i < blocks.size(); ++i)
    if (blocks[i] != 0) PFM1__Raise(kBadPacket);
  blocks.resize(data);
  s.data = std::move(blocks);
  return s;
}

SubnodeRequest DecodeRegisterSubnodes(Reader& in) {
  SubnodeRequest r;
  r.origin = in.Chars(33);
  int16_t last = in.I16();
  uint16_t maximum = in.U16();
  uint16_t count = in.Count(maximum);
  if (last < 0 || count != last + 1) PFM1__Raise(kInvalidBound);
  std::string list = in.Chars(count);
  r.list = list;
  r.affinity = in.Chars(45);
  r.product = in.Chars(9);
  r.version = in.Chars(11);
  r.operation = in.Chars(2);
  return r;
}

ListRecordsRequest DecodeListRecords(Reader& in) {
  ListRecordsRequest r;
  r.word = in.U32();
  r.record.first = in.CountedString(kNameMax);
  r.record.second = in.CountedString(kNameMax);
  r.record.chars = in.Chars(45);
  r.record.word = in.U32();
  r.last = in.I16();
  return r;
}

RequestListMessage DecodeRequestList(Reader& in) {
  RequestListMessage m;
  m.node = in.CountedString(32);
  m.last = in.I32();
  uint16_t maximum = in.U16();
  uint16_t count = in.Count(maximum);
  if (m.last < -1 || static_cast<int64_t>(count) != static_cast<int64_t>(m.last) + 1)
    PFM1__Raise(kInvalidBound);
  m.entries.reserve(count);
  for (uint16_t i = 0; i < count; ++i) m.entries.push_back(DecodeStoredRequest(in));
  return m;
}

// ---- Replies ----------------------------------------------------------------

void EncodeStatus(Writer& out, uint32_t status) { out.U32(status); }

void EncodeRegisterExV1Reply(Writer& out, const RegistrationReply& r) {
  WriteReplyWords(out, r);
  EncodeWorkBuffer(out, r.work);
  out.U32(r.status);
}

void EncodeRegisterExReply(Writer& out, const RegistrationReply& r) {
  CheckWork(r.work);
  WriteReplyWords(out, r);
  uint16_t length = static_cast<uint16_t>(r.work.bytes.size());
  out.U16(r.work.size);
  out.U16(length);
  out.U16(static_cast<uint16_t>(r.work.size + 1));
  out.U16(static_cast<uint16_t>(length + 1));
  out.Bytes(r.work.bytes.data(), r.work.bytes.size());
  out.Zeros(1);
  out.U32(r.status);
}

void EncodeListRecordsReply(Writer& out, uint32_t word, uint16_t value, uint32_t status) {
  out.U32(word);
  out.U16(value);
  out.U16(0);  // maximum
  out.U16(0);  // count: no records
  out.U32(status);
}

void EncodeRequestListReply(Writer& out, const std::vector<StoredRequest>& entries,
                            uint32_t status) {
  if (entries.size() > 0xFFFF) PFM1__Raise(kInvalidBound);
  out.U16(static_cast<uint16_t>(entries.size()));
  out.U16(static_cast<uint16_t>(entries.size()));
  for (const StoredRequest& e : entries) EncodeStoredRequest(out, e);
  out.U32(status);
}

}  // namespace monitor
