// Building the socket layer's anchor: settings, family blocks and, once per
// process, the discovery of both families' interfaces.

#include "socket_anchor.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "interface_discovery.h"
#include "qfn/bss1.h"
#include "socket_descriptor.h"
#include "socket_settings.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

namespace qtrb {

namespace {

void fill_family(QTRB_ipfb_t& family, uint16_t native, uint16_t id, uint32_t length,
                 const char* label, const QTR1_avt_t* vector) {
  family.native_family = native;
  family.family_id = id;
  family.native_length = length;
  family.interface_count = 0;
  family.routable_count = 0;
  family.selection = 0;
  family.exclusion = 0;
  family.has_host_name = false;
  family.port_offset = 2;
  family.default_interface = nullptr;
  family.label = label;
  family.vector = vector;
  family.context = nullptr;
  family.flags = 0;
}

uint32_t read_wait_limit() {
  auto value = static_cast<uint32_t>(qfn::ReadSetting(kWaitLimit));
  return value == 0 ? 0xFFFFFFFFu : value;
}

QTRB_anchor_t* build() {
  auto* a = new QTRB_anchor_t;
  a->wait_limit = read_wait_limit();
  if (qfn::ReadSetting(kNoReuseAddr) == nullptr) a->flags |= ANCHOR_REUSEADDR;
  a->base_vector = base_vector();
  fill_family(a->ipv4, QTRB_AF_INET, 2, QTRB_IPV4_NATIVE_LENGTH, "IPV4", QTRI0_AddressFamily());
  fill_family(a->ipv6, QTRB_AF_INET6, 4, QTRB_IPV6_NATIVE_LENGTH, "IPV6", QTR60_AddressFamily());
  return a;
}

}  // namespace

QTRB_anchor_t& anchor() {
  // Built once, lives until the process ends.
  static QTRB_anchor_t* const a = build();
  return *a;
}

qfn::Lock* next_stripe() {
  QTRB_anchor_t& a = anchor();
  std::lock_guard<std::mutex> hold(a.lock);
  qfn::Lock* stripe = &a.stripes[a.next_stripe].lock;
  a.next_stripe = static_cast<uint16_t>((a.next_stripe + 1) % 16);
  return stripe;
}

// The firewall gateway's start-up, when the gateway is linked in. It runs on
// a thread of its own: loading and opening a gateway use the transport,
// whose set-up may be what is discovering the interfaces right now.
extern "C" void QTRBG_InitializeGateway(void* anchor) __attribute__((weak));

void start_gateway(void* anchor) {
  std::thread([anchor] { QTRBG_InitializeGateway(anchor); }).detach();
}

QTRB_anchor_t& discovered_anchor() {
  static std::once_flag once;
  QTRB_anchor_t& a = anchor();
  std::call_once(once, [&a] {
    discover_interfaces(a, a.ipv4, "QTRB_INTERFACELIST", "QTRB_HOSTNAME=QRPB0_HOSTNAME");
    discover_interfaces(a, a.ipv6, "QTRB_INTERFACELIST_IPV6", "QTRB_HOSTNAME_IPV6=QRPB0_HOSTNAME");
    settle_coexistence(a);
    load_secure_module(a);
    if (QTRBG_InitializeGateway != nullptr) BSS1_InitializeEpilog(start_gateway, &a);
  });
  return a;
}

}  // namespace qtrb

void QTRB_ProcessConstructor(QTRB_anchor_t** out) { *out = &qtrb::discovered_anchor(); }
