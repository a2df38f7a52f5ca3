#include "answers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "body_codec.h"
#include "qbscore/egg1.h"

namespace dsdouble {

namespace {

constexpr uint16_t kCharacterType = 452;
constexpr uint16_t kUtf8CharacterType = 1022;
constexpr size_t kNameBytes = 64;

class Reply {
 public:
  Reply(const Misbehaviour& m, Sender sender) : out(sender), misbehaviour_(m) {}
  // The status and the return value that end every reply but operation 21's.
  std::vector<uint8_t> Tail(uint32_t status) {
    out.U32(misbehaviour_.behaviour == Behaviour::kStatus ? misbehaviour_.status.load() : status);
    out.U32(ReturnValue());
    return Finish();
  }
  uint32_t ReturnValue() const {
    return misbehaviour_.behaviour == Behaviour::kReturn ? misbehaviour_.returnValue.load() : 0;
  }
  std::vector<uint8_t> Finish() {
    std::vector<uint8_t> body = out.bytes();
    if (misbehaviour_.behaviour == Behaviour::kShort) body.resize(std::min<size_t>(body.size(), 2));
    return body;
  }
  bool OverCount() const { return misbehaviour_.behaviour == Behaviour::kOverCount; }
  BodyWriter out;

 private:
  const Misbehaviour& misbehaviour_;
};

// Column flags as the requester's rowsets keep them; a requester that does not take them
// whole (a server without bit 0x10 of its first reserved word) reads 1 as varying.
constexpr uint32_t kVaryingColumn = 0x10000000;
constexpr uint32_t kUtf8Column = 0x00100000;
constexpr uint32_t kWholeFlags = 0x10;

std::vector<uint8_t> ColumnList(BodyReader& in, Reply& reply, RowsetStore& store, RowLayout layout,
                                bool utf8, const ServerIdentity& identity) {
  const uint32_t rowset = in.U32();
  const uint32_t sent = in.U32();
  const std::shared_ptr<const RowsetRows> read = store.Rows(rowset);
  const std::vector<StoredColumn>& columns = read->columns;
  if (!read->known) {
    reply.out.U32(0);
    reply.out.U16(0);
    reply.out.U16(0);
    return reply.Tail(kNoSuchRowset);
  }
  size_t count = std::min<size_t>(columns.size(), size_t{sent} + 1);
  if (reply.OverCount()) count = size_t{sent} + 2;
  reply.out.U32(static_cast<uint32_t>(columns.size()) - 1);
  reply.out.U16(static_cast<uint16_t>(count));
  reply.out.U16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const StoredColumn column = i < columns.size() ? columns[i] : StoredColumn{"EXTRA", 1};
    reply.out.Chars("COLD");
    reply.out.U16(static_cast<uint16_t>(i + 1));
    reply.out.U16(kCharacterType);
    char name[kNameBytes] = {};
    std::memcpy(name, column.name.data(), std::min(column.name.size(), kNameBytes - 1));
    reply.out.Bytes(name, sizeof name);
    // The width, the flags, the SQL type, the place in a plain variable row, a second
    // value of 0.
    uint32_t flags =
        (layout == RowLayout::kOffsetIndexed ? kVaryingColumn : 0) | (utf8 ? kUtf8Column : 0);
    if (!(identity.reserved1 & kWholeFlags) && flags == kVaryingColumn) flags = 1;
    reply.out.U32(column.length);
    reply.out.U32(flags);
    reply.out.U16(kCharacterType);
    reply.out.U16(
        static_cast<uint16_t>(layout == RowLayout::kPlain ? ColumnOffset(columns, i) : 0));
    reply.out.U16(0);
  }
  return reply.Tail(0);
}

std::vector<uint8_t> SendBuffer(BodyReader& in, Reply& reply, RowsetStore& store, Sender sender,
                                RowLayout layout) {
  const uint32_t rowset = in.U32();
  in.U16();
  const uint32_t tag = in.U32();
  in.U32();
  const uint32_t capacity = in.U32();
  // The rows from the rowset's position on that fit the caller's room; after the last
  // buffer the next one begins again at the first row.
  uint32_t& position = store.Position(rowset);
  const std::vector<StoredColumn>* kept = nullptr;
  const std::vector<StoredRow>* keptRows = nullptr;
  const bool known = store.ReadForBuffer(rowset, position, &kept, &keptRows);
  const std::vector<StoredColumn>& columns = *kept;
  const std::vector<StoredRow>& rows = *keptRows;
  if (position > rows.size()) position = 0;
  const size_t room = std::min<size_t>(size_t{capacity} + 1, 60000);
  const size_t count = RowsFitting(columns, rows, position, layout, room);
  const std::vector<StoredRow> part(rows.begin() + position, rows.begin() + position + count);
  const bool last = position + count >= rows.size();
  position = last ? 0 : static_cast<uint32_t>(position + count);
  std::vector<uint8_t> data = RowBuffer(columns, part, layout, sender);
  // Too long for the caller's room: one byte more than its capacity index allows.
  if (reply.OverCount()) data.resize(size_t{capacity} + 2, 0);
  reply.out.U16(static_cast<uint16_t>(data.size()));
  reply.out.U32(tag);
  reply.out.U32(static_cast<uint32_t>(data.size()) - 1);
  reply.out.U32(capacity);
  reply.out.U16(static_cast<uint16_t>(data.size()));
  reply.out.Bytes(data.data(), data.size());
  return reply.Tail(!known ? kNoSuchRowset : last ? kLastBuffer : 0);
}

// Whether a get-attributes request offers room for a buffer: its capacity index after the
// object, the kind and the attribute list.
bool OffersBufferRoom(BodyReader& in) {
  in.U32();
  in.U32();
  in.U16();
  in.U32();
  in.U32();
  in.U32();
  const uint16_t pairs = in.U16();
  for (uint16_t i = 0; i < pairs && in.ok(); ++i) {
    in.U32();
    in.U32();
  }
  in.U16();
  in.U32();
  in.U32();
  const auto capacity = static_cast<int32_t>(in.U32());
  return !in.ok() || capacity >= 0;
}

// An in-and-out buffer without data and without room.
void NoBuffer(Reply& reply) {
  reply.out.U16(0);
  reply.out.U32(0);
  reply.out.U32(0xFFFFFFFF);
  reply.out.U32(0xFFFFFFFF);
  reply.out.U16(0);
}

// An empty in-and-out buffer: length and capacity 0, one byte.
void EmptyBuffer(Reply& reply) {
  reply.out.U16(1);
  reply.out.U32(0);
  reply.out.U32(0);
  reply.out.U32(0);
  reply.out.U16(1);
  const uint8_t zero = 0;
  reply.out.Bytes(&zero, 1);
}

// The server's identity, then the path id.
// What a path creation carries: the words before the texts, the five texts (user,
// password, ..., socket) and the client identity's words.
struct PathTexts {
  uint32_t first = 0;
  uint32_t options = 0;
  std::string texts[5];
  uint32_t client[7] = {};
  bool ok = false;
};

PathTexts ReadCreatePath(const uint8_t* request, size_t length) {
  BodyReader in(request, length);
  PathTexts path;
  path.first = in.U32();
  path.options = in.U32();
  for (std::string& text : path.texts) {
    const uint16_t count = in.U16();
    in.U32();
    in.U16();
    text = in.Chars(count);
    if (!text.empty() && text.back() == '\0') text.pop_back();
  }
  in.U16();
  for (uint32_t& word : path.client) word = in.U32();
  path.ok = in.ok();
  return path;
}

// The client identity's word says how user and password were encoded.
constexpr uint32_t kClientEncoded = 0x80000;
constexpr uint32_t kCipherEgg1 = 1;
// The client identity's word: a path of the requester's internal callers.
constexpr uint32_t kInternalCaller = 0x80000000;

std::string Decoded(std::string text, uint32_t clientWord) {
  if ((clientWord & kClientEncoded) == 0 || text.empty()) return text;
  if ((clientWord & 0xFF) != kCipherEgg1) return std::string();  // no other cipher is read
  EGG1_UnScramble(text.data(), static_cast<uint32_t>(text.size()), 1);
  return text;
}

// A path that carries a user id logs on as the double's user, with its password.
bool LogonAccepted(const uint8_t* request, size_t length, const ServerIdentity& identity) {
  if (identity.user.empty()) return true;
  const PathTexts path = ReadCreatePath(request, length);
  if (!path.ok) return false;
  // The requester's internal callers (its identity query before a path among them) carry
  // no user's logon.
  if ((path.client[1] & kInternalCaller) != 0) return true;
  const std::string user = Decoded(path.texts[0], path.client[1]);
  return user == identity.user && Decoded(path.texts[1], path.client[1]) == identity.password;
}

std::vector<uint8_t> CreatePath(Reply& reply, const ServerIdentity& identity, bool accepted) {
  const std::string name = identity.name.substr(0, 31);
  reply.out.U16(32);
  // version, type, level, reserved1, reserved2 (the init value), reserved3 (the build)
  for (uint32_t word :
       {identity.version, 0u, 0u, identity.reserved1, identity.init, identity.build})
    reply.out.U32(word);
  reply.out.U32(31);
  reply.out.U32(static_cast<uint32_t>(name.size()));
  reply.out.U16(static_cast<uint16_t>(name.size() + 1));
  reply.out.Chars(name);
  reply.out.Bytes("", 1);
  reply.out.U32(kPathId);
  return reply.Tail(accepted ? 0 : kLogonRefused);
}

// What a request creation sends, read up to its three indexes.
struct CreateRequestBody {
  uint32_t rowsetIndex = 0;
  uint32_t word = 0;
  uint16_t generation = 0;
  std::string eyeCatcher;
  int32_t length = -1;  // the statement text's length word
  std::vector<std::string> statements;
  uint32_t columnIndex1 = 0;
  uint32_t columnIndex2 = 0;
  uint32_t numberIndex = 0;
  uint32_t value1 = 0, value2 = 0;
  bool ok = false;
};

std::string Text(BodyReader& in, int32_t* lengthWord = nullptr) {
  const uint16_t count = in.U16();
  const auto length = static_cast<int32_t>(in.U32());
  in.U16();
  if (lengthWord != nullptr) *lengthWord = length;
  return in.Chars(count);
}

CreateRequestBody ReadCreateRequest(const uint8_t* request, size_t length) {
  BodyReader in(request, length);
  CreateRequestBody body;
  in.U32();
  for (int i = 0; i < 3; ++i) Text(in);
  body.rowsetIndex = in.U32();
  body.value1 = in.U32();
  body.value2 = in.U32();
  const uint16_t eventCount = in.U16();
  in.U32();
  body.generation = in.U16();
  body.eyeCatcher = in.Chars(4);
  body.word = in.U32();
  in.Chars(64);
  in.U32();
  in.U16();
  in.Chars(eventCount);
  const std::string block = Text(in, &body.length);
  // The block's texts, each ended by its NUL.
  for (size_t at = 0; at < block.size();) {
    const size_t end = block.find('\0', at);
    const std::string text = block.substr(at, end == std::string::npos ? end : end - at);
    if (!text.empty()) body.statements.push_back(text);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  in.U16();
  in.U32();
  in.U32();
  in.U32();
  const uint16_t pairs = in.U16();
  for (uint16_t i = 0; i < pairs && in.ok(); ++i) {
    in.U32();
    in.U32();
  }
  body.columnIndex1 = in.U32();
  body.columnIndex2 = in.U32();
  body.numberIndex = in.U32();
  body.ok = in.ok();
  return body;
}

// One column entry of a request creation's reply: type, length, the place in a plain
// row, the name's length and the name.
void ColumnEntry(Reply& reply, uint16_t length, uint32_t place, const std::string& named,
                 uint16_t type = kCharacterType) {
  const std::string name = named.substr(0, 30);
  reply.out.U16(type);
  reply.out.U16(length);
  reply.out.U32(place);
  reply.out.U16(static_cast<uint16_t>(name.size()));
  reply.out.Chars(name);
  const uint8_t zeros[30] = {};
  reply.out.Bytes(zeros, 30 - name.size());
}

constexpr uint16_t kMarkerLength = 64;  // every parameter marker takes 64 characters

// The request id; a rowset of each statement (within the caller's room); an input entry
// of each parameter marker, as far as the caller's room goes; each statement's output
// columns, one after the other, as far as the caller's room goes; per statement its
// column count - 1 after an unused first number; an output word. A statement SQLite cannot
// run fails the creation with 100.
std::vector<uint8_t> CreateRequest(const uint8_t* request, size_t length, Reply& reply,
                                   RowsetStore& store, RowLayout layout, bool utf8Types) {
  const CreateRequestBody body = ReadCreateRequest(request, length);
  std::vector<uint32_t> ids;
  std::vector<std::vector<StoredColumn>> described;
  for (const std::string& statement : body.statements) {
    if (ids.size() > body.rowsetIndex) break;
    const uint32_t id = store.Make(statement);
    const std::shared_ptr<const RowsetRows> read =
        id != 0 ? store.Rows(id) : std::make_shared<const RowsetRows>();
    if (!read->known) {
      reply.out.U32(0);
      for (int array = 0; array < 4; ++array) {
        reply.out.U32(0xFFFFFFFF);
        reply.out.U16(0);
        reply.out.U16(0);
      }
      reply.out.U32(0);
      return reply.Tail(kNoSuchRowset);
    }
    ids.push_back(id);
    described.push_back(read->columns);
  }
  if (ids.empty() && body.statements.empty()) ids.push_back(kFirstRowset);
  const uint32_t requestId = store.MakeRequest(ids);
  if (requestId == 0) {
    reply.out.U32(0);
    for (int array = 0; array < 4; ++array) {
      reply.out.U32(0xFFFFFFFF);
      reply.out.U16(0);
      reply.out.U16(0);
    }
    reply.out.U32(0);
    return reply.Tail(kNoSuchRowset);
  }
  reply.out.U32(requestId);
  reply.out.U32(static_cast<uint32_t>(ids.size()) - 1);
  reply.out.U16(static_cast<uint16_t>(ids.size()));
  reply.out.U16(static_cast<uint16_t>(ids.size()));
  for (uint32_t id : ids) reply.out.U32(id);
  size_t markers = 0;
  for (uint32_t id : ids) markers += static_cast<size_t>(store.Markers(id));
  markers = std::min<size_t>(markers, size_t{body.columnIndex1} + 1);
  reply.out.U32(static_cast<uint32_t>(markers) - 1);
  reply.out.U16(static_cast<uint16_t>(markers));
  reply.out.U16(static_cast<uint16_t>(markers));
  for (size_t m = 0; m < markers; ++m) ColumnEntry(reply, kMarkerLength, 0, "");
  size_t entries = 0;
  for (const auto& columns : described) entries += columns.size();
  entries = std::min<size_t>(entries, size_t{body.columnIndex2} + 1);
  reply.out.U32(static_cast<uint32_t>(entries) - 1);
  reply.out.U16(static_cast<uint16_t>(entries));
  reply.out.U16(static_cast<uint16_t>(entries));
  size_t written = 0;
  for (const auto& columns : described)
    for (size_t i = 0; i < columns.size() && written < entries; ++i, ++written)
      ColumnEntry(reply, static_cast<uint16_t>(columns[i].length),
                  layout == RowLayout::kPlain ? ColumnOffset(columns, i) : 0, columns[i].name,
                  utf8Types ? kUtf8CharacterType : kCharacterType);
  const size_t numbers = std::min<size_t>(described.size() + 1, size_t{body.numberIndex} + 1);
  reply.out.U32(static_cast<uint32_t>(numbers) - 1);
  reply.out.U16(static_cast<uint16_t>(numbers));
  reply.out.U16(static_cast<uint16_t>(numbers));
  reply.out.U32(0);
  for (size_t k = 1; k < numbers; ++k)
    reply.out.U32(static_cast<uint32_t>(described[k - 1].size()) - 1);
  reply.out.U32(0);
  return reply.Tail(0);
}

// A sample's input values: the packed area of its buffer (a 16-byte header with the
// total length of header and entries at byte 8 and the entries in use at byte 14, 40-byte
// entries with the value's length at byte 2 and its offset from the total length at byte
// 4), one text per entry in use, in this host's byte order. A value past the area ends
// them.
std::vector<std::string> SampleValues(BodyReader& in) {
  in.U16();
  in.U32();
  in.U32();
  in.U32();
  const uint16_t count = in.U16();
  const std::string area = in.Chars(count);
  std::vector<std::string> values;
  if (area.size() < 16) return values;
  auto word = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(area[at + i]);
    return v;
  };
  const uint32_t start = word(8, 4);
  const uint32_t inUse = word(14, 2);
  for (uint32_t i = 0; i < inUse; ++i) {
    const size_t entry = 16 + size_t{i} * 40;
    if (entry + 40 > area.size()) break;
    const uint32_t length = word(entry + 2, 2);
    const uint64_t at = uint64_t{start} + word(entry + 4, 4);
    if (at + length > area.size()) break;
    values.push_back(area.substr(static_cast<size_t>(at), length));
  }
  return values;
}

// A sample binds the markers of the request's rowsets, in order, to its input values.
std::vector<uint8_t> TakeSample(BodyReader& in, Reply& reply, RowsetStore& store) {
  const uint32_t request = in.U32();
  in.U32();
  in.U32();
  const std::vector<std::string> values = SampleValues(in);
  size_t used = 0;
  for (uint32_t rowset : store.RowsetsOf(request)) {
    const auto markers = static_cast<size_t>(store.Markers(rowset));
    const size_t from = std::min(used, values.size());
    const size_t to = std::min(used + markers, values.size());
    store.Bind(rowset, std::vector<std::string>(values.begin() + from, values.begin() + to));
    used += markers;
    // A statement that changes the file runs as its request is opened, as a server's does.
    if (markers != 0 && store.Changes(rowset)) store.Rows(rowset);
  }
  return reply.Tail(0);
}

}  // namespace

