// A request's requester-form descriptor areas, built from the data manager's packed
// descriptions, and freed again.
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "qlbcore/request.h"

namespace {

// Turns packed descriptions into requester-form areas attached to a request, and releases them.
// sql1cda makes one block for the input and one per statement for the output; BuildBlock sizes,
// allocates and fills each, and AppendOutput chains the output blocks in statement order. The
// request owns the blocks, so a failed sql1cda leaves those already attached until sql1dda frees
// them. Filling a block can also set flags on the request that steer later packing and remapping.
struct Description {
  uint16_t type;
  uint16_t length;
  uint32_t offset;
  uint16_t nameLength;
  const unsigned char* name;
};

// The name is not copied: d.name points into the packed entry and is good only as long as those
// bytes are.
Description Read(const unsigned char* packed) {
  Description d;
  d.type = qfn::LoadNative<uint16_t>(packed + SQL1_PACKED_TYPE);
  d.length = qfn::LoadNative<uint16_t>(packed + SQL1_PACKED_LENGTH);
  d.offset = qfn::LoadNative<uint32_t>(packed + SQL1_PACKED_OFFSET);
  d.nameLength = qfn::LoadNative<uint16_t>(packed + SQL1_PACKED_NAME_LENGTH);
  d.name = packed + SQL1_PACKED_NAME;
  return d;
}

enum class Side { kInput, kOutput };

// One block holding the area of `count` entries and their values; null without storage.
// An empty set still gets its block and header.
SQL1_SqldaBlock* BuildBlock(SQL1_Request* request, const unsigned char* descriptions,
                            uint32_t count, Side side) {
  // The lengths are summed before the allocation so that block header, area and values share one
  // calloc and a single free releases them.
  size_t values = 0;
  for (uint32_t i = 0; i < count; ++i)
    values += Read(descriptions + static_cast<size_t>(i) * SQL1_PACKED_ENTRY_SIZE).length;
  const size_t size = SQL1_SqldaBlockSize(count) + values;
  auto* block = static_cast<SQL1_SqldaBlock*>(std::calloc(1, size));
  if (block == nullptr) return nullptr;
  auto* area = reinterpret_cast<SQL1_Sqlda*>(block + 1);
  block->area = area;
  std::memcpy(area->header.sqldaid, SQL1_SQLDA_ID, sizeof area->header.sqldaid);
  area->header.sqldabc = static_cast<uint32_t>(SQL1_SqldaSize(count));
  area->header.sqln = static_cast<uint16_t>(count);
  area->header.sqld = static_cast<uint16_t>(count);
  unsigned char* value = reinterpret_cast<unsigned char*>(area) + SQL1_SqldaSize(count);
  const bool bothSides = (request->nlsFlags & SQL1_NLS_BOTH_SIDES) == SQL1_NLS_BOTH_SIDES;
  for (uint32_t i = 0; i < count; ++i) {
    const Description d = Read(descriptions + static_cast<size_t>(i) * SQL1_PACKED_ENTRY_SIZE);
    SQL1_Sqlvar& var = area->sqlvar[i];
    var.sqltype = d.type;
    var.sqllen = d.length;
    var.columnLength = d.length;
    const uint16_t nameLength =
        d.nameLength < SQL1_SQLDA_NAME_SIZE ? d.nameLength : SQL1_SQLDA_NAME_SIZE;
    // An output name is cut to the field size, while an input name goes in whole or not at all;
    // one left out keeps nameLength 0 from calloc.
    if (side == Side::kOutput) {
      var.columnOffset = static_cast<uint16_t>(d.offset);
      var.nameLength = nameLength;
      std::memcpy(var.name, d.name, nameLength);
    } else if ((request->nlsFlags & SQL1_NLS_NAMES) != 0 && d.nameLength >= 1 &&
               d.nameLength <= SQL1_SQLDA_NAME_SIZE) {
      var.nameLength = d.nameLength;
      std::memcpy(var.name, d.name, d.nameLength);
    }
    // The unmapped form is kept for every entry: packing a request without a code page
    // goes by it.
    std::memcpy(var.unmapped, &var, sizeof var.unmapped);
    // Mapping comes after the copy above so that unmapped still holds the described type, which
    // RefreshSqlvars reads to map again. SQL1_REQ_TYPES_MAPPED makes that function return early
    // for as long as it is set.
    if (bothSides && qlbcore::IsUtf8Type(var.sqltype)) {
      var.sqltype = qlbcore::MappedType(var.sqltype, request->codePage, request->nlsFlags);
      request->nlsFlags |= SQL1_NLS_HAS_VARIABLES;
      request->stateFlags |= SQL1_REQ_TYPES_MAPPED;
    }
    // Values lie back to back: lengths 4, 10 and 2 start at 0, 4 and 14 and end at 16, the sum
    // reserved above.
    var.sqldata = value;
    value += var.sqllen;
  }
  return block;
}

void AppendOutput(SQL1_Request* request, SQL1_SqldaBlock* block) {
  block->previous = request->lastOutput;
  block->next = nullptr;
  if (request->lastOutput != nullptr)
    request->lastOutput->next = block;
  else
    request->firstOutput = block;
  request->lastOutput = block;
}

}  // namespace

extern "C" {

const char SQL1_SQLDA_ID[8] = {'S', 'Q', 'L', 'D', 'A', 0, 0, 0};

int32_t sql1cda(SQL1_Request* request, const SQL1_VariableSet* set) {
  if (request == nullptr || set == nullptr) return SQL1_ABEND;
  try {
    SQL1_SqldaBlock* input =
        BuildBlock(request, set->inputDescriptions, set->inputCount, Side::kInput);
    if (input == nullptr) return SQL1_SQLDA_NO_STORAGE;
    request->input = input;
    const unsigned char* descriptions = set->outputDescriptions;
    // The output descriptions run on through the statements: with outputCounts 2, 0 and 3 the
    // statements start at entries 0, 2 and 3.
    for (uint32_t s = 0; s < request->statements; ++s) {
      const uint32_t count = set->outputCounts[s];
      SQL1_SqldaBlock* output = BuildBlock(request, descriptions, count, Side::kOutput);
      if (output == nullptr) return SQL1_SQLDA_NO_STORAGE;
      AppendOutput(request, output);
      // A statement without output variables still takes one place.
      descriptions += static_cast<size_t>(count > 0 ? count : 1) * SQL1_PACKED_ENTRY_SIZE;
    }
    return SQL1_OK;
  } catch (...) {
    return SQL1_ABEND;
  }
}

int32_t sql1dda(SQL1_Request* request) {
  if (request == nullptr) return SQL1_ABEND;
  SQL1_SqldaBlock* block = request->firstOutput;
  while (block != nullptr) {
    // Read first because the link lies in the block about to be freed.
    SQL1_SqldaBlock* next = block->next;
    std::free(block);
    block = next;
  }
  // With the pointers cleared, a second call finds nothing to free.
  request->firstOutput = request->lastOutput = nullptr;
  std::free(request->input);
  request->input = nullptr;
  return SQL1_OK;
}

}  // extern "C"
