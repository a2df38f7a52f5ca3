// The compiled filter and its elements, as the routines see them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "change_table.h"
#include "codes.h"
#include "layout.h"
#include "nls_seam.h"
#include "qlbsieve/flt1.h"
#include "sys_seam.h"

namespace qlbsieve {

struct Element;

// Every evaluation routine: the element and the start of the row; 0 is true.
using Routine = int32_t (*)(Element& e, const uint8_t* row);

// A literal area bound to an element: where it lies and how much of it there is.
struct Value {
  uint8_t* data = nullptr;
  int32_t capacity = 0;
  const uint8_t* entry = nullptr;  // the pool entry's header, when bound to one
  explicit operator bool() const { return data != nullptr; }
};

// Working state of a CHGRATE or CHGPCT element, kept beside its change record.
struct ChangeState {
  std::unique_ptr<ChangeTable> table;
  KeyRecord* last = nullptr;
  uint64_t bytesHeld = 0;
  uint64_t keyRecords = 0;
  int32_t keyLength = 0;
  int32_t valueArea = 0;
  int32_t recordSize = 0;
  std::vector<std::pair<int32_t, int32_t>> keyColumns;  // offset, length
};

struct Element {
  // Fields of the plan element, in the machine's order.
  char eyecatcher[4] = {};
  uint32_t op = 0;
  uint32_t logical = 0;
  int32_t lastCompare = 0;
  uint32_t colOffset = 0;
  uint32_t col2Offset = 0;
  int32_t result1 = 0;
  int32_t result2 = 0;
  uint32_t substrStart = 0;
  int16_t routineSlot = 0;
  uint16_t id = 0, idTrue = 0, idFalse = 0;
  int16_t colLen = 0;
  int16_t dataType = 0;
  int16_t jumpTrue = 0, jumpFalse = 0;
  int16_t resultTarget = 0;
  int16_t parmIndex = 0;
  int16_t firstScale = 0;
  int16_t secondLen = 0;
  uint16_t flags1 = 0, flags2 = 0;
  int16_t cmpLen = 0, valueLen = 0;
  int16_t lit1Id = 0, lit2Id = 0;
  uint16_t altOp = 0;
  int16_t dataType2 = 0;
  uint32_t function = 0;
  char columnName[layout::kColumnNameSize + 1] = {};

  // Set by compilation.
  FLT1_filter_plan_t* filter = nullptr;
  Routine routine = nullptr;
  Value value1;
  Value value2;
  int32_t index = 0;
  int32_t slot = -1;              // the table slot the routine was taken from
  double resultFloat = 0;         // change value of a double column
  double scale1 = 1, scale2 = 1;  // scale factors of a column-against-column pair

  // Scratch of the last evaluation, read by the trace lines. Kept apart from
  // the plan's fields so that a row never changes what the plan says.
  struct Scratch {
    int32_t varLen1 = 0;      // length read from the first column's prefix
    int32_t varLen1Used = 0;  // the length taken (the column length when the prefix does not fit)
    int32_t varLen2 = 0;      // length read from the second column's prefix
    int32_t overhead = 0;     // 2 when the prefix was used, else 0
    int32_t subByteOff = 0;   // locale substring: byte offset, characters walked, byte length
    int32_t subChars = 0;
    int32_t subByteLen = 0;
    int64_t int1 = 0, int2 = 0;    // integer operands of a conversion compare
    double work1 = 0, work2 = 0;   // converted operands of a conversion compare
    int32_t conv1 = 0, conv2 = 0;  // their conversion statuses
  } scratch;
  std::unique_ptr<ChangeState> change;
  std::unique_ptr<uint8_t[]> owned1;  // literals replaced by FLT1_ModifyPredicate
  std::unique_ptr<uint8_t[]> owned2;

