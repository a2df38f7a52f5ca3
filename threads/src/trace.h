// Trace helpers of the threads layer, over the basic-services trace.
//
// Every function declares its block with RAS1_FUNCTION(kComponent). The level
// bits it reads: 0x01 time-outs, 0x10 detail lines, 0x40 entry and exit,
// 0x80 errors, 0x100 thread creation errors. Trace never changes behaviour.
#pragma once

#include <cstdint>

#include "qfn/ras1.h"

namespace qth::detail {

inline constexpr const char* kComponent = "QTH";

inline constexpr std::uint32_t kTraceTimeout = 0x01;
inline constexpr std::uint32_t kTraceDetail = 0x10;
inline constexpr std::uint32_t kTraceError = 0x80;
inline constexpr std::uint32_t kTraceCreate = 0x100;

// The symbolic name of an error number ("EINVAL", ...).
const char* ErrnoName(int error) noexcept;

// The failure path of the older API generation: writes "errno <name>" when
// every bit of `bits` is on, sets errno, and gives -1.
int FailWithErrno(RAS1_EPB* block, int line, int error, std::uint32_t bits = kTraceError) noexcept;

}  // namespace qth::detail

// Inside a function that used RAS1_FUNCTION.
#define QTH_FAIL(error) \
  RAS1_RETURN(::qth::detail::FailWithErrno(&RAS1__EPB_, __LINE__, (error)))
#define QTH_DETAIL(...) RAS1_TRACE(::qth::detail::kTraceDetail, __VA_ARGS__)
