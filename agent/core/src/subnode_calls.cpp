// The subnode calls of the agent: input checks, the subnode's affinity built from the
// caller's names, the pending batch and its send, and the subnode attributes.
#include "qgn/subnode_calls.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core_internal.h"
#include "qbscore/aff1.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/ffdc.h"
#include "qgn/node.h"
#include "qgn/remote_manager.h"
#include "qgn/subnode_request.h"

namespace {
// Checks subnode calls and gathers registrations and deregistrations in one shared pending
// request, which is sent as a batch. A registration combines its affinity names in a
// SubnodeAffinity and goes through RegisterPending into _sn_req, and Novem_Subnode_SendRequest
// passes the batch on and empties it. PendingMutex guards that batch, and subnode_call_Initialize
// has to run before it is used. Host attributes bypass the batch and go straight to
// SetSubNodeAttr.
constexpr size_t kSubnodeNameMax = 32;
constexpr size_t kHostInfoMax = 16;
constexpr size_t kHostLocationMax = 16;
constexpr size_t kHostAddressMax = 256;

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }
const char* Shown(const char* text) { return text != nullptr ? text : ""; }

// Serialises the calls on the pending batch, so that a registration made while a batch is
// being sent is neither sent half nor emptied unsent.
std::mutex& PendingMutex() {
  // Allocated and never freed, so the mutex remains usable while other static objects are
  // destroyed at exit.
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// The affinity of a subnode: the OR of the affinities named by the caller.
class SubnodeAffinity {
 public:
  SubnodeAffinity() { AFF1_Init(&work_); }

  // 0, or 2 when the name is neither in the affinity table, a symbol nor a literal string.
  int Add(const char* name, const char* subnode) {
    RAS1_DECLARE("QGN");
    const char* text = name;
    // A name that starts with % or & is accumulated as it stands, without a table lookup.
    if (name[0] != '%' && name[0] != '&') {
      text = Novem_AffinityTableLookup(name);
      if (text == nullptr) {
        // A name missing from the table is taken as a literal affinity string only if it has at
        // least kAff1StringLength characters. A shorter one is refused and leaves work_ unchanged.
        if (strlen(name) < kAff1StringLength) {
          RAS1_TRACE(RAS1_ERROR,
                     "Affinity <%s> not found in affinity table lookup, ignoring for subnode <%s>.",
                     name, Shown(subnode));
          return 2;
        }
        text = name;
      }
    }
    AFF1_Accumulate(&work_, text, static_cast<uint32_t>(strlen(text)));
    return 0;
  }
  void Version(int version) { AFF1_SetVersion(&work_, version); }
  std::string Text() {
    // One byte longer than the text and zeroed, so the result is terminated even if AFF1_ToString
    // fills all kAff1StringLength characters.
    char out[kAff1StringLength + 1] = {};
    AFF1_ToString(&work_, out);
    return out;
  }

 private:
  AFF1_base_t work_;
};

bool ProductAndVersionGiven(const char* subnode, const char* product, const char* version) {
  RAS1_DECLARE("QGN");
  if (Empty(product)) {
    RAS1_TRACE(RAS1_ERROR, "Invalid product input parm, subnode \"%s\"!", Shown(subnode));
    return false;
  }
  if (Empty(version)) {
    RAS1_TRACE(RAS1_ERROR, "Invalid version input parm, subnode \"%s\"!", Shown(subnode));
    return false;
  }
  return true;
}

// Adds the subnode with its finished affinity to the pending batch.
int RegisterPending(const char* subnode, const std::string& affinity, const char* product,
                    const char* version) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Registering subnode: \"%s\", prod: \"%s\" vers: \"%s\" affin: \"%s\"",
             subnode, product, version, affinity.c_str());
  // Taken only around the change to the batch; checks and affinity building run without it. The
  // mutex is not recursive, so no caller may already hold it.
  std::lock_guard<std::mutex> hold(PendingMutex());
  return RemoteManager::_sn_req->RegisterSubnode(subnode, Novem_GetOriginnode(), affinity.c_str(),
                                                 product, version);
}

template <typename T>
T* Create(const char* what) {
  RAS1_DECLARE("QGN");
  // The nothrow form returns null instead of raising bad_alloc, so that a lack of storage is
  // reported with this program's own status.
  T* object = new (std::nothrow) T();
  if (object == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  RAS1_TRACE(RAS1_DETAIL, "%s created at <%p>", what, static_cast<void*>(object));
  return object;
}

void CreateSubnodeObjects(void*) {
  RemoteManager* manager = RemoteManager::GetManager();
  if (manager != nullptr) manager->Drop();
  RemoteManager::_sn_req = Create<SubnodeRequest>("_sn_req");
  Novem_AgentServices()->CreateOnlineSubnodes();
  RemoteManager::_offlineRequest = Create<SubnodeRequest>("_offlineRequest");
  RemoteManager::_deleteRequest = Create<SubnodeRequest>("_deleteRequest");
}

// The once-only state of CreateSubnodeObjects, handed to BSS1_InitializeOnce and not to be changed
// elsewhere.
int32_t g_subnodeObjects = 0;

}  // namespace

