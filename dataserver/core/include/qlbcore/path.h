/* Paths of the SQL requester: a connection to one data server through the data manager. */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qlbcore/global_store.h"
#include "qlbcore/sql1.h"

extern "C" {

constexpr uint32_t SQL1_PATH_TEXT_MAX = 256;
constexpr uint32_t SQL1_PATH_SOCKET_SIZE = 128;

/* An information block, the requester's and the server's (60 bytes, no addresses). */
struct SQL1_InfoBlock {
  uint32_t version;
  uint32_t flags;
  uint32_t hostType;
  uint32_t hostLevel;
  uint32_t features;
  uint32_t extra;
  uint32_t build;
  char owner[32];
};
static_assert(sizeof(SQL1_InfoBlock) == 60);

/* Transport bits of the requester block's flags. */
constexpr uint32_t SQL1_PATH_NO_SOCKET = 0x40000000;
constexpr uint32_t SQL1_PATH_SOCKET = 0x20000000;
constexpr uint32_t SQL1_PATH_SNA_PEER = 0x10400000;
constexpr uint32_t SQL1_PATH_NOTIFY_IP = 0x800000;
constexpr uint32_t SQL1_PATH_NOTIFY_SNA = 0x400000;
constexpr uint32_t SQL1_PATH_INTERNAL_CALLER = 0x80000000;

/* Positions in the data manager's path vector. */
enum SQL1_DataManagerPathEntry : int {
  SQL1_DM_DESTROY_PATH = 1,
  SQL1_DM_CREATE_REQUEST = 4,
  SQL1_DM_CREATE_PATH = 6,
  SQL1_DM_GET_PATH_ATTRIBUTES = 8,
  SQL1_DM_SET_PATH_ATTRIBUTES = 9,
  SQL1_DM_TRANSACTION = 10,
};

struct SQL1_Path {
  SQL1_ObjectHeader header;
  unsigned char statusArea[SQL1_STATUS_AREA_SIZE];
  SQL1_Path* next; /* the global store's path list */
  SQL1_Path* previous;
  void* firstRequest;
  void* lastRequest;
  char pathText[SQL1_PATH_TEXT_MAX + 1];
  char socketText[SQL1_PATH_SOCKET_SIZE];
  uint32_t requestCount;
  SQL1_GlobalStore* store;
  SQL1_HANDLE dataManagerPath;
  SQL1_HANDLE binding; /* the "vdmsql  " interface */
  std::mutex lock;
  std::condition_variable idle;
  uint32_t busy;
  SQL1_InfoBlock requesterInfo;
  SQL1_InfoBlock serverInfo;
  // The path's language, which a set of its attributes changes (under the lock) while
  // other threads make requests on the path: the flags are read without it.
  int32_t codePage;
  int32_t languageId;
  std::atomic<uint32_t> attributeFlags;
};

/* Makes a path from a path text and the caller's credentials (null: none). */
int32_t qlbsqcrp(const char* pathText, const SQL1_Credentials* credentials, SQL1_HANDLE* path,
                 uint32_t word, int32_t (*initialise)(SQL1_GlobalStore*),
                 void (*terminate)(SQL1_GlobalStore*));
int32_t DestroyPath(uint32_t handleWord, SQL1_Path* path);
int32_t sql1ping(uint32_t handleWord, SQL1_Path* path);
/* Path entry 8. The third, fourth and last words are as wide as an address: the data
 * manager may take them as its notification record, statement text and output place. */
int32_t ExecuteTransaction(uint32_t handleWord, SQL1_Path* path, uint32_t word1, uint32_t word2,
                           uintptr_t word3, uintptr_t word4, SQL1_AttributeList* list,
                           uint32_t ignored, uintptr_t last);
int32_t GetPathAttributes(SQL1_Path* path, SQL1_AttributeList* list);
int32_t SetPathAttributes(SQL1_Path* path, SQL1_AttributeList* list, uint32_t word1,
                          uint32_t word2);

}  // extern "C"
