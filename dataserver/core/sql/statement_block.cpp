// The statement block of a request and its estimates of input and output variables,
// counted on each plan's normalised text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ebcdic_text.h"
#include "qfn/ras1.h"
#include "qlbcore/access_plan.h"

namespace {

// Gathers the statement texts of one or more plans into one block and sizes the arrays for their
// variables. sql1cp checks its arguments and hands over to BuildPool, which validates the handles
// and estimates the counts in a first loop, allocates, and copies the texts in a second. The
// estimates come mainly from counting separator characters in each plan's normalised text, in that
// plan's own character set. DestroyPool releases what sql1cp handed out through the descriptor and
// the set.
constexpr size_t kEbcdicPiece = 69;

struct Separators {
  std::string from, set, values, valuesOpen, comma, equals, marker;
};

// Both sets are built once, on the first call, and shared afterwards; ascii has to come first
// because ebcdic is converted from it.
const Separators& SeparatorsFor(const SQL1_AccessPlan* plan) {
  static const Separators ascii{" FROM ", " SET ", " VALUES ", " VALUES(", ",", "=", "?"};
  static const Separators ebcdic{
      qlbcore::ToEbcdic(ascii.from),   qlbcore::ToEbcdic(ascii.set),
      qlbcore::ToEbcdic(ascii.values), qlbcore::ToEbcdic(ascii.valuesOpen),
      qlbcore::ToEbcdic(ascii.comma),  qlbcore::ToEbcdic(ascii.equals),
      qlbcore::ToEbcdic(ascii.marker)};
  return (plan->flags & SQL1_PLAN_EBCDIC) ? ebcdic : ascii;
}

uint32_t CountOf(const char* begin, const char* end, char c) {
  uint32_t count = 0;
  for (const char* p = begin; p < end; ++p) count += *p == c ? 1 : 0;
  return count;
}

// Adds one plan's separators to the running estimate. BuildPool has already added 1 for the plan,
// so SELECT A, B FROM T gives 1 + 1 comma = 2.
uint32_t OutputEstimate(const SQL1_AccessPlan* plan, const Separators& separators,
                        uint32_t estimate) {
  const char* text = plan->normalised;
  const char* end = text + std::strlen(text);
  switch (plan->kind) {
    case SQL1_STMT_SELECT:
      if (const char* from = std::strstr(text, separators.from.c_str()))
        estimate += CountOf(text, from, separators.comma[0]);
      return estimate;
    case SQL1_STMT_INSERT: {
      const char* values = std::strstr(text, separators.values.c_str());
      if (values == nullptr) values = std::strstr(text, separators.valuesOpen.c_str());
      if (values != nullptr) estimate += CountOf(values, end, separators.comma[0]);
      return estimate;
    }
    case SQL1_STMT_UPDATE:
      // Equals signs are counted to the end of the text, so those of a WHERE clause count as well:
      // SET A = 1, B = 2 WHERE C = 3 adds 3.
      if (const char* set = std::strstr(text, separators.set.c_str()))
        estimate += CountOf(set, end, separators.equals[0]);
      return estimate;
    case SQL1_STMT_DELETE:
      return estimate;
    default:
      // Replaces the running estimate instead of adding to it; the value itself still passes
      // BuildPool's limit test, which refuses only larger ones.
      return SQL1_MAX_VARIABLES;  // nothing is known of its columns
  }
}

const char* CharacterSetName(const SQL1_AccessPlan* plan) {
  if (plan->flags & SQL1_PLAN_EBCDIC) return "ebcdic ";
  if (plan->flags & SQL1_PLAN_ASCII) return "ascii ";
  return "";
}

// The null test has to come first, as both others read the object. A handle whose number differs
// from its object's is refused.
bool IsPlan(const SQL1_HANDLE& handle) {
  return handle.object != nullptr && handle.object->number == handle.number &&
         std::memcmp(handle.object->eyeCatcher, "VPRP", 4) == 0;
}

void TraceBlockEntry(RAS1_EPB* trace, const SQL1_AccessPlan* plan) {
  if (!(plan->flags & SQL1_PLAN_EBCDIC)) {
    RAS1_Printf(trace, __LINE__, "Prepare address = %p, SQL stmt = \"%s\"",
                static_cast<const void*>(plan), plan->text);
    return;
  }
  RAS1_Printf(trace, __LINE__,
              "Prepare address = %p, SQL is %s stmt = ", static_cast<const void*>(plan), "ebcdic ");
  const size_t length = std::strlen(plan->text);
  // A text of 150 characters goes out in pieces of 69, 69 and 12.
  for (size_t at = 0; at < length; at += kEbcdicPiece) {
    const size_t piece = length - at < kEbcdicPiece ? length - at : kEbcdicPiece;
    RAS1_Printf(trace, __LINE__, "%s", qlbcore::EbcdicForTrace(plan->text + at, piece).c_str());
  }
}

int32_t BuildPool(RAS1_EPB* trace, uint32_t count, const SQL1_HANDLE* handles,
                  SQL1_VariableSet* set, SQL1_BufferDescriptor* descriptors) {
  const bool detail = (qfn::RAS1_Level(trace) & RAS1_DETAIL) != 0;
  // A length word and 4 bytes per plan are added to the texts: two texts of 10 and 20 characters
  // need 4 + 8 + 11 + 21 = 44 bytes.
  size_t blockSize = count * 4 + 4;
  uint32_t output = 0;
  // Starts at 1, so the input array has an entry even when no text holds a marker.
  uint32_t input = 1;
  for (uint32_t i = 0; i < count; ++i) {
    // Each handle is checked before it is read as a plan; the second loop casts without testing
    // again and relies on this.
    if (!IsPlan(handles[i])) return SQL1_INVALID_HANDLE;
    const auto* plan = reinterpret_cast<const SQL1_AccessPlan*>(handles[i].object);
    blockSize += std::strlen(plan->text) + 1;
    ++output;
    if (detail)
      RAS1_Printf(trace, __LINE__, "Query is %stype: %d", CharacterSetName(plan), plan->kind);
    const Separators& separators = SeparatorsFor(plan);
    output = OutputEstimate(plan, separators, output);
    input += CountOf(plan->normalised, plan->normalised + std::strlen(plan->normalised),
                     separators.marker[0]);
  }
  // Tested before the allocations, so this return leaves nothing to free and set unchanged.
  if (input > SQL1_MAX_VARIABLES || output > SQL1_MAX_VARIABLES) {
    if (qfn::RAS1_Level(trace) & RAS1_ERROR)
      RAS1_Printf(
          trace, __LINE__, "Not Supported. input/output SQLVARS: %d - %d exceed SQL1 limit %d",
          static_cast<int>(input), static_cast<int>(output), static_cast<int>(SQL1_MAX_VARIABLES));
    return SQL1_TOO_MANY_VARIABLES;
  }
  if (detail)
    RAS1_Printf(trace, __LINE__, "Total ESTIMATED number of input/output SQLVARS: %d - %d",
                static_cast<int>(input), static_cast<int>(output));
  set->inputCapacity = input;
  set->outputCapacity = output;
  auto* outputs = static_cast<unsigned char*>(std::calloc(output == 0 ? 1 : output, 40));
  auto* inputs = static_cast<unsigned char*>(std::calloc(input, 40));
  auto* block = static_cast<char*>(std::calloc(blockSize, 1));
  // free accepts null, so whichever of the three were obtained are released; set and descriptors
  // have not been given an address yet.
  if (outputs == nullptr || inputs == nullptr || block == nullptr) {
    std::free(outputs);
    std::free(inputs);
    std::free(block);
    return SQL1_NO_STORAGE;
  }
  set->outputDescriptions = set->outputDescriptionsMade = outputs;
  set->inputDescriptions = set->inputDescriptionsMade = inputs;
  descriptors[0] = {block, static_cast<uint32_t>(blockSize), static_cast<uint32_t>(blockSize)};
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto* plan = reinterpret_cast<const SQL1_AccessPlan*>(handles[i].object);
    const size_t length = std::strlen(plan->text) + 1;
    std::memcpy(block + 4 + total, plan->text, length);
    total += static_cast<uint32_t>(length);
    if (detail) TraceBlockEntry(trace, plan);
  }
  // Counts the bytes of the texts with their terminating zeros: 32 of the 44 in the example above,
  // without this word or the spare bytes at the end.
  std::memcpy(block, &total, 4);
  return 0;
}

}  // namespace

extern "C" {

int32_t sql1cp(uint32_t count, const SQL1_HANDLE* plans, SQL1_VariableSet* set,
               SQL1_BufferDescriptor* descriptors) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (count == 0 || plans == nullptr || count > SQL1_MAX_PLANS || set == nullptr ||
      descriptors == nullptr)
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  try {
    return flow.Exit(__LINE__, BuildPool(&trace, count, plans, set, descriptors));
  } catch (...) {
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

int32_t DestroyPool(SQL1_BufferDescriptor* descriptors, SQL1_VariableSet* set) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (descriptors == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  std::free(descriptors[0].address);
  // The cleared address, like the cleared pointers below, lets a repeated call free nothing. A
  // null set is allowed, and then only the block is released.
  descriptors[0] = {};
  if (set != nullptr) {
    // Freed through the copies: the data manager may have moved the working words.
    std::free(const_cast<unsigned char*>(set->outputDescriptionsMade));
    std::free(const_cast<unsigned char*>(set->inputDescriptionsMade));
    set->outputDescriptionsMade = set->inputDescriptionsMade = nullptr;
    set->outputDescriptions = set->inputDescriptions = nullptr;
  }
  return flow.Exit(__LINE__, 0);
}

}  // extern "C"
