// Client binding handles: creating, binding, copying, inspecting and freeing
// them; the client process block and each thread's client activity block.
#include <cstdlib>
#include <cstring>

#include "auth.h"
#include "client.h"
#include "packet_header.h"
#include "settings_table.h"

extern "C" rpc__server_epv_t conv__inq_server_epv(void);
extern "C" const void* conv__inq_manager_epv(void);

namespace qrp {

namespace {

// Runs as the init routine named in g_client. It starts with an empty thread list, and both locks
// must be initialized before any thread block is linked or any handle is cleared.
void QRPC_Init(void* block) {
  auto* pab = static_cast<ClientPAB*>(block);
  pab->defaults = QRP0_Defaults();
  pab->first = pab->last = nullptr;
  // list_lock covers the thread list and the reference counts of handles. binding_lock covers the
  // contact time and the process-wide generation counter. No function here holds both at once.
  BSS1_InitializeLock(&pab->list_lock);
  BSS1_InitializeLock(&pab->binding_lock);
  status__t st = 0;
  rpc__register_mgr(&uuid__nil, &conv__if_spec, conv__inq_server_epv(), conv__inq_manager_epv(),
                    &st);
  if (qfn::ReadSetting(settings::kSarLongDump)) pab->long_dump = 1;
  if (qfn::ReadSetting(settings::kNoCallbacks)) pab->no_callbacks = 1;
  if (qfn::ReadSetting(settings::kConsumeActivities)) pab->options |= 1;
  QRPS0_RegisterRRPC();
}

// The thread's client block once it is made, so that a call finds it without looking
// through the thread's blocks (and its activity's) each time. Cleared when the thread's
// blocks are freed at its end: a call made after that looks them up again.
thread_local ClientTAB* t_tab = nullptr;

// Init routine for a thread's block. It resolves the process block and the thread's activity,
// fills the header fields that stay the same from call to call, and then links the block at the
// tail of the process list.
void QRPC_NewTAB(void* block) {
  auto* tab = static_cast<ClientTAB*>(block);
  tab->process = ClientBlock();
  tab->activity = QRPR0_GetActivity();
  tab->header[hdr::kVersion] = 4;
  tab->header[hdr::kDrep] = 0x10;
  hdr::SetU16(tab->header, hdr::kIfHint, 0xFFFF);
  hdr::SetU16(tab->header, hdr::kActHint, 0xFFFF);
  ClientPAB* pab = tab->process;
  // rpc__get_handle walks this list from other threads, so the links change only under the lock.
  // The block's activity is already set by now, because that walk compares it.
  BSS1_GetLock(&pab->list_lock);
  tab->previous = pab->last;
  tab->next = nullptr;
  if (pab->last) {
    pab->last->next = tab;
  } else {
    pab->first = tab;
  }
  pab->last = tab;
  BSS1_ReleaseLock(&pab->list_lock);
}

// Cleanup routine for a thread's block: unlinks it from either end or the middle. With blocks A,
// B, C, removing A makes first = B, and removing the only block leaves first and last both null.
void QRPC_DeleteTAB(void* block) {
  auto* tab = static_cast<ClientTAB*>(block);
  // Without this the cached pointer would outlive the block, and a later ClientThread on this
  // thread would return freed memory.
  if (t_tab == tab) t_tab = nullptr;
  ClientPAB* pab = tab->process;
  if (pab == nullptr) return;
  BSS1_GetLock(&pab->list_lock);
  if (tab->previous) {
    tab->previous->next = tab->next;
  } else {
    pab->first = tab->next;
  }
  if (tab->next) {
    tab->next->previous = tab->previous;
  } else {
    pab->last = tab->previous;
  }
  BSS1_ReleaseLock(&pab->list_lock);
}

// Each descriptor gives the block size, the init routine and the cleanup routine. The process
// block has no cleanup routine, while the thread block needs one to leave the list.
BSS1_Descriptor g_client = {sizeof(ClientPAB), QRPC_Init, nullptr, 0, nullptr};
BSS1_Descriptor g_thread = {sizeof(ClientTAB), QRPC_NewTAB, QRPC_DeleteTAB, 0, nullptr};

}  // namespace

ClientPAB* ClientBlock() {
  return static_cast<ClientPAB*>(BSS1_ResolveProcess(&g_client, __FILE__, __LINE__));
}

ClientTAB* ClientThread() {
  if (t_tab != nullptr) return t_tab;
  // A thread's blocks are freed newest first when it ends. The activity that
  // the client block points at is made first, so that it is freed only after
  // the client block has left the process's thread list, where other threads
  // read it.
  QRPR0_GetActivity();
  t_tab = static_cast<ClientTAB*>(BSS1_ResolveThread(&g_thread, __FILE__, __LINE__));
  return t_tab;
}

// Tells client handles from all others and returns null for the rest. Callers use that null either
// to report an invalid handle or to pass the handle to the server side.
ClientHandle* AsClient(handle_t handle) {
  // The registry is asked first, so magic is read only from memory known to be a live client
  // handle, not from a freed one or a server handle.
  if (!IsLiveClientHandle(handle)) return nullptr;
  auto* h = static_cast<ClientHandle*>(handle);
  return h->magic == QRPC_HANDLE_MAGIC ? h : nullptr;
}

}  // namespace qrp

