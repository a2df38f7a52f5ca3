// The timer service: one-shot timers, pauses and pulsars (periodic timers) driven by one
// clock-monitor thread per process.
//
// Durations are a quantity (above 0) and a unit in microseconds (TMR1_UNIT_*). Exit
// routines run on the clock-monitor thread with the service's request lock held: they may
// set, stop and query timers, but must not wait for other threads that do.
//
// The exported calls are below; the other operations are reached through the operation
// vector in the anchor "TMR1" (TMR1_AnchorHead), with a handle as their first argument.
// A handle is valid from its set or create call until the timer is driven (one-shot),
// cancelled or destroyed; after that every call through it answers TMR1_STATUS_BAD_HANDLE
// without the object being read.
#pragma once

#include <cstdint>

extern "C" {

// A timer or pulsar handle: its check number and the address of its object.
struct TMR1_Handle {
  uint16_t check;
  uint16_t reserved;
  void* object;
};

using TMR1_Exit = void (*)(void* argument);

// Units.
inline constexpr int32_t TMR1_UNIT_MICROSECOND = 1;
inline constexpr int32_t TMR1_UNIT_MILLISECOND = 1000;
inline constexpr int32_t TMR1_UNIT_HUNDREDTH = 10000;
inline constexpr int32_t TMR1_UNIT_SECOND = 1000000;
inline constexpr int32_t TMR1_UNIT_MINUTE = 60000000;

// Statuses.
inline constexpr int32_t TMR1_STATUS_DONE = 0;
inline constexpr int32_t TMR1_STATUS_REFUSED = 1;
inline constexpr int32_t TMR1_STATUS_BAD_HANDLE = 2;
inline constexpr int32_t TMR1_STATUS_WRONG_STATE = 6;
inline constexpr int32_t TMR1_STATUS_FAILED = 8;
inline constexpr int32_t TMR1_STATUS_OWN_UNIT = 10;  // the time left is in the timer's own unit

// Reasons.
inline constexpr int32_t TMR1_REASON_NONE = 0;
inline constexpr int32_t TMR1_REASON_QUANTITY = 1;
inline constexpr int32_t TMR1_REASON_UNIT = 2;
inline constexpr int32_t TMR1_REASON_START_UNIT = 3;
inline constexpr int32_t TMR1_REASON_OTHER_HANDLE = 15;
inline constexpr int32_t TMR1_REASON_GENERAL = 26;
inline constexpr int32_t TMR1_REASON_RUNNING = 27;  // running, or the other pulsar is not
inline constexpr int32_t TMR1_REASON_RESOLUTION = 31;
inline constexpr int32_t TMR1_REASON_TOO_LARGE = 37;
inline constexpr int32_t TMR1_REASON_NOT_RUNNING = 45;

// Pulsar run states.
inline constexpr int32_t TMR1_PULSAR_NEW = 0;
inline constexpr int32_t TMR1_PULSAR_RUNNING = 1;
inline constexpr int32_t TMR1_PULSAR_STOPPED = 2;

struct TMR1_TimerTable {
  int32_t (*Pause)(int32_t quantity, int32_t unit, int32_t* reason);
  int32_t (*SetTimer)(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                      TMR1_Handle* handle, int32_t* reason);
  int32_t (*QueryTimer)(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
  int32_t (*CancelTimer)(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
  int32_t (*GetTimerReason)(TMR1_Handle handle, int32_t* reason);
};

struct TMR1_PulsarTable {
  int32_t (*CreatePulsar)(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                          TMR1_Handle* handle, int32_t* reason);
  int32_t (*StartPulsar)(TMR1_Handle handle, int32_t quantity, int32_t unit);
  int32_t (*CreateActivePulsar)(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                                TMR1_Handle* handle, int32_t* reason);
  int32_t (*QueryPulsar)(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
  int32_t (*StopPulsar)(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
  int32_t (*DestroyParser)(TMR1_Handle handle);
  // mode 1: the same expiry as the other; any other mode: the other's phase, this interval.
  int32_t (*SynchronizePulsar)(TMR1_Handle handle, TMR1_Handle other, int32_t mode);
  int32_t (*GetPulsarReason)(TMR1_Handle handle, int32_t* reason);
};

struct TMR1_ControlTable {
  int32_t (*Initiate)();
  int32_t (*Terminate)();
};

struct TMR1_Vector {
  TMR1_TimerTable timer;
  TMR1_PulsarTable pulsar;
  TMR1_ControlTable control;
  int32_t version;  // 1
};

// The leading fields of the anchor "TMR1"; the rest is the service's own.
struct TMR1_AnchorHead {
  char eye[8];  // "TMR1TSAB"
  TMR1_Vector vector;
};

// Initiate: 0, or 8 when the service exists already or cannot be made.
int32_t qbstmini();
// Terminate: every thread pausing in qbstmp returns (8, reason 26), queued timers are
// dropped without being driven. 0, or 8 when the service does not exist.
int32_t qbstmtrm();
// Pauses the calling thread.
int32_t qbstmp(int32_t quantity, int32_t unit, int32_t* reason);
int32_t qbstmst(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument, TMR1_Handle* handle,
                int32_t* reason);
// tag: the name under which instrumentation counts the timer (may be null).
int32_t qbstmstm(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument, const char* tag,
                 TMR1_Handle* handle, int32_t* reason);
int32_t qbstmcp(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument, TMR1_Handle* handle,
                int32_t* reason);
int32_t qbstmcap(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                 TMR1_Handle* handle, int32_t* reason);
// firstSecond: the wall-clock second (since 1970 UTC) of the first call.
int32_t qbstmcpa(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                 uint32_t firstSecond, TMR1_Handle* handle, int32_t* reason);

}  // extern "C"
