// A calling process for pipe tests: sends "ping" to the ip.pipe address in
// the first argument, prints "reply <text>" for the answer and exits 0, or
// prints "failed <status>" and exits 1.

#include <cstdio>
#include <cstring>

#include "qtr/qtr.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  uint8_t address[128];
  uint32_t length = sizeof address;
  QTR1_stc_t status =
      QTR1_StringToAddress(0, argv[1], static_cast<uint32_t>(strlen(argv[1])), 0, address, &length);
  QTR1_ccb_t* circuit = nullptr;
  if (status == QTR1_STC_OK) status = QTR1_Call(&circuit, address, length, 0);
  if (status == QTR1_STC_OK) status = QTR1_Send(circuit, "ping", 4);
  char reply[256];
  uint32_t size = 0;
  for (int i = 0; status == QTR1_STC_OK && i < 20; ++i) {
    size = sizeof reply;
    status = QTR1_ReceiveOn(circuit, reply, &size);
    if (status != QTR1_STC_NOTREADY) break;
    QTR1_Wait(circuit, 1, 1);
    status = QTR1_STC_OK;
    size = 0;
  }
  if (status != QTR1_STC_OK || size == 0) {
    printf("failed %08X\n", status);
    return 1;
  }
  printf("reply %.*s\n", static_cast<int>(size), reply);
  return 0;
}
