#include "echo_interface.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "qfn/pfm1.h"

namespace echo {

namespace {

std::atomic<uint32_t> g_calls{0};
std::atomic<uint32_t> g_sleeps{0};

uint32_t Load32(const uint8_t* p, uint32_t drep) {
  return (drep & 0x0F) ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                       : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

void Answer(uint8_t* offered, uint32_t room, const uint8_t* data, uint32_t length,
            uint8_t** reply, uint32_t* reply_length, uint8_t* must_free) {
  uint8_t* out = offered;
  if (length > room) {
    out = rpc__alloc_pkt(length);
    *must_free = 0xFF;
  }
  if (length) memcpy(out + QRP_PACKET_HEADER, data, length);
  *reply = out;
  *reply_length = length;
}

void EchoStub(handle_t, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
              uint32_t, uint8_t** reply, uint32_t* reply_length, uint8_t* must_free,
              status__t* status) {
  ++g_calls;
  Answer(offered, room, request + QRP_PACKET_HEADER, length, reply, reply_length, must_free);
  *status = 0;
}

void CountStub(handle_t, uint8_t*, uint32_t, uint8_t* offered, uint32_t room, uint32_t,
               uint8_t** reply, uint32_t* reply_length, uint8_t* must_free, status__t* status) {
  uint32_t n = g_calls.load();
  uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  Answer(offered, room, bytes, 4, reply, reply_length, must_free);
  *status = 0;
}

void FailStub(handle_t, uint8_t* request, uint32_t length, uint8_t*, uint32_t, uint32_t drep,
              uint8_t**, uint32_t*, uint8_t*, status__t*) {
  if (length < 4) PFM1__Raise(QRP1_STC_BAD_PKT);
  PFM1__Raise(Load32(request + QRP_PACKET_HEADER, drep));
}

void SleepStub(handle_t, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
               uint32_t drep, uint8_t** reply, uint32_t* reply_length, uint8_t* must_free,
               status__t* status) {
  ++g_sleeps;
  if (length >= 4)
    std::this_thread::sleep_for(
        std::chrono::milliseconds(Load32(request + QRP_PACKET_HEADER, drep)));
  Answer(offered, room, nullptr, 0, reply, reply_length, must_free);
  *status = 0;
}

void CallbackStub(handle_t handle, uint8_t* request, uint32_t length, uint8_t* offered,
                  uint32_t room, uint32_t, uint8_t** reply, uint32_t* reply_length,
                  uint8_t* must_free, status__t* status) {
  std::vector<uint8_t> body(request + QRP_PACKET_HEADER, request + QRP_PACKET_HEADER + length);
  std::vector<uint8_t> back = Call(handle, 0, body, QRP_SAR_IDEMPOTENT);
  Answer(offered, room, back.data(), static_cast<uint32_t>(back.size()), reply, reply_length,
         must_free);
  *status = 0;
}

using Stub = void (*)();
const Stub kStubs[] = {reinterpret_cast<Stub>(EchoStub), reinterpret_cast<Stub>(CountStub),
                       reinterpret_cast<Stub>(FailStub), reinterpret_cast<Stub>(SleepStub),
                       reinterpret_cast<Stub>(CallbackStub)};

}  // namespace

// 0badcafe0001.0d.00.00.01.02.03.04.05, version 1, 5 operations.
const rpc__if_spec_t kSpec = {1, {}, 5, 0, {0x0BADCAFE, 0x0001, 0, 0x0D, {0, 0, 1, 2, 3, 4, 5}}};

rpc__server_epv_t ServerEpv() { return kStubs; }
uint32_t EchoCalls() { return g_calls.load(); }
uint32_t SleepCalls() { return g_sleeps.load(); }

std::vector<uint8_t> Call(handle_t handle, uint32_t opnum, const std::vector<uint8_t>& body,
                          uint32_t options) {
  std::vector<uint8_t> request(QRP_PACKET_HEADER + body.size());
  if (!body.empty()) memcpy(request.data() + QRP_PACKET_HEADER, body.data(), body.size());
  uint8_t buffer[1024];
  uint8_t* reply = nullptr;
  uint32_t length = 0, drep = 0;
  uint8_t must_free = 0;
  status__t status = 0;
  rpc__sar(handle, options, &kSpec, opnum, request.data(), static_cast<uint32_t>(body.size()),
           buffer, sizeof buffer, &reply, &length, &drep, &must_free, &status);
  std::vector<uint8_t> out(reply + QRP_PACKET_HEADER, reply + QRP_PACKET_HEADER + length);
  if (must_free) rpc__free_pkt(reply);
  return out;
}

uint32_t TryCall(handle_t handle, uint32_t opnum, const std::vector<uint8_t>& body,
                 std::vector<uint8_t>* reply, uint32_t options) {
  return PFM1_Run([&] {
    std::vector<uint8_t> out = Call(handle, opnum, body, options);
    if (reply) *reply = std::move(out);
  });
}

std::vector<uint8_t> U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return v;
}

}  // namespace echo