// Null until subnode_call_Initialize has run, which is why the calls below that use it start with
// that.
SubnodeRequest* RemoteManager::_sn_req = nullptr;
SubnodeRequest* RemoteManager::_offlineRequest = nullptr;
SubnodeRequest* RemoteManager::_deleteRequest = nullptr;
// Not among the objects made by CreateSubnodeObjects, so initialization alone leaves it null.
SubnodeRequest* RemoteManager::_globalNodelist = nullptr;

void subnode_call_Initialize() {
  BSS1_InitializeOnce(&g_subnodeObjects, &CreateSubnodeObjects, nullptr, __FILE__, __LINE__);
}

// Returns 1 for a missing name, affinity, product or version, 4 for a name that is too long and 2
// for an unknown affinity; otherwise the result is that of RegisterSubnode. The batch is touched
// only after these checks, and nothing is sent until Novem_Subnode_SendRequest.
int Novem_Subnode_Register(const char* subnode, const char* affinity, const char* product,
                           const char* version) {
  RAS1_DECLARE("QGN");
  subnode_call_Initialize();
  int status = Novem_ValidateSubnode(subnode, "Novem_Subnode_Register");
  if (status != 0) return status;
  if (Empty(affinity)) {
    RAS1_TRACE(RAS1_ERROR, "Invalid affinities input parm, subnode \"%s\"!", subnode);
    return 1;
  }
  if (!ProductAndVersionGiven(subnode, product, version)) return 1;
  SubnodeAffinity combined;
  if (combined.Add(affinity, subnode) != 0) return 2;
  return RegisterPending(subnode, combined.Text(), product, version);
}

// count includes the named affinity parameter, and the caller must pass at least that many names:
// reading a variable argument that was not passed is undefined.
int Novem_Subnode_Register_nAff(const char* subnode, const char* product, const char* version,
                                int count, const char* affinity, ...) {
  RAS1_DECLARE("QGN");
  subnode_call_Initialize();
  int status = Novem_ValidateSubnode(subnode, "Novem_Subnode_Register_nAff");
  if (status != 0) return status;
  if (count < 1 || Empty(affinity)) {
    RAS1_TRACE(RAS1_ERROR,
               "Input affinity string or counter not set, ignoring request for subnode <%s>.",
               subnode);
    return 7;
  }
  std::vector<const char*> names{affinity};
  va_list more;
  va_start(more, affinity);
  // Starts at 1 because the first name is already in the vector. A count of 3 reads two more.
  for (int i = 1; i < count; ++i) names.push_back(va_arg(more, const char*));
  va_end(more);
  // The names are checked only after va_end, so that an early return cannot skip it.
  for (const char* name : names) {
    if (Empty(name)) {
      RAS1_TRACE(RAS1_ERROR,
                 "Input affinity string or counter not set, ignoring request for subnode <%s>.",
                 subnode);
      return 7;
    }
  }
  if (!ProductAndVersionGiven(subnode, product, version)) return 1;
  SubnodeAffinity combined;
  // One unknown name refuses the whole registration, so a subnode is not registered with part of
  // its affinities.
  for (const char* name : names)
    if (combined.Add(name, subnode) != 0) return 2;
  return RegisterPending(subnode, combined.Text(), product, version);
}

// The subnode name is validated last, inside Novem_Subnode_Register. Until then it may be null,
// hence Shown in the traces, and a bad affinity is reported as 7 before a bad name is noticed.
int Novem_Subnode_RegisterEx(const char* subnode, const char* product, const char* version,
                             const char* systemAffinity, int affinityVersion, int count,
                             const char* const* affinityArray) {
  RAS1_DECLARE("QGN");
  subnode_call_Initialize();
  if (Empty(systemAffinity)) {
    RAS1_TRACE(RAS1_ERROR, "System affinity not set, ignoring request for subnode <%s>.",
               Shown(subnode));
    return 7;
  }
  if (count > 0 && affinityArray == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input affinity string or counter not set, ignoring request for subnode <%s>.",
               Shown(subnode));
    return 7;
  }
  // A count of zero or less skips both loops and registers the system affinity alone.
  for (int i = 0; i < count; ++i) {
    if (Empty(affinityArray[i])) {
      RAS1_TRACE(RAS1_ERROR,
                 "Input affinity string or counter not set, ignoring request for subnode <%s>.",
                 Shown(subnode));
      return 7;
    }
  }
  if (!ProductAndVersionGiven(subnode, product, version)) return 1;
  SubnodeAffinity combined;
  if (combined.Add(systemAffinity, subnode) != 0) return 2;
  combined.Version(affinityVersion);
  for (int i = 0; i < count; ++i)
    if (combined.Add(affinityArray[i], subnode) != 0) return 2;
  // The combined text passes through SubnodeAffinity::Add a second time there. Unless it starts
  // with % or & or is in the table, it is accepted only at kAff1StringLength characters or more.
  // The temporary string lives until the call returns, so its c_str() stays valid.
  return Novem_Subnode_Register(subnode, combined.Text().c_str(), product, version);
}

