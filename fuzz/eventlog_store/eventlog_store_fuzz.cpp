// Fuzz entry of the event-log store's reader: the input is a store file, damaged in any
// way. The oldest record, the count and reading forward from several numbers in small
// budgets must neither crash nor loop, and every record returned is whole and in range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qevtlog/event_store.h"

namespace {

std::string StoreDirectory() {
  static std::string dir = [] {
    char pattern[] = "/tmp/eventlog_store_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) abort();
    setenv("QUENDAL_EVENTLOG_DIR", made, 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = StoreDirectory() + "/Application.log";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  std::unique_ptr<qevt::EventLogHandle> handle;
  if (qevt::OpenEventLog(nullptr, "Application", &handle) != qevt::ERROR_SUCCESS) abort();
  uint32_t oldest = 0, count = 0;
  qevt::GetOldestEventLogRecord(*handle, &oldest);
  qevt::GetNumberOfEventLogRecords(*handle, &count);
  std::vector<qevt::EventRecord> records;
  for (uint32_t from : {0u, 1u, oldest, oldest + count / 2, 0xFFFFFFFFu}) {
    uint32_t at = from;
    for (int batches = 0; batches < 10000; ++batches) {
      if (qevt::ReadEventLog(*handle, at, 256, &records) != qevt::ERROR_SUCCESS) break;
      if (records.empty()) abort();
      for (const qevt::EventRecord& record : records) {
        if (record.record_number < at || record.source.empty()) abort();
        if (record.strings.size() > qevt::kMaxInsertionStrings) abort();
      }
      if (records.back().record_number == 0xFFFFFFFFu) break;
      at = records.back().record_number + 1;
    }
  }
  return 0;
}
