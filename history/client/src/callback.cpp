// The status callback: registered with the process's RPC runtime at start-up, it
// reaches the client through the listener of the process (the agent's RPC server).
#include <atomic>
#include <cstring>

#include "client_state.h"
#include "export_client.h"
#include "export_wire.h"
#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qys/settings.h"

namespace qyslink {

namespace {

using PostStatusManager = uint32_t (*)(handle_t handle, const PostStatusRequest& post,
                                       uint32_t* status);

// The table that registration passes to the runtime as an untyped pointer. PostStatusStub casts it
// back to this type, so the two have to change together.
struct CallbackEpv {
  PostStatusManager postStatus;
};

// The manager: hands the post to the export it names and answers 0/0 whatever became
// of it, so that a sender learns nothing about other exports.
uint32_t ManagerPostStatus(handle_t handle, const PostStatusRequest& post, uint32_t* status) {
  uint8_t caller[128] = {};
  uint32_t length = sizeof caller;
  status__t st = 0;
  if (handle != nullptr) rpc__inq_binding(handle, caller, &length, &st);
  // An unknown caller is passed on as length 0: no handle, a failed inquiry, or an address longer
  // than the 128 bytes of the buffer. The post is delivered in each case, and DeliverPostStatus
  // gets the empty address to judge by.
  if (handle == nullptr || st != 0 || length > sizeof caller) length = 0;
  DeliverPostStatus(caller, length, post);
  *status = 0;
  return 0;
}

const CallbackEpv kManager = {ManagerPostStatus};

// Turns a packet into a call of the manager and its answer into a reply. Bodies start behind the
// header reserve, whose size comes from the handle when there is one. drep describes how the
// sender lays out its data and is needed to read the request.
void PostStatusStub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered,
                    uint32_t room, uint32_t drep, const void* manager, uint8_t** reply,
                    uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  uint32_t reserve = h ? static_cast<QRP_handle_head_t*>(h)->data_offset : QRP_PACKET_HEADER;
  PostStatusRequest post = ReadPostStatusRequest(request + reserve, length, drep);
  uint32_t outStatus = 0;
  uint32_t result = static_cast<const CallbackEpv*>(manager)->postStatus(h, post, &outStatus);
  uint8_t* out = offered;
  // The reply body takes 11 bytes. If the offered buffer is smaller, a packet of the runtime
  // replaces it, and mustFree leaves its release to the receiver of the reply.
  if (room < 11) {
    out = rpc__alloc_pkt(11);
    *mustFree = 0xFF;
  }
  *replyLength = WritePostStatusResponse(outStatus, result, out + reserve, 11);
  *reply = out;
  *status = 0;
}

using StubFn = void (*)();
// The position in this table is the operation number, so the one operation is number 0. The cast
// only makes the entry fit the table; PostStatusStub keeps its own signature.
const StubFn kStubs[1] = {reinterpret_cast<StubFn>(PostStatusStub)};

int32_t g_gate = 0;
// Atomic because CallbackRegistered may be asked on another thread than the one that registers.
std::atomic<bool> g_registered{false};

uint32_t registerCallbackInterface() {
  RAS1_DECLARE("QYS");
  status__t st = 0;
  rpc__register_mgr(&uuid__nil, &CallbackInterfaceSpec(), kStubs, &kManager, &st);
  RAS1_TRACE(RAS1_STATE, "Callback Interface Registration status = %08X", st);
  return st == 0 ? 0 : kCallbackRefused;
}

void initRPCCallbackOnce(void*) {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms();
  uint32_t status = registerCallbackInterface();
  g_registered.store(status == 0);
  // Listen mode is only reported in the trace; the registration stays in force and
  // CallbackRegistered still answers true.
  if (status == 0 && ClientListenMode()) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "****TERMINAL ERROR: RPC Listen unsupported by client****");
    RAS1_Printf(&RAS1__EPB_, __LINE__, "****TERMINAL ERROR: Must Novem Framework RPC Listen****");
  }
}

}  // namespace

// Returns 0 even when the registration was refused. A caller that needs the callback has to ask
// CallbackRegistered afterwards.
uint32_t initRPCClient() {
  BSS1_InitializeOnce(&g_gate, initRPCCallbackOnce, nullptr, __FILE__, __LINE__);
  return 0;
}

bool CallbackRegistered() { return g_registered.load(); }

}  // namespace qyslink
