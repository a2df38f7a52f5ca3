/*
 * Turns the raw rows of arriving samples into report lines and keeps counts and delays per
 * request. Expect records a request's table and first due time, Rows looks these up by proxy id to
 * count, time and print a sample, and Summary prints the totals. One lock guards the requests and
 * their order, while decoding and printing of rows run outside it.
 */
#include "row_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "monitor.h"

namespace monitor {
namespace {

// Samples kept per request for the delays; later samples still count.
constexpr size_t kMaxDelays = 100000;
// Once this many are held, Expect ignores new ids, and their rows come out in hexadecimal without
// counts.
constexpr size_t kMaxRequests = 100000;

// Bytes 01 02 00 00 give 513 when little-endian and 16908288 otherwise.
uint32_t Load32(const uint8_t* p, bool little_endian) {
  return little_endian ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                       : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}

// Only spaces are trimmed: a tab at either end stays and forces quoting. A field of nothing but
// spaces ends up empty and is quoted too.
std::string Text(const uint8_t* p, size_t length) {
  size_t end = 0;
  while (end < length && p[end] != 0) ++end;
  size_t first = 0;
  while (first < end && p[first] == ' ') ++first;
  while (end > first && p[end - 1] == ' ') --end;
  std::string text(reinterpret_cast<const char*>(p + first), end - first);
  bool plain = !text.empty();
  for (unsigned char c : text)
    if (c <= ' ' || c >= 0x7F || c == '"' || c == '\\') plain = false;
  return plain ? text : Quote(text);
}

// CYYMMDDHHMMSSmmm: C 0 for the 1900s, 1 for the 2000s.
std::string Timestamp(const uint8_t* p) {
  // One character that is no digit sends the whole field out as text, so the arithmetic below sees
  // digits only.
  for (int i = 0; i < 16; ++i)
    if (p[i] < '0' || p[i] > '9') return Text(p, 16);
  auto n = [p](int at, int digits) {
    int v = 0;
    for (int i = 0; i < digits; ++i) v = v * 10 + (p[at + i] - '0');
    return v;
  };
  char text[40];
  int ms = n(13, 3);
  // 1240315093005000 has C 1 and year 24, so 1900 + 100 + 24 gives "2024-03-15 09:30:05"; with 250
  // as its last three digits, ".250" follows.
  snprintf(text, sizeof text, ms != 0 ? "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"" : "\"%04d-%02d-%02d %02d:%02d:%02d\"",
           1900 + 100 * n(0, 1) + n(1, 2), n(3, 2), n(5, 2), n(7, 2), n(9, 2), n(11, 2), ms);
  return text;
}

}  // namespace

std::string DecodeRow(const TableLayout& layout, const uint8_t* row, size_t size, bool little_endian) {
  std::string out;
  for (const ColumnLayout& c : layout.columns) {
    // The first column that reaches past the row ends the line, so no byte beyond size is read.
    if (size_t{c.offset} + c.length > size) break;
    const uint8_t* p = row + c.offset;
    std::string value;
    switch (c.kind) {
      case ColumnKind::kUnsigned:
        value = std::to_string(Load32(p, little_endian));
        break;
      case ColumnKind::kSigned:
        value = std::to_string(static_cast<int32_t>(Load32(p, little_endian)));
        break;
      case ColumnKind::kTimestamp:
        value = Timestamp(p);
        break;
      case ColumnKind::kText:
        value = Text(p, c.length);
        break;
    }
    if (!out.empty()) out += ' ';
    out += c.attribute + "=" + value;
  }
  return out;
}

void RowReport::Expect(uint32_t proxy_id, const std::string& situation, const std::string& table,
                       uint32_t interval_ms, Clock::time_point started) {
  std::lock_guard<std::mutex> hold(lock_);
  // An id already known keeps its counts, delays and place in the order; only the fields set below
  // change.
  if (requests_.count(proxy_id) == 0) {
    if (requests_.size() >= kMaxRequests) return;
    order_.push_back(proxy_id);
  }
  Expected& e = requests_[proxy_id];
  e.situation = situation;
  e.table = table;
  e.interval_ms = interval_ms;
  e.due = started;
}

void RowReport::Forget(uint32_t proxy_id) {
  std::lock_guard<std::mutex> hold(lock_);
  // Expect adds an id to order_ only when the map lacks it, so the id erased here is there exactly
  // once.
  if (requests_.erase(proxy_id) != 0) order_.erase(std::find(order_.begin(), order_.end(), proxy_id));
}

std::string RowReport::Rows(uint32_t proxy_id, const uint8_t* data, uint32_t row_size, uint32_t rows,
                            bool little_endian, Clock::time_point arrived) {
  std::string table;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = requests_.find(proxy_id);
    if (found != requests_.end()) {
      Expected& e = found->second;
      // Copied so that the catalog lookup and decoding need no lock.
      table = e.table;
      ++e.samples;
      e.rows += rows;
      if (e.interval_ms != 0) {
        if (e.delays_ms.size() < kMaxDelays)
          e.delays_ms.push_back(std::chrono::duration<double, std::milli>(arrived - e.due).count());
        // Counted from the arrival, so lateness does not add up: with interval 1000, due at 5000
        // and arrival at 5030, the delay is 30 and the next due time 6030. An early sample gives a
        // negative delay.
        e.due = arrived + std::chrono::milliseconds(e.interval_ms);
      }
    }
  }
  const TableLayout* layout = catalog_ != nullptr && !table.empty() ? catalog_->Find(table) : nullptr;
  // A row as wide as the columns, or up to two bytes of padding wider.
  bool decodable = layout != nullptr && row_size >= layout->size && row_size <= layout->size + 2;
  std::string lines;
  // A row size of 0 prints nothing, though the sample and its rows were counted above.
  for (uint32_t i = 0; i < rows && row_size != 0; ++i) {
    const uint8_t* row = data + size_t{i} * row_size;
    const std::string number = std::to_string(i);
    if (decodable)
      lines.append("DECODED ")
          .append(number)
          .append(" ")
          .append(layout->table)
          .append(" ")
          .append(DecodeRow(*layout, row, row_size, little_endian))
          .append("\n");
    if (hex_ || !decodable)
      lines.append("ROW ").append(number).append(" ").append(Hex(row, row_size)).append("\n");
  }
  return lines;
}

std::string RowReport::Summary() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::ostringstream s;
  for (uint32_t proxy_id : order_) {
    // at() relies on Expect and Forget keeping order_ and requests_ in step.
    const Expected& e = requests_.at(proxy_id);
    s << "SUMMARY situation=" << Quote(e.situation) << " table=" << e.table << " proxy=" << proxy_id
      << " samples=" << e.samples << " rows=" << e.rows;
    if (!e.delays_ms.empty()) {
      // Sorting a copy leaves the stored delays in arrival order.
      std::vector<double> d = e.delays_ms;
      std::sort(d.begin(), d.end());
      // Delays 10, 20, 40 and 50 give (20 + 40) / 2 = 30; an odd count takes the middle one.
      double median = d.size() % 2 == 1 ? d[d.size() / 2] : (d[d.size() / 2 - 1] + d[d.size() / 2]) / 2;
      s << " delay_median_ms=" << std::lround(median) << " delay_max_ms=" << std::lround(d.back());
    }
    s << "\n";
  }
  return s.str();
}

}  // namespace monitor
