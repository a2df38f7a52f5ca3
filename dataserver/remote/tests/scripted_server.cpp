#include "scripted_server.h"

#include <array>
#include <cstring>
#include <utility>

#include "qlbreq/jqds.h"

namespace {

struct Script {
  std::mutex lock;
  ScriptedRequest last;
  std::vector<uint8_t> answer;
};
Script& TheScript() {
  static Script script;
  return script;
}

template <uint32_t kOperation>
void Serve(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered, uint32_t room,
           uint32_t, uint8_t** reply, uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  const uint32_t header = static_cast<QRP_handle_head_t*>(h)->data_offset;
  Script& s = TheScript();
  std::lock_guard<std::mutex> guard(s.lock);
  s.last.operation = kOperation;
  s.last.body.assign(request + header, request + header + requestLength);
  const uint32_t body = static_cast<uint32_t>(s.answer.size());
  uint8_t* out = offered;
  if (header + body > room) {
    out = rpc__alloc_pkt(body);
    *mustFree = 0xFF;
  }
  if (body > 0) std::memcpy(out + header, s.answer.data(), body);
  *reply = out;
  *replyLength = body;
  *status = 0;
}

template <uint32_t... k>
constexpr auto Table(std::integer_sequence<uint32_t, k...>) {
  using Fn = void (*)();
  return std::array<Fn, sizeof...(k)>{reinterpret_cast<Fn>(Serve<k>)...};
}
const auto kServeTable = Table(std::make_integer_sequence<uint32_t, JQDS_OPERATION_COUNT>());

}  // namespace

ScriptedServer::ScriptedServer() {
  status__t st = 0;
  rpc__register(JQDS_InterfaceSpec(), kServeTable.data(), &st);
  rpc__use_family(2, address_, &length_, &st);
  listener_ = std::thread([] {
    status__t s = 0;
    rpc__listen(4, &s);
  });
}

ScriptedServer::~ScriptedServer() {
  status__t st = 0;
  rpc__shutdown(&st);
  listener_.join();
  rpc__unregister(JQDS_InterfaceSpec(), &st);
}

void ScriptedServer::Answer(std::vector<uint8_t> body) {
  std::lock_guard<std::mutex> guard(TheScript().lock);
  TheScript().answer = std::move(body);
}

ScriptedRequest ScriptedServer::Last() const {
  std::lock_guard<std::mutex> guard(TheScript().lock);
  return TheScript().last;
}

handle_t ScriptedServer::Bind() const {
  status__t st = 0;
  return rpc__bind(&uuid__nil, address_, length_, &st);
}
