// The path handlers other than creation: transaction, destroy, attributes and ping.
#include <cstring>

#include "qlbcore/host.h"
#include "qlbcore/qlbds.h"
#include "remote_path.h"
#include "stub_call.h"
#include "wire_builders.h"

using namespace qlbreq::paths;

namespace {

// Shared by the handlers here; the two attribute functions at the end take their caller's block
// instead, since request handlers use them too.
RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");
constexpr uint32_t kObjectKindPath = 2;

// Runs a handler's work under its frame: an exception gives 1002.
template <typename Work>
int32_t Framed(Work work) {
  // Built outside the try so that the catch can still record the exit. An exception must not leave
  // a handler, because callers reach it through the path table.
  qfn::TraceFlow flow(&trace, __LINE__);
  try {
    return flow.Exit(__LINE__, work());
  } catch (...) {
    return flow.Exit(__LINE__, kStatusAbend);
  }
}

// A data buffer of the caller's area: nothing to send, room for size bytes.
JQDS_DataBuffer ReplyBuffer(uint32_t size, void* data) {
  // The bounds are last indexes, not counts, so -1 stands for none and 256 bytes of room give 255.
  // A null area counts as no room, whatever size says.
  if (size == 0 || data == nullptr) return JQDS_DataBuffer{0, -1, -1, nullptr};
  return JQDS_DataBuffer{0, -1, static_cast<int32_t>(size - 1), static_cast<uint8_t*>(data)};
}

// Hands the path to the request base's process-instance object to take out of its list.
void LeaveInstance(RemotePath* path) {
  SQL1_Interface* instance = path->instance;
  // Only the low 16 bits are compared: 0x00030012 and 0x0012 match. On a mismatch the instance no
  // longer carries the number the path was linked under, so its list is left alone.
  if (instance == nullptr ||
      static_cast<uint16_t>(instance->number) != static_cast<uint16_t>(path->instanceAlias))
    return;
  auto remove =
      reinterpret_cast<decltype(&RemoveInterfacePath)>(instance->descriptor[SQL1_IF_REMOVE_PATH]);
  remove(path->instanceAlias, instance, reinterpret_cast<SQL1_DataManagerPath*>(path));
}

using DestroyObjectEntry = int32_t (*)(uint32_t, void*);

// Destroys every object of a list through slot 2 of its table (the request base's vector
// form), newest first.
int32_t DestroyAll(RemoteListHead& list, const char* failure) {
  // Keeps the first failure while later objects are still tried: 0, 155, 8 return 155, provided
  // each object leaves the list.
  int32_t first = 0;
  while (list.first != list.end && list.first != nullptr) {
    auto* object = static_cast<RemoteObjectCommon*>(list.first);
    const auto* table = static_cast<const SQL1_Vector*>(object->ops->table);
    // Slots count from 1 and entries from 0, so slot 2 is entries[1]. Requests and views both have
    // their destroy there.
    auto destroy = reinterpret_cast<DestroyObjectEntry>(table->entries[kPathDestroy - 1]);
    const int32_t status = destroy(object->aliasNumber, object);
    if (status != 0) {
      if (first == 0) first = status;
      vdm1em(failure);
    }
    // Only the address is compared: the destroy may have freed the block, so nothing may be read
    // through object after the call.
    if (list.first == object) break;  // its destroy left it: do not loop for ever
  }
  return first;
}

}  // namespace

