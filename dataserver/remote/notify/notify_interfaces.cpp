// The three notify-requestor interfaces (one operation each, no well-known ports) and
// their registration with the runtime under the nil type.
#include <cstring>
#include <iterator>

#include "notify_service.h"
#include "qfn/ras1.h"

namespace qlbreq::notify {

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr rpc__if_spec_t Spec(uint32_t version, uint32_t timeHigh, uint16_t timeLow,
                              const uint8_t (&host)[7]) {
  rpc__if_spec_t spec{};
  spec.version = version;
  spec.opcnt = 1;
  spec.id.time_high = timeHigh;
  spec.id.time_low = timeLow;
  spec.id.family = 0x02;
  for (int i = 0; i < 7; ++i) spec.id.host[i] = host[i];
  return spec;
}

constexpr uint8_t kHost90[7] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kHost121[7] = {0xC6, 0xD2, 0x2D, 0xFD, 0x00, 0x00, 0x00};
constexpr uint8_t kHost130[7] = {0xC6, 0xD2, 0x41, 0x85, 0xF3, 0x77, 0x00};
constexpr rpc__if_spec_t kSpec90 = Spec(SQL1_NOTIFY_V90, 0x5688C0C8, 0xE3FB, kHost90);
constexpr rpc__if_spec_t kSpec121 = Spec(SQL1_NOTIFY_V121, 0x6A13E9A7, 0xC541, kHost121);
constexpr rpc__if_spec_t kSpec130 = Spec(SQL1_NOTIFY_V130, 0x7852F34F, 0x0000, kHost130);

using Stub = void (*)();
const Stub kStubs90[] = {reinterpret_cast<Stub>(ServeV90)};
const Stub kStubs121[] = {reinterpret_cast<Stub>(ServeV121)};
const Stub kStubs130[] = {reinterpret_cast<Stub>(ServeV130)};

struct Registration {
  const rpc__if_spec_t* spec;
  const Stub* stubs;
  const void* managers;
  const char* traceText;
};
const Registration kRegistrations[] = {
    {&kSpec90, kStubs90, &kManagers90, "rpc__register_mgr v90 status = %d"},
    {&kSpec121, kStubs121, &kManagers121, "rpc__register_mgr v121 status = %d"},
    {&kSpec130, kStubs130, &kManagers130, "rpc__register_mgr v130 status = %d"}};

}  // namespace

const Managers90 kManagers90 = {SQL1_NotifyRequestor};
const Managers121 kManagers121 = {SQL1_V121_NotifyRequestor};
const Managers130 kManagers130 = {NotifyV130Received};

// Registers in order and records each success as a bit of registered.
int32_t RegisterInterfaces(uint32_t* registered) {
  for (size_t i = 0; i < std::size(kRegistrations); ++i) {
    const Registration& r = kRegistrations[i];
    status__t status = 0;
    rpc__register_mgr(&uuid__nil, r.spec, r.stubs, r.managers, &status);
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, r.traceText, static_cast<int>(status));
    if (status != 0) return static_cast<int32_t>(status);
    *registered |= 1u << i;
  }
  return 0;
}

int32_t UnregisterInterfaces(SQL1_NotifyBlock* block) {
  int32_t first = 0;
  for (size_t i = 0; i < std::size(kRegistrations); ++i) {
    if ((block->registered & (1u << i)) == 0) continue;
    status__t status = 0;
    rpc__unregister(kRegistrations[i].spec, &status);
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "rpc__unregister v%u status = %d",
                  static_cast<unsigned>(kRegistrations[i].spec->version), static_cast<int>(status));
    if (status == 0) block->registered &= ~(1u << i);
    if (status != 0 && first == 0) first = static_cast<int32_t>(status);
  }
  return first;
}

}  // namespace qlbreq::notify

extern "C" {

const rpc__if_spec_t* SQL1_NotifyInterface(uint32_t version) {
  for (const auto& r : qlbreq::notify::kRegistrations)
    if (r.spec->version == version) return r.spec;
  return nullptr;
}

int32_t SQL1_Register_NotifyReqIntf(void) {
  uint32_t registered = 0;
  return qlbreq::notify::RegisterInterfaces(&registered);
}

}  // extern "C"
