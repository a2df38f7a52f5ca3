// A process that runs the gateway named by QTR_GATEWAY: starts the
// transport, waits until the console shows the gateway open, prints
// "ready" and keeps running until it is killed.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qfn/crf1.h"
#include "qtr/qtr.h"

int main() {
  QTR1_querynetwork_t network{};
  network.length = sizeof network;
  QTR1_QueryNetwork(sizeof network, &network);
  CRF1_Session* session = nullptr;
  CRF1_New(&session);
  for (int i = 0; i < 200; ++i) {
    bool open = false;
    if (CRF1_Execute(session, "gateway status") == 0) {
      char line[256];
      while (CRF1_Fetch(session, line, sizeof line) == 0)
        if (strncmp(line, "Gateway ", 8) == 0) open = true;
    }
    if (open) {
      printf("ready\n");
      fflush(stdout);
      for (;;) pause();
    }
    usleep(50000);
  }
  printf("no gateway\n");
  return 1;
}
