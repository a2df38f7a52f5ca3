// Fuzz entry of what the data manager reports of a request: the first bytes give the
// statement count, the capacities and the counts, the rest the packed 40-byte
// descriptions. Counts that do not fit are refused before any description is read; the
// areas built of those that fit hold exactly the entries reported.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "qfn/bytes.h"
#include "qlbcore/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t statements = 1 + data[0] % SQL1_MAX_PLANS;
  const uint32_t inputCapacity = 1 + data[1];
  const uint32_t outputCapacity = 1 + data[2];
  size_t at = 3;
  if (size < at + 2 + 2 * statements) return 0;
  std::vector<uint32_t> counts(statements + 1, 0);
  SQL1_VariableSet set{};
  set.inputCount = qfn::LoadLE16(data + at);
  at += 2;
  for (uint32_t s = 0; s < statements; ++s, at += 2) counts[s] = qfn::LoadLE16(data + at);
  // The arrays as sql1cp makes them, filled with what follows.
  std::vector<unsigned char> inputs(inputCapacity * SQL1_PACKED_ENTRY_SIZE, 0);
  std::vector<unsigned char> outputs(outputCapacity * SQL1_PACKED_ENTRY_SIZE, 0);
  const size_t rest = size - at;
  std::memcpy(inputs.data(), data + at, rest < inputs.size() ? rest : inputs.size());
  if (rest > inputs.size())
    std::memcpy(outputs.data(), data + at + inputs.size(),
                rest - inputs.size() < outputs.size() ? rest - inputs.size() : outputs.size());
  set.outputCounts = counts.data();
  set.inputDescriptions = inputs.data();
  set.outputDescriptions = outputs.data();
  set.inputCapacity = inputCapacity;
  set.outputCapacity = outputCapacity;
  if (qlbcore::CheckVariableCounts(set, statements) != 0) return 0;

  auto request = std::make_unique<SQL1_Request>();
  request->statements = statements;
  request->nlsFlags = data[0] & 0x80 ? SQL1_NLS_BOTH_SIDES | SQL1_NLS_NAMES : 0;
  if (sql1cda(request.get(), &set) == 0) {
    if (request->input == nullptr || request->input->area->header.sqld != set.inputCount) abort();
    uint32_t s = 0;
    for (SQL1_SqldaBlock* block = request->firstOutput; block != nullptr; block = block->next, ++s)
      if (block->area->header.sqld != counts[s]) abort();
    if (s != statements) abort();
  }
  sql1dda(request.get());
  return 0;
}
