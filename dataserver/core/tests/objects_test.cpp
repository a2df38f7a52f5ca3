// Object numbering, handle checks and the attribute operations' count limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qlbcore/sql1.h"

namespace {

// A requester object as the kinds lay it out: header first, status area inside.
struct TestObject {
  // The header points at the status area inside this same object. A copy would still point at the
  // area of the object it was copied from, so the tests work on the original.
  explicit TestObject(const char* kind, int16_t number) {
    std::memcpy(header.eyeCatcher, kind, 4);
    header.number = number;
    header.statusArea = statusArea;
  }
  // The handle takes the number the header has at this moment. Changing header.number later makes
  // a handle taken before stale.
  SQL1_HANDLE handle() { return SQL1_HANDLE{header.number, 0, &header}; }
  SQL1_ObjectHeader header{};
  unsigned char statusArea[SQL1_STATUS_AREA_SIZE]{};
};

// Storage for an attribute list of any count.
struct AttributeList {
  // The first word is the count and two words follow for each pair, with one word to spare: a
  // count of 3 gives 8 words. A negative count gets the storage of an empty list but is still
  // stored as given, so that its refusal can be tested.
  explicit AttributeList(int32_t count)
      : words(2 + 2 * static_cast<size_t>(count > 0 ? count : 0), 0) {
    words[0] = count;
  }
  SQL1_AttributeList* get() { return reinterpret_cast<SQL1_AttributeList*>(words.data()); }
  std::vector<int32_t> words;
};

TEST(ObjectNumbering, WrapsPastTheReservedNumbers) {
  struct Case {
    int16_t last;
    int16_t expected;
  };
  // Numbers are signed 16-bit values that run up to 32767 and go on at -32768. After -2 the next
  // is 1, because -1 marks an object being destroyed and 0 is skipped too.
  const Case cases[] = {{0, 1}, {1, 2}, {32766, 32767}, {32767, -32768}, {-3, -2}, {-2, 1}};
  for (const Case& c : cases) {
    qlbcore::ObjectNumbering numbering;
    numbering.setLast(c.last);
    EXPECT_EQ(numbering.next(), c.expected) << "after " << c.last;
  }
}

TEST(ObjectNumbering, AFullCycleNeverGivesZeroOrMinusOne) {
  qlbcore::ObjectNumbering numbering;
  int seen = 0;
  // A 16-bit number has 65536 values, and without 0 and -1 there are 65534. Over two full cycles
  // the number 1 comes up exactly twice wherever the numbering starts.
  for (int i = 0; i < 65534 * 2; ++i) {
    const int16_t n = numbering.next();
    ASSERT_NE(n, 0);
    ASSERT_NE(n, -1);
    if (n == 1) ++seen;
  }
  EXPECT_EQ(seen, 2);  // 65534 usable numbers per cycle
}

TEST(HandleCheck, StaleHandleIsRefusedWhileAttributesGoByKind) {
  TestObject path("VPTH", 7);
  const SQL1_HANDLE current = path.handle();
  // Same object pointer, different number: the refusals below can come only from comparing the
  // number.
  SQL1_HANDLE stale = current;
  stale.number = 6;

  unsigned char* area = nullptr;
  EXPECT_EQ(sql1gets(SQL1_HandleWord(current), &path.header, &area), SQL1_OK);
  EXPECT_EQ(area, path.statusArea);

  // 99 is neither result, so the zeros below prove that success writes both values, and a 99 left
  // after a refusal proves that nothing was written.
  uint32_t first = 99, second = 99;
  EXPECT_EQ(sql1gete(SQL1_HandleWord(current), &path.header, &first, &second), SQL1_OK);
  EXPECT_EQ(first, 0U);
  EXPECT_EQ(second, 0U);

  area = nullptr;
  first = second = 99;
  EXPECT_EQ(sql1gets(SQL1_HandleWord(stale), &path.header, &area), SQL1_INVALID_HANDLE);
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(sql1gete(SQL1_HandleWord(stale), &path.header, &first, &second), SQL1_INVALID_HANDLE);
  EXPECT_EQ(first, 99U);

  // An object being destroyed carries -1: the handle taken before no longer matches.
  path.header.number = -1;
  EXPECT_EQ(sql1gets(SQL1_HandleWord(current), &path.header, &area), SQL1_INVALID_HANDLE);

  AttributeList empty(0);
  // The same stale word that sql1gets refuses is accepted here. SetAttributes goes by the kind in
  // the header's eye catcher, and an empty list for a path leaves nothing to do.
  EXPECT_EQ(SetAttributes(SQL1_HandleWord(stale), &path.header, empty.get(), 0, 0), SQL1_OK);
}

TEST(HandleCheck, HandleWordCarriesNumberAndVersion) {
  const SQL1_HANDLE handle{-32768, 0x1234, nullptr};
  // The number fills the low half and the version the high half. -32768 is 0x8000 as 16 bits; if
  // its sign were extended to 32 bits it would overwrite the 0x1234 above it.
  EXPECT_EQ(SQL1_HandleWord(handle), 0x12348000U);
}

TEST(AttributeOperations, CountLimitsPerKind) {
  enum Op { kGet, kSet };
  struct Case {
    const char* kind;
    Op op;
    int32_t count;
    int32_t expected;
  };
  // 115 is the limit for all kinds; below it a request's get stops at 98 and a path's get and set
  // stop at 18. A path get with 18 passes the count check and then fails on the zero-filled pairs,
  // which name no valid attribute. The count is checked before the operation: VPRP set answers 116
  // with the count status, but 0 with SQL1_NOT_SUPPORTED.
  const Case cases[] = {
      {"VPTH", kGet, 116, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VREQ", kGet, 116, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VCUR", kGet, 116, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VPRP", kSet, 116, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VREQ", kGet, -1, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VREQ", kGet, 99, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VPTH", kGet, 19, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VPTH", kSet, 19, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VPTH", kGet, 18, SQL1_BAD_ATTRIBUTE},
      {"VREQ", kSet, 116, SQL1_BAD_ATTRIBUTE_COUNT},
      {"VPTH", kGet, 0, SQL1_OK},
      {"VCUR", kSet, 0, SQL1_NOT_SUPPORTED},
      {"VPRP", kSet, 0, SQL1_NOT_SUPPORTED},
      {"VPRP", kGet, 0, SQL1_NOT_SUPPORTED},
      {"VCUR", kGet, 0, SQL1_STALE_HELD_HANDLE},
  };
  for (const Case& c : cases) {
    TestObject object(c.kind, 3);
    AttributeList list(c.count);
    const uint32_t word = SQL1_HandleWord(object.handle());
    const int32_t status = c.op == kGet ? GetAttributes(word, &object.header, list.get(), 0, 0)
                                        : SetAttributes(word, &object.header, list.get(), 0, 0);
    EXPECT_EQ(status, c.expected) << c.kind << (c.op == kGet ? " get " : " set ") << c.count;
  }
}

// Collects the error trace lines written while it lives.
class TraceLines {
 public:
  TraceLines() {
    EXPECT_EQ(RAS1_Configure("ERROR"), 0);
    RAS1_SetWriter(&TraceLines::collect, this);
  }
  // The writer holds a pointer to this object, so it has to be taken out before lines_ goes away;
  // a later trace line would otherwise be appended to a destroyed vector.
  ~TraceLines() { RAS1_SetWriter(nullptr, nullptr); }
  bool contains(const std::string& text) const {
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  // RAS1 calls a plain function with a context pointer, so the object comes back through self,
  // which is the this pointer given to RAS1_SetWriter.
  static void collect(void* self, const char* line, size_t length) {
    static_cast<TraceLines*>(self)->lines_.emplace_back(line, length);
  }
  std::vector<std::string> lines_;
};

TEST(ErrorTrace, RefusalsNameTheirCause) {
  TraceLines trace;
  TestObject request("VREQ", 4);
  unsigned char* area = nullptr;
  // The object carries number 4, so a handle word of 5 does not match it.
  EXPECT_EQ(sql1gets(5, &request.header, &area), SQL1_INVALID_HANDLE);
  EXPECT_TRUE(trace.contains("The supplied object handle is not valid"));

  struct Case {
    const char* kind;
    int32_t count;
    const char* message;
  };
  // The message names the limit that refused the count. For a request, 116 fails the general limit
  // of 115 first, while 99 passes that one and fails the request's own 98. A negative count is
  // reported with the general limit.
  const Case cases[] = {
      {"VREQ", 116, "Invalid Attribute Count: 116  Exceeds maximum of 115 or is negative."},
      {"VREQ", 99, "Invalid Attribute Count: 99  Exceeds maximum of 98 or is negative."},
      {"VPTH", 19, "Invalid Attribute Count: 19  Exceeds maximum of 18 or is negative."},
      {"VCUR", -5, "Invalid Attribute Count: -5  Exceeds maximum of 115 or is negative."},
  };
  for (const Case& c : cases) {
    TestObject object(c.kind, 2);
    AttributeList list(c.count);
    // The handle word 0 does not match the object's number 2, yet the status is about the count:
    // the attribute operations do not refuse the word first.
    EXPECT_EQ(GetAttributes(0, &object.header, list.get(), 0, 0), SQL1_BAD_ATTRIBUTE_COUNT);
    EXPECT_TRUE(trace.contains(c.message)) << c.message;
  }
}

TEST(ContextBlock, CellStartsEmptyAndSlotsAreFixed) {
  ASSERT_NE(_ctx1ab, nullptr);
  // This holds only while no requester is running in the process. The path tests expect the same
  // null once the last path is destroyed.
  EXPECT_EQ(*_ctx1ab, nullptr);
  static_assert(sizeof(_ctx1ab) == sizeof(void*));
  static_assert(SQL1_SLOT_HOST_SERVICES == 54 && SQL1_SLOT_GLOBAL_STORE == 69 &&
                SQL1_SLOT_LOCAL_REPRESENTATION == 57 && SQL1_CONTEXT_SLOTS == 82);
}

}  // namespace

namespace {

TEST(Vectors, EveryKindOffersTheCommonEntries) {
  struct Case {
    const char* kind;
    const SQL1_VectorDescriptor* descriptor;
    uint32_t entries;
  };
  // The vectors differ in length, but the entries tested below sit at the same index in each of
  // them, so a caller can use them without knowing the kind.
  const Case cases[] = {{"VPTH", &SQL1_PathVectorDescriptor, 9},
                        {"VREQ", &SQL1_RequestVectorDescriptor, 8},
                        {"VCUR", &SQL1_CursorVectorDescriptor, 9},
                        {"VPRP", &SQL1_AccessPlanVectorDescriptor, 5}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.descriptor->version, 1u) << c.kind;
    const SQL1_Vector* vector = c.descriptor->vector;
    ASSERT_EQ(vector->count, c.entries) << c.kind;
    // Called the way callers call them: handle word, object, the operation's arguments.
    TestObject object(c.kind, 12);
    object.header.vector = c.descriptor;
    const uint32_t word = SQL1_HandleWord(object.handle());
    // Requests and cursors are reached only as live ones of a path: a stand-alone object
    // of those kinds is no valid handle (their live use is in the request tests).
    const bool live = std::strcmp(c.kind, "VREQ") != 0 && std::strcmp(c.kind, "VCUR") != 0;
    // The vector stores its entries under one common function type. Each must be cast back to its
    // real signature before the call, since calling through another type is undefined behaviour.
    auto gets = reinterpret_cast<decltype(&sql1gets)>(vector->entries[SQL1_ENTRY_GETS]);
    unsigned char* status = nullptr;
    EXPECT_EQ(gets(word, &object.header, &status), live ? SQL1_OK : SQL1_INVALID_HANDLE) << c.kind;
    EXPECT_EQ(status, live ? object.statusArea : nullptr) << c.kind;
    auto gete = reinterpret_cast<decltype(&sql1gete)>(vector->entries[SQL1_ENTRY_GETE]);
    uint32_t first = 1, second = 1;
    EXPECT_EQ(gete(word, &object.header, &first, &second), live ? SQL1_OK : SQL1_INVALID_HANDLE)
        << c.kind;
    // Both start at 1: success zeroes them and gives 0, while a refusal leaves them alone and
    // gives 2.
    EXPECT_EQ(first + second, live ? 0u : 2u) << c.kind;
    // All four kinds share one function for this entry, which tells them apart by the eye catcher
    // in the header.
    EXPECT_EQ(reinterpret_cast<void*>(vector->entries[SQL1_ENTRY_SET_ATTRIBUTES]),
              reinterpret_cast<void*>(&SetAttributes));
    EXPECT_EQ(reinterpret_cast<void*>(vector->entries[SQL1_ENTRY_GET_ATTRIBUTES]),
              reinterpret_cast<void*>(&GetAttributes));
  }
}

}  // namespace