std::string CreatePathRecord(const uint8_t* request, size_t length, bool credentials) {
  const PathTexts path = ReadCreatePath(request, length);
  if (!path.ok) return "PATH unreadable";
  static const char kHex[] = "0123456789abcdef";
  auto hex = [](const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    return out.empty() ? std::string("-") : out;
  };
  char words[64];
  std::snprintf(words, sizeof words, "first=%u options=0x%08x client=0x%08x", path.first,
                path.options, path.client[1]);
  const std::string password =
      credentials ? hex(path.texts[1]) : "#" + std::to_string(path.texts[1].size());
  return std::string("PATH ") + words + " user=" + hex(path.texts[0]) + " password=" + password +
         " socket=" + hex(path.texts[4]);
}

std::string SetAttributesRecord(const uint8_t* request, size_t length) {
  BodyReader in(request, length);
  in.U32();
  const uint32_t kind = in.U32();
  in.U16();
  in.U32();
  in.U32();
  in.U32();
  const uint16_t pairs = in.U16();
  std::string record = "SETATTR kind=" + std::to_string(kind);
  for (uint16_t i = 0; i < pairs && in.ok(); ++i) {
    const uint32_t code = in.U32();
    const uint32_t value = in.U32();
    char pair[32];
    std::snprintf(pair, sizeof pair, " %u=0x%08x", code, value);
    record += pair;
  }
  return in.ok() ? record : "SETATTR unreadable";
}

