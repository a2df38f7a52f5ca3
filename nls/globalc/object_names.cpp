/*
 * Translates between the numeric ids and the names of languages, territories, sorts and code
 * pages. The exported calls choose a category and go through one of two shared helpers, one for
 * each direction. Both helpers make sure that GlobalC has been started before they touch its
 * object tables.
 */
#include "object_names.h"

#include <cstring>

#include "globalc/globalc.h"
#include "process_state.h"
#include "qlc/nls1.h"
#include "trace.h"

namespace qlc {
namespace {

// 0 is the answer for a name that is not found, so callers should look at rc. A null name gets
// GC_NOT_FOUND without a look-up, since strlen could not take it.
uint16_t idFromName(int category, const char* name, int* rc) {
  ensureProcessState();
  *rc = 0;
  if (name == nullptr) {
    *rc = GC_NOT_FOUND;
    return 0;
  }
  const GCObject* o =
      GCGetObjFromName(GCGetObjectTables(), category, name, std::strlen(name), 1, rc);
  return o != nullptr ? o->id : 0;
}

}  // namespace

int getObjectName(uint32_t id, char* buffer, int length, int category) {
  NLS1_TRACE_FUNCTION();
  ensureProcessState();
  // Ids are 16 bits: a wider one names no object (rather than a truncated one).
  if (id > 0xFFFF) RAS1_RETURN(static_cast<int>(GC_NOT_FOUND));
  int rc = 0;
  const GCObject* o =
      GCGetObjFromID(GCGetObjectTables(), category, static_cast<uint16_t>(id), 1, &rc);
  if (o == nullptr) RAS1_RETURN(rc);
  int nameLength = static_cast<int>(std::strlen(o->name));
  // The terminator must fit too: "IBM-943" has 7 characters and needs a length of 8. A short
  // buffer is left untouched, not partly filled.
  if (buffer == nullptr || nameLength >= length) {
    NLS1_TRACE(kTraceError, "Object name length (%d) for %s exceeds output buffer length (%d)",
               nameLength, o->name, length);
    RAS1_RETURN(static_cast<int>(NLS1_TRUNCATED));
  }
  std::memcpy(buffer, o->name, static_cast<size_t>(nameLength) + 1);
  RAS1_RETURN(0);
}

}  // namespace qlc

using namespace qlc;

extern "C" {

uint16_t NLS1_GetLanguageId(const char* name, int* rc) {
  NLS1_TRACE_FUNCTION();
  return idFromName(GC_LANGUAGE, name, rc);
}

uint16_t NLS1_GetTerritoryId(const char* name, int* rc) {
  NLS1_TRACE_FUNCTION();
  return idFromName(GC_TERRITORY, name, rc);
}

uint16_t NLS1_GetSortId(const char* name, int* rc) {
  NLS1_TRACE_FUNCTION();
  return idFromName(GC_SORT, name, rc);
}

uint16_t NLS1_GetCodepageId(const char* name, int* rc) {
  NLS1_TRACE_FUNCTION();
  // Needed here because the alias look-up uses the tables before idFromName is reached.
  ensureProcessState();
  // An alias such as "shift_jis" is first replaced by the code page's own name; any other name is
  // looked up as given.
  const char* own = name != nullptr ? GCGetCodepageFromAlias(GCGetObjectTables(), name) : nullptr;
  return idFromName(GC_CODEPAGE, own != nullptr ? own : name, rc);
}

int NLS1_GetLanguageName(uint32_t id, char* buffer, int length) {
  return getObjectName(id, buffer, length, GC_LANGUAGE);
}

int NLS1_GetCodepageName(uint32_t id, char* buffer, int length) {
  return getObjectName(id, buffer, length, GC_CODEPAGE);
}

int NLS1_GetSortName(uint32_t id, char* buffer, int length) {
  return getObjectName(id, buffer, length, GC_SORT);
}

// A whole locale id gives its territory's name.
int NLS1_GetTerritoryName(uint32_t id, char* buffer, int length) {
  // 0x00050003 is shifted down to territory 5, while a plain 5 is used as it stands.
  return getObjectName(id < 65536 ? id : id >> 16, buffer, length, GC_TERRITORY);
}

}  // extern "C"