using namespace qrp;

extern "C" handle_t rpc__alloc_handle(const uuid__t* object, uint32_t family, status__t* status) {
  ClientBlock();
  auto* h = static_cast<ClientHandle*>(rpc__malloc(sizeof(ClientHandle)));
  // Zeroing matters beyond tidiness: link, settings, encryption and provider are all tested for
  // zero or null before they are used or released.
  memset(h, 0, sizeof *h);
  h->data_offset = QRP_PACKET_HEADER;
  h->magic = QRPC_HANDLE_MAGIC;
  h->family = static_cast<uint16_t>(family);
  uint16_t code = static_cast<uint16_t>(family);
  // The family goes into the first two bytes of the address, the same place rpc__set_binding reads
  // it from, so the address has a family even before it is bound.
  memcpy(h->address, &code, sizeof code);
  h->address_length = sizeof h->address;
  if (family != 0) h->flags |= kFamilyKnown;
  if (object) h->object = *object;
  // This first reference belongs to the caller. Each rpc__dup_handle adds one, and each needs its
  // own rpc__free_handle.
  h->references = 1;
  // Registration has to come before rpc__clear_binding, which looks the handle up through AsClient
  // and would reject an unregistered one.
  RegisterClientHandle(h);
  rpc__clear_binding(h, status);
  *status = 0;
  return h;
}

extern "C" handle_t rpc__bind(const uuid__t* object, const uint8_t* address, uint32_t length,
                              status__t* status) {
  uint16_t family = 0;
  // A null or too short address leaves family at 0. The handle is still made, then
  // rpc__set_binding refuses the address and the handle is freed below.
  if (address && length >= 2) memcpy(&family, address, sizeof family);
  handle_t h = rpc__alloc_handle(object, family, status);
  if (*status == 0) rpc__set_binding(h, address, length, status);
  if (*status != 0) {
    // A separate status keeps the cleanup from overwriting the error that the caller is to see.
    status__t ignored = 0;
    rpc__free_handle(h, &ignored);
    return nullptr;
  }
  return h;
}

extern "C" void rpc__set_binding(handle_t handle, const uint8_t* address, uint32_t length,
                                 status__t* status) {
  RAS1_DECLARE("QRP");
  ClientHandle* h = AsClient(handle);
  if (h == nullptr) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_INVALID_HANDLE);
    return;
  }
  // Checked before anything is changed, so a bad address leaves the existing binding as it was.
  // Failures after the clear below leave the handle unbound.
  if (address == nullptr || length < 2 || length > sizeof h->address) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_BUFF_TOO_SMALL);
    return;
  }
  rpc__clear_binding(h, status);
  uint16_t family = 0;
  memcpy(&family, address, sizeof family);
  void* block = nullptr;
  QTR1_stc_t st = QTR1_ConfigQuery(DefaultsBlock()->config_handle, family, &block);
  if (st == QTR1_STC_OK) st = QTR1_LinkBind(&h->link, address, length);
  if (st != QTR1_STC_OK) {
    *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__, st);
    // If the transport error maps to 0, a general failure code replaces it, so the caller never
    // takes a failed bind for success.
    if (*status == 0) *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_QTR1APIFAILURE);
    h->link = 0;
    return;
  }
  h->settings = static_cast<const TIB*>(block);
  status__t port_status = 0;
  // A nonzero port means the server's endpoint is known. Port 0 still binds, but with
  // kEndpointKnown left clear.
  if (socket__inq_port(address, length, &port_status) != 0 && port_status == 0)
    h->flags |= kEndpointKnown;
  if (port_status != 0) {
    *status = port_status;
    return;
  }
  h->family = family;
  // kBound is set only after every step that can fail, so rpc__inq_binding never returns an
  // address from a failed bind.
  h->flags |= kBound | kFamilyKnown;
  h->contact = h->settings->contact;
  h->address_length = length;
  memcpy(h->address, address, length);
  *status = 0;
}

