/* Public interface of the SQL requester's shared pieces: the context block, the common
 * object header and handle, the operation vectors and the operations every object kind
 * offers. */
#pragma once

#include <cstdint>
#include <mutex>

extern "C" {

/* Address of the process-wide cell that holds the current context block (or null). */
extern void** _ctx1ab;

/* Slots of the context block; positions are a binary interface between deliverables. */
enum SQL1_ContextSlot : int {
  SQL1_SLOT_PROBE_SERVICES = 44,
  SQL1_SLOT_LOCAL_SOCKETS = 45,
  SQL1_SLOT_DM_INTERFACES = 47,
  SQL1_SLOT_DATA_MANAGER = 48,
  SQL1_SLOT_HOST_SERVICES = 54,
  SQL1_SLOT_LOCAL_REPRESENTATION = 57,
  SQL1_SLOT_PROBE_MODULES = 58,
  SQL1_SLOT_CATALOG_MANAGER = 64,
  SQL1_SLOT_THREAD_ATTRIBUTES = 66,
  SQL1_SLOT_GLOBAL_STORE = 69,
};
constexpr int SQL1_CONTEXT_SLOTS = 82;

/* Status codes of the SQL requester (0 is success). */
enum SQL1_Status : int32_t {
  SQL1_OK = 0,
  SQL1_BAD_ARGUMENT = 1,
  SQL1_STALE_HELD_HANDLE = 2,
  SQL1_NO_STORAGE = 7,
  SQL1_ABEND = 8,
  SQL1_NOT_SUPPORTED = 51,
  SQL1_NLS_TRUNCATED = 59,
  SQL1_SERVER_SILENT = 155,
  SQL1_VALUE_TOO_LONG = 216,
  SQL1_BAD_NOTIFY_KIND = 303,
  SQL1_BAD_ATTRIBUTE = 304,
  SQL1_BAD_ATTRIBUTE_COUNT = 308,
  SQL1_UNKNOWN_CODE_PAGE = 311,
  SQL1_UNKNOWN_LANGUAGE = 312,
  SQL1_NO_MORE_DATA = 514,
  SQL1_SQLDA_NO_STORAGE = 1000,
  SQL1_INVALID_HANDLE = 1001,
  SQL1_INIT_ABEND = 1002,
  SQL1_TOO_MANY_VARIABLES = 1004,
  SQL1_NLS_SETUP_ABEND = 1012,
  SQL1_NLS_FAILURE = 1022,
};

/* Most attribute pairs in any list; paths and requests accept fewer. */
constexpr int32_t SQL1_MAX_ATTRIBUTES = 115;
constexpr int32_t SQL1_MAX_PATH_ATTRIBUTES = 18;
constexpr int32_t SQL1_MAX_REQUEST_ATTRIBUTES = 98;
constexpr int SQL1_STATUS_AREA_SIZE = 144;

struct SQL1_VectorDescriptor;

/* Every requester object begins with this header. */
struct SQL1_ObjectHeader {
  char eyeCatcher[4]; /* "VPTH", "VREQ", "VCUR", "VPRP" */
  int16_t number;     /* -1 while the object is being destroyed */
  uint16_t version;   /* 0 for the requester's objects */
  const SQL1_VectorDescriptor* vector;
  void* owner;
  uint32_t reserved;
  unsigned char* statusArea; /* SQL1_STATUS_AREA_SIZE bytes inside the object */
};

/* What a caller holds for an object; the first word carries number and version. */
struct SQL1_HANDLE {
  int16_t number;
  uint16_t version;
  SQL1_ObjectHeader* object;
};

using SQL1_Entry = void (*)();
struct SQL1_Vector {
  uint32_t count;
  const SQL1_Entry* entries;
};
struct SQL1_VectorDescriptor {
  uint32_t version; /* 1 */
  const SQL1_Vector* vector;
};

/* The vectors of paths (9 entries), requests (8), cursors (9) and access plans (5). Every
 * entry is called with the handle's first word, the object and the operation's own
 * arguments; entries 1 to 4 are sql1gets, sql1gete, SetAttributes and GetAttributes. */
extern const SQL1_VectorDescriptor SQL1_PathVectorDescriptor;
extern const SQL1_VectorDescriptor SQL1_RequestVectorDescriptor;
extern const SQL1_VectorDescriptor SQL1_CursorVectorDescriptor;
extern const SQL1_VectorDescriptor SQL1_AccessPlanVectorDescriptor;
enum SQL1_CommonEntry : int {
  SQL1_ENTRY_GETS = 1,
  SQL1_ENTRY_GETE = 2,
  SQL1_ENTRY_SET_ATTRIBUTES = 3,
  SQL1_ENTRY_GET_ATTRIBUTES = 4,
};

/* Attribute list: a count followed by that many {code, value} pairs. */
struct SQL1_AttributePair {
  int32_t code;
  int32_t value;
};
struct SQL1_AttributeList {
  int32_t count;
  SQL1_AttributePair pairs[1];
};

/* A credentials block: user identifier, password and resource, 16 bytes each. */
struct SQL1_Credentials {
  char userId[16];
  char password[16];
  char resource[16];
};
static_assert(sizeof(SQL1_Credentials) == 48);

/* The credentials block of internal callers, which path creation knows by its address. */
const SQL1_Credentials* sql1cpli(void);

/* Component entries: registration with the base services' module loader, the module list
 * display, and an entry that does nothing. */
struct CNT1_component_t;
uint32_t qlbcnmnt(const CNT1_component_t* component, void (*option)());
uint32_t qlbcndsp(void);
void qlbcnt1h(void);

/* Object kinds named in national-language checks. */
enum SQL1_ObjectKind : int32_t { SQL1_KIND_PATH = 2, SQL1_KIND_REQUEST = 4, SQL1_KIND_CURSOR = 5 };

/* Checks a code page and a language identifier (each only when above 0) with the
 * national-language library: 311 for an unknown code page, 312 for an unknown language,
 * 1022 for another failure of the library. */
int32_t ValidateNLSAttr(void* object, int32_t kind, int32_t codePage, int32_t languageId);

/* Makes a copy of the current context block (zeroed when there is none) current; the
 * block it replaces goes to *previous. qlbcxtrm frees the current block and makes the
 * given one current again. */
int32_t qlbcxini(void** previous);
void qlbcxtrm(void* previous);

/* The handle's first word: number in the low half, version in the high half. */
uint32_t SQL1_HandleWord(SQL1_HANDLE handle);

int32_t sql1gets(uint32_t handleWord, SQL1_ObjectHeader* object, unsigned char** statusArea);
int32_t sql1gete(uint32_t handleWord, SQL1_ObjectHeader* object, uint32_t* first, uint32_t* second);
int32_t SetAttributes(uint32_t handleWord, SQL1_ObjectHeader* object, SQL1_AttributeList* list,
                      uint32_t word1, uint32_t word2);
int32_t GetAttributes(uint32_t handleWord, SQL1_ObjectHeader* object, SQL1_AttributeList* list,
                      uint32_t word1, uint32_t word2);

}  // extern "C"

namespace qlbcore {

/* The shared object-number counter: 1, 2, ..., 32767, -32768, ..., -2, then 1 again;
 * 0 and -1 never name a live object. */
class ObjectNumbering {
 public:
  int16_t next();
  void setLast(int16_t last);

 private:
  std::mutex lock_;
  int16_t counter_ = 0;
};

}  // namespace qlbcore
