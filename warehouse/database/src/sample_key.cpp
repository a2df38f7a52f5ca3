#include "qysdb/sample_key.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qysdb/sql_text.h"

namespace {

constexpr int64_t kNullTerminated = -3;  // SQL_NTS

// The bytes of a terminated value in a place of room bytes: up to its terminator, a unit of
// width bytes of zeros.
size_t TerminatedLength(const uint8_t* value, size_t room, size_t width) {
  for (size_t at = 0; at + width <= room; at += width) {
    bool end = true;
    for (size_t i = 0; i < width; ++i) end = end && value[at + i] == 0;
    if (end) return at;
  }
  return room - room % width;
}

// The room of a terminated value's place: the least the two exporters' layouts give it.
size_t TerminatedRoom(const JQExporterColumn& column) {
  if (column.flags & (QYS_COL_NUMERIC_TEXT | QYS_COL_WIDE))
    return static_cast<size_t>(std::max<int32_t>(column.displayLength, 0));
  if (column.flags & QYS_COL_LONGVARCHAR)
    return static_cast<size_t>(std::max<int16_t>(column.dataLength, 0)) + 1;
  return static_cast<size_t>(std::max<int32_t>(column.outputLength, 0)) + 1;
}

}  // namespace

void JQSampleKey::add(const void* bytes, size_t length) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    digest_ ^= at[i];
    digest_ *= 0x100000001b3ull;
  }
}

void JQSampleKey::addRow(const ColumnSchema& schema) {
  for (const JQExporterColumn* c : schema.columns()) {
    if (!c->visible()) continue;
    if (!c->exported() || c->outputData == nullptr) {
      const uint8_t null = 0xFF;
      add(&null, 1);
      continue;
    }
    const int64_t given = JQSQLParameterLength(*c);
    const size_t length =
        given == kNullTerminated
            ? TerminatedLength(c->outputData, TerminatedRoom(*c), (c->flags & QYS_COL_WIDE) ? 2 : 1)
            : static_cast<size_t>(std::max<int64_t>(given, 0));
    // The length first, so that values cannot run into each other.
    const uint8_t head[5] = {0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 24)};
    add(head, sizeof head);
    add(c->outputData, length);
  }
}

std::string JQSampleKey::text(int32_t rows, const char* firstWrite, const char* lastWrite) const {
  char text[kMaxText + 1];
  std::snprintf(text, sizeof text, "%d;%.16s;%.16s;%016llx", static_cast<int>(rows),
                firstWrite != nullptr ? firstWrite : "", lastWrite != nullptr ? lastWrite : "",
                static_cast<unsigned long long>(digest_));
  return text;
}
