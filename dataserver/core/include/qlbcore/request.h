/* The SQL requester's request record, as far as descriptor areas and national-language
 * conversion use it, and the variable-description set the data manager fills. */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qlbcore/sql1.h"
#include "qlbcore/sqlda.h"
#include "qlctext/nls2.h"

extern "C" {

/* State flags of a request. */
constexpr uint32_t SQL1_REQ_NLS_CONVERSION = 0x10000; /* conversion set up */
constexpr uint32_t SQL1_REQ_NLS_PASSTHRU = 0x20000;   /* values stay UTF-8 */
constexpr uint32_t SQL1_REQ_TYPES_MAPPED = 0x40000;   /* descriptor types mapped */

/* National-language flags of a request (a copy of the path attribute flags, and more). */
constexpr uint32_t SQL1_NLS_SERVER_SUPPORT = 0x1;
constexpr uint32_t SQL1_NLS_NAMES = 0x2; /* the server sends variable names */
constexpr uint32_t SQL1_NLS_HAS_VARIABLES = 0x80;
constexpr uint32_t SQL1_NLS_REQUESTER_SUPPORT = 0x10000;
constexpr uint32_t SQL1_NLS_BOTH_SIDES = SQL1_NLS_REQUESTER_SUPPORT | SQL1_NLS_SERVER_SUPPORT;
constexpr uint32_t SQL1_NLS_LANGUAGE_FROM_PATH = 0x200;
constexpr uint32_t SQL1_NLS_LANGUAGE_NONE = 0x400;
constexpr uint32_t SQL1_NLS_LANGUAGE_SET = 0x800;
constexpr uint32_t SQL1_NLS_CODE_PAGE_FROM_PATH = 0x2000;
constexpr uint32_t SQL1_NLS_CODE_PAGE_NONE = 0x4000;
constexpr uint32_t SQL1_NLS_CODE_PAGE_SET = 0x8000;

constexpr int SQL1_NOTIFICATION_BLOCK_SIZE = 117;

/* A request ("VREQ"). It holds addresses and a lock, so it takes the natural layout. */
struct SQL1_Request {
  SQL1_ObjectHeader header;
  unsigned char statusArea[SQL1_STATUS_AREA_SIZE];
  SQL1_Request* next; /* the path's request list */
  SQL1_Request* previous;
  void* firstCursor;
  void* lastCursor;
  SQL1_SqldaBlock* firstOutput; /* one output block per statement, in order */
  SQL1_SqldaBlock* lastOutput;
  SQL1_SqldaBlock* input;
  uint32_t statementCount;
  void* path;
  SQL1_HANDLE dataManagerRequest;
  SQL1_HANDLE* dataManagerCursors;
  uint32_t samplingInterval;
  uint32_t options;
  uint32_t stateFlags;
  uint32_t statements; /* the copy the descriptor and cursor code use */
  unsigned char notification[SQL1_NOTIFICATION_BLOCK_SIZE];
  uint32_t extraWord;
  uint8_t open;
  std::mutex lock;
  uint32_t callsInFlight;             /* calls holding the request; under the path's lock */
  std::condition_variable callsEnded; /* the last call in flight has ended */
  int32_t codePage;
  int32_t languageId;
  uint32_t nlsFlags;
  NLS2_Locale* locale;        /* held while conversion is set up */
  NLS2_Locale* releaseLocale; /* released when the request ends */
};

/* What the data manager tells of a request's variables. Descriptions are packed entries
 * (40 bytes) in this machine's byte order. */
struct SQL1_VariableSet {
  uint32_t inputCount;
  uint32_t* outputCounts; /* one per statement */
  const unsigned char* inputDescriptions;
  const unsigned char* outputDescriptions; /* every statement's, one after the other */
  uint32_t inputCapacity;
  uint32_t outputCapacity;
  uint32_t* outputCountsMade;
  const unsigned char* inputDescriptionsMade;
  const unsigned char* outputDescriptionsMade;
  uint32_t reserved;
};

/* Builds the request's input block and one output block per statement from the set. */
int32_t sql1cda(SQL1_Request* request, const SQL1_VariableSet* set);
/* Frees the output blocks and then the input block. */
int32_t sql1dda(SQL1_Request* request);
/* Packs the input area and its values for the data manager. Once storage was taken the
 * caller receives it (and frees it with free()) whatever the status. */
int32_t NormalizeSQLDA(const SQL1_Sqlda* input, unsigned char** packed, uint32_t* size,
                       SQL1_Request* request);
/* Maps the national-language types of every area again for the request's code page. */
int32_t RefreshSqlvars(SQL1_Request* request);
/* Sets up a request's conversion for a code page and language (mode 0x1: during request
 * creation). */
int32_t SetNLSConversion(SQL1_Request* request, uint32_t mode, int32_t codePage,
                         int32_t languageId);

}  // extern "C"

namespace qlbcore {

/* The type an entry of a server type takes for the request: the UTF-8 forms 1018, 1019,
 * 1022, 1023 become the request's code-page forms (1010 ...), stay as they are for code
 * page 1208, and become plain character types when the request has no code page.
 * Other types are returned as they are. */
uint16_t MappedType(uint16_t serverType, int32_t codePage, uint32_t nlsFlags);
bool IsUtf8Type(uint16_t type);

}  // namespace qlbcore