extern "C" {

int32_t vdm1net(uint32_t, RemotePath* path, uint32_t a, uint32_t b, void* notification,
                const char* statement, SQL1_AttributeList* attributes, JQDS_ColumnSet* columns,
                uint32_t* replySize, void* reply, uint32_t* output) {
  return Framed([&] {
    if (AnswerInvalidated(path, &trace)) return kStatusInvalidated;
    const size_t length = statement != nullptr ? std::strlen(statement) : 0;
    // Room for the length word, the text and a closing zero: a six-character statement takes 4 + 6
    // + 1 = 11 bytes. A null statement travels as an empty text.
    auto* text = static_cast<JQDS_Text*>(
        qlbdsmal(static_cast<uint32_t>(sizeof(int32_t) + length + 1), __FILE__, __LINE__));
    if (text == nullptr) return static_cast<int32_t>(SQL1_NO_STORAGE);
    text->length = static_cast<int32_t>(length);
    if (length > 0) std::memcpy(text->text, statement, length);
    text->text[length] = '\0';
    JQDS_DataBuffer buffer = ReplyBuffer(replySize != nullptr ? *replySize : 0, reply);
    JQDS_EventRecord event;
    SetEventRecord(static_cast<const JQDS_EventRecord*>(notification), &event, path,
                   path->aliasToken, nullptr);
    JQDS_AttributeList* wire = PackAttributeList(attributes);
    const auto status = static_cast<int32_t>(JQDSIP_ExecuteTransaction(
        path->binding, path->remotePathId, a, b, &event, text, wire, columns, &buffer, output));
    qlbdsfre(text, __FILE__, __LINE__);
    UnpackAttributeList(attributes, wire);
    PostCallCheck(path, status);
    return status;
  });
}

int32_t vdm1nspa(uint32_t, RemotePath* path, SQL1_AttributeList* attributes, uint32_t length,
                 void* data) {
  return Framed([&] {
    return SetObjectAttributes(path, path->binding, path->remotePathId, kObjectKindPath, attributes,
                               length, data, &trace);
  });
}

int32_t vdm1ngpa(uint32_t, RemotePath* path, SQL1_AttributeList* attributes, uint32_t* size,
                 void* data) {
  return Framed([&] {
    return GetObjectAttributes(path, path->binding, path->remotePathId, kObjectKindPath, attributes,
                               size, data, &trace);
  });
}

int32_t vdm1npng(uint32_t, RemotePath* path) {
  return Framed([&] {
    if (AnswerInvalidated(path, &trace)) return kStatusInvalidated;
    // The limit lasts as long as this object, so it must be built before the ping and stay in
    // scope until it returns.
    const qrp::CallTimeLimit limit(qlbreq::wire::CallLimitSeconds());
    const int32_t status = JQDSIP_Ping(path->creationBinding);
    PostCallCheck(path, status);
    return status;
  });
}

// Works from the inside out: requests and views, the server's path, then the local block. Each
// stage has its own try, so an exception in one does not stop the next. An invalidated path is not
// turned away, since it must still be disposed of.
int32_t vdm1ndp(uint32_t, RemotePath* path) {
  qfn::TraceFlow flow(&trace, __LINE__);
  ANC1_ReleaseAlias(path->aliasToken);
  int32_t requestFailure = 0;
  try {
    requestFailure =
        DestroyAll(path->requestList, "DSR001 - VDM1_DestroyRequest RPC abnormal return");
  } catch (...) {
    vdm1em("DSR002 - VDM1_DestroyRequest (Requester) abend");
  }
  int32_t viewFailure = 0;
  try {
    viewFailure = DestroyAll(path->viewList, "DSR003 - VDM1_DestroyView RPC abnormal return");
  } catch (...) {
    vdm1em("DSR004 - VDM1_DestroyView (Requester) abend");
    viewFailure = kStatusAbend;
  }
  // Counts only when the server call below is skipped, as that call's status replaces it. An
  // invalidated path whose request failed with 155 goes on with 155, not 0.
  int32_t status = viewFailure != 0 ? viewFailure : requestFailure;
  try {
    RemoteAnchor* anchor = Anchor();
    const uint32_t bothBits = kPathInvalidated | kPathPolicy;
    if (!(FlagsOf(path) & kPathInvalidated)) {
      status = static_cast<int32_t>(JQDSIP_DestroyPath(path->binding, path->remotePathId));
      // The call frees the binding in every outcome.
      path->binding = nullptr;
      PostCallCheck(path, status);
    }
    const bool host = qlbcore::HostServices() != nullptr;
    const int32_t role = HostRole();
    // The flags are read afresh because PostCallCheck may just have invalidated the path.
    const bool policyInvalidated = (FlagsOf(path) & bothBits) == bothBits;
    // With a host in role 2, a failed status and no policy invalidation, the path stays linked and
    // allocated. Any other combination gives it up.
    if (status == 0 || !host || role != 2 || policyInvalidated) {
      LeaveInstance(path);
      if (anchor != nullptr) BSS1_GetLock(&anchor->lock);
      if (anchor != nullptr) Unlink(anchor->livePaths, path);
      // A path that is kept moves to the deactivated list instead of being freed. Under a host in
      // another role it is freed even when policy invalidated it.
      const bool keep = (!host || role == 2) && policyInvalidated &&
                        std::memcmp(path->eyeCatcher, "RPXP", 4) == 0 && anchor != nullptr;
      if (keep) {
        path->aliasNumber = 0xFFFF;
        // Must follow the Unlink above: a path has one next/prev pair and can be on one list at a
        // time.
        InsertHead(anchor->deactivatedPaths, path);
        // Copied under the lock, because the trace line prints it after the release.
        const uint16_t count = ++anchor->deactivatedCount;
        BSS1_DestroyLock(&path->pathLock);
        BSS1_ReleaseLock(&anchor->lock);
        // The path is already put aside, so a lost server is no failure to the caller: 155 becomes
        // 0, while 8 stays 8.
        if (IsCommunicationFailure(status)) status = 0;
        if (flow.Level() & RAS1_FLOW) {
          RAS1_Printf(
              &trace, __LINE__,
              "Deactivated[%d] Invalidated path %p [%d/%d] user %.16s owner %.*s to %.*s \n", count,
              static_cast<void*>(path), path->invalidateCount, path->invalidateLimit, path->userId,
              32, path->ownerId, 32, path->serverIdentity.owner);
          TraceServerLine(&trace, __LINE__, path);
        }
      } else {
        if (anchor != nullptr) BSS1_ReleaseLock(&anchor->lock);
        // Still set only when JQDSIP_DestroyPath was skipped, so the binding is not freed twice.
        if (path->binding != nullptr) JQDSIP_FreeServerHandle(path->binding);
        BSS1_DestroyLock(&path->pathLock);
        FreePath(path);
      }
    }
  } catch (...) {
    status = kStatusAbend;
  }
  // A request failure outranks a view failure, and both outrank the path's own status.
  if (requestFailure != 0) return flow.Exit(__LINE__, requestFailure);
  if (viewFailure != 0) return flow.Exit(__LINE__, viewFailure);
  return flow.Exit(__LINE__, status);
}

}  // extern "C"

