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
