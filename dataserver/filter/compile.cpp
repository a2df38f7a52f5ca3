// FLT1_CreateFilter: copies a plan and its literal pool into a compiled
// filter, binds each element to its routine and literals, and checks that
// everything the routines will read or write lies inside the row and the
// literal areas.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "element_check.h"
#include "filter.h"
#include "functions.h"
#include "inline_steps.h"
#include "plan_reader.h"
#include "qfn/bytes.h"
#include "qfn/safety.h"
#include "qfn/settings.h"
#include "routine_tables.h"
#include "search_list.h"
#include "sys_seam.h"

namespace qlbsieve {

using namespace layout;

// Expects a type without its nullable bit: 448 gives 0x60 (kFlChar with kFlVariable), while 449
// falls to the default and gives 0. derivedFlags strips that bit before calling. A result of 0
// also stands for types with no flags here, such as kTyLongVar and kTyCString.
uint16_t flagsForType(int16_t type) {
  switch (type) {
    case kTyVarChar:
      return 0x60;
    case kTyChar:
      return 0x20;
    case kTyNlsVarChar:
      return 0x50;
    case kTyNlsChar:
      return 0x10;
    case kTyUShort:
      return 0x82;
    case kTyShort:
      return 0x02;
    case kTyULong:
      return 0x84;
    case kTyLong:
      return 0x04;
    case kTyFloat480:
    case kTyDouble:
      return 0x08;
    default:
      return 0;
  }
}

namespace {

// The upper bound is INT64_MAX >> 10 so that setUpChange can multiply the setting by 1024 without
// overflow. The default of 8192 becomes 8,388,608 bytes.
constexpr qfn::IntSetting kRateCacheSize{"QLB_RATE_CACHE_SIZE", 8192, 0, INT64_MAX >> 10,
                                         "kilobytes each change table may hold; 0: no limit"};

// Shared by every handle in the process, hence atomic. It counts in 16 bits, so serials repeat
// after 65,536 filters and do not identify a filter for the life of the process.
std::atomic<uint16_t> g_serial{0};

// The trace-filter setting, read once per process.
const std::string& traceFilterSetting() {
  // Cut to ten characters, the length of the table name that compile copies from the plan. Being a
  // function-local static, it keeps its first value, and a later change of the setting has no
  // effect.
  static const std::string value = sys::setting("QLB_TRACEFILTER", "NO").substr(0, 10);
  return value;
}

// Turns a plan data type into the low byte of a flag word. Type 497 is odd and above 383, so it
// gives kFlNullable plus the flags of 496: 0x0001 | 0x0004 = 0x0005. Small types such as 2 are
// never taken as nullable.
uint16_t derivedFlags(int16_t type) {
  uint16_t flags = 0;
  if (type > 383 && (type & 1)) {
    flags |= kFlNullable;
    type = int16_t(type & ~1);
  }
  return uint16_t(flags | flagsForType(type));
}

// Both conditions are needed: the table must ask for locale compares and the operand must be
// locale text. Other elements keep their plain slot even in a table with the option on.
bool localeSlot(const Filter& f, const Element& e) {
  return (f.tableOptions & kTableLocaleCompare) && (e.flags1 & kFlLocale);
}

// The column-against-column slot of the first operand's group.
int16_t colColSlot(uint16_t flags) {
  // Slots come in groups of five, and the column-against-column form is the second of its group:
  // 1, 6, 11, 16, 21. compareMember takes slots apart the same way, with slot / 5 and slot % 5, so
  // the two must change together.
  if (flags & (kFlChar | kFlLocale)) return (flags & kFlVariable) ? 6 : 1;
  if (flags & kFlShort) return 16;
  if (flags & kFlLong) return 11;
  if (flags & kFlFloat) return 21;
  return 1;
}

// Picks the routine table by function code, or by operator when the element has no special
// function, then takes one slot from it. The chosen slot is kept in e.slot because checkElement
// decides from it which bytes the routine will read.
int32_t selectRoutine(Filter& f, Element& e) {
  RoutineTable table{};
  int32_t slot = e.routineSlot;
  switch (e.function) {
    case kFnParma:
    case kFnStrScan:
    case kFnRege:
    case kFnRegeSub:
    case kFnChgRate:
    case kFnChgPct:
      if (VXO2_SetFunctionRoutine(e, e.function, table) != 0) return FLT1_BAD_ARGUMENT;
      if (localeSlot(f, e)) slot += kLocaleSlotShift;
      if (e.function == kFnChgRate || e.function == kFnChgPct) {
        f.flags |= kFilterHasChange;
        // Change functions mark the whole filter and stamp it with the current time, once for each
        // such element, so the last one's time stays.
        f.creation = sys::now();
      }
      break;
    case kFnMkTime:
    case kFnSearch:
      VXO2_SetFunctionRoutine(e, e.function, table);
      // These two functions ignore the slot in the plan and use the first entry of their table. If
      // that entry is empty, the test of e.routine below refuses the element.
      slot = 0;
      break;
    default: {
      const bool colCol =
          (e.flags1 & (kFlColCol | kFlSecondColumn)) == (kFlColCol | kFlSecondColumn);
      // The operator is replaced before the routine table is chosen from it; in the other order
      // the table would belong to the wrong operator.
      if (colCol) e.op = e.altOp;
      if (VXO2_SetFilterRoutine(e, int16_t(e.op & 0xFFFF), table) != 0) return FLT1_BAD_ARGUMENT;
      if (colCol) e.routineSlot = colColSlot(e.flags1);
      slot = localeSlot(f, e) ? slot + kLocaleSlotShift : e.routineSlot;
      break;
    }
  }
  e.routine = table.at(slot);
  e.slot = slot;
  // An empty slot must stop compilation here, since evaluation would otherwise call through a null
  // pointer.
  if (!e.routine) {
    sys::tracef("Element %d routine slot %d is not in its table", int(e.index), int(slot));
    return FLT1_BAD_ARGUMENT;
  }
  return FLT1_OK;
}

// Brings the plan's elements into the filter's own copy and decodes them. The source is walked in
// steps of elementLength and the copy in steps of kElementSize, so extra bytes at the end of
// longer elements are dropped.
int32_t copyElements(Filter& f, const uint8_t* plan, int16_t elementLength) {
  const bool detail = sys::traceAll(sys::kDetail | sys::kDumps);
  // Sized once, before references to the elements are taken. Growing the vector later would move
  // them.
  f.elements.resize(size_t(f.elementCount));
  for (int32_t i = 0; i < f.elementCount; ++i) {
    uint8_t* copy = f.plan.data() + kPlanHeader + size_t(i) * kElementSize;
    std::memcpy(copy, plan + kPlanHeader + size_t(i) * size_t(elementLength), kElementSize);
    std::memset(copy + 96, 0, 16);  // runtime fields are set here only
    if (detail) {
      sys::tracef("Filter Element %d:", int(i));
      sys::traceDump(copy, kElementSize);
    }
    // The function code and column name are put in place before the
    // routine is chosen, so an older layout selects by its real function.
    if (!(qfn::LoadNative<uint16_t>(copy + kElFlags1) & kFlNormalised)) {
      char name[kColumnNameSize];
      FLT1_FixColumnName(copy, name, nullptr);
      qfn::StoreNative<uint16_t>(
          copy + kElFlags1, uint16_t(qfn::LoadNative<uint16_t>(copy + kElFlags1) | kFlNormalised));
    }
    Element& e = f.elements[size_t(i)];
    decodeElement(copy, e);
    // The element points back at its filter, so the Filter must stay at one address.
    // FLT1_CreateFilter allocates it on the heap for its whole life.
    e.filter = &f;
    e.index = i;
    // An empty low byte means the plan gave no operand flags, so they are worked out from the data
    // type. selectRoutine reads these flags, so this comes first.
    if ((e.flags1 & 0x00FF) == 0) e.flags1 |= derivedFlags(e.dataType);
    const int32_t st = selectRoutine(f, e);
    if (st != FLT1_OK) return st;
  }
  return FLT1_OK;
}

// Prepares the state of a change function from the record in its literal entry. The record is
// checked before use: its fixed part must fit, and the key columns must lie in the row and fit in
// the key. It writes only to the filter's copy of the pool.
int32_t setUpChange(Filter& f, Element& e, PoolEntry& en) {
  uint8_t* rec = en.header + kEntryHeader;
  if (en.capacity < kChgDescriptors) return FLT1_BAD_VERSION;
  auto cs = std::make_unique<ChangeState>();
  const int16_t keys = qfn::LoadNative<int16_t>(rec + kChgKeyColumns);
  const int16_t descLen = qfn::LoadNative<int16_t>(rec + kChgDescLength);
  cs->keyLength = qfn::LoadNative<int16_t>(rec + kChgKeyLength);
  cs->valueArea = qfn::LoadNative<int16_t>(rec + kChgValueArea);
  cs->recordSize = qfn::LoadNative<int16_t>(rec + kChgRecordSize);
  if (keys < 0 || cs->keyLength < 0 || cs->valueArea < 8 || cs->valueArea > 32)
    return FLT1_BAD_VERSION;
  // A descriptor is read up to byte 10: a two-byte offset at 6 and a two-byte length at 8. Three
  // keys with descLen 12 need 36 bytes after kChgDescriptors. The product is taken in 64 bits so
  // that it cannot overflow.
  if (keys > 0 && (descLen < 10 || kChgDescriptors + int64_t(keys) * descLen > en.capacity))
    return FLT1_BAD_VERSION;
  int64_t keyBytes = 0;
  for (int32_t k = 0; k < keys; ++k) {
    const uint8_t* d = rec + kChgDescriptors + k * descLen;
    const int16_t off = qfn::LoadNative<int16_t>(d + 6), len = qfn::LoadNative<int16_t>(d + 8);
    if (off < 0 || len < 0 || int64_t(off) + len > f.recordLength) return FLT1_BAD_VERSION;
    cs->keyColumns.emplace_back(off, len);
    keyBytes += len;
  }
  // The key columns together must fit in the key length that the record declares. A key length of
  // 20 accepts columns of 8 and 12 bytes but not 8 and 13.
  if (keyBytes > cs->keyLength) return FLT1_BAD_VERSION;

  uint32_t options = qfn::LoadNative<uint32_t>(rec + kChgOptions);
  // For kFnChgRate the setting decides bit 0x0400, whatever the plan holds. For kFnChgPct the
  // plan's bit stays as it came.
  if (e.function == kFnChgRate) {
    const std::string fire = sys::setting("QLB_RATE_ENABLEFIRE", "NO");
    if (fire == "YES" || fire == "TRUE") {
      options |= 0x0400;
      if (sys::traceAll(sys::kDetail | sys::kDumps)) {
        sys::tracef("Change Function (EnableFire) for Table %.10s %p", f.tableName,
                    static_cast<void*>(&f));
      }
    } else {
      options &= ~uint32_t(0x0400);
    }
    qfn::StoreNative<uint32_t>(rec + kChgOptions, options);
  }
  // A text that is no number of kilobytes is refused: taken as 0, it would lift the limit.
  const uint64_t limit = static_cast<uint64_t>(qfn::ReadSetting(kRateCacheSize)) * 1024;
  cs->table.reset(VXO2_HashInit(200, 0.75f, limit));
  // The hash table is new and empty, so the counts and references that arrived with the record are
  // cleared to match it.
  qfn::StoreNative<uint32_t>(rec + kChgBytesHeld, 0);
  qfn::StoreNative<uint32_t>(rec + kChgKeyCount, 0);
  qfn::StoreNative<uint32_t>(rec + kChgTable, 0);
  qfn::StoreNative<uint32_t>(rec + kChgLastKey, 0);
  e.change = std::move(cs);
  return FLT1_OK;
}

// Reads the literal entry as a descriptor of the second column. It settles the flags of both
// operands, stores their scales and decides whether the compare has to convert.
int32_t setUpSecondColumn(Element& e, PoolEntry& en) {
  if (en.capacity < kDescSize) return FLT1_BAD_VERSION;
  uint8_t* desc = en.header + kEntryHeader;
  // Missing flags of the second column are filled in only when both types agree apart from the
  // nullable bit, as with 496 and 497.
  if ((e.flags2 & 0x00FF) == 0 && baseType(e.dataType) == baseType(e.dataType2)) {
    if ((e.flags1 & 0x00FF) == 0) e.flags1 |= derivedFlags(e.dataType);
    e.flags2 |= derivedFlags(e.dataType2);
  }
  e.value1 = Value{desc + kDescFirst, en.capacity - kDescFirst, en.header};
  qfn::StoreNative<int16_t>(desc + kDescType, e.dataType2);
  constexpr uint16_t kNumber = kFlShort | kFlLong | kFlFloat;
  constexpr uint16_t kText = kFlChar | kFlLocale;
  const bool n1 = e.flags1 & kNumber, n2 = e.flags2 & kNumber;
  const bool t1 = e.flags1 & kText, t2 = e.flags2 & kText;
  if ((n1 && (n2 || t2)) || (n2 && (n1 || t1))) {
    // The number of decimal places is the low byte, read as signed. For a numeric second column it
    // sits in secondLen, which for text holds a length. Two places give a scale of 100, so a
    // stored 1234 means 12.34.
    const int exp1 = n1 ? int8_t(e.firstScale & 0xFF) : 0;
    const int exp2 = n2 ? int8_t(e.secondLen & 0xFF) : 0;
    e.scale1 = std::pow(10.0, exp1);
    e.scale2 = std::pow(10.0, exp2);
    qfn::StoreNative<double>(desc + kDescFirstScale, e.scale1);
    qfn::StoreNative<double>(desc + kDescSecondScale, e.scale2);
    // Two numbers with the same number of places can be compared as stored, so 1234 against 1250
    // needs no scaling. Different scales, or text on one side, set kFlConvert, which sends
    // convertCompare down its scaled path.
    if (exp1 != exp2 || t1 || t2) {
      e.flags1 |= kFlConvert | kFlColCol;
      e.flags2 |= kFlConvert | kFlColCol;
    }
  }
  return FLT1_OK;
}

// Points value2 at the literal, then does the extra work that search lists, change functions,
// patterns and second columns need.
int32_t bindSecond(Filter& f, Element& e, PoolEntry& en) {
  uint8_t* data = en.header + kEntryHeader;
  e.value2 = Value{data, en.capacity, en.header};
  if (e.op == kOpTrue && e.function == kFnSearch) {
    // The list must pass before its count and first entry are read just below.
    if (!checkSearchList(data, en.capacity, nullptr)) return FLT1_BAD_VERSION;
    f.searchList = data;
    const int16_t count = qfn::LoadNative<int16_t>(data + kListCount);
    // A first search value that starts with '@' has the list built anew. That may move value2 to
    // other storage, so f.searchList is taken again from the element.
    if (count > 0 && qfn::LoadNative<int16_t>(data + kListHeader + kSeValueLength) > 0 &&
        data[kListHeader + kSearchHeader] == '@') {
      FLT1_BuildAlternateSearch(f, e);
      f.searchList = e.value2.data;
    }
    f.searchEntries.clear();
    // This pass is for filling f.searchEntries. The result can be dropped, because checkElement
    // tests the final list again.
    checkSearchList(e.value2.data, e.value2.capacity, &f.searchEntries);
  }
  if (e.function == kFnChgRate || e.function == kFnChgPct) {
    const int32_t st = setUpChange(f, e, en);
    if (st != FLT1_OK) return st;
  }
  // A pattern that ends in '*' gets one byte more if the literal has it. "AB*" with valueLen 3
  // gives secondLen 4 when dataLength is 4, and 3 when dataLength is 3. Since dataLength never
  // exceeds the capacity, the longer length still fits.
  if (e.op == kOpLike && !(e.flags2 & kFlExactLength)) {
    const bool star = e.valueLen >= 1 && e.valueLen <= en.capacity && data[e.valueLen - 1] == '*';
    e.secondLen = int16_t((en.dataLength > e.valueLen && star) ? e.valueLen + 1 : e.valueLen);
  }
  if (e.flags2 & kFlSecondColumn) return setUpSecondColumn(e, en);
  return FLT1_OK;
}

// Walks the pool entry by entry and gives each element that names an entry's id a pointer to its
// data. Several elements may share one entry. The values point into f.pool, which must not be
// resized from here on.
int32_t bindLiterals(Filter& f) {
  uint8_t* pool = f.pool.data();
  const int32_t poolLen = int32_t(f.pool.size());
  const int16_t count = qfn::LoadNative<int16_t>(pool + kPoolEntryCount);
  if (count < 0) return FLT1_BAD_VERSION;
  int64_t off = kPoolHeader;
  for (int32_t k = 0; k < count; ++k) {
    if (off + kEntryHeader > poolLen) return FLT1_BAD_VERSION;
    uint8_t* h = pool + off;
    PoolEntry en{h,
                 qfn::LoadNative<int16_t>(h + kEnId),
                 qfn::LoadNative<int16_t>(h + kEnLength),
                 qfn::LoadNative<int16_t>(h + kEnAreaLength),
                 qfn::LoadNative<int16_t>(h + kEnDataType),
                 qfn::LoadNative<int16_t>(h + kEnDataLength),
                 0};
    const int64_t room = poolLen - off - kEntryHeader;
    // The capacity is the smaller of what the entry claims and what the pool still holds. An entry
    // claiming 100 data bytes with 60 left gets 60.
    en.capacity = int32_t(en.length - kEntryHeader < room ? en.length - kEntryHeader : room);
    // A length of at least kEntryHeader also guarantees that the walk moves forward with each
    // entry.
    if (en.length < kEntryHeader || en.dataLength < 0 || en.dataLength > en.capacity)
      return FLT1_BAD_VERSION;
    for (Element& e : f.elements) {
      // Id 0 means that the element has no such literal. An id that matches no entry leaves the
      // value empty, and checkElement refuses it where it checks that value.
      if (e.lit1Id != 0 && en.id == e.lit1Id) {
        e.value1 = Value{h + kEntryHeader, en.capacity, h};
        if (e.function == kFnChgRate || e.function == kFnChgPct) {
          if (en.areaLength < 0 || en.areaLength > en.capacity) return FLT1_BAD_VERSION;
          // For change functions the first literal is a work area rather than input, so it starts
          // out zeroed.
          std::memset(h + kEntryHeader, 0, size_t(en.areaLength));
        }
      }
      if (e.lit2Id != 0 && en.id == e.lit2Id) {
        const int32_t st = bindSecond(f, e, en);
        if (st != FLT1_OK) return st;
      }
    }
    off += en.length;
  }
  return FLT1_OK;
}

// Opens a locale only when both table options are set; otherwise the filter has none and that is
// no error. A pool language of 0 is replaced by the default and stored in the filter's copy of the
// pool.
int32_t setUpLocale(Filter& f) {
  if ((f.tableOptions & (kTableKeepLocale | kTableLocaleCompare)) !=
      (kTableKeepLocale | kTableLocaleCompare)) {
    return FLT1_OK;
  }
  if (f.poolLanguage() == 0) f.setPoolLanguage(kDefaultLanguage);
  const uint32_t language = f.poolLanguage();
  int32_t err = 0;
  f.locale = nls::getLocale(language, err);
  if (f.locale) {
    f.flags |= kFilterHasLocale;
    f.languageId = language;
    if (sys::traceAll(sys::kDetail | sys::kDumps)) {
      sys::tracef("Table %.10s NLS1 locale %p LanguageId 0x%.08X set.", f.tableName,
                  static_cast<void*>(f.locale.get()), unsigned(language));
    }
    return FLT1_OK;
  }
  f.languageId = 0;
  if (err == nls::kBadLanguage33 || err == nls::kBadLanguage39) {
    sys::tracef("Invalid Language. NLS1 error %d LanguageId 0x%.08X Table %.10s %p status %d",
                int(err), unsigned(language), f.tableName, static_cast<void*>(&f),
                int(FLT1_BAD_LANGUAGE));
    return FLT1_BAD_LANGUAGE;
  }
  sys::tracef("NLS1 set language id error %d. LanguageId 0x%.08X CodePage UTF8 %s %p status %d",
              int(err), unsigned(language), f.tableName, static_cast<void*>(&f),
              int(FLT1_LOCALE_ERROR));
  return FLT1_LOCALE_ERROR;
}

// Checks that the elements lie inside the plan before they are copied. The first version has a
// fixed element size and may carry extra bytes at the end. Later versions may have longer
// elements, but their length field must equal planLength.
int32_t checkLengths(const uint8_t* plan, int16_t planLength, int16_t& elementLength,
                     int16_t& count) {
  const int16_t version = qfn::LoadNative<int16_t>(plan + kPlanVersion);
  elementLength = qfn::LoadNative<int16_t>(plan + kPlanElementLength);
  count = qfn::LoadNative<int16_t>(plan + kPlanElementCount);
  const int16_t lengthField = qfn::LoadNative<int16_t>(plan + kPlanLength);
  if (version == kVersionFirst) {
    if (elementLength != kElementSize || count < 0 ||
        kPlanHeader + int64_t(count) * kElementSize > planLength) {
      sys::tracef("Filter Element Length Error- %d/%d", int(elementLength), int(kElementSize));
      return FLT1_BAD_VERSION;
    }
    return FLT1_OK;
  }
  // With 128-byte elements and a count of 3 this is 128 * 2 + 224 = 480 bytes.
  const int64_t needed = int64_t(elementLength) * (count - 1) + 224;
  if (lengthField != planLength || needed > planLength || elementLength < kElementSize ||
      count < 0) {
    sys::tracef("Filter version %d Package/Element Length Error- %d = %d < %d %d/%d ", int(version),
                int(planLength), int(lengthField), int(needed), int(elementLength),
                int(kElementSize));
    return FLT1_BAD_VERSION;
  }
  return FLT1_OK;
}

// Runs the whole compilation on a fresh Filter and stops at the first failing step. A failed
// filter may be half filled, so the caller must discard it.
int32_t compile(const uint8_t* plan, int16_t planLength, const uint8_t* pool, int16_t poolLength,
                Filter& f) {
  // Both headers must be present in full before the versions are read from them.
  if (planLength < kPlanHeader || poolLength < kPoolHeader) return FLT1_BAD_VERSION;
  const int16_t planVersion = qfn::LoadNative<int16_t>(plan + kPlanVersion);
  const int16_t poolVersion = qfn::LoadNative<int16_t>(pool + kPoolVersion);
  if (planVersion < kVersionFirst || planVersion > kVersionLast || poolVersion < kVersionFirst ||
      poolVersion > kVersionLast) {
    sys::tracef("Unsupported version of FilterPlan or LiteralPool - %d/%d", int(planVersion),
                int(poolVersion));
    return FLT1_BAD_VERSION;
  }
  int16_t elementLength = 0, count = 0;
  int32_t st = checkLengths(plan, planLength, elementLength, count);
  if (st != FLT1_OK) return st;

  f.plan.assign(size_t(kPlanHeader) + size_t(count) * kElementSize, 0);
  f.pool.assign(pool, pool + poolLength);
  std::memcpy(f.plan.data(), plan, kPlanHeader);
  // These header fields must be in place before the steps below: selectRoutine reads the table
  // options, and setUpChange and checkElement measure against the record length.
  f.elementCount = count;
  f.recordLength = qfn::LoadNative<uint32_t>(plan + kPlanRecordLength);
  std::memcpy(f.tableName, plan + kPlanTableName, 10);
  f.tableOptions = qfn::LoadNative<uint16_t>(plan + kPlanTableOptions);

  if (sys::traceOn(sys::kDetail)) {
    const std::string& which = traceFilterSetting();
    if (which == "ALL") {
      f.flags |= kFilterTraceAll;
    } else if (which != "MAX" && sameTableName(which.c_str(), f.tableName)) {
      std::memcpy(f.tracedTable, which.c_str(), which.size());
      f.flags |= kFilterTraceOne;
    }
  }

  // Literals can be bound only once the elements exist. The checks wait until every literal is
  // bound, because a kFnMkTime element is checked against the values of its target, which may come
  // later in the plan. The inline steps are built from checked elements only.
  st = copyElements(f, plan, elementLength);
  if (st == FLT1_OK) st = bindLiterals(f);
  for (size_t i = 0; st == FLT1_OK && i < f.elements.size(); ++i)
    st = checkElement(f, f.elements[i]);
  if (st == FLT1_OK) BuildSteps(f);
  if (st == FLT1_OK) st = setUpLocale(f);
  return st;
}

}  // namespace

}  // namespace qlbsieve

