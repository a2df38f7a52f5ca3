/*
 * Turns incoming monitoring calls into calls on one Monitor and packs its answers into reply
 * packets. A runtime call enters through Stub, which finds the body in the packet and hands it to
 * Guarded; Answer then picks the decoder, the Monitor method and the encoder by operation number.
 * ServeBody joins at Guarded, so both routes share dispatch and fault reporting. Runtime stubs
 * reach their Monitor through one process-wide pointer, which ServerStubs sets before it returns
 * the table, while ServeBody takes its Monitor as an argument.
 */
#include "server_stubs.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "qfn/pfm1.h"
#include "wire.h"

namespace monitor {

namespace {

// The stub signature carries no user pointer, so the stubs find their Monitor here. A second
// ServerStubs call redirects stubs that are already registered.
std::atomic<Monitor*> g_state{nullptr};

// The caller's address with the port it listens on, so that the double can
// call the agent back.
std::vector<uint8_t> AgentAddress(handle_t h, uint32_t listen_port) {
  // Failures here give an empty vector, not a fault, so a registration still reaches the Monitor,
  // just with no address to call back.
  if (h == nullptr) return {};
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(h, address, &length, &st);
  if (st != 0 || length > sizeof address) return {};
  socket__set_port(address, &length, listen_port, &st);
  if (st != 0) return {};
  return std::vector<uint8_t>(address, address + length);
}

std::vector<uint8_t> Answer(Monitor& state, uint32_t op, Reader& in, uint32_t drep,
                            const std::function<std::vector<uint8_t>(uint32_t)>& caller) {
  // The reply is little-endian ASCII whatever drep the request came in; Register and TakeSample
  // also get drep.
  Writer out(kLittleAscii);
  switch (op) {
    case kRegister: {
      Registration r = DecodeRegister(in);
      state.Register(op, r, drep, caller(r.listen_port));
      EncodeStatus(out, 0);
      break;
    }
    case kRegisterEx:
    case kRegisterExV1: {
      // Raised before the body is decoded, with the same status as an unlisted operation number.
      if (state.options().old_server) PFM1__Raise(0x1C010002);  // unknown operation
      Registration r = op == kRegisterEx ? DecodeRegisterEx(in) : DecodeRegisterExV1(in);
      RegistrationReply reply = state.Register(op, r, drep, caller(r.listen_port));
      if (op == kRegisterEx)
        EncodeRegisterExReply(out, reply);
      else
        EncodeRegisterExV1Reply(out, reply);
      break;
    }
    case kStopped:
      EncodeStatus(out, state.Stopped(DecodeStopped(in)));
      break;
    case kSample:
      EncodeStatus(out, state.TakeSample(DecodeSample(in), drep));
      break;
    case kRegisterSubnodes:
      EncodeStatus(out, state.Subnodes(DecodeRegisterSubnodes(in)));
      break;
    case kListRecords: {
      ListRecordsRequest r = DecodeListRecords(in);
      state.ListRecords(r);
      EncodeListRecordsReply(out, r.word, 0, 0);
      break;
    }
    // Both operations share decoder and reply; op is passed on so that RequestList can tell them
    // apart.
    case kRequestList:
    case kRequestListAck:
      EncodeRequestListReply(out, state.RequestList(op, DecodeRequestList(in)), 0);
      break;
    default:
      PFM1__Raise(0x1C010002);
  }
  return out.bytes();
}

// Reports a request the double refused, then lets the fault go on to the
// runtime, which answers with a fault reply.
std::vector<uint8_t> Guarded(Monitor& state, uint32_t op, Reader& in, uint32_t drep,
                             const std::function<std::vector<uint8_t>(uint32_t)>& caller) {
  std::vector<uint8_t> reply;
  uint32_t fault = PFM1_Run([&] { reply = Answer(state, op, in, drep, caller); });
  if (fault != 0) {
    char line[64];
    // The longest line is 38 characters, with ten digits for op, so it fits the buffer.
    snprintf(line, sizeof line, "FAULT op=%u status=0x%08x\n", op, fault);
    state.Report(line);
    PFM1__Raise(fault);
  }
  return reply;
}

// The runtime's arguments don't include the operation number, so each table slot gets its own
// instantiation with the number built in.
template <uint32_t Op>
void Stub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
          uint32_t drep, uint8_t** reply, uint32_t* reply_length, uint8_t* must_free,
          status__t* status) {
  Monitor* state = g_state.load();
  // The same offset locates the request body and places the reply body.
  uint16_t offset = h ? static_cast<QRP_handle_head_t*>(h)->data_offset : QRP_PACKET_HEADER;
  Reader in(request + offset, length, drep);
  std::vector<uint8_t> body =
      Guarded(*state, Op, in, drep, [h](uint32_t port) { return AgentAddress(h, port); });
  uint8_t* out = offered;
  // A body over room needs a packet of its own, which must_free marks for release; otherwise
  // must_free is left untouched.
  if (body.size() > room) {
    out = rpc__alloc_pkt(static_cast<uint32_t>(body.size()));
    *must_free = 0xFF;
  }
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!body.empty()) memcpy(out + offset, body.data(), body.size());
  *reply = out;
  *reply_length = static_cast<uint32_t>(body.size());
  *status = 0;
}

using StubFn = void (*)();
// Slot n must hold Stub<n>, because the position is the operation number.
const StubFn kStubs[kServerOpCount] = {
    reinterpret_cast<StubFn>(Stub<0>), reinterpret_cast<StubFn>(Stub<1>),
    reinterpret_cast<StubFn>(Stub<2>), reinterpret_cast<StubFn>(Stub<3>),
    reinterpret_cast<StubFn>(Stub<4>), reinterpret_cast<StubFn>(Stub<5>),
    reinterpret_cast<StubFn>(Stub<6>), reinterpret_cast<StubFn>(Stub<7>),
    reinterpret_cast<StubFn>(Stub<8>)};

}  // namespace

rpc__server_epv_t ServerStubs(Monitor* state) {
  g_state.store(state);
  return kStubs;
}

std::vector<uint8_t> ServeBody(Monitor& state, uint32_t op, const uint8_t* body, uint32_t length,
                               uint32_t drep, const std::vector<uint8_t>& caller) {
  Reader in(body, length, drep);
  // The listening port is ignored here: the given endpoint is recorded unchanged.
  return Guarded(state, op, in, drep, [&caller](uint32_t) { return caller; });
}

}  // namespace monitor
