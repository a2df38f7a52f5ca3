#include "agent_calls.h"

#include <cstring>
#include <functional>

#include "deploy_interface.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "sender_relay.h"

namespace monitor {

namespace {

// A client handle released at the end of its scope.
class Binding {
 public:
  explicit Binding(const std::vector<uint8_t>& address) {
    status__t st = 0;
    if (!address.empty())
      handle_ = rpc__bind(&uuid__nil, address.data(), static_cast<uint32_t>(address.size()), &st);
    if (handle_ == nullptr || st != 0) PFM1__Raise(st ? st : 0x1C010010);  // unbound handle
  }
  ~Binding() {
    status__t st = 0;
    if (handle_) rpc__free_handle(handle_, &st);
  }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  handle_t get() const { return handle_; }

 private:
  handle_t handle_ = nullptr;
};

// A reply packet handed back to the runtime when it was allocated.
class ReplyPacket {
 public:
  ~ReplyPacket() {
    if (must_free && packet) rpc__free_pkt(packet);
  }
  uint8_t* packet = nullptr;
  uint8_t must_free = 0;
};

// Sends one request built by encode and decodes the reply with decode.
uint32_t Call(const std::vector<uint8_t>& address, uint32_t sender, uint32_t op,
              const std::function<void(Writer&)>& encode,
              const std::function<void(Reader&)>& decode,
              const rpc__if_spec_t& spec = kAgentInterface) {
  return PFM1_Run([&] {
    // Another representation than this host's goes through the relay that labels it.
    Binding binding(sender == kLittleAscii ? address : RelayFor(address, sender));
    uint16_t offset = static_cast<QRP_handle_head_t*>(binding.get())->data_offset;
    Writer body(sender);
    encode(body);
    std::vector<uint8_t> request(offset + body.size());
    if (body.size()) memcpy(request.data() + offset, body.bytes().data(), body.size());
    uint8_t buffer[1024];
    ReplyPacket reply;
    uint32_t length = 0, drep = 0;
    status__t st = 0;
    rpc__sar(binding.get(), 0, &spec, op, request.data(), static_cast<uint32_t>(body.size()),
             buffer, sizeof buffer, &reply.packet, &length, &drep, &reply.must_free, &st);
    if (st != 0) PFM1__Raise(st);
    Reader in(reply.packet + offset, length, drep);
    decode(in);
  });
}

}  // namespace

uint32_t CallStart(const std::vector<uint8_t>& address, bool classic, const StartRequest& request,
                   StartReply* reply, uint32_t sender) {
  return Call(
      address, sender, classic ? kLaunchProbe : kLaunchProbeEx,
      [&](Writer& out) {
        if (classic)
          EncodeLaunchProbe(out, request);
        else
          EncodeLaunchProbeEx(out, request);
      },
      [&](Reader& in) { *reply = DecodeStartReply(in); });
}

uint32_t CallHalt(const std::vector<uint8_t>& address, const ContextInfo& context,
                  uint32_t* status, uint32_t sender) {
  return Call(
      address, sender, kHaltProbe, [&](Writer& out) { EncodeHaltProbe(out, context); },
      [&](Reader& in) { *status = DecodeStatusReply(in); });
}

uint32_t CallCompare(const std::vector<uint8_t>& address, const std::string& node,
                     const std::vector<StoredRequest>& entries, CompareReply* reply,
                     uint32_t sender) {
  return Call(
      address, sender, kRequestListCmp, [&](Writer& out) { EncodeRequestListCmp(out, node, entries); },
      [&](Reader& in) { *reply = DecodeRequestListCmpReply(in, entries.size()); });
}

uint32_t CallFileTransfer(const std::vector<uint8_t>& address, const TransferRequest& request,
                          uint32_t* status, uint32_t sender) {
  return Call(
      address, sender, kFileTransfer, [&](Writer& out) { EncodeFileTransfer(out, request); },
      [&](Reader& in) { *status = DecodeFileTransferReply(in); }, kDeployInterface);
}

}  // namespace monitor
