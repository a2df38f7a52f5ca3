// Trace control of the base services: run-time commands that steer the
// process's trace (classes, filters, error logging, counters), error and
// notice records, named counters and elapsed-time timers.
//
// The setting QBS_TRC1 holds commands separated by ";" that run when trace
// control starts (at its first use in the process).
#pragma once

#include <cstdint>

#include "qfn/ras1.h"

extern "C" {

// Severities of error and notice records.
enum : int32_t {
  QBSTR_NORMAL = 0,
  QBSTR_INFORMATION = 10,
  QBSTR_WARNING = 20,
  QBSTR_ERROR = 30,
  QBSTR_SEVEREERROR = 40,
  QBSTR_SYSTEMFAILURE = 50,
  QBSTR_RING_ONLY = 0x7FFFFFFF,  // the threshold that keeps every record in the ring
};

// Operations of qbstrelt.
enum : int32_t {
  QBSTR_TIMER_START = 0,
  QBSTR_TIMER_STOP = 1,    // stop, report and delete
  QBSTR_TIMER_REPORT = 2,  // report and reset
  QBSTR_TIMER_PAUSE = 3,
  QBSTR_TIMER_RESTART = 4,
};

// Runs one command: 0, 1 unknown command or operand error, 2 no trace
// control, 5 no command word, or the command's own status.
int32_t qbstrcmd(const char* command);

// An error record (severity ERROR) and a notice record: written to the trace
// under the block when the severity reaches the error-log threshold, else kept
// in the record ring. 0, or 8 without trace control.
int32_t qbstrerr(RAS1_EPB* block, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
int32_t qbstrnot(RAS1_EPB* block, int line, int32_t severity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Counters, reported under the calling block when its level has REPORT (0x02).
int32_t qbstrcnt(RAS1_EPB* block, int line, const char* name);
int32_t qbstrrac(RAS1_EPB* block, int line);
int32_t qbstrrec(RAS1_EPB* block, int line, const char* name);

// Elapsed-time timers.
int32_t qbstrelt(RAS1_EPB* block, int line, const char* name, int32_t operation);
int32_t qbstrrel(RAS1_EPB* block, int line);
int32_t qbstrsel(RAS1_EPB* block, int line);

// A time-stamp line: the text, then the local date and time.
int32_t qbstrtim(RAS1_EPB* block, int line, const char* text);

// End of trace control: reports and deletes every counter and timer.
int32_t qbstrtrm();
// 0 when trace control is available (it starts at the first call).
int32_t qbstrini();
// The record ring (header and slots) and its total length.
int32_t qbstrica(void** ring, uint32_t* length);
// A line under the library's own block QBSTRDBG when its level has every bit of mask.
void qbstrdbg(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A hex dump of length bytes of the buffer given (and nothing beyond it).
int32_t qbstrarg(RAS1_EPB* block, int line, uint32_t length, const void* buffer);

}  // extern "C"
