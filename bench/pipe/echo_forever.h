// The echo process of the pipe benchmarks: every message received on the server goes back
// to where it came from, until the process is killed.
#pragma once

#include "qtr/qtr.h"

namespace pipe_bench {

[[noreturn]] inline void EchoForever(QTR1_server_t* server) {
  for (;;) {
    uint32_t count = 0;
    QTR1_event_t* events = nullptr;
    if (QTR1_ServerListen(server, 0, &count, &events, 5) != QTR1_STC_OK) continue;
    for (uint32_t i = 0; i < count; ++i)
      if (events[i].kind == QTR1_EVENT_RECEIVE) {
        auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
        QTR1_Send(events[i].circuit, buffer->data, buffer->length);
      }
  }
}

}  // namespace pipe_bench
