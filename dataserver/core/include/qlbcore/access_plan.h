/* Access plans of the SQL requester: one SQL statement prepared for use in requests, and
 * the statement block and variable estimates a request is built from. */
#pragma once

#include <cstdint>

#include "qlbcore/path.h"
#include "qlbcore/request.h"
#include "qlbcore/sql1.h"

extern "C" {

/* Statement kinds. */
enum SQL1_StatementKind : int32_t {
  SQL1_STMT_UNKNOWN = 0,
  SQL1_STMT_SELECT = 1,
  SQL1_STMT_INSERT = 2,
  SQL1_STMT_UPDATE = 3,
  SQL1_STMT_DELETE = 4,
};

/* Flags of an access plan: which character set the keyword was found in. */
constexpr uint32_t SQL1_PLAN_ASCII = 0x4000000;
constexpr uint32_t SQL1_PLAN_EBCDIC = 0x8000000;

constexpr uint32_t SQL1_MAX_PLANS = 16;
constexpr uint32_t SQL1_MAX_VARIABLES = 255;
constexpr int SQL1_BUILD_DESCRIPTORS = 7;
constexpr int32_t SQL1_TYPE_NOT_FOUND = 5;

/* An access plan ("VPRP"), one piece of the global store's heap: the fixed part, then the
 * statement text as given with its zero, then room for the normalised text. */
struct SQL1_AccessPlan {
  SQL1_ObjectHeader header;
  unsigned char statusArea[SQL1_STATUS_AREA_SIZE];
  SQL1_AccessPlan* next; /* the global store's access-plan list */
  SQL1_AccessPlan* previous;
  char* text;
  char* normalised;
  int32_t kind;
  uint32_t flags;
};

/* One buffer a request is built from: {address, allocated length, used length}. */
struct SQL1_BufferDescriptor {
  void* address;
  uint32_t allocated;
  uint32_t used;
};

/* Path entry 6: copies the statement into a new access plan of the global store. */
int32_t Prepare(uint32_t handleWord, SQL1_Path* path, const char* statement, SQL1_HANDLE* plan);
/* Access-plan entry 0. */
int32_t DropPrepare(uint32_t handleWord, SQL1_AccessPlan* plan);
/* Normalises the plan's text and finds its kind: 0 when found, 5 otherwise. */
int32_t DetermineSqlType(SQL1_AccessPlan* plan);
/* Makes the statement block (first descriptor) and the description arrays of the set
 * from the estimates of the given plans; DestroyPool frees them again. */
int32_t sql1cp(uint32_t count, const SQL1_HANDLE* plans, SQL1_VariableSet* set,
               SQL1_BufferDescriptor* descriptors);
int32_t DestroyPool(SQL1_BufferDescriptor* descriptors, SQL1_VariableSet* set);

}  // extern "C"

namespace qlbcore {

/* Writes the normalised form of text[0..length) to out (length + 1 bytes): comments
 * dropped, each blank-like character outside quotes one blank, none before the first
 * character written; quoted parts (with doubled quotes) as they stand. */
void NormaliseStatement(const char* text, uint32_t length, char* out);

/* Destroys every access plan left in the store; the caller holds the store's lock. */
void DestroyAccessPlans(SQL1_GlobalStore* store);

}  // namespace qlbcore
