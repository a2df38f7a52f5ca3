// The identity records of the two broker interfaces.
#include "qrp/lbif.h"

namespace {

constexpr rpc__if_spec_t LocalSpec() {
  rpc__if_spec_t spec{
      5, {}, 7, 0, {0x5B725253, 0xC120, 0, 0x02, {0x81, 0x00, 0xC8, 0x66, 0, 0, 0}}};
  spec.port[2] = 135;   // ip
  spec.port[11] = 135;  // sna
  spec.port[13] = 12;
  return spec;
}

}  // namespace

extern "C" const rpc__if_spec_t QRPIG5__if_spec = {
    5, {}, 8, 0, {0x5B7251D2, 0x796C, 0, 0x02, {0x81, 0x00, 0xC8, 0x66, 0, 0, 0}}};

extern "C" const rpc__if_spec_t QRPIL5__if_spec = LocalSpec();
