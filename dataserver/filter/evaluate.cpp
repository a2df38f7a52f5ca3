// Testing rows and the per-sample state: the plan walk, the sample clock,
// the search list's found marks and the missing rows.
#include <cstring>

#include "filter.h"
#include "qfn/bytes.h"
#include "sys_seam.h"

using namespace qlbsieve;

namespace {

// Lives in the top bit of an entry's state byte and runs for one sample: cleared by
// FLT1_BeginSample, read by FLT1_EndSample and FLT1_RetrieveRecord. The other seven bits must
// survive the clearing.
constexpr uint8_t kFoundMark = 0x80;

// Sets f.elapsed, the stamp FLT1_EndSample later passes to the table clean. Created at 10.9 s and
// sampled at 12.1 s, the difference is 2 s and -800000000 ns; the borrow makes it 1 s and
// 200000000 ns, so elapsed is 1 * 256 + 20 = 276.
void beginChangeClock(Filter& f) {
  f.sampleTime = sys::now();
  int64_t sec = int64_t(f.sampleTime.sec) - int64_t(f.creation.sec);
  int64_t nsec = int64_t(f.sampleTime.nsec) - int64_t(f.creation.nsec);
  if (nsec < 0) {
    sec -= 1;
    nsec += 1000000000;
  }
  if (sec < 0) sec = 0, nsec = 0;  // a clock set back never makes stamps run backwards
  // 64 bits: the stamp never wraps, however long the filter lives.
  f.elapsed = uint64_t(sec) * 256 + uint64_t(nsec) / 10000000;
  f.sampleCount += 1;
}

// Brings the locale in line with the pool's language id. Both table options must be set, otherwise
// the locale is left alone and the result is FLT1_OK.
int32_t changeLanguage(Filter& f) {
  if ((f.tableOptions & (kTableKeepLocale | kTableLocaleCompare)) !=
      (kTableKeepLocale | kTableLocaleCompare)) {
    return FLT1_OK;
  }
  // A zero id is replaced in the pool itself, so later readers of the pool see the default too.
  if (f.poolLanguage() == 0) f.setPoolLanguage(kDefaultLanguage);
  const uint32_t wanted = f.poolLanguage();
  if (!(f.flags & kFilterHasLocale) || wanted == f.languageId) return FLT1_OK;
  const uint32_t old = f.languageId;
  const int32_t err = nls::setLanguage(f.locale.get(), wanted);
  if (err == 0) {
    // Stored only after success: on an error the ids still differ, and the next sample tries the
    // change again.
    f.languageId = wanted;
    if (sys::traceAll(sys::kDetail | sys::kDumps)) {
      sys::tracef("Table %.10s NLS1 locale %p LanguageId changed 0x%.08X->0x%.08X", f.tableName,
                  static_cast<void*>(f.locale.get()), unsigned(old), unsigned(wanted));
    }
    return FLT1_OK;
  }
  if (err == nls::kBadLanguage33 || err == nls::kBadLanguage39) {
    sys::tracef(
        "Invalid Language. NLS1 error %d LanguageId 0x%.08X->0x%.08X Table %.10s %p status %d",
        int(err), unsigned(old), unsigned(wanted), f.tableName, static_cast<void*>(&f),
        int(FLT1_BAD_LANGUAGE));
    return FLT1_BAD_LANGUAGE;
  }
  sys::tracef(
      "NLS1 set language id error %d. LanguageId 0x%.08X->0x%.08X CodePage UTF8 %s %p status %d",
      int(err), unsigned(old), unsigned(wanted), f.tableName, static_cast<void*>(&f),
      int(FLT1_LOCALE_ERROR));
  return FLT1_LOCALE_ERROR;
}

}  // namespace

// Returns 0 when the row passes; a null filter or row gives FLT1_BAD_ARGUMENT.
extern "C" int32_t FLT1_FilterRecord(FLT1_HANDLE handle, uint32_t, const void* row) {
  Filter* f = handle.filter;
  if (!f || !row) return FLT1_BAD_ARGUMENT;
  // The form of the test was chosen when the filter was compiled (row_test.h).
  return f->rowTest(*f, static_cast<const uint8_t*>(row));
}

// Must run before the sample's rows. The marks and clock are already reset when the language
// change fails, so an error here does not undo them.
extern "C" int32_t FLT1_BeginSample(FLT1_HANDLE handle, uint32_t) {
  Filter* f = handle.filter;
  if (!f) return FLT1_OK;
  // With the cursor at 0, FLT1_RetrieveRecord reports no missing rows until FLT1_EndSample has
  // run.
  f->lastMissing = 0;
  f->missingCursor = 0;
  for (uint8_t* en : f->searchEntries) en[layout::kSeState] &= uint8_t(~kFoundMark);
  if (f->flags & kFilterHasChange) beginChangeClock(*f);
  return changeLanguage(*f);
}

