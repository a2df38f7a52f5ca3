// The conversation interface: a server asks a client which call its activity
// is making (who_are_you); the manager answers from the thread list, and
// both sides check each other's boot time.
#include <cstring>

#include "client.h"
#include "packet_header.h"
#include "qrp/stub_body.h"

using namespace qrp;

// Carries one remote operation from end to end. The client stub packs an activity and a boot time
// into a request, and the server stub unpacks them and calls the manager through the entry point
// vector it is handed. The manager searches the client list under list_lock and answers with a
// sequence number and a status, which travel back in the reply body. Both stubs take the body
// position from the data_offset of the handle, so that field must be set before either one runs.
extern "C" const rpc__if_spec_t conv__if_spec = {
    3, {}, 1, 0, {0x333A2276, 0, 0, 0x0D, {0x00, 0x00, 0x80, 0x9C, 0x00, 0x00, 0x00}}};

struct conv__client_epv_t {
  void (*who_are_you)(handle_t, const uuid__t*, uint32_t, uint32_t*, status__t*);
};
struct conv__manager_epv_t {
  void (*who_are_you)(handle_t, const uuid__t*, uint32_t, uint32_t*, status__t*);
};

extern "C" void conv__who_are_you_ss(handle_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t,
                                     const void*, uint8_t**, uint32_t*, uint8_t*, status__t*);

namespace {

using Stub = void (*)();
const Stub kServerEpv[] = {reinterpret_cast<Stub>(conv__who_are_you_ss)};
const conv__client_epv_t kClientEpv = {conv__who_are_you_cs};
const conv__manager_epv_t kManagerEpv = {conv__who_are_you};

// A 16-byte UUID followed by the 4-byte boot time.
constexpr uint32_t kRequestBody = 20;
// Two 4-byte values, the sequence and then the status; both stubs must keep this order.
constexpr uint32_t kReplyBody = 8;

}  // namespace

extern "C" rpc__server_epv_t conv__inq_server_epv(void) { return kServerEpv; }
extern "C" const void* conv__inq_client_epv(void) { return &kClientEpv; }
extern "C" const void* conv__inq_manager_epv(void) { return &kManagerEpv; }

// Writes *sequence only when *status stays 0, so a caller must test the status first. A null
// handle skips the boot time comparison and the learning step, leaving a plain lookup.
extern "C" void conv__who_are_you(handle_t handle, const uuid__t* activity, uint32_t boot_time,
                                  uint32_t* sequence, status__t* status) {
  RAS1_DECLARE("QRP");
  *status = 0;
  ClientPAB* pab = ClientBlock();
  // Held until the end, because tab and its header are read and changed throughout.
  BSS1_GetLock(&pab->list_lock);
  ClientTAB* tab = pab->first;
  for (; tab; tab = tab->next)
    if (uuid__equal(tab->activity, activity)) break;
  if (tab == nullptr) {
    *status = QRP1_STC_NOT_IN_CALL;
  } else {
    uint32_t known = hdr::U32(tab->header, hdr::kBootTime);
    if ((RAS1_Sync(&RAS1__EPB_) & 0x92) == 0x92)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "%s: %lu,%lu,%08lX,%08lX\n", QRPR0_UUID2String(activity),
                  static_cast<unsigned long>(tab->sequence),
                  static_cast<unsigned long>(hdr::U32(tab->header, hdr::kSequence)),
                  static_cast<unsigned long>(known), static_cast<unsigned long>(boot_time));
    // An entry can match the activity and still have no call under way, which gives the same
    // status as no entry.
    if (tab->in_call == nullptr) {
      *status = QRP1_STC_NOT_IN_CALL;
    } else if (handle != nullptr && known != 0 && known != boot_time) {
      if ((RAS1_Sync(&RAS1__EPB_) & 0x82) == 0x82)
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Server boot time mismatch: Loc(%08lX), Rmt(%08lX)\n",
                    static_cast<unsigned long>(known), static_cast<unsigned long>(boot_time));
      *status = QRP1_STC_YOU_CRASHED;
    } else {
      // A known value of 0 means that no boot time has been learned yet. The first one reported is
      // stored, and later calls are compared with it.
      if (handle != nullptr && known == 0) {
        hdr::SetU32(tab->header, hdr::kBootTime, boot_time);
        ClientHandle* h = tab->in_call;
        // binding_lock is taken while list_lock is held, so code that needs both must keep this
        // order to avoid a deadlock.
        BSS1_GetLock(&pab->binding_lock);
        // The handle learns the boot time only if its generation still equals that of the entry
        // and it has none yet; a value already set is kept.
        if (tab->generation == h->generation && h->boot_time == 0) h->boot_time = boot_time;
        BSS1_ReleaseLock(&pab->binding_lock);
      }
      *sequence = hdr::U32(tab->header, hdr::kSequence);
    }
  }
  BSS1_ReleaseLock(&pab->list_lock);
}

