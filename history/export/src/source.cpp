// Data source base: names and the filter on the last exported time and row counter.
#include "qys/source.h"

#include <cstring>
#include <new>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qys/settings.h"

namespace {

// The order of the first 8 + tail characters of two time stamps (tail at most 8), as
// memcmp gives it: big-endian words compare as the bytes do.
int CompareStamps(const char* a, const char* b, unsigned tail) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  uint64_t p = qfn::LoadBE64(x), q = qfn::LoadBE64(y);
  if (p == q) {
    // Shifts away the characters beyond tail: with tail 5, drop is 24 and the upper five bytes
    // remain, so 13 characters are compared in all. tail must be at least 1, as a shift by 64 is
    // undefined. Both stamps need 16 readable bytes whatever tail is.
    unsigned drop = 8 * (8 - tail);
    p = qfn::LoadBE64(x + 8) >> drop;
    q = qfn::LoadBE64(y + 8) >> drop;
  }
  return p < q ? -1 : p > q ? 1 : 0;
}

}  // namespace

JQDataSource::JQDataSource(JQExporterParameters* parameters) : parameters_(parameters) {}

JQDataSource::~JQDataSource() { delete schema_; }

JQXCode JQDataSource::setOriginnode(const char* name) {
  originnode_ = name ? name : "";
  return 0;
}

void JQDataSource::setObjectName(const char* name) {
  RAS1_DECLARE("QYS");
  if (name == nullptr || *name == '\0') {
    RAS1_TRACE(RAS1_DETAIL, "Input parm is NULL. Ignoring request.");
    return;
  }
  object_ = name;
  RAS1_TRACE(RAS1_DETAIL, "Setting objectName to \"%s\", len=%zu", object_.c_str(), object_.size());
}

// Fills only the names that are still empty; one already set is not replaced. What cannot be
// derived stays empty, and the result is still 0.
JQXCode JQDataSource::specifyConnectionParameters(const char* object, const char* appl, const char* table) {
  auto empty = [](const char* s) { return s == nullptr || *s == '\0'; };
  if (empty(object) && empty(appl) && empty(table)) return 0;
  if (!appl_.empty() && !table_.empty() && !object_.empty()) return 0;
  if (!empty(object) && object_.empty()) setObjectName(object);
  if (!empty(appl) && appl_.empty()) appl_ = appl;
  if (!empty(table) && table_.empty()) table_ = table;
  // This step comes before the reverse lookup, so a table name alone can yield the object, and
  // that object then yields the application.
  if (object_.empty() && !table_.empty()) {
    char group[65] = {};
    int16_t n = 0;
    if (convertTableToObject(table_.c_str(), 0, group, &n) == 0 && n > 0)
      setObjectName(std::string(group, static_cast<size_t>(n)).c_str());
  }
  if ((appl_.empty() || table_.empty()) && !object_.empty()) {
    char a[11] = {}, t[11] = {};
    int16_t an = 0, tn = 0;
    if (convertObjectToTable(object_.c_str(), 0, a, &an, t, &tn) == 0) {
      if (appl_.empty()) appl_ = a;
      if (table_.empty()) table_ = t;
    }
  }
  return 0;
}

// At most 16 characters are taken. A shorter time is padded with zero bytes, which sort before
// digits, so it counts as earlier than any fuller stamp with the same beginning.
void JQDataSource::setStartMark(const char* time16, uint32_t number) {
  std::memset(startTime_, 0, sizeof startTime_);
  std::memcpy(startTime_, time16, strnlen(time16, 16));
  startNumber_ = number;
}

// Returns 0 for a row to export, JQX_RowNotNew for one at or before the start mark, and
// JQX_EndOfData at the limit. The limit is tested first, so the row that hits it does not move the
// high mark.
JQXCode JQDataSource::filterRecord() {
  RAS1_DECLARE("QYS");
  if (timeFilter_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "timeFilter is NULL, can't process record for %s, %s", object_.c_str(), table_.c_str());
    return JQX_InternalError;
  }
  uint32_t num = 0;
  // The counter is stored low byte first: bytes 0x2A, 0x01 give 42 + 256 = 298. At most four bytes
  // are used.
  if (numberFilter_ != nullptr)
    for (int i = 0; i < numberFilterLength_ && i < 4; ++i) num |= static_cast<uint32_t>(numberFilter_[i]) << (8 * i);
  int32_t limit = TheGlobalParms ? TheGlobalParms->getExportLimit() : 1000;
  // Skipped rows do not count towards the limit. With a limit of 1000 a difference of 1000 still
  // passes and 1001 stops.
  if (rowsFetched_ - rowsSkipped_ > limit) {
    RAS1_TRACE(RAS1_FLOW, "Export limit (%d) reached for table %s.%s", limit, appl_.c_str(), table_.c_str());
    flags_ |= QYS_SRC_LIMIT_REACHED;
    return JQX_EndOfData;
  }
  const char* time = reinterpret_cast<const char*>(timeFilter_);
  // A counter below 10 is treated as absent, and the row is then judged by all 16 characters of
  // its time.
  bool counted = numberFilter_ != nullptr && num >= 10;
  // Rows of one second are ordered by their row counter; others by the whole time.
  const unsigned tail = counted ? 5 : 8;
  auto newer = [&](const char* mark, uint32_t markNumber) {
    int c = CompareStamps(time, mark, tail);
    return c > 0 || (counted && c == 0 && num > markNumber);
  };
  // The start mark is exclusive: a row equal to it has been exported before.
  if (!newer(startTime_, startNumber_)) {
    ++rowsSkipped_;
    return JQX_RowNotNew;
  }
  // Keeps the highest time and counter among accepted rows, which need not arrive in order.
  if (newer(highTime_, highNumber_)) {
    std::memcpy(highTime_, time, 16);
    highTime_[16] = '\0';
    highNumber_ = counted ? num : 0;
  }
  return 0;
}

// The schema is built once and owned by the base class, whose destructor deletes it.
JQXCode JQNullSource::describeColumns() {
  if (schema_ == nullptr) {
    schema_ = new (std::nothrow) ColumnSchema(format_);
    if (schema_ == nullptr) setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
  }
  return 0;
}
