// The remote requester's path objects: the anchor in slot 48 of the context block (whose
// first word the request base reads as the data manager's path vector), the remote path,
// the path handlers and the invalidation routines every handler applies after its call.
#pragma once

#include <cstdint>

#include "qbsmem/gmm1.h"
#include "qfn/anc1.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/location.h"
#include "qlbcore/path.h"
#include "qlbcore/sql1.h"
#include "qlbreq/jqds.h"
#include "qlbreq/jqdsip.h"
#include "qlbreq/paths.h"
#include "remote_objects.h"

extern "C" {

inline constexpr uint16_t kRemoteObjectType = 336;
inline constexpr size_t kNetAddressSize = 256;
inline constexpr size_t kUserIdWidth = 16;
inline constexpr size_t kOwnerIdWidth = 32;

// Statuses the handlers give themselves.
inline constexpr int32_t kStatusUnsupported = 105;
inline constexpr int32_t kStatusInvalidated = 155;
inline constexpr int32_t kStatusAbend = 1002;
inline constexpr int32_t kStatusEncodingFailed = 8;

// A communication failure as the client calls report it.
constexpr bool IsCommunicationFailure(int32_t status) { return status >= 150 && status <= 199; }

// path_flags.
inline constexpr uint32_t kPathInvalidated = 0x80000000;
inline constexpr uint32_t kPathReconnect = 0x20000000;
inline constexpr uint32_t kPathPolicy = 0x08000000;
inline constexpr uint32_t kPathScopeAll = 0x04000000;
inline constexpr uint32_t kPathScopeOwner = 0x02000000;
inline constexpr uint32_t kPathScopeUser = 0x01000000;
inline constexpr uint32_t kPathScopes = 0x07000000;
inline constexpr uint32_t kPathTerminate = 0x00800000;
inline constexpr uint32_t kPathNoTimeout = 0x00080000;

// The anchor's invalidation setting.
inline constexpr uint16_t kInvalidatePolicyOn = 0x80;
inline constexpr uint16_t kInvalidateUser = 0x81;
inline constexpr uint16_t kInvalidateOwner = 0x82;
inline constexpr uint16_t kInvalidateUserOwner = 0x83;
inline constexpr uint16_t kInvalidateAll = 0x84;

// Client identity option bits path creation reads and writes.
inline constexpr uint32_t kClientDefaultLogon = 0x80000000;
inline constexpr uint32_t kClientEncoded = 0x80000;
inline constexpr uint32_t kCipherEgg1 = 1;
inline constexpr uint32_t kCipherCry = 3;

// Slots of the path table (slot k is the request base's entry k - 1).
enum RemotePathSlot : uint32_t {
  kPathBadFunction = 1,
  kPathDestroy = 2,
  kPathCreateRequest = 5,
  kPathCreate = 7,
  kPathPing = 8,
  kPathGetAttributes = 9,
  kPathSetAttributes = 10,
  kPathTransaction = 11,
};
inline constexpr uint32_t kPathTableSlots = 11;
static_assert(kPathDestroy - 1 == SQL1_DM_DESTROY_PATH);
static_assert(kPathCreateRequest - 1 == SQL1_DM_CREATE_REQUEST);
static_assert(kPathCreate - 1 == SQL1_DM_CREATE_PATH);
static_assert(kPathGetAttributes - 1 == SQL1_DM_GET_PATH_ATTRIBUTES);
static_assert(kPathSetAttributes - 1 == SQL1_DM_SET_PATH_ATTRIBUTES);
static_assert(kPathTransaction - 1 == SQL1_DM_TRANSACTION);

struct RemotePath;

// A list of remote paths, newest first; end is null, so an empty list has first = last =
// end.
struct RemotePathList {
  RemotePath* first;
  RemotePath* last;
  RemotePath* end;
};

struct RemoteAnchor {
  const SQL1_Vector* pathTable;  // first word: what the request base reads
  RemotePathList livePaths;
  GMM1_Handle store;
  GMM1_Handle area;  // "RPXP"
  BSS1_Lock lock;    // both lists and the deactivated count
  RemotePathList deactivatedPaths;
  uint16_t invalidateSetting;
  uint16_t deactivatedCount;
  uint16_t invalidateLimit;
  uint32_t pathCounter;
};

struct RemotePath {
  // Leading fields, laid out as the request base's object header and its
  // data-manager path links.
  char eyeCatcher[4];
  uint16_t aliasNumber;
  uint16_t objectType;
  const SQL1_VectorDescriptor* ops;
  void* owner;
  void* self;
  uint32_t reserved;
  void* instanceLink[2];
  RemotePath* next;
  RemotePath* prev;
  // The path's own fields.
  GMM1_Handle store;
  GMM1_Handle area;
  uint32_t instanceAlias;
  SQL1_Interface* instance;
  RemoteListHead viewList;
  RemoteListHead requestList;
  BSS1_Lock* anchorLock;
  BSS1_Lock pathLock;
  handle_t binding;
  handle_t creationBinding;
  uint32_t remotePathId;
  uint32_t requestCount;
  uint32_t aliasToken;
  uint32_t pathFlags;
  char netAddress[kNetAddressSize];
  uint32_t capabilities;
  uint16_t hostLength;
  uint16_t invalidateLimit;
  uint16_t invalidateCount;
  SQL1_InfoBlock serverIdentity;
  char userId[kUserIdWidth + 1];
  char ownerId[kOwnerIdWidth + 1];
};
static_assert(offsetof(RemotePath, instanceLink) == offsetof(SQL1_DataManagerPath, previous));
static_assert(offsetof(RemotePath, ops) == offsetof(SQL1_ObjectHeader, vector));

// The path handlers.
int32_t badfunc(void);
int32_t vdm1ncp(uint32_t handleWord, SQL1_Interface* interface, int64_t created, uint32_t options,
                const char* userId, const char* password, uint32_t third, const char* fourth,
                const char* unused, const char* requestorSocket, void* clientIdentity,
                const char* pathText, void* serverIdentity, SQL1_HANDLE* path);
int32_t vdm1ndp(uint32_t alias, RemotePath* path);
int32_t vdm1net(uint32_t alias, RemotePath* path, uint32_t a, uint32_t b, void* notification,
                const char* statement, SQL1_AttributeList* attributes, JQDS_ColumnSet* columns,
                uint32_t* replySize, void* reply, uint32_t* output);
int32_t vdm1nspa(uint32_t alias, RemotePath* path, SQL1_AttributeList* attributes, uint32_t length,
                 void* data);
int32_t vdm1ngpa(uint32_t alias, RemotePath* path, SQL1_AttributeList* attributes, uint32_t* size,
                 void* buffer);
int32_t vdm1npng(uint32_t alias, RemotePath* path);

// The path table's descriptor and the table itself.
extern const SQL1_VectorDescriptor RemotePathTableDescriptor;
extern const SQL1_Vector RemotePathTable;

// Invalidation.
void Invalidate_PathObject(const char* netAddress, RemotePath* reference, uint32_t options);
void Validate_ClientPath(RemotePath* path, int32_t status);
int32_t Invalidated_Paths(RemotePath* path);
int32_t Remove_Invalidated_Paths(RemotePath* path, int32_t status);

}  // extern "C"

