// Fuzz entry of statement analysis: the bytes are one statement (ASCII, EBCDIC or
// neither). The normalised text never outgrows the statement, the kind is one of the
// five, and the estimates of a request of it stay within what the block was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qlbcore/access_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The plan as Prepare lays it out: the text with its zero, then room for its normal form.
  std::vector<char> storage(sizeof(SQL1_AccessPlan) + 2 * size + 2, '\x55');
  auto* plan = reinterpret_cast<SQL1_AccessPlan*>(storage.data());
  std::memset(plan, 0, sizeof *plan);
  std::memcpy(plan->header.eyeCatcher, "VPRP", 4);
  plan->header.number = 7;
  plan->text = storage.data() + sizeof(SQL1_AccessPlan);
  if (size > 0) std::memcpy(plan->text, data, size);
  plan->text[size] = '\0';
  const size_t length = std::strlen(plan->text);
  plan->normalised = plan->text + length + 1;
  const int32_t result = DetermineSqlType(plan);
  if (plan->kind < 0 || plan->kind > 4) abort();
  if ((result == 0) != (plan->kind != 0)) abort();
  if (std::strlen(plan->normalised) > length) abort();
  if (length > 0 && std::memcmp(plan->text, data, length) != 0) abort();  // the text as given stays

  SQL1_HANDLE handles[2] = {{7, 0, &plan->header}, {7, 0, &plan->header}};
  SQL1_VariableSet set{};
  SQL1_BufferDescriptor descriptors[SQL1_BUILD_DESCRIPTORS] = {};
  const int32_t status = sql1cp(1 + (size & 1), handles, &set, descriptors);
  if (status == 0) {
    if (set.inputCapacity < 1 || set.inputCapacity > 255 || set.outputCapacity > 255) abort();
    uint32_t total = 0;
    std::memcpy(&total, descriptors[0].address, 4);
    if (total + 4 > descriptors[0].allocated) abort();
    DestroyPool(descriptors, &set);
  } else if (status != SQL1_TOO_MANY_VARIABLES) {
    abort();
  }
  return 0;
}