extern "C" void conv__who_are_you_ss(handle_t handle, uint8_t* request, uint32_t request_length,
                                     uint8_t* offered, uint32_t room, uint32_t drep,
                                     const void* manager_epv, uint8_t** reply,
                                     uint32_t* reply_length, uint8_t* must_free,
                                     status__t* stub_status) {
  uint16_t offset = static_cast<const QRP_handle_head_t*>(handle)->data_offset;
  StubReader in(request + offset, request_length, StubConversionFrom(drep));
  uuid__t activity = in.Uuid();
  uint32_t boot_time = in.U32();
  uint32_t sequence = 0;
  status__t status = 0;
  static_cast<const conv__manager_epv_t*>(manager_epv)
      ->who_are_you(handle, &activity, boot_time, &sequence, &status);
  uint8_t* out = offered;
  // A buffer too small for the 8 bytes is replaced by an allocated packet, and must_free passes
  // the duty to free it to the caller.
  if (room < kReplyBody) {
    out = rpc__alloc_pkt(kReplyBody);
    *must_free = 0xFF;
  }
  StubWriter body(out + offset, kReplyBody);
  body.U32(sequence);
  body.U32(status);
  *reply = out;
  *reply_length = kReplyBody;
  *stub_status = 0;
}

extern "C" void conv__who_are_you_cs(handle_t handle, const uuid__t* activity, uint32_t boot_time,
                                     uint32_t* sequence, status__t* status) {
  alignas(8) uint8_t request[1024];
  alignas(8) uint8_t reply_buffer[1024];
  uint16_t offset = static_cast<const QRP_handle_head_t*>(handle)->data_offset;
  StubWriter body(request + offset, kRequestBody);
  body.Uuid(*activity);
  body.U32(boot_time);
  uint8_t* reply = nullptr;
  uint32_t length = 0, drep = 0;
  uint8_t must_free = 0;
  status__t sar_status = 0;
  // The operation can be repeated: if a first request stores boot time X, a second finds known
  // equal to X and returns the sequence again.
  rpc__sar(handle, QRP_SAR_IDEMPOTENT, &conv__if_spec, 0, request, kRequestBody, reply_buffer,
           sizeof reply_buffer, &reply, &length, &drep, &must_free, &sar_status);
  uint32_t replied_sequence = 0;
  status__t replied_status = 0;
  // Decoding runs under PFM1_Run so that an error raised by the reader is held back until the
  // reply packet is freed, and only then raised again.
  status__t bad = PFM1_Run([&] {
    StubReader in(reply + offset, length, StubConversionFrom(drep));
    replied_sequence = in.U32();
    replied_status = in.U32();
  });
  if (must_free) rpc__free_pkt(reply);
  if (bad) PFM1__Raise(bad);
  *status = replied_status;
  // On a nonzero status the caller's sequence is left untouched, as in the manager.
  if (replied_status == 0) *sequence = replied_sequence;
}