// Forgets the particular server but keeps the host: the link, port, boot time and failure record
// go, while the address and kBound stay. rpc__clear_binding builds on this and drops kBound too.
extern "C" void rpc__clear_server_binding(handle_t handle, status__t* status) {
  RAS1_DECLARE("QRP");
  ClientHandle* h = AsClient(handle);
  if (h == nullptr) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_INVALID_HANDLE);
    return;
  }
  if (uint32_t link = h->link) {
    h->link = 0;
    QTR1_LinkUnbind(link);
  }
  if (h->family != 0) {
    status__t ignored = 0;
    socket__set_port(h->address, &h->address_length, 0, &ignored);
  }
  ClientPAB* pab = ClientBlock();
  BSS1_GetLock(&pab->binding_lock);
  h->flags &= static_cast<uint16_t>(~(kEndpointKnown | kLongContact));
  h->last_failure = 0;
  // A handle that was never bound has no settings, so its contact time is left alone.
  if (h->settings) h->contact = h->settings->contact;
  h->boot_time = 0;
  h->blast.blast = 0;
  // The counter is shared by the process, so each clear gives the handle a fresh number: with the
  // counter at 7, clearing two handles gives them 8 and 9.
  h->generation = ++pab->generation;
  BSS1_ReleaseLock(&pab->binding_lock);
  *status = 0;
}

extern "C" void rpc__clear_binding(handle_t handle, status__t* status) {
  RAS1_DECLARE("QRP");
  ClientHandle* h = AsClient(handle);
  if (h == nullptr) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_INVALID_HANDLE);
    return;
  }
  rpc__clear_server_binding(h, status);
  h->flags &= static_cast<uint16_t>(~kBound);
}

extern "C" void rpc__inq_binding(handle_t handle, uint8_t* address, uint32_t* length,
                                 status__t* status) {
  ClientHandle* h = AsClient(handle);
  if (h == nullptr) {
    // A handle that is not a client's is taken as a server-side one, and the caller's address is
    // asked for instead. A length of 0 is reported as not being in a call.
    QRPS0_GetCallersAddr(handle, address, length);
    *status = *length ? 0 : QRP1_STC_NOT_IN_CALL;
    return;
  }
  if (!(h->flags & kBound)) {
    *status = QRP1_STC_UNBOUND_HANDLE;
    return;
  }
  *length = h->address_length;
  memcpy(address, h->address, h->address_length);
  *status = 0;
}

extern "C" handle_t rpc__dup_handle(handle_t handle, status__t* status) {
  RAS1_DECLARE("QRP");
  ClientPAB* pab = ClientBlock();
  // The lookup and the increment share the lock with rpc__free_handle, so the last reference
  // cannot go between them. The same pointer is returned, so duplicates share one binding and one
  // set of timeouts.
  BSS1_GetLock(&pab->list_lock);
  ClientHandle* h = AsClient(handle);
  if (h != nullptr) ++h->references;
  BSS1_ReleaseLock(&pab->list_lock);
  if (h == nullptr) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_INVALID_HANDLE);
    return nullptr;
  }
  *status = 0;
  return handle;
}

extern "C" void rpc__free_handle(handle_t handle, status__t* status) {
  RAS1_DECLARE("QRP");
  ClientPAB* pab = ClientBlock();
  BSS1_GetLock(&pab->list_lock);
  // A handle already freed is no longer registered and is not read.
  ClientHandle* h = AsClient(handle);
  if (h == nullptr || h->references == 0) {
    BSS1_ReleaseLock(&pab->list_lock);
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_INVALID_HANDLE);
    return;
  }
  bool last = --h->references == 0;
  // Unregistering under the lock means no later lookup can find the handle, which lets the slower
  // teardown below run without the lock.
  if (last) UnregisterClientHandle(h);
  BSS1_ReleaseLock(&pab->list_lock);
  *status = 0;
  if (!last) return;
  if (h->link) QTR1_LinkUnbind(h->link);
  if (auto* context = static_cast<EncryptionObject*>(h->encryption))
    context->vector->release(context);
  if (auto* provider = static_cast<SecurityProvider*>(h->provider))
    provider->vector->release(provider);
  // Wiping the block also clears magic before the memory is given back.
  memset(h, 0, sizeof *h);
  rpc__free(h);
}