namespace qlbreq::paths {

int32_t SetObjectAttributes(RemotePath* path, handle_t binding, uint32_t objectId,
                            uint32_t objectKind, SQL1_AttributeList* attributes, uint32_t length,
                            void* data, RAS1_EPB* handlerTrace) {
  if (AnswerInvalidated(path, handlerTrace)) return kStatusInvalidated;
  // Both bounds are the last index, so the whole area is sent: 12 bytes give 11 and 11, and length
  // 0 gives -1.
  JQDS_DataBuffer buffer{0, static_cast<int32_t>(length) - 1, static_cast<int32_t>(length) - 1,
                         static_cast<uint8_t*>(data)};
  JQDS_AttributeList* wire = PackAttributeList(attributes);
  const auto status =
      static_cast<int32_t>(JQDSIP_SetAttributes(binding, objectId, objectKind, wire, &buffer));
  // Empties the list before unpacking, so setting attributes copies none back to the caller;
  // GetObjectAttributes leaves the list as the server filled it.
  if (wire != nullptr) wire->lastIndex = -1;
  UnpackAttributeList(attributes, wire);
  PostCallCheck(path, status);
  return status;
}

int32_t GetObjectAttributes(RemotePath* path, handle_t binding, uint32_t objectId,
                            uint32_t objectKind, SQL1_AttributeList* attributes, uint32_t* size,
                            void* data, RAS1_EPB* handlerTrace) {
  if (AnswerInvalidated(path, handlerTrace)) return kStatusInvalidated;
  JQDS_DataBuffer buffer = ReplyBuffer(size != nullptr ? *size : 0, data);
  JQDS_AttributeList* wire = PackAttributeList(attributes);
  const auto status =
      static_cast<int32_t>(JQDSIP_GetAttributes(binding, objectId, objectKind, wire, &buffer));
  UnpackAttributeList(attributes, wire);
  PostCallCheck(path, status);
  return status;
}

}  // namespace qlbreq::paths