namespace qlbreq::paths {

// The anchor in the context block, or null.
RemoteAnchor* Anchor();
// The host's role: -1 without a host or when the host has no such entry.
int32_t HostRole();
// The path's flags, read under the anchor lock.
uint32_t FlagsOf(const RemotePath* path);
// What every handler applies right after its data-server call.
void PostCallCheck(RemotePath* path, int32_t status);
// The answer on an invalidated path: true (and the trace lines) when the path is.
bool AnswerInvalidated(RemotePath* path, RAS1_EPB* trace);
// The invalidation setting and limit of a QLB_INVALIDATE_PATH value (null: not set).
struct InvalidateSetting {
  uint16_t setting;
  uint16_t limit;
};
InvalidateSetting ParseInvalidateSetting(const char* value);
// The TERMPATH and PATHTIMEOUT bits: path options and path flags added, the stamp's step.
struct TermPathBits {
  uint32_t options;
  uint32_t flags;
  uint32_t stampStep;
};
TermPathBits TermPathAndTimeout(const char* termPath, const char* pathTimeout);
// List operations under the anchor lock held by the caller.
void InsertHead(RemotePathList& list, RemotePath* path);
void Unlink(RemotePathList& list, RemotePath* path);
bool Empty(const RemotePathList& list);
// Clears the leading fields and gives the path's block back.
void FreePath(RemotePath* path);
// The attribute calls of a path's or a request's handlers on one object of the server:
// 155 on an invalidated path, else the call and the post-call check.
int32_t SetObjectAttributes(RemotePath* path, handle_t binding, uint32_t objectId,
                            uint32_t objectKind, SQL1_AttributeList* attributes, uint32_t length,
                            void* data, RAS1_EPB* handlerTrace);
int32_t GetObjectAttributes(RemotePath* path, handle_t binding, uint32_t objectId,
                            uint32_t objectKind, SQL1_AttributeList* attributes, uint32_t* size,
                            void* data, RAS1_EPB* handlerTrace);
// The line " server init %d version: %d build: %d socket: %s".
void TraceServerLine(RAS1_EPB* trace, int line, const RemotePath* path);

}  // namespace qlbreq::paths
