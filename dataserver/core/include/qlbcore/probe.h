/* The host side of the probe interface: the probe service vector that probes call back
 * into, probe loading, and the host records the services read.
 *
 * Host records hold pointers, so they take the natural 64-bit layout: every position the
 * services read is a named field, in the order of the host's word table. */
#pragma once

#include <cstdint>

#include "qlbcore/sql1.h"

extern "C" {

/* ---- Host objects ---------------------------------------------------------------------- */

/* A host object's descriptor: a version word and the object's vectors; vector 1 is the
 * first, vector 5 the fifth. */
constexpr int PRB1_HOST_VECTORS = 5;
struct PRB1_HostDescriptor {
  uint32_t version;
  const SQL1_Vector* vectors[PRB1_HOST_VECTORS];
};

/* Every host object begins with an eye-catcher, its object number and its descriptor. */
struct PRB1_HostObject {
  char eyeCatcher[4];
  int16_t number;
  uint16_t version;
  const PRB1_HostDescriptor* descriptor;
};

/* A {handle, object} pair; a call on it requires the object's number to equal the
 * handle's low 16 bits. */
struct PRB1_HostPair {
  uint32_t handle;
  PRB1_HostObject* object;
};

struct PRB1_RequestContext;

/* What a probe's object points to: its request context and the value of parameter 3. */
struct PRB1_LinkRecord {
  PRB1_RequestContext* context;
  uintptr_t value;
  uintptr_t reserved;
};

/* The object a probe passes to a service. */
struct PRB1_ProbeObject {
  PRB1_HostObject header;
  void* owner;
  uint32_t reserved;
  PRB1_LinkRecord* link;
};

/* The sample-key block ("VSKO"). Its words are pointer-sized and numbered as the host
 * numbers them; the table name takes 32 characters from word 43 on. */
constexpr int PRB1_SAMPLE_KEY_WORDS = 56;
struct PRB1_SampleKey {
  char eyeCatcher[4];
  uint32_t reserved;
  uintptr_t word[PRB1_SAMPLE_KEY_WORDS];
};
enum PRB1_SampleKeyWord : int {
  PRB1_SK_ROW = 2,
  PRB1_SK_PARM3 = 6,
  PRB1_SK_PARM4 = 10,
  PRB1_SK_PARM5 = 14,
  PRB1_SK_ROW_STATUS = 18,
  PRB1_SK_PARM3_STATUS = 19,
  PRB1_SK_PARM4_STATUS = 20,
  PRB1_SK_PARM5_STATUS = 21,
  PRB1_SK_TABLE_NAME = 43,
  PRB1_SK_PARM6 = 53,
  PRB1_SK_ROW_COPY = 55,
};
constexpr int PRB1_TABLE_NAME_SIZE = 32;

/* One column of the host's column table. */
struct PRB1_Column {
  int16_t type;
  uint16_t offset;
  uint16_t length;
};
/* The column table: a count, then the columns. */
struct PRB1_ColumnTable {
  int16_t count;
  PRB1_Column column[1];
};

/* The request context the host hands each probe (through the probe object's link). */
struct PRB1_RequestContext {
  PRB1_HostObject header;
  uint32_t flags;
  PRB1_HostPair request;
  PRB1_HostPair attributes;
  PRB1_HostPair storage;
  PRB1_HostPair rowEmitter;
  PRB1_HostPair filterList;        /* object may be null */
  PRB1_HostPair alternativeFilter; /* object may be null */
  PRB1_HostPair advice;
  int32_t producerCount;
  PRB1_HostPair* producers;
  uintptr_t parameterSeven;
  int32_t rowLength;
  int32_t alternateRowLength; /* the row length while PRB1_FLAG_ALTERNATE_ROW is set */
  int32_t filterMode;
  PRB1_SampleKey* sampleKey;
  unsigned char* rowBuffer;
  uint32_t nlsFlags;
  int32_t codePage;
  int32_t languageId;
  const PRB1_ColumnTable* columns;
};

/* Bits of the context's flags. */
constexpr uint32_t PRB1_FLAG_ALTERNATE_ROW = 0x800000;
constexpr uint32_t PRB1_FLAG_PREFILTERED = 0x80000;
constexpr uint32_t PRB1_FLAG_TRANSLATE_ROWS = 0x10000;
constexpr uint32_t PRB1_FLAG_PROBE_CODE_PAGE = 0x8000;
constexpr uint32_t PRB1_FLAG_NO_PROBE_CODE_PAGE = 0x4000;
constexpr uint32_t PRB1_FLAG_PROBE_LANGUAGE = 0x800;
constexpr uint32_t PRB1_FLAG_NO_PROBE_LANGUAGE = 0x400;
/* Bits of the context's national-language flags. */
constexpr uint32_t PRB1_NLS_ROWS_TRANSLATED = 0x01;
constexpr uint32_t PRB1_NLS_ENABLED = 0x40;
constexpr uint32_t PRB1_NLS_HOST_TAKES_ATTRIBUTES = 0x80;
/* The filter mode in which filter elements are read past separators. */
constexpr int32_t PRB1_FILTER_MODE_SKIP_SEPARATORS = 5;

/* Slot 58: the host's probe module lists. A list is a count word followed by module names
 * in 33-byte entries; an empty name ends it. */
constexpr int PRB1_MODULE_NAME_SIZE = 33;
struct PRB1_ModuleList {
  int32_t count;
  char names[1][PRB1_MODULE_NAME_SIZE];
};
struct PRB1_ModuleLists {
  const PRB1_ModuleList* first;
  const PRB1_ModuleList* second;
};

/* ---- The service vector (slot 44) ------------------------------------------------------ */

struct PRB11_ServiceVector;

using PRB11_GetParmOp = int32_t (*)(uint32_t, PRB1_ProbeObject*, int32_t kind, uintptr_t* place);
using PRB11_PutParmOp = int32_t (*)(uint32_t, PRB1_ProbeObject*, int32_t kind, uintptr_t value);
using PRB11_Op0 = int32_t (*)(uint32_t, PRB1_ProbeObject*);
using PRB11_Op1 = int32_t (*)(uint32_t, PRB1_ProbeObject*, void*);
using PRB11_Op2 = int32_t (*)(uint32_t, PRB1_ProbeObject*, void*, void*);
using PRB11_Op3 = int32_t (*)(uint32_t, PRB1_ProbeObject*, void*, void*, void*);
using PRB11_GetAttributesOp = int32_t (*)(uint32_t, PRB1_ProbeObject*, int32_t type, int32_t* count,
                                          void*, void*);
using PRB11_AltFilterOp = int32_t (*)(uint32_t, PRB1_ProbeObject*, uintptr_t*, uintptr_t*,
                                      uintptr_t*, uintptr_t*, int16_t, int16_t);

constexpr uintptr_t PRB11_SERVICE_COUNT = 18;
constexpr uintptr_t PRB11_INTERFACE_LEVEL = 130;

/* Positions are pointer-sized; position 23 holds the address of the statistics switch. */
struct PRB11_ServiceVector {
  uintptr_t count; /* 18 */
  uintptr_t level; /* 130 */
  uintptr_t reserved0;
  PRB11_GetParmOp getParm;
  PRB11_PutParmOp putParm;
  PRB11_Op2 getViewStorage;
  PRB11_Op2 getSampleStorage;
  PRB11_Op0 resetFilterList;
  PRB11_Op1 getFilterListCount;
  PRB11_Op2 getParmA;
  PRB11_Op1 advise;
  PRB11_Op2 emitValue;
  PRB11_Op0 emitEmpty;
  PRB11_Op3 emitRow;
  PRB11_Op0 emitTimeStamp;
  PRB11_Op2 produceValue;
  PRB11_Op1 produceColumnInfo;
  PRB11_Op2 getReqAttribute;
  PRB11_Op2 getParmAInfo;
  PRB11_GetAttributesOp getAttributes;
  PRB11_AltFilterOp produceAltFilter;
  uintptr_t reserved1[2];
  int32_t* statistics; /* the switch below */
  uintptr_t reserved2[8];
  int32_t statisticsSwitch; /* 1 = on; written by the SET STATS command */
  int32_t reserved3;
};

/* Statuses of the probe services besides the requester's. */
enum PRB1_Status : int32_t {
  PRB1_NO_FILTER_LIST = 60,
  PRB1_NO_ELEMENT = 63,
  PRB1_NOT_SUPPORTED = 64,
  PRB1_NULL_ROW_REFUSED = 600,
};

/* The user area the module loader keeps per probe module: type "PRBS", a lock first. */
constexpr uint32_t PRB1_STATISTICS_AREA_SIZE = 224;

int32_t prb11int(void);
int32_t prb11trm(void);
int32_t PRB1_SetupServices(PRB11_ServiceVector** place);
/* Loads the probe's module from the candidates (second list of slot 58, the caller's
 * names, the first list, the probe's own name); only plain module names are tried. */
int32_t PRB1_GetFuncVector(const char (*extraNames)[PRB1_MODULE_NAME_SIZE], int32_t extraCount,
                           const char* probeName, uint32_t ignored, void** entry,
                           void** statisticsArea, int32_t* reason);
int32_t PRB1_GetIndex(uint32_t handle, PRB1_HostObject* object, void* argument);
int32_t PRB1_GetAsynchParm(uint32_t handle, PRB1_ProbeObject* probe, int32_t* asynchronous);
int32_t vsl11cnr(uint32_t handle, PRB1_ProbeObject* probe);

/* The statistics command's handler ("SET STATS"): operand within length. */
int32_t PRB1_StatsCommand(const char* operand, int32_t length);

/* The service operations of the vector. */
int32_t GetParm(uint32_t handle, PRB1_ProbeObject* probe, int32_t kind, uintptr_t* place);
int32_t PutParm(uint32_t handle, PRB1_ProbeObject* probe, int32_t kind, uintptr_t value);
int32_t PRB11_GetViewStorage(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b);
int32_t PRB11_GetSampleStorage(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b);
int32_t ResetFilterList(uint32_t handle, PRB1_ProbeObject* probe);
int32_t PRB11_GetFilterListCount(uint32_t handle, PRB1_ProbeObject* probe, void* place);
int32_t PRB11_GetParmA(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b);
int32_t PRB11_Advise(uint32_t handle, PRB1_ProbeObject* probe, void* a);
int32_t PRB11_EmitValue(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b);
int32_t PRB11_EmitEmpty(uint32_t handle, PRB1_ProbeObject* probe);
int32_t PRB11_EmitRow(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b, void* c);
int32_t PRB11_EmitTimeStamp(uint32_t handle, PRB1_ProbeObject* probe);
int32_t PRB11_ProduceValue(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* b);
int32_t PRB11_ProduceColumnInfo(uint32_t handle, PRB1_ProbeObject* probe, void* a);
int32_t PRB11_GetReqAttribute(uint32_t handle, PRB1_ProbeObject* probe, void* name, void* place);
int32_t PRB11_GetParmAInfo(uint32_t handle, PRB1_ProbeObject* probe, void* a, void* place);
int32_t PRB11_GetAttributes(uint32_t handle, PRB1_ProbeObject* probe, int32_t type, int32_t* count,
                            void* a, void* b);
int32_t PRB11_ProduceAltFilter(uint32_t handle, PRB1_ProbeObject* probe, uintptr_t* first,
                               uintptr_t* second, uintptr_t* third, uintptr_t* fourth,
                               int16_t value1, int16_t value2);

}  // extern "C"
