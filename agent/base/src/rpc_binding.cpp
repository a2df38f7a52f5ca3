// Binds the stubs to the RPC runtime when the library is loaded.
#include "qgn/rpx.h"
#include "qrp/qrp.h"

namespace {

void InitData(Novem_RPX_Conversion* block) {
  QRPR1_static_t data{};
  data.size = sizeof data;
  QRPR1_InitData(&data);
  block->localDrep = data.drep;
  block->ebcdicToAscii = data.ebcdic_to_ascii;
  block->asciiToEbcdic = data.ascii_to_ebcdic;
}

const Novem_RPX_Runtime kRuntime = {rpc__sar, rpc__alloc_pkt, rpc__free_pkt, InitData};

struct Binder {
  Binder() { Novem_RPX_SetRuntime(&kRuntime); }
} g_binder;

}  // namespace

// ---- The registration table's runtime calls ---------------------------------------------

#include <cstring>

#include "qgn/registration.h"

namespace {

void UseFamilyWk(uint32_t family, const rpc__if_spec_t* spec, uint16_t port, uint8_t* address,
                 uint32_t* length, status__t* status) {
  if (family < 32) {
    rpc__use_family_wk(family, spec, address, length, status);
    return;
  }
  // No slot in the interface record: the port travels in the address.
  socket__from_name(family, "", 0, port, address, length, status);
  if (*status == 0) rpc__use_family_wk(family, nullptr, address, length, status);
}

uint8_t SameNetwork(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  status__t status = 0;
  return socket__equal(a, aLength, b, bLength, 2, &status);
}

const JQRA_RegRuntime kRegRuntime = {rpc__register_object, rpc__register_mgr, rpc__unregister,
                                     rpc__use_family,      UseFamilyWk,       socket__inq_port,
                                     socket__to_numeric_name, rpc__inq_binding, SameNetwork,
                                     nullptr,              nullptr};

}  // namespace

const JQRA_RegRuntime* JQRA_DefaultRegRuntime() { return &kRegRuntime; }