  Element& at(int32_t relative);  // the element a result target names
};

// How a step reads its operand (inline_steps.h); kRoutine: the element's routine is called.
enum class Operand : uint8_t {
  kRoutine,
  kInt16,  // 16-bit integer, signed or not
  kInt32,  // 32-bit integer, signed or not
  kDouble,
  kText4,     // fixed text of four bytes
  kText8,     // fixed text of eight bytes
  kTextTo2,   // of 1 or 2 bytes: two one-byte loads
  kTextTo4,   // of 3 bytes: two two-byte loads
  kTextTo8,   // of 5 to 7 bytes: two four-byte loads
  kTextTo16,  // of 9 to 16 bytes: two eight-byte loads
  kTextTo32,  // of 17 to 32 bytes: four eight-byte loads
  kText,      // fixed text of another length, by memcmp
};

// What the row walk reads of an element, packed apart from the element's other fields.
struct Step {
  Operand operand = Operand::kRoutine;
  uint8_t outside = 0;  // 1: the element holds when the key lies outside the range
  uint8_t op = 0;       // the operator, for kText
  int16_t jumpTrue = 1, jumpFalse = 1;
  int32_t column = 0;                      // offset of the operand in the row
  int32_t length = 0;                      // bytes compared, for text
  int32_t tail = 0;                        // offset of a text's second load
  uint64_t mask = ~uint64_t(0), flip = 0;  // an integer's key: its value masked, then flipped
  alignas(16) uint8_t range[64] = {};      // the keys for which the element holds: first, span
  const uint8_t* literal = nullptr;
  Element* element = nullptr;  // for kRoutine
};

// How a whole row is tested: the form that fits the filter's steps (row_test.h).
using RowTest = int32_t (*)(const FLT1_filter_plan& f, const uint8_t* row);
int32_t WalkSteps(const FLT1_filter_plan& f, const uint8_t* row);

}  // namespace qlbsieve

struct FLT1_filter_plan {
  std::vector<uint8_t> plan;  // header and elements at a stride of 192
  std::vector<uint8_t> pool;
  uint16_t flags = 0;
  uint32_t languageId = 0;
  qlbsieve::nls::LocalePtr locale;
  qlbsieve::sys::Clock creation{};
  qlbsieve::sys::Clock sampleTime{};
  uint64_t elapsed = 0;  // seconds * 256 + hundredths since creation
  uint32_t sampleCount = 0;
  char tracedTable[11] = {};
  char tableName[11] = {};
  uint16_t tableOptions = 0;
  int16_t elementCount = 0;
  uint32_t recordLength = 0;
  bool listFromFile = false;
  std::vector<uint8_t> fileList;
  std::vector<qlbsieve::Element> elements;
  std::vector<qlbsieve::Step> steps;  // the row walk over the elements (inline_steps.h)
  qlbsieve::RowTest rowTest = qlbsieve::WalkSteps;

  // Search list of the filter and its entries (offsets checked at compile time).
  uint8_t* searchList = nullptr;
  std::vector<uint8_t*> searchEntries;
  int16_t lastMissing = 0;
  int16_t missingCursor = 0;
  uint8_t* missingEntry = nullptr;
  uint16_t infoCursor = 0;
  uint16_t infoSearchCursor = 0;
  FLT1_FILTERINFO info{};
  // Columns whose thresholds the trace masks besides those with secret names; only
  // columns the filter tests are kept.
  std::vector<std::string> secretColumns;
  bool hideAllThresholds = false;  // until the caller knows which columns are secret

  uint16_t planVersion() const;
  uint16_t poolVersion() const;
  uint32_t poolLanguage() const;
  void setPoolLanguage(uint32_t id);
};

namespace qlbsieve {
using Filter = FLT1_filter_plan;

// Filter flags.
constexpr uint16_t kFilterHasChange = 0x0001;
constexpr uint16_t kFilterTraceOne = 0x0020;
constexpr uint16_t kFilterTraceAll = 0x0040;
constexpr uint16_t kFilterHasLocale = 0x2000;

inline Element& Element::at(int32_t relative) { return filter->elements[size_t(index + relative)]; }

// Whether traces mask the values compared with the column: its name is secret, or the
// caller marked it so (FLT1_MarkSecretColumn).
bool isSecretColumn(const Filter& f, const char* column);
}  // namespace qlbsieve
