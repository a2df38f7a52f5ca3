// An RPC server of the test echo interface on sna.pipe alone: prints "address <hex>" with
// the address it serves on, then serves until it is killed.
#include <cstdio>

#include "echo_interface.h"
#include "qrp/qrp.h"

int main() {
  constexpr uint32_t kSnaPipe = 0x2B;
  status__t status = 0;
  rpc__register(&echo::kSpec, echo::ServerEpv(), &status);
  uint8_t address[104];
  uint32_t length = sizeof address;
  if (status == 0) rpc__use_family(kSnaPipe, address, &length, &status);
  if (status != 0) {
    printf("failed %08x\n", status);
    return 1;
  }
  printf("address ");
  for (uint32_t i = 0; i < length; ++i) printf("%02x", address[i]);
  printf("\n");
  fflush(stdout);
  rpc__listen(4, &status);
  return 0;
}