// Finds the thread whose activity matches and returns the handle it is calling on. A match with no
// call in progress gives the same result as no match: null and QRP1_STC_NOT_IN_CALL.
extern "C" handle_t rpc__get_handle(const uuid__t* activity, status__t* status) {
  ClientPAB* pab = ClientBlock();
  handle_t found = nullptr;
  BSS1_GetLock(&pab->list_lock);
  for (ClientTAB* tab = pab->first; tab; tab = tab->next) {
    if (uuid__equal(tab->activity, activity)) {
      found = tab->in_call;
      break;
    }
  }
  BSS1_ReleaseLock(&pab->list_lock);
  *status = found ? 0 : QRP1_STC_NOT_IN_CALL;
  return found;
}

extern "C" void QRPC0_InqObject(handle_t handle, uuid__t* object, status__t* status) {
  *object = static_cast<ClientHandle*>(handle)->object;
  *status = 0;
}

extern "C" void rpc__inq_object(handle_t handle, uuid__t* object, status__t* status) {
  if (AsClient(handle)) {
    QRPC0_InqObject(handle, object, status);
  } else {
    QRPS0_InqObject(handle, object, status);
  }
}

// Mode 0xFFFFFFFF selects the long wait, 0 the normal one, and any other value the short one. It
// returns the earlier setting, not the raw contact time. With contact 30 and shortcontact 5, the
// long mode stores 60 and returns 30, and the next call returns 0xFFFFFFFF.
extern "C" uint32_t rpc__set_short_timeout(handle_t handle, uint32_t mode, status__t* status) {
  RAS1_DECLARE("QRP");
  ClientHandle* h = AsClient(handle);
  if (h == nullptr) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_INVALID_HANDLE);
    return 0;
  }
  if (h->settings == nullptr) {
    *status = QRP1_STC_UNBOUND_HANDLE;
    return 0;
  }
  const TIB* t = h->settings;
  // Calls on other threads read and change the contact time too.
  ClientPAB* pab = ClientBlock();
  BSS1_GetLock(&pab->binding_lock);
  uint32_t previous = (h->flags & kLongContact) ? 0xFFFFFFFF
                      : h->contact > t->shortcontact ? t->contact
                                                     : t->shortcontact;
  // Changing the timeout also forgets the last failure recorded on the handle.
  h->last_failure = 0;
  if (mode == 0xFFFFFFFF) {
    h->flags |= kLongContact;
    h->contact = 2 * t->contact;
  } else if (mode == 0) {
    h->flags &= static_cast<uint16_t>(~kLongContact);
    h->contact = t->contact;
  } else {
    h->flags &= static_cast<uint16_t>(~kLongContact);
    h->contact = t->shortcontact;
  }
  BSS1_ReleaseLock(&pab->binding_lock);
  *status = 0;
  return previous;
}

namespace qrp {

// Sets the contact time to the given seconds and marks the handle with kBoundedCallback. The
// long-wait flag is dropped in the same locked step, so it cannot disagree with the new time.
// Handles that are not a client's are ignored.
void BoundCallbackWait(handle_t handle, uint32_t seconds) {
  ClientHandle* h = AsClient(handle);
  if (h == nullptr) return;
  ClientPAB* pab = ClientBlock();
  BSS1_GetLock(&pab->binding_lock);
  h->flags = static_cast<uint16_t>((h->flags & ~kLongContact) | kBoundedCallback);
  h->contact = seconds;
  BSS1_ReleaseLock(&pab->binding_lock);
}

}  // namespace qrp

// Does nothing; callers may call it freely, with no effect on handles or threads.
extern "C" void rpc__set_async_ack(void) {}

// The incoming length is ignored and replaced by 104, so the address buffer must have that much
// room. rpc__sockaddr_to_name does the same with 256 for the name.
extern "C" void rpc__name_to_sockaddr(const char* name, uint32_t name_length, uint32_t port,
                                      uint32_t family, uint8_t* address, uint32_t* length,
                                      status__t* status) {
  *length = 104;
  socket__from_name(family, name, name_length, port, address, length, status);
}

extern "C" void rpc__sockaddr_to_name(const uint8_t* address, uint32_t length, char* name,
                                      uint32_t* name_length, uint32_t* port, status__t* status) {
  *name_length = 256;
  socket__to_name(address, length, name, name_length, port, status);
}
