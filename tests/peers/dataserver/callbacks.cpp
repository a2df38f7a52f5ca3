#include "callbacks.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "callback_relay.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"

namespace dsdouble {

namespace {

constexpr uint16_t kCharacterType = 452;
constexpr uint16_t kEventMaximum = 33;

// The interfaces as a data server knows them: one operation, the notify interfaces' UUIDs.
rpc__if_spec_t NotifyInterface(uint32_t version) {
  rpc__if_spec_t spec{};
  spec.version = version;
  spec.opcnt = 1;
  spec.id.family = 0x02;
  uint8_t host[7] = {};
  if (version == 90) {
    spec.id.time_high = 0x5688C0C8;
    spec.id.time_low = 0xE3FB;
  } else if (version == 121) {
    spec.id.time_high = 0x6A13E9A7;
    spec.id.time_low = 0xC541;
    const uint8_t h[7] = {0xC6, 0xD2, 0x2D, 0xFD, 0x00, 0x00, 0x00};
    std::memcpy(host, h, 7);
  } else {
    spec.id.time_high = 0x7852F34F;
    spec.id.time_low = 0x0000;
    const uint8_t h[7] = {0xC6, 0xD2, 0x41, 0x85, 0xF3, 0x77, 0x00};
    std::memcpy(host, h, 7);
  }
  std::memcpy(spec.id.host, host, 7);
  return spec;
}

std::string Field(const std::string& bytes, size_t n) {
  std::string out = bytes.substr(0, n);
  out.resize(n, '\0');
  return out;
}

// The record's text: the characters, a NUL, under the count the order asks for.
void WriteText(BodyWriter& out, const NotifyOrder& order, const EventRecord& event) {
  const std::string text = event.textLength >= 0 ? event.text : std::string();
  const int32_t length = event.textLength >= 0 ? static_cast<int32_t>(text.size()) : -1;
  out.U32(static_cast<uint32_t>(length));
  const size_t count = order.textCount >= 0 ? static_cast<size_t>(order.textCount)
                                            : (length >= 0 ? text.size() + 1 : 0);
  out.U16(static_cast<uint16_t>(count));
  std::string characters = text;
  characters.resize(count, '\0');
  out.Chars(characters);
}

void WriteTail(BodyWriter& out, const NotifyOrder& order, const EventRecord& event) {
  out.Bytes(Field(event.routine, 16).data(), 16);
  out.Bytes(Field(event.parameter, 16).data(), 16);
  out.Chars(Field(event.field1, 16));
  out.Chars(Field(event.field2, 16));
  WriteText(out, order, event);
}

// The rows of a version-130 notification: the column list (count, then per column its
// length, flags, type, place in a plain row, two zero half-words), the row-block count,
// the block lengths, the blocks.
std::vector<uint8_t> Rows(const NotifyOrder& order, Sender sender,
                          const std::vector<StoredColumn>& columns,
                          const std::vector<StoredRow>& rows, RowLayout layout) {
  BodyWriter out(sender);
  out.U32(static_cast<uint32_t>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    out.U32(columns[i].length);
    out.U32(layout == RowLayout::kOffsetIndexed ? 1 : 0);
    out.U16(kCharacterType);
    out.U16(static_cast<uint16_t>(layout == RowLayout::kPlain ? ColumnOffset(columns, i) : 0));
    out.U16(0);
    out.U16(static_cast<uint16_t>(i + 1));
  }
  const std::vector<uint8_t> block = RowBuffer(columns, rows, layout, sender);
  out.U32(order.claimedBlocks >= 0 ? static_cast<uint32_t>(order.claimedBlocks) : 1u);
  out.U32(static_cast<uint32_t>(block.size()));
  out.Bytes(block.data(), block.size());
  return out.bytes();
}

}  // namespace

std::string RequestorSocket(const uint8_t* request, size_t length) {
  BodyReader in(request, length);
  in.U32();
  in.U32();
  std::string text;
  for (int i = 0; i < 5; ++i) {
    const uint16_t count = in.U16();
    in.U32();
    in.U16();
    text = in.Chars(count);
  }
  if (!in.ok()) return "";
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

bool CreateRequestEvent(const uint8_t* request, size_t length, EventRecord* event) {
  BodyReader in(request, length);
  in.U32();
  for (int i = 0; i < 3; ++i) {
    const uint16_t count = in.U16();
    in.U32();
    in.U16();
    in.Chars(count);
  }
  in.U32();
  in.U32();
  in.U32();
  in.U16();  // the maximum
  event->alias = in.U32();
  event->generation = in.U16();
  event->eyeCatcher = in.Chars(4);
  event->word = in.U32();
  event->routine = in.Chars(16);
  event->parameter = in.Chars(16);
  event->field1 = in.Chars(16);
  event->field2 = in.Chars(16);
  event->textLength = static_cast<int32_t>(in.U32());
  const uint16_t count = in.U16();
  event->text = in.Chars(count);
  if (!event->text.empty() && event->text.back() == '\0') event->text.pop_back();
  return in.ok();
}

bool ParseNotifyOrder(const std::string& line, NotifyOrder* order) {
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != "notify" || !(words >> order->version >> order->status))
    return false;
  if (order->version != 90 && order->version != 121 && order->version != 130) return false;
  while (words >> word) {
    if (word == "from" && (words >> order->source)) continue;
    if (word == "rows" && (words >> order->claimedBlocks)) continue;
    if (word == "text" && (words >> order->textCount)) continue;
    if (word == "rowset" && (words >> order->rowset)) continue;
    return false;
  }
  return true;
}

std::vector<uint8_t> NotifyBody(const NotifyOrder& order, const EventRecord& event, Sender sender,
                                const std::vector<StoredColumn>& columns,
                                const std::vector<StoredRow>& rows, RowLayout layout) {
  BodyWriter out(sender);
  out.U16(kEventMaximum);
  if (order.version == 90) {
    // A version-90 record names the request by the kind, routine and parameter words its
    // event record carried.
    out.U32(event.word);
  } else {
    out.U32(event.alias);
    out.U16(event.generation);
    out.Chars(Field(event.eyeCatcher, 4));
    out.U32(event.word);
  }
  WriteTail(out, order, event);
  out.U32(order.status);
  if (order.version == 130) {
    for (uint32_t word : {static_cast<uint32_t>(columns.size()), 1u, 0u, 0u, 0u}) out.U32(word);
    out.U32(static_cast<uint32_t>(rows.size()));
    const std::vector<uint8_t> data = Rows(order, sender, columns, rows, layout);
    out.U16(static_cast<uint16_t>(data.size()));
    out.U32(event.alias);
    out.U32(static_cast<uint32_t>(data.size()) - 1);
    out.U32(static_cast<uint32_t>(data.size()) - 1);
    out.U16(static_cast<uint16_t>(data.size()));
    out.Bytes(data.data(), data.size());
  }
  return out.bytes();
}

std::string CallBack(const std::string& requestorSocket, const NotifyOrder& order,
                     const std::vector<uint8_t>& body, Sender sender) {
  const std::string version = "v=" + std::to_string(order.version);
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  status__t status = 0;
  socket__from_name(0, requestorSocket.data(), static_cast<uint32_t>(requestorSocket.size()), 0,
                    address, &length, &status);
  char name[101] = {};
  uint32_t nameLength = 100, port = 0;
  if (status == 0) socket__to_numeric_name(address, length, name, &nameLength, &port, &status);
  in_addr_t source = 0;
  if (status != 0 || inet_pton(AF_INET, order.source.c_str(), &source) != 1)
    return "NOTIFY FAILED " + version + " no requestor socket";
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  CallbackRelay relay(target, source, sender);
  if (!relay.ok()) return "NOTIFY FAILED " + version + " no relay";
  const std::string relayName = "ip:127.0.0.1[" + std::to_string(relay.port()) + "]";
  uint8_t relayAddress[104] = {};
  uint32_t relayLength = sizeof relayAddress;
  socket__from_name(0, relayName.data(), static_cast<uint32_t>(relayName.size()), 0, relayAddress,
                    &relayLength, &status);
  if (status != 0) return "NOTIFY FAILED " + version + " no relay address";
  const rpc__if_spec_t spec = NotifyInterface(order.version);
  uint32_t value = 0;
  const uint32_t fault = PFM1_Run([&] {
    handle_t h = rpc__bind(&uuid__nil, relayAddress, relayLength, &status);
    if (status != 0) PFM1__Raise(status);
    struct Free {
      handle_t h;
      ~Free() {
        status__t ignored = 0;
        rpc__free_handle(h, &ignored);
      }
    } release{h};
    const uint32_t header = static_cast<QRP_handle_head_t*>(h)->data_offset;
    uint8_t* request = rpc__alloc_pkt(static_cast<uint32_t>(body.size()));
    std::memcpy(request + header, body.data(), body.size());
    uint8_t offered[1024];
    uint8_t* reply = nullptr;
    uint32_t replyLength = 0, drep = 0;
    uint8_t mustFree = 0;
    struct FreePacket {
      uint8_t* p;
      ~FreePacket() { rpc__free_pkt(p); }
    } requestPacket{request};
    rpc__sar(h, 0, &spec, 0, request, static_cast<uint32_t>(body.size()), offered, sizeof offered,
             &reply, &replyLength, &drep, &mustFree, &status);
    if (replyLength >= 4) std::memcpy(&value, reply + header, 4);
    if (mustFree) rpc__free_pkt(reply);
  });
  char line[96];
  if (fault != 0)
    std::snprintf(line, sizeof line, "NOTIFY FAILED %s status=0x%08x", version.c_str(), fault);
  else
    std::snprintf(line, sizeof line, "NOTIFIED %s rc=%u", version.c_str(), value);
  return line;
}

std::string Forge(const std::string& requestorSocket, uint32_t version, uint32_t status,
                  uint32_t aliases, uint32_t numbers) {
  NotifyOrder order;
  order.version = version;
  order.status = status;
  const std::vector<StoredColumn> columns = {{"FORGED", 6}};
  const std::vector<StoredRow> rows = {{std::string("forged")}};
  uint32_t calls = 0, faults = 0;
  for (uint32_t alias = 1; alias <= aliases; ++alias) {
    for (uint32_t number = 1; number <= numbers; ++number) {
      EventRecord event;
      event.alias = alias;
      event.generation = static_cast<uint16_t>(number);
      event.eyeCatcher = "RPXR";
      event.word = 2;
      event.textLength = 0;
      const std::vector<uint8_t> body =
          NotifyBody(order, event, Sender{}, columns, rows, RowLayout::kLengthPrefixed);
      ++calls;
      if (CallBack(requestorSocket, order, body, Sender{}).rfind("NOTIFIED", 0) != 0) ++faults;
    }
  }
  return "FORGED v=" + std::to_string(version) + " calls=" + std::to_string(calls) +
         " faults=" + std::to_string(faults);
}

}  // namespace dsdouble
