// The performance counters of this machine, read from /proc and statvfs, through the
// calls of the Performance Data Helper: queries of counters named by path
// ("\object(instance)\counter", "\\host\..." for a remote host), raw samples, and values
// computed from two raw samples.
//
// Objects: Processor (one instance per processor and "_Total"), Memory, System, Process
// (one instance per process, named by its command name), LogicalDisk (one instance per
// mounted block device, named by its mount point, and "_Total") and Network Interface.
// Memory and System have no instances; a wildcard path reads them as one instance "*".
//
// A remote host answers only when the logon stand-in knows it: the thread that adds a
// counter, looks a name up or validates a path for it must impersonate a user with an
// open share connection to it (qlogon::ThreadMayReadHost); collections read it while
// any connection to it is open. It answers with this machine's values.
#pragma once

#include <cstdint>

using PDH_STATUS = uint32_t;
struct PdhQuery;
struct PdhCounter;
using PDH_HQUERY = PdhQuery*;
using PDH_HCOUNTER = PdhCounter*;

constexpr PDH_STATUS PDH_CSTATUS_VALID_DATA = 0x00000000;
constexpr PDH_STATUS PDH_CSTATUS_NEW_DATA = 0x00000001;
constexpr PDH_STATUS PDH_CSTATUS_NO_MACHINE = 0x800007D0;
constexpr PDH_STATUS PDH_CSTATUS_NO_INSTANCE = 0x800007D1;
constexpr PDH_STATUS PDH_MORE_DATA = 0x800007D2;
constexpr PDH_STATUS PDH_NO_DATA = 0x800007D5;
constexpr PDH_STATUS PDH_CALC_NEGATIVE_DENOMINATOR = 0x800007D6;
constexpr PDH_STATUS PDH_CALC_NEGATIVE_VALUE = 0x800007D8;
constexpr PDH_STATUS PDH_CSTATUS_NO_OBJECT = 0xC0000BB8;
constexpr PDH_STATUS PDH_CSTATUS_NO_COUNTER = 0xC0000BB9;
constexpr PDH_STATUS PDH_CSTATUS_INVALID_DATA = 0xC0000BBA;
constexpr PDH_STATUS PDH_INVALID_HANDLE = 0xC0000BBC;
constexpr PDH_STATUS PDH_INVALID_ARGUMENT = 0xC0000BBD;
constexpr PDH_STATUS PDH_CSTATUS_BAD_COUNTERNAME = 0xC0000BC0;
constexpr PDH_STATUS PDH_INSUFFICIENT_BUFFER = 0xC0000BC2;

// Output formats of PdhCalculateCounterFromRawValue.
constexpr uint32_t PDH_FMT_LONG = 0x00000100;
constexpr uint32_t PDH_FMT_DOUBLE = 0x00000200;
constexpr uint32_t PDH_FMT_LARGE = 0x00000400;
constexpr uint32_t PDH_FMT_NOCAP100 = 0x00008000;

// One raw sample. TimeStamp is in 100-ns units of a monotonic clock; SecondValue is the
// base of timer counters (100-ns units) and of fractions.
struct PDH_RAW_COUNTER {
  uint32_t CStatus;
  int64_t TimeStamp;
  int64_t FirstValue;
  int64_t SecondValue;
  uint32_t MultiCount;
};

// An item of a raw counter array; szName points into the same buffer, after the items.
struct PDH_RAW_COUNTER_ITEM_W {
  char16_t* szName;
  PDH_RAW_COUNTER RawValue;
};

struct PDH_FMT_COUNTERVALUE {
  uint32_t CStatus;
  union {
    int32_t longValue;
    double doubleValue;
    int64_t largeValue;
  };
};

// A query; data_source must be null (no log files). user_data is kept for the caller.
PDH_STATUS PdhOpenQueryA(const char* data_source, uintptr_t user_data, PDH_HQUERY* query);
// Closes the query and frees its counters.
PDH_STATUS PdhCloseQuery(PDH_HQUERY query);
// Adds the counter of a full path. A named instance need not exist yet; a path without
// an instance on an object that has instances, and an unknown object or counter, fail.
PDH_STATUS PdhAddCounterW(PDH_HQUERY query, const char16_t* path, uintptr_t user_data,
                          PDH_HCOUNTER* counter);
// Takes one raw sample of every counter of the query. PDH_NO_DATA when the query has no
// counters or none of them found an instance.
PDH_STATUS PdhCollectQueryData(PDH_HQUERY query);
// The counter's items of the last collection into buffer (*buffer_size bytes). When the
// buffer is missing or short: PDH_MORE_DATA with the size needed in *buffer_size and the
// item count in *item_count. PDH_NO_DATA when the counter has no items.
PDH_STATUS PdhGetRawCounterArrayW(PDH_HCOUNTER counter, uint32_t* buffer_size, uint32_t* item_count,
                                  PDH_RAW_COUNTER_ITEM_W* buffer);
// The counter's value from a raw sample and, for rates and timers, the previous one
// (null: none, which fails for them with PDH_CSTATUS_INVALID_DATA). Percentages are held
// at 100 unless PDH_FMT_NOCAP100 is given.
PDH_STATUS PdhCalculateCounterFromRawValue(PDH_HCOUNTER counter, uint32_t format,
                                           const PDH_RAW_COUNTER* raw,
                                           const PDH_RAW_COUNTER* previous,
                                           PDH_FMT_COUNTERVALUE* value);
// The name of an object or counter index on the machine (null: this one) into buffer
// (*chars wide characters with the terminator); PDH_MORE_DATA with the size needed when
// short.
PDH_STATUS PdhLookupPerfNameByIndexW(const char16_t* machine, uint32_t index, char16_t* buffer,
                                     uint32_t* chars);
// Whether a full path names an existing object, counter and instance. An instance on an
// object without instances, or a named instance that does not exist, gives
// PDH_CSTATUS_NO_INSTANCE.
PDH_STATUS PdhValidatePathW(const char16_t* path);

namespace qpdh {

// Windows error numbers of the registry read below.
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorBadNetPath = 53;

// The "Counter 009" value of the machine's performance registry (null: this machine):
// pairs of wide strings, index then English name, ending with an empty string; the first
// pair is "1" and the highest index. Without buffer, or with a short one: kErrorMoreData
// and the size needed in *bytes. kErrorBadNetPath for a remote host that cannot be read.
uint32_t RegQueryCounter009(const char16_t* machine, char16_t* buffer, uint32_t* bytes);

}  // namespace qpdh
