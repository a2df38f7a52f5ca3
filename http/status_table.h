// The layer's status table and its one reporting helper.
#pragma once

#include <cstdint>

#include "qfn/ras1.h"
#include "qwb/status.h"

namespace qwb {

struct StatusRow {
  const char* name;
  QWB1_stc_t value;
  uint32_t http;            // 0: maps to no HTTP status
  const char* explanation;  // may be null
};

inline constexpr uint32_t kStatusCount = 105;
inline constexpr uint32_t kDefaultStatusRow = 37;  // QWB1_STC_INTERNALSERVERERROR
extern const StatusRow kStatusRows[kStatusCount];

// The row a status is looked up as: its index, or row 37 for an index out of the table or
// a value with the sign bit set.
const StatusRow& StatusRowOf(QWB1_stc_t status);
// The first row carrying the HTTP number, or null.
const StatusRow* StatusRowForHttp(uint32_t http);
// The reason phrase of a status line for the HTTP number ("OK", "Not Found", ...); the
// status names are the layer's own and mean nothing to a client.
const char* ReasonPhrase(uint32_t http);

}  // namespace qwb

extern "C" {
// Traces "Status 0x..., explanation" at error level, attributed to the caller; returns the
// status unchanged so that failure paths can return through it.
QWB1_stc_t QWB0_Code(RAS1_EPB* block, int line, QWB1_stc_t status);
}

// Inside a function with RAS1_DECLARE / RAS1_FUNCTION: report and return the status.
#define QWB_CODE(status) QWB0_Code(&RAS1__EPB_, __LINE__, (status))
// For failures that are an expected outcome: reported only when the detail level is on.
#define QWB_QUIET_CODE(status) \
  ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) ? QWB0_Code(&RAS1__EPB_, __LINE__, (status)) : (status))