// Only records the removal in the pending batch, which takes effect outside it with the next
// Novem_Subnode_SendRequest.
int Novem_Subnode_Deregister(const char* subnode) {
  RAS1_DECLARE("QGN");
  subnode_call_Initialize();
  int status = Novem_ValidateSubnode(subnode, "Novem_Subnode_Deregister");
  if (status != 0) return status;
  RAS1_TRACE(RAS1_DETAIL, "Deregistering subnode \"%s\" ", subnode);
  std::lock_guard<std::mutex> hold(PendingMutex());
  return RemoteManager::_sn_req->DeregisterSubnode(subnode);
}

int Novem_Subnode_Delete() {
  subnode_call_Initialize();
  return 7;
}

// Returns 0 when the batch was sent, 6 when there was nothing to send or the send failed, and 7
// without a proxy connection.
int Novem_Subnode_SendRequest() {
  RAS1_DECLARE("QGN");
  subnode_call_Initialize();
  std::lock_guard<std::mutex> hold(PendingMutex());
  SubnodeRequest* pending = RemoteManager::_sn_req;
  // Leaves before GetManager is called, so this path has no manager to Drop.
  if (pending == nullptr || pending->List()[0] == '\0') return 6;
  RemoteManager* manager = RemoteManager::GetManager();
  int status = 0;
  if (manager->ActiveProxyConnection() != 0) {
    int sent = pending->SendRequest(manager);
    RAS1_TRACE(RAS1_DETAIL, "Subnode Send request status = %d", sent);
    status = sent == 0 ? 0 : 6;
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Subnode Send request queued: no Proxy connection.");
    status = 7;
  }
  // Sent or not, the state is kept: it goes to the server again after each registration.
  Novem_AgentServices()->UpdateOnlineSubnodes(*pending);
  // Must follow UpdateOnlineSubnodes, which is given the batch while it is still filled. The batch
  // is emptied after a failed send too, so calling again at once returns 6 for an empty list.
  pending->ResetParm();
  pending->ClearList();
  manager->Drop();
  return status;
}

// Returns 1 for a null or empty name, 4 for one that is too long and 0 otherwise. The limit is
// inclusive and counts bytes: 32 pass, 33 do not. caller is used only in the traces and may be
// null.
int Novem_ValidateSubnode(const char* name, const char* caller) {
  RAS1_DECLARE("QGN");
  if (name == nullptr || name[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Invalid subnode name! Ignoring request from \"%s\"!",
               caller != nullptr ? caller : "");
    return 1;
  }
  if (strlen(name) > kSubnodeNameMax) {
    RAS1_TRACE(RAS1_ERROR, "ERROR: Subnode name exceeds max len %d, \"%s\", %s",
               static_cast<int>(kSubnodeNameMax), name, caller != nullptr ? caller : "");
    return 4;
  }
  return 0;
}

int Novem_SubnodeRegisterHost(const char* subnode, const char* hostInfo, const char* hostLocation,
                              const char* hostAddress) {
  RAS1_DECLARE("QGN");
  subnode_call_Initialize();
  // The null test protects strcmp; a null name goes on to Novem_ValidateSubnode, which returns 1
  // for it.
  if (subnode != nullptr && strcmp(subnode, Novem_GetOriginnode()) == 0) {
    RAS1_TRACE(RAS1_ERROR, "Novem_SubnodeRegisterHost only allowed for subnodes! Ignoring request.");
    return 1;
  }
  int status = Novem_ValidateSubnode(subnode, "Novem_SubnodeRegisterHost");
  if (status != 0) return status;
  // The three host values are optional: null skips the length check and is passed on as null. The
  // limits are inclusive, so 16 characters of host information are accepted and 17 refused.
  if (hostInfo != nullptr && strlen(hostInfo) > kHostInfoMax) {
    RAS1_TRACE(RAS1_ERROR, "Host information \"%s\" of subnode \"%s\" exceeds %d characters!",
               hostInfo, subnode, static_cast<int>(kHostInfoMax));
    return 1;
  }
  if (hostAddress != nullptr && strlen(hostAddress) > kHostAddressMax) {
    RAS1_TRACE(RAS1_ERROR, "Host address of subnode \"%s\" exceeds %d characters!", subnode,
               static_cast<int>(kHostAddressMax));
    return 1;
  }
  if (hostLocation != nullptr && strlen(hostLocation) > kHostLocationMax) {
    RAS1_TRACE(RAS1_ERROR, "Host location \"%s\" of subnode \"%s\" exceeds %d characters!",
               hostLocation, subnode, static_cast<int>(kHostLocationMax));
    return 1;
  }
  // The address goes before the location here, the reverse of this function's own parameters. All
  // four are const char*, so the compiler would not notice a swap.
  return SubnodeRequest::SetSubNodeAttr(subnode, hostInfo, hostAddress, hostLocation);
}
