// The socket monitor: many sockets' readiness reported to one waiting thread.
//
// A user opens a monitor, attaches descriptors with a context and the events
// it wants, and waits; the wait returns the attached sockets that have wanted
// events. Reports are edge-triggered: a socket is reported again only after
// a new event was posted for it (or when the wait polls). Up to three
// monitors may watch one socket; one of them drives the socket's event
// block and wakes the others (proxies) after it posts.
#pragma once

#include <cstdint>

#include "qtr/qtrb.h"

struct QTRB_asd_t;
struct QTRB_anchor_t;
struct QTRB_mcb_t;

// One attached socket: attach reads all fields, detach only the descriptor;
// a wait returns pointers to these with `events` holding what was reported.
struct QTRB_mse_t {
  QTRB_asd_t* descriptor;
  void* context;
  uint32_t events;
};

inline constexpr uint32_t QTRB_WAIT_DEFAULT = 0xFFFFFFFFu;

QTR1_stc_t QTRB_SocketMonitorOpen(uint32_t* handle, uint32_t reserved, uint32_t extra_closes);
QTR1_stc_t QTRB_SocketMonitorAttach(uint32_t handle, QTRB_mse_t* entries, uint32_t count);
QTR1_stc_t QTRB_SocketMonitorDetach(uint32_t handle, QTRB_mse_t* entries, uint32_t count);
QTR1_stc_t QTRB_SocketMonitorWait(uint32_t handle, uint32_t timeout, QTRB_mse_t*** results,
                                  uint32_t* count);
QTR1_stc_t QTRB_SocketMonitorReset(uint32_t handle, QTRB_asd_t* asd, int selector, uint32_t set,
                                   uint32_t flip);
QTR1_stc_t QTRB_SocketMonitorSignal(uint32_t handle, QTR1_stc_t status);
QTR1_stc_t QTRB_SocketMonitorClose(uint32_t handle, int no_wait);
