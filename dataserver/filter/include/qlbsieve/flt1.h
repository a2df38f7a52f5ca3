// Filter engine: compiles a request's filter plan and literal pool into a
// filter, tests rows against it, and hands the condition back.
//
// All calls on one filter must come from one thread at a time; the engine
// takes no locks.
#ifndef QLBSIEVE_FLT1_H
#define QLBSIEVE_FLT1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the FLT1_ operations. */
enum {
  FLT1_OK = 0,
  FLT1_BAD_ARGUMENT = 1, /* missing argument, unsupported operator, buffer too small */
  FLT1_BAD_VERSION = 6,  /* unsupported version, or lengths that do not fit */
  FLT1_NO_STORAGE = 7,
  FLT1_BAD_ENTRY = 8, /* literal entry of unknown kind (translation) */
  FLT1_VALUE_TOO_LONG = 58,
  FLT1_NO_MORE_ELEMENTS = 63,
  FLT1_BAD_LANGUAGE = 312,
  FLT1_NO_MORE_MISSING = 514,
  FLT1_LOCALE_ERROR = 1022
};

/* Statistics bit of FLT1_EndSample: search values were not seen. */
#define FLT1_STAT_MISSING_ROWS 0x8000u

typedef struct FLT1_filter_plan FLT1_filter_plan_t;

/* Handle of a compiled filter, passed by value. */
typedef struct FLT1_HANDLE {
  uint16_t serial;
  uint16_t reserved;
  FLT1_filter_plan_t* filter;
} FLT1_HANDLE;

/* One elementary test of a filter as FLT1_GetFilter hands it out. */
typedef struct FLT1_FILTERINFO {
  int16_t version;          /* always 300 */
  uint16_t logicalOperator; /* 0 none, 7 OR, 8 AND */
  int16_t compareOperator;  /* 0 none, 1 EQ, 2 NE, 3 GE, 4 LE, 5 LT, 6 GT, 10 LIKE */
  uint32_t functionType;
  const char* columnName;
  int32_t dataType;
  uint16_t valueLen;
  const void* value;
  uint32_t features;
  uint32_t attribute; /* 0x10000000 variable, 0x00200000 unsigned, 0x00100000 UTF-8 text */
  uint32_t extAttrs;
  uint16_t extType; /* 0x8000 column operand, 0x0080 column name, 0x0040 parameter text */
  int16_t extLen;
  const void* extData;
  int32_t extDataType;
  uint32_t languageId;
} FLT1_FILTERINFO;

int32_t FLT1_CreateFilter(uint32_t reserved, const void* plan, int16_t planLength, const void* pool,
                          int16_t poolLength, FLT1_HANDLE* handle);
int32_t FLT1_FilterRecord(FLT1_HANDLE handle, uint32_t reserved, const void* row);
int32_t FLT1_BeginSample(FLT1_HANDLE handle, uint32_t reserved);
int32_t FLT1_EndSample(FLT1_HANDLE handle, uint32_t* statistics);
int32_t FLT1_RetrieveRecord(FLT1_HANDLE handle, void* row, int32_t* length);
int32_t FLT1_GetFilter(FLT1_HANDLE handle, FLT1_FILTERINFO** info);
int32_t FLT1_ModifyPredicate(FLT1_HANDLE handle, const char* columnName, uint32_t functionCode,
                             const void* value, int16_t valueLength);
int32_t FLT1_DestroyFilter(FLT1_HANDLE handle);
/* Marks a column of the filter as holding secrets: the trace shows its thresholds masked.
   Names the suite takes as secret are masked without being marked. */
int32_t FLT1_MarkSecretColumn(FLT1_HANDLE handle, const char* columnName);
/* With hide non-zero the trace masks the thresholds of every column, until called again
   with zero: for a filter whose secret columns are not known yet. */
int32_t FLT1_HideAllThresholds(FLT1_HANDLE handle, int32_t hide);

/* Convert a received plan or pool in place from the sender's data
   representation (integer bits 0-3, character bits 4-7, float bits 8-15). */
int32_t FLT1_TranslateFilterPlanRPX(uint32_t senderRepresentation, void* plan);
int32_t FLT1_TranslateLiteralPoolRPX(uint32_t senderRepresentation, void* pool);

#ifdef __cplusplus
}
#endif

#endif
