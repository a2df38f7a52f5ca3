// The operation vectors of the four object kinds. Entries 1 to 4 are the operations every
// kind shares; the kind-specific entries are filled in where each kind's operations live,
// and stay null (empty) until then.
#include "qlbcore/access_plan.h"
#include "qlbcore/cursor.h"
#include "qlbcore/path.h"
#include "qlbcore/sql1.h"

namespace {

template <typename F>
SQL1_Entry Entry(F function) {
  return reinterpret_cast<SQL1_Entry>(function);
}

#define SQL1_COMMON_ENTRIES \
  Entry(&sql1gets), Entry(&sql1gete), Entry(&SetAttributes), Entry(&GetAttributes)

const SQL1_Entry kPathEntries[9] = {Entry(&DestroyPath),   SQL1_COMMON_ENTRIES,
                                    Entry(&CreateRequest), Entry(&Prepare),
                                    Entry(&sql1ping),      Entry(&ExecuteTransaction)};
const SQL1_Entry kRequestEntries[8] = {Entry(&DestroyRequest), SQL1_COMMON_ENTRIES, Entry(&Open),
                                       Entry(&Close), Entry(&sql1geti)};
const SQL1_Entry kCursorEntries[9] = {nullptr,       SQL1_COMMON_ENTRIES, Entry(&Reset),
                                      Entry(&Fetch), Entry(&Skip),        Entry(&sql1geto)};
const SQL1_Entry kAccessPlanEntries[5] = {Entry(&DropPrepare), SQL1_COMMON_ENTRIES};

#undef SQL1_COMMON_ENTRIES

const SQL1_Vector kPathVector = {9, kPathEntries};
const SQL1_Vector kRequestVector = {8, kRequestEntries};
const SQL1_Vector kCursorVector = {9, kCursorEntries};
const SQL1_Vector kAccessPlanVector = {5, kAccessPlanEntries};

}  // namespace

extern "C" {

const SQL1_VectorDescriptor SQL1_PathVectorDescriptor = {1, &kPathVector};
const SQL1_VectorDescriptor SQL1_RequestVectorDescriptor = {1, &kRequestVector};
const SQL1_VectorDescriptor SQL1_CursorVectorDescriptor = {1, &kCursorVector};
const SQL1_VectorDescriptor SQL1_AccessPlanVectorDescriptor = {1, &kAccessPlanVector};

}  // extern "C"
