/* The data-manager interface registry: named, shared, use-counted interfaces through which
 * paths reach the data manager, each keeping the data-manager paths made through it. */
#pragma once

#include <cstdint>
#include <mutex>

#include "qbsmem/gmm1.h"
#include "qlbcore/sql1.h"

extern "C" {

constexpr uint16_t SQL1_INTERFACE_VERSION = 336;
constexpr int SQL1_INTERFACE_NAME_SIZE = 30;
/* The name of the SQL requester's data-manager interface. */
constexpr char SQL1_DM_INTERFACE_NAME[] = "vdmsql  ";

/* Positions in an interface's operation group. */
enum SQL1_InterfaceEntry : int {
  SQL1_IF_REJECT = 0,
  SQL1_IF_RELEASE = 1,
  SQL1_IF_CREATE_PATH = 2,
  SQL1_IF_REMOVE_PATH = 3,
};

/* A data-manager path as the registry lists it: the common header, then its two links. */
struct SQL1_DataManagerPath {
  SQL1_ObjectHeader header;
  SQL1_DataManagerPath* previous;
  SQL1_DataManagerPath* next;
};

struct SQL1_InterfaceRegistry;

struct SQL1_Interface {
  char eyeCatcher[4]; /* "VPI1" */
  int16_t number;
  uint16_t version; /* 336 */
  const SQL1_Entry* descriptor;
  SQL1_InterfaceRegistry* parent;
  SQL1_Interface* self;
  uint32_t reserved;
  SQL1_Interface* next;
  SQL1_Interface* previous;
  char name[SQL1_INTERFACE_NAME_SIZE];
  uint16_t nameLength;
  GMM1_Handle area;
  SQL1_DataManagerPath* firstPath; /* in order of creation */
  SQL1_DataManagerPath* lastPath;
  std::mutex lock; /* the use count and the path list */
  uint32_t useCount;
};

using SQL1_GetInterfaceEntry = int32_t (*)(const char* name, uint16_t length, SQL1_HANDLE* handle);

struct SQL1_InterfaceRegistry {
  const SQL1_GetInterfaceEntry* operations; /* GetInterface */
  SQL1_Interface* first;                    /* a new interface goes to the front */
  SQL1_Interface* last;
  GMM1_Handle area; /* "VPII" */
  std::mutex lock;  /* the list, the counter and the use counts */
  uint32_t counter;
  uint32_t kind; /* 2 */
};

/* Creates the registry in slot 47 (4 when it exists). */
int32_t vpi11int(void);
/* Releases every interface and destroys the registry. */
int32_t vpi11trm(void);
/* The registry's operation: the interface of this name, made when there is none. */
int32_t GetInterface(const char* name, uint16_t length, SQL1_HANDLE* handle);

/* The interface operations, as the descriptor holds them. */
int32_t RejectInterfaceRequest(void);
int32_t ReleaseInterface(uint32_t handleWord, SQL1_Interface* interface);
/* Creates a data-manager path through the registered data manager (slot 48, path entry 6)
 * with all fourteen arguments; a path of version 336 made with status 0 is listed. */
int32_t CreateInterfacePath(uint32_t handleWord, SQL1_Interface* interface, int64_t created,
                            uint32_t zero1, const char* userId, const char* password,
                            uint32_t zero2, const char* resource, const char* empty,
                            const char* notifyAddress, void* requesterInfo, const char* pathText,
                            void* serverInfo, SQL1_HANDLE* path);
int32_t RemoveInterfacePath(uint32_t handleWord, SQL1_Interface* interface,
                            SQL1_DataManagerPath* path);

/* The data manager's create-path entry (entry 6 of its path vector). */
using SQL1_CreatePathEntry = int32_t (*)(uint32_t handleWord, SQL1_Interface* interface,
                                         int64_t created, uint32_t zero1, const char* userId,
                                         const char* password, uint32_t zero2, const char* resource,
                                         const char* empty, const char* notifyAddress,
                                         void* requesterInfo, const char* pathText,
                                         void* serverInfo, SQL1_HANDLE* path);

}  // extern "C"
