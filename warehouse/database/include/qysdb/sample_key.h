// The name of one export sample as the warehouse log records it with the sample's commit:
// its row count, its first and last write time and a digest of every value it inserted, so
// that a sample sent again is known by its own rows, never by a coincidence of counts.
#pragma once

#include <cstdint>
#include <string>

#include "qys/schema.h"

class JQSampleKey {
 public:
  // The widest text Text gives: the log's column holds it.
  static constexpr int kMaxText = 64;

  void reset() { digest_ = kOffsetBasis; }
  // Adds the values one row binds for its insert: each visible column's bytes as the
  // database takes them (to their length, or their terminator), or none for a NULL.
  void addRow(const ColumnSchema& schema);
  // "<rows>;<first write time>;<last write time>;<digest in 16 hex digits>".
  std::string text(int32_t rows, const char* firstWrite, const char* lastWrite) const;

 private:
  static constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
  void add(const void* bytes, size_t length);
  uint64_t digest_ = kOffsetBasis;
};
