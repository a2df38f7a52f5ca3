// What the double shows of the rows that arrive: each row column by column, by the layout
// the attribute files give its table ("DECODED 0 LOCALTIME Seconds=07 Minutes=35 ..."), or
// in hexadecimal ("ROW 0 0102..."); and per situation how many samples came and how late
// each was against its due time: the start for the first sample, then one interval after
// the sample before.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "attribute_catalog.h"

namespace monitor {

// One row column by column: text up to its first NUL with the blanks around it trimmed
// (quoted when it holds a blank, a quote or other than printable ASCII, or is empty),
// integers in decimal, time stamps as "YYYY-MM-DD HH:MM:SS" (and ".mmm" when not 0).
// little_endian: the sender's byte order, which its integers are in.
std::string DecodeRow(const TableLayout& layout, const uint8_t* row, size_t size, bool little_endian);

class RowReport {
 public:
  using Clock = std::chrono::steady_clock;

  // catalog may be null (no layouts: every row in hexadecimal); hex: the hexadecimal
  // line of every row as well.
  RowReport(const AttributeCatalog* catalog, bool hex) : catalog_(catalog), hex_(hex) {}

  // A request the double started or learnt of; interval_ms 0: no due times.
  void Expect(uint32_t proxy_id, const std::string& situation, const std::string& table,
              uint32_t interval_ms, Clock::time_point started = Clock::now());
  // A request that did not start.
  void Forget(uint32_t proxy_id);
  // The report lines of the rows of one sample of request proxy_id.
  std::string Rows(uint32_t proxy_id, const uint8_t* data, uint32_t row_size, uint32_t rows,
                   bool little_endian, Clock::time_point arrived = Clock::now());
  // One line per request in the order they were expected:
  // SUMMARY situation="S" table=T samples=N rows=R delay_median_ms=M delay_max_ms=X
  // (the delays only where an interval was known and a sample came).
  std::string Summary() const;

 private:
  struct Expected {
    std::string situation, table;
    uint32_t interval_ms = 0;
    Clock::time_point due;
    uint64_t samples = 0, rows = 0;
    std::vector<double> delays_ms;
  };
  const AttributeCatalog* catalog_;
  bool hex_;
  mutable std::mutex lock_;
  std::map<uint32_t, Expected> requests_;
  std::vector<uint32_t> order_;
};

}  // namespace monitor
