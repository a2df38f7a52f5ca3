// The notify server: the three versions of the notify-requestor interface that data
// servers call back on (90, 121 and 130, one operation each), their managers, and the
// server's life: SQL1_Server builds the notify-socket table and serves, on a listener of
// its own or on the host's, SQL1_DestroyServer ends what it started.
//
// A notification acts only on a live request of this process that its identity names and
// only when it comes from the host of that request's path; anything else is answered 0,
// traced, and changes nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qlbreq/jqds.h"
#include "qrp/qrp.h"

extern "C" {

inline constexpr uint32_t SQL1_NOTIFY_V90 = 90;
inline constexpr uint32_t SQL1_NOTIFY_V121 = 121;
inline constexpr uint32_t SQL1_NOTIFY_V130 = 130;

// Statuses of the start.
inline constexpr int32_t SQL1_NOTIFY_NO_SOCKETS = 154;
inline constexpr int32_t SQL1_NOTIFY_NO_AREA = 1000;
// The server's thread cannot be started, or did not end after its listener was stopped.
inline constexpr int32_t SQL1_NOTIFY_NO_THREAD = 609;
inline constexpr int32_t SQL1_NOTIFY_NOT_STOPPED = 609;

// The notify server's record; its socket table is the global store's (serverData).
struct SQL1_NotifyBlock {
  int32_t status = 0;       // the server's start status
  uint32_t entryCount = 0;  // entries the socket table was allocated with
  std::mutex mutex;         // guards the posted words and ended
  std::condition_variable condition;
  int32_t postedStatus = 0;
  uint32_t posted = 0;
  // What the server's end needs to know of its start.
  uint32_t registered = 0;   // one bit per interface registered: 1 v90, 2 v121, 4 v130
  bool ownListener = false;  // the server is listening, or about to, on its own listener
  bool ended = false;        // SQL1_Server has returned
};

// The interface record of a version (90, 121 or 130; else null).
const rpc__if_spec_t* SQL1_NotifyInterface(uint32_t version);

// Registers the three interfaces in the order 90, 121, 130; the first failure stops and is
// returned.
int32_t SQL1_Register_NotifyReqIntf(void);
// The notify server thread's routine: builds the socket table, registers, posts its start
// status in the block and, with a listener of its own, serves until it is stopped.
int32_t SQL1_Server(SQL1_NotifyBlock* block);
// Stops the listener the server started and waits (5 s at most) for its thread to end;
// otherwise (the host's listener, or one that has ended) unregisters the interfaces the
// server registered and leaves any listener running.
int32_t SQL1_DestroyServer(SQL1_NotifyBlock* block);

// The managers, as the server stubs call them.
uint32_t SQL1_NotifyRequestor(handle_t h, const JQDS_NotifyRecord* record, uint32_t status);
uint32_t SQL1_V121_NotifyRequestor(handle_t h, const JQDS_EventRecord* event, uint32_t status);
// information: five retrieval words; buffer: the rows, translated (data may be null).
uint32_t SQL1_V130_NotifyRequestor(handle_t h, const JQDS_EventRecord* event, uint32_t status,
                                   const uint32_t* information, uint32_t retrievalCount,
                                   const JQDS_DataBuffer* buffer);

}  // extern "C"