extern "C" int32_t FLT1_EndSample(FLT1_HANDLE handle, uint32_t* statistics) {
  Filter* f = handle.filter;
  if (!f || !statistics) return FLT1_OK;
  *statistics = 0;
  if (f->searchList) {
    f->missingCursor = 0;
    f->lastMissing = 0;
    for (size_t k = 0; k < f->searchEntries.size(); ++k) {
      // Ends as the one-based position of the last unmarked entry: with five entries, 2 and 4
      // unmarked, it is 4.
      if (!(f->searchEntries[k][layout::kSeState] & kFoundMark)) f->lastMissing = int16_t(k + 1);
    }
    if (f->lastMissing >= 1) {
      *statistics |= FLT1_STAT_MISSING_ROWS;
      f->missingEntry = f->searchEntries.front();
      // Starts at the first entry even if that one was found; FLT1_RetrieveRecord skips marked
      // entries itself.
      f->missingCursor = 1;
    } else {
      f->missingEntry = nullptr;
    }
  }
  for (Element& e : f->elements) {
    if (e.change && e.change->table) {
      // Dropped before the clean, so no record pointer is carried from one sample into the next.
      e.change->last = nullptr;
      VOX2_HashClean(e.change->table.get(), f->elapsed);
    }
  }
  return FLT1_OK;
}

// Hands out one unseen search value per call. On entry length is the buffer's size, on success the
// record length. Only the search column's bytes are written; the rest of the row stays as the
// caller left it.
extern "C" int32_t FLT1_RetrieveRecord(FLT1_HANDLE handle, void* row, int32_t* length) {
  Filter* f = handle.filter;
  if (!f || !row || !length) return FLT1_BAD_ARGUMENT;
  if (!f->searchList || f->missingCursor < 1 || !f->missingEntry) return FLT1_NO_MORE_MISSING;
  const int32_t count = int32_t(f->searchEntries.size());
  const int32_t columnOffset = qfn::LoadNative<int16_t>(f->searchList + layout::kListColumnOffset);
  int32_t status = FLT1_NO_MORE_MISSING;
  // With entries 2 and 4 of five unmarked, the first call skips 1 and copies 2, the second skips 3
  // and copies 4, and the third finds cursor 5 beyond lastMissing 4 and returns
  // FLT1_NO_MORE_MISSING.
  while (status == FLT1_NO_MORE_MISSING && f->missingCursor <= f->lastMissing &&
         f->missingCursor <= count) {
    uint8_t* en = f->searchEntries[size_t(f->missingCursor - 1)];
    const uint8_t state = en[layout::kSeState];
    const uint8_t kind = en[layout::kSeKind];
    if (!(state & kFoundMark)) {
      const int32_t valueLen = qfn::LoadNative<int16_t>(en + layout::kSeValueLength);
      const bool variable = kind & 0x80;
      // A variable value is copied together with its two-byte length, so the length field must lie
      // directly before the value: a length of 5 copies 7 bytes.
      const int32_t bytes = variable ? valueLen + 2 : valueLen;
      const uint8_t* src = variable ? en + layout::kSeValueLength : en + layout::kSearchHeader;
      if (columnOffset < 0 || int64_t(*length) < int64_t(columnOffset) + bytes ||
          int64_t(*length) < int64_t(f->recordLength)) {
        if (sys::traceOn(sys::kError)) {
          sys::tracef(
              "Search data offset %d length %d, record length %d exceeds buffer length %d status "
              "%d",
              int(columnOffset), int(bytes), int(f->recordLength), int(*length), 1);
        }
        // Leaves before the cursor moves, so a call with a larger buffer gets the same entry.
        return FLT1_BAD_ARGUMENT;
      }
      std::memcpy(static_cast<uint8_t*>(row) + columnOffset, src, size_t(bytes));
      *length = int32_t(f->recordLength);
      status = FLT1_OK;
      if (sys::traceAll(sys::kDetail | sys::kDumps)) {
        if (kind & 0x10) {
          sys::tracef("Retrieve Record Search Entry: NLS 0x%.02X%.02X l=%d o=%d r=%d",
                      unsigned(state), unsigned(kind), int(valueLen), int(columnOffset),
                      int(f->recordLength));
          sys::traceDump(en + layout::kSearchHeader, valueLen);
        } else {
          // The precision limits the print to valueLen bytes, so the value needs no terminating
          // zero.
          sys::tracef("Retrieve Record Search Entry: 0x%.02X%.02X %*.*s l=%d o=%d r=%d",
                      unsigned(state), unsigned(kind), int(valueLen), int(valueLen),
                      reinterpret_cast<const char*>(en + layout::kSearchHeader), int(valueLen),
                      int(columnOffset), int(f->recordLength));
        }
      }
    }
    // Also moves on after a copy, so the next call begins behind the entry just handed out.
    if (f->missingCursor < count) {
      f->missingCursor += 1;
      f->missingEntry = f->searchEntries[size_t(f->missingCursor - 1)];
    } else {
      // The status may be FLT1_OK here, when the last entry was the one copied; cursor 0 makes the
      // following call report the end.
      f->missingEntry = nullptr;
      f->missingCursor = 0;
      break;
    }
  }
  if (status == FLT1_NO_MORE_MISSING) {
    f->missingEntry = nullptr;
    f->missingCursor = 0;
  }
  return status;
}
