/*
 * Works out the change, or percentage change, of a column between two samples of the same key.
 * ChangeRoutine calls VXO2_ChangeValue, which builds the key from the row, finds its record in the
 * element's change table and has storeChange shift the values and write the result. A key seen for
 * the first time is stored as a new record and yields either its current value or kNotFound,
 * depending on an option bit. The work buffer in value1 holds the value in front and the key
 * behind it, and is overwritten on each call.
 */
#include <cstring>
#include <limits>
#include <new>

#include "functions.h"
#include "qfn/bytes.h"
#include "sys_seam.h"
#include "trace_writers.h"

namespace qlbsieve {

namespace {

constexpr uint32_t kPercentMode = 0x4000;
constexpr uint32_t kFireFirst = 0x0400;

// A percentage can outgrow 32 bits: from 1 to 2147483647 it is over 200 thousand million, which is
// stored as 2147483647.
int32_t saturate32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Percentages are worked out in 64 bits: no product overflows and no
// division can trap.
int64_t percent(int64_t diff, int64_t previous) {
  return previous == 0 ? 0 : diff * 100 / previous;
}

// The current value itself, for a key's first sample that may fire.
void storeCurrent(uint8_t type, const uint8_t* cur, Element& dest) {
  switch (type) {
    case 0x02:
      dest.result1 = qfn::LoadNative<int16_t>(cur);
      break;
    case 0x82:
      dest.result1 = qfn::LoadNative<uint16_t>(cur);
      break;
    case 0x04:
    case 0x84:
      // An unsigned 32-bit value (0x84) keeps its bit pattern in the signed result, so a reader
      // has to know the type to interpret it.
      dest.result1 = qfn::LoadNative<int32_t>(cur);
      break;
    case 0x08:
      dest.resultFloat = qfn::LoadNative<double>(cur);
      break;
    default:
      break;
  }
}

// Moves the current value to the previous one, takes the new value and
// stores the change in the destination.
void storeChange(uint8_t type, KeyRecord& rec, const uint8_t* fresh, bool pct, Element& dest) {
  // The type picks width and signedness: 2 and 4 bytes as integers, with the high bit set for
  // unsigned, and 0x08 as a double. For another type neither the record's values nor the
  // destination change.
  switch (type) {
    case 0x02:
    case 0x82: {
      // The old current value must be saved before the fresh one overwrites it; in the other order
      // both would be equal and the change 0.
      std::memcpy(rec.previous, rec.current, 2);
      std::memcpy(rec.current, fresh, 2);
      const uint16_t cur = qfn::LoadNative<uint16_t>(rec.current),
                     prev = qfn::LoadNative<uint16_t>(rec.previous);
      const int16_t diff = int16_t(uint16_t(cur - prev));
      if (!pct) {
        // The difference wraps at 16 bits, so an unsigned counter going from 65535 to 2 gives 3.
        dest.result1 = type == 0x02 ? int32_t(diff) : int32_t(uint16_t(diff));
      } else {
        const int64_t p = type == 0x02 ? int64_t(int16_t(prev)) : int64_t(prev);
        dest.result1 = saturate32(percent(diff, p));
      }
      break;
    }
    case 0x04: {
      std::memcpy(rec.previous, rec.current, 4);
      std::memcpy(rec.current, fresh, 4);
      // Subtracting as unsigned makes a wrap well defined, where signed overflow would not be.
      const int32_t diff =
          int32_t(qfn::LoadNative<uint32_t>(rec.current) - qfn::LoadNative<uint32_t>(rec.previous));
      dest.result1 = pct ? saturate32(percent(diff, qfn::LoadNative<int32_t>(rec.previous))) : diff;
      break;
    }
    case 0x84: {
      std::memcpy(rec.previous, rec.current, 4);
      std::memcpy(rec.current, fresh, 4);
      const uint32_t diff =
          qfn::LoadNative<uint32_t>(rec.current) - qfn::LoadNative<uint32_t>(rec.previous);
      if (!pct) {
        dest.result1 = int32_t(diff);
      } else {
        const uint64_t prev = qfn::LoadNative<uint32_t>(rec.previous);
        uint64_t v = prev == 0 ? 0 : uint64_t(diff) * 100 / prev;
        // The cap keeps the unsigned range: from 1 to 50000001 the percentage is 5000000000,
        // stored as 0xFFFFFFFF.
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
        dest.result1 = int32_t(uint32_t(v));
      }
      break;
    }
    case 0x08: {
      std::memcpy(rec.previous, rec.current, 8);
      std::memcpy(rec.current, fresh, 8);
      const double cur = qfn::LoadNative<double>(rec.current),
                   prev = qfn::LoadNative<double>(rec.previous);
      const double diff = cur - prev;
      // A previous value of zero gives 0.0, so no infinity or NaN comes from dividing by it.
      dest.resultFloat = !pct ? diff : (prev == 0 ? 0.0 : diff * 100 / prev);
      break;
    }
    default:
      break;
  }
}

}  // namespace

int32_t VXO2_ChangeValue(Element& e, const uint8_t* row, uint8_t typeByte, Element& destination) {
  ChangeState* cs = e.change.get();
  if (!cs || !cs->table) return kChangeFailed;  // no table: never evaluated
  uint8_t* work = e.value1.data;
  const uint32_t options = qfn::LoadNative<uint32_t>(e.value2.data);

  // The key parts are packed one after another behind the value area, in the order of keyColumns,
  // so clearing the value area below leaves them intact.
  uint8_t* key = work + cs->valueArea;
  int32_t pos = 0;
  for (const auto& [offset, length] : cs->keyColumns) {
    std::memcpy(key + pos, row + offset, size_t(length));
    pos += length;
  }
  // Clearing first gives bytes beyond a short column a fixed value of zero instead of what the
  // previous row left.
  std::memset(work, 0, size_t(cs->valueArea));
  std::memcpy(work, row + e.colOffset, size_t(e.colLen));
  const uint64_t stamp = e.filter->elapsed;
  // Reset before the lookup, so that after a failure it does not still point at the record of an
  // earlier row.
  cs->last = nullptr;

  if (sys::traceOn(sys::kDetail)) {
    sys::tracef("key length = %d, value length = %d, table size = %u", int(cs->keyLength),
                int(e.colLen), VXO2_HashCount(cs->table.get()));
    sys::traceDump(key, cs->keyLength);
  }

  KeyRecord* rec = nullptr;
  if (VXO2_HashGet(cs->table.get(), key, cs->keyLength, &rec) == 0) {
    cs->last = rec;
    // The stamps move on together with the values, which storeChange shifts next; previousStamp
    // then belongs to the previous value.
    rec->previousStamp = rec->currentStamp;
    rec->currentStamp = stamp;
    storeChange(typeByte, *rec, work, (options & kPercentMode) != 0, destination);
    return kTrue;
  }

  auto* fresh = new (std::nothrow) KeyRecord;
  if (fresh) {
    try {
      fresh->key.assign(key, key + cs->keyLength);
    } catch (const std::bad_alloc&) {
      delete fresh;
      fresh = nullptr;
    }
  }
  if (!fresh) {
    if (sys::traceOn(sys::kError))
      sys::tracef("Change Function record Allocation error. status=%d", int(kChangeFailed));
    return kChangeFailed;
  }
  std::memcpy(fresh->current, work, 8);
  fresh->currentStamp = stamp;
  const int32_t st = VXO2_HashPut(cs->table.get(), fresh->key.data(), cs->keyLength, fresh);
  if (st != 0) {
    // The table takes the record only on status 0, so on any other it is still owned here and has
    // to be deleted.
    delete fresh;
    if (sys::traceOn(sys::kError)) sys::tracef("Change Hashtable error. status=%d", int(st));
    return st;
  }
  cs->last = fresh;
  cs->bytesHeld += uint64_t(cs->recordSize);
  cs->keyRecords += 1;
  // Without the option the first sample is only remembered: the destination stays untouched, and
  // the key's next row gives the first change.
  if (!(options & kFireFirst)) return kNotFound;
  storeCurrent(typeByte, fresh->current, destination);
  return kTrue;
}

int32_t ChangeRoutine(Element& e, const uint8_t* row) {
  const int32_t st = VXO2_ChangeValue(e, row, uint8_t(e.flags1 & 0xFF), e.at(e.resultTarget));
  e.lastCompare = st;
  // Both results are normal outcomes, kNotFound meaning a first sample that does not fire; other
  // statuses go through report.
  if (st == kTrue || st == kNotFound) return st;
  return report(Writer::ChgNum, e, row, st);
}

}  // namespace qlbsieve