std::string CreateRequestRecord(const uint8_t* request, size_t length) {
  CreateRequestBody body = ReadCreateRequest(request, length);
  if (!body.ok) return "CREATE unreadable";
  for (char& c : body.eyeCatcher)
    if (c < 0x21 || c > 0x7E) c = '.';
  return "CREATE rowsets=" + std::to_string(body.rowsetIndex) +
         " numbers=" + std::to_string(body.numberIndex) + " length=" + std::to_string(body.length) +
         " word=" + std::to_string(body.word) + " generation=" + std::to_string(body.generation) +
         " eye=" + body.eyeCatcher + " statements=" + std::to_string(body.statements.size()) +
         " values=" + std::to_string(body.value1) + "," + std::to_string(body.value2);
}

std::string TakeSampleRecord(const uint8_t* request, size_t length) {
  BodyReader in(request, length);
  in.U32();
  const uint32_t a = in.U32();
  const uint32_t b = in.U32();
  in.U16();
  in.U32();
  const auto bufferLength = static_cast<int32_t>(in.U32());
  return "SAMPLE a=" + std::to_string(a) + " b=" + std::to_string(b) +
         " length=" + std::to_string(bufferLength);
}

std::vector<uint8_t> Answer(uint32_t operation, const uint8_t* request, size_t length,
                            RowsetStore& store, const Misbehaviour& misbehaviour, Sender sender,
                            const ServerIdentity& identity) {
  BodyReader in(request, length);
  Reply reply(misbehaviour, sender);
  switch (operation) {
    case 0:
      return CreatePath(reply, identity, LogonAccepted(request, length, identity));
    case 1:  // one number
      reply.out.U32(0);
      return reply.Tail(0);
    case 3:
      return CreateRequest(request, length, reply, store, misbehaviour.layout,
                           misbehaviour.utf8Types);
    case 7:  // destroy request: the request's id first
      store.ForgetRequest(in.U32());
      return reply.Tail(0);
    case 8:
      return TakeSample(in, reply, store);
    case 4: {  // an empty column set (overcount: 256 entries), no buffer, an output word
      const uint16_t entries = reply.OverCount() ? 256 : 0;
      reply.out.U16(entries);
      reply.out.Chars("COLUMNS ");
      reply.out.U32(0);
      reply.out.U16(static_cast<uint16_t>(entries - 1));
      reply.out.U16(static_cast<uint16_t>(entries - 1));
      reply.out.U16(entries);
      for (uint16_t i = 0; i < entries; ++i) {
        reply.out.U16(kCharacterType);
        reply.out.U16(1);
        reply.out.U32(0);
        reply.out.U16(1);
        reply.out.Chars(std::string(30, 'C'));
      }
      NoBuffer(reply);  // the request base offers no room
      reply.out.U32(0);
      return reply.Tail(0);
    }
    case 6:  // no attribute pairs, an empty buffer (no buffer for a caller without room)
      reply.out.U16(0);
      reply.out.U32(0xFFFFFFFF);
      reply.out.U32(0xFFFFFFFF);
      reply.out.U32(0);
      reply.out.U16(0);
      if (OffersBufferRoom(in))
        EmptyBuffer(reply);
      else
        NoBuffer(reply);
      return reply.Tail(0);
    case 17:  // an empty varying text
      reply.out.U16(0);
      reply.out.U32(0xFFFFFFFF);
      reply.out.U32(0xFFFFFFFF);
      reply.out.U16(0);
      return reply.Tail(0);
    case 11: {  // begin retrieval: five words of information, the server's buffer size
      const uint32_t rowset = in.U32();
      const std::shared_ptr<const RowsetRows> read = store.Rows(rowset);
      store.Position(rowset) = 0;
      for (uint32_t word :
           {static_cast<uint32_t>(read->columns.size()), read->rows.empty() ? 0u : 1u, 0u, 0u, 0u})
        reply.out.U32(word);
      reply.out.U32(kServerBufferSize);
      return reply.Tail(read->known ? 0 : kNoSuchRowset);
    }
    case 12: {  // column count
      const std::shared_ptr<const RowsetRows> read = store.Rows(in.U32());
      reply.out.U32(static_cast<uint32_t>(read->columns.size()));
      return reply.Tail(read->known ? 0 : kNoSuchRowset);
    }
    case 13:
      return ColumnList(in, reply, store, misbehaviour.layout, misbehaviour.utf8, identity);
    case 14:
      return SendBuffer(in, reply, store,
                        Sender{sender.bigEndian, sender.ebcdic && !misbehaviour.utf8},
                        misbehaviour.layout);
    case 15:  // reset: the next buffer begins at the first row
      store.Position(in.U32()) = 0;
      return reply.Tail(0);
    case 16: {  // skip rows: the next buffer begins that many rows further
      const uint32_t rowset = in.U32();
      const uint32_t count = in.U32();
      uint32_t& position = store.Position(rowset);
      position += count;
      return reply.Tail(0);
    }
    case 18:  // execute command: a reason
    case 19:  // timer expired: one number
      reply.out.U32(0);
      return reply.Tail(0);
    case 21:  // notify requestor: the return value alone
      reply.out.U32(reply.ReturnValue());
      return reply.Finish();
    default:
      return reply.Tail(0);
  }
}

}  // namespace dsdouble
