// A second process for pipe tests: binds one ip.pipe endpoint (the first
// argument, default 1918), prints "ready <endpoint>" and sends every message
// back to where it came from, until a message "quit" arrives or nothing
// arrives for the number of seconds in the second argument (default 60).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qtr/qtr.h"

int main(int argc, char** argv) {
  uint32_t endpoint = argc > 1 ? static_cast<uint32_t>(atoi(argv[1])) : 1918;
  uint32_t idle_limit = argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 60;
  uint16_t protseq = argc > 3 ? static_cast<uint16_t>(strtoul(argv[3], nullptr, 0)) : 0x22;
  QTR1_server_t* server = nullptr;
  if (QTR1_ServerNew(&server, 8192, 0, 0, 0) != QTR1_STC_OK) return 2;
  uint8_t bound[128];
  uint32_t length = sizeof bound;
  QTR1_stc_t status = QTR1_ServerBind(server, protseq, endpoint, nullptr, bound, &length);
  if (status != QTR1_STC_OK) {
    printf("bind failed %08X\n", status);
    return 3;
  }
  QTR1_ExtractEndpoint(bound, length, &endpoint);
  printf("ready %u\n", endpoint);
  fflush(stdout);
  uint32_t idle = 0;
  for (;;) {
    uint32_t count = 0;
    QTR1_event_t* events = nullptr;
    if (QTR1_ServerListen(server, 0, &count, &events, 1) != QTR1_STC_OK) {
      if (++idle >= idle_limit) break;
      continue;
    }
    idle = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
      auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
      if (buffer->length == 4 && memcmp(buffer->data, "quit", 4) == 0) {
        QTR1_ServerDelete(server);
        return 0;
      }
      QTR1_Send(events[i].circuit, buffer->data, buffer->length);
    }
  }
  QTR1_ServerDelete(server);
  return 0;
}