using namespace qlbsieve;

uint16_t FLT1_filter_plan::planVersion() const {
  return uint16_t(qfn::LoadNative<int16_t>(plan.data() + kPlanVersion));
}
uint16_t FLT1_filter_plan::poolVersion() const {
  return uint16_t(qfn::LoadNative<int16_t>(pool.data() + kPoolVersion));
}
uint32_t FLT1_filter_plan::poolLanguage() const {
  return qfn::LoadNative<uint32_t>(pool.data() + kPoolLanguage);
}
void FLT1_filter_plan::setPoolLanguage(uint32_t id) {
  qfn::StoreNative<uint32_t>(pool.data() + kPoolLanguage, id);
}

// Refuses missing arguments, compiles into a new filter and fills the handle only on success, so
// after a failure the handle is as the caller left it. The first parameter is ignored. Running out
// of memory is turned into a status rather than an exception crossing the C interface.
extern "C" int32_t FLT1_CreateFilter(uint32_t, const void* plan, int16_t planLength,
                                     const void* pool, int16_t poolLength, FLT1_HANDLE* handle) {
  if (!plan || !pool || !handle || planLength < 1 || poolLength < 1) return FLT1_BAD_ARGUMENT;
  const auto* planBytes = static_cast<const uint8_t*>(plan);
  const auto* poolBytes = static_cast<const uint8_t*>(pool);
  if (sys::traceAll(sys::kDetail | sys::kDumps)) {
    sys::tracef("Filter Plan:");
    sys::traceDump(planBytes, planLength);
    // The pool holds every threshold, and which columns are secret is not known before
    // the caller marks them: its bytes are not shown.
    sys::tracef("Literal Pool: %d bytes %s", int(poolLength), qfn::MaskSecret("x").c_str());
  }
  std::unique_ptr<Filter> f;
  int32_t st;
  try {
    f = std::make_unique<Filter>();
    st = compile(planBytes, planLength, poolBytes, poolLength, *f);
  } catch (const std::bad_alloc&) {
    st = FLT1_NO_STORAGE;
  }
  if (st != FLT1_OK) return st;
  handle->serial = uint16_t(g_serial.fetch_add(1) + 1);
  handle->reserved = 0;
  // Ownership passes to the handle here. On the earlier returns the unique_ptr still holds the
  // filter and frees it.
  handle->filter = f.release();
  return FLT1_OK;
}
