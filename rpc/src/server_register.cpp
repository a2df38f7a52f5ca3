// Server registration and listening: the server process block, interfaces
// with their stub tables and managers, objects, server sockets per family,
// the listener task and the listen that runs until shutdown.
#include <strings.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "packet_header.h"
#include "qfn/settings.h"
#include "server.h"
#include "server_settings.h"

extern "C" const void* conv__inq_client_epv(void);

namespace qrp {

namespace {

void NewServerPAB(void* block);
BSS1_Descriptor g_server = {sizeof(ServerPAB), NewServerPAB, nullptr, 0, nullptr};

// Receive buffers hold the largest packet the "mtu" keyword allows, with
// forwarding information, not just the default 1024 bytes.
constexpr uint32_t kServerBuffer = 4096 + 112;

// How often the end of a listen cancels again the listens still counted.
constexpr uint32_t kRecancelNanos = 20 * 1000 * 1000;

// The listening thread reads one datagram per pass: a call it brings runs and is answered
// before the socket is read again (server_execute.cpp).
void NewBinding(ServerPAB* s) {
  if (QTR1_ServerNew(&s->binding, kServerBuffer, 16, 32, (*s->config)->config_handle) ==
      QTR1_STC_OK)
    QTR1_ServerReceiveLimit(s->binding, 1);
}

void NewServerPAB(void* block) {
  RAS1_FUNCTION("QRP");
  auto* s = new (block) ServerPAB();
  s->config = QRP0_Defaults();
  s->conv_client_epv = conv__inq_client_epv();
  qth::pthread_mutex_init(&s->call_mutex, nullptr);
  qth::pthread_cond_init(&s->call_condition, nullptr);
  if (qfn::ReadSetting(kTestConv)) s->flags |= kFlagTestConv;
  s->callback_timeout = static_cast<uint32_t>(qfn::ReadSetting(kCallbackTimeout));
  s->callback_share = static_cast<uint32_t>(qfn::ReadSetting(kCallbackShare));
  s->kept_peer_limit = static_cast<uint64_t>(qfn::ReadSetting(kKeptReplyPeer));
  s->kept_total_limit = static_cast<uint64_t>(qfn::ReadSetting(kKeptReplyTotal));
  s->boot_time = static_cast<uint32_t>(BSS1_GetTime(nullptr));
  for (LockGroup& g : s->groups) BSS1_InitializeLock(&g.lock);
  NewBinding(s);
  RAS1_TRACE(RAS1_STATE, "Server boot time: %08lX\n", static_cast<unsigned long>(s->boot_time));
}

// Waits for a listen that is ending.
void QuiesceListenTask(ServerPAB* s) {
  QRPR0_Lock(1, __FILE__, __LINE__);
  bool ending = s->listening && s->shutdown.load() != 0;
  QRPR0_Unlock(1);
  if (!ending) return;
  qth::pthread_cond_broadcast(&s->call_condition);
  LockCall(s);
  while (s->tasks != 0) {
    s->flags &= ~kFlagCallMutex;
    qth::pthread_cond_wait(&s->call_condition, &s->call_mutex);
    s->flags |= kFlagCallMutex;
  }
  UnlockCall(s);
}

InterfaceEntry* FindSlot(ServerPAB* s, const rpc__if_spec_t* spec, status__t* status) {
  for (uint32_t i = 0; i < s->interface_count; ++i) {
    InterfaceEntry& e = s->interfaces[i];
    if (e.in_use && uuid__equal(&e.spec.id, &spec->id) && e.spec.version == spec->version)
      return &e;
  }
  for (uint32_t i = s->interface_count; i-- > 0;)
    if (!s->interfaces[i].in_use) return &s->interfaces[i];
  if (s->interface_count == 256) {
    *status = QRP1_STC_TOO_MANY_IFS;
    return nullptr;
  }
  InterfaceEntry* e = &s->interfaces[s->interface_count++];
  e->in_use = 0;
  return e;
}

// One change of an entry's dispatch copy, made under lock 1: the generation count is odd
// while it lasts.
class EntryChange {
 public:
  explicit EntryChange(InterfaceEntry& e)
      : entry_(e), start_(e.generation.load(std::memory_order_relaxed)) {
    entry_.generation.store(start_ + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~EntryChange() { entry_.generation.store(start_ + 2, std::memory_order_release); }
  EntryChange(const EntryChange&) = delete;
  EntryChange& operator=(const EntryChange&) = delete;

 private:
  InterfaceEntry& entry_;
  uint32_t start_;
};

// Puts a registration into a free entry.
void FillEntry(InterfaceEntry& e, const rpc__if_spec_t* spec, rpc__server_epv_t stubs,
               bool managers) {
  EntryChange change(e);
  e.spec = *spec;
  e.count = managers ? 0 : 1;
  uint64_t words[2];
  memcpy(words, &spec->id, sizeof words);
  e.id_words[0].store(words[0], std::memory_order_relaxed);
  e.id_words[1].store(words[1], std::memory_order_relaxed);
  e.version.store(spec->version, std::memory_order_relaxed);
  e.opcnt.store(spec->opcnt, std::memory_order_relaxed);
  e.stubs.store(stubs, std::memory_order_relaxed);
  e.has_managers.store(managers ? 0xFF : 0, std::memory_order_relaxed);
  e.managers.store(nullptr, std::memory_order_relaxed);
  e.in_use.store(0xFF, std::memory_order_relaxed);
}

enum class Look { kChanged, kOther, kSame };

// One look at an entry without lock 1: whether it holds the request's interface and, when it
// does, what its call takes of it (the stub table, as the opnum is checked after). kChanged
// when a registration changed the entry meanwhile.
Look LookAt(const InterfaceEntry& e, const uint64_t* id_words, uint32_t version,
            InterfaceCall* call, rpc__server_epv_t* stubs, uint16_t* opcnt) {
  uint32_t before = e.generation.load(std::memory_order_acquire);
  if (before & 1) return Look::kChanged;
  bool same = e.in_use.load(std::memory_order_relaxed) != 0 &&
              e.id_words[0].load(std::memory_order_relaxed) == id_words[0] &&
              e.id_words[1].load(std::memory_order_relaxed) == id_words[1] &&
              e.version.load(std::memory_order_relaxed) == version;
  if (same) {
    *opcnt = e.opcnt.load(std::memory_order_relaxed);
    *stubs = e.stubs.load(std::memory_order_relaxed);
    call->generation = before;
    call->has_managers = e.has_managers.load(std::memory_order_relaxed) != 0;
    call->managers = e.managers.load(std::memory_order_acquire);
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  if (e.generation.load(std::memory_order_relaxed) != before) return Look::kChanged;
  return same ? Look::kSame : Look::kOther;
}

// A registration holds an entry only for a few stores: the reader waits them out.
bool HoldsInterface(const InterfaceEntry& e, const uint64_t* id_words, uint32_t version,
                    InterfaceCall* call, rpc__server_epv_t* stubs, uint16_t* opcnt) {
  for (;;) {
    Look look = LookAt(e, id_words, version, call, stubs, opcnt);
    if (look != Look::kChanged) return look == Look::kSame;
    std::this_thread::yield();
  }
}

void UseFamily(uint32_t family, uint32_t port, uint8_t* address, uint32_t* length,
               status__t* status) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  QuiesceListenTask(s);
  QRPR0_Lock(1, __FILE__, __LINE__);
  SocketEntry* entry = nullptr;
  *status = 0;
  for (int i = 0; i < s->socket_count; ++i) {
    SocketEntry& e = s->sockets[i];
    if (e.family == family && (e.port == port || port == 0)) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    if (s->socket_count >= 64) {
      *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_TOO_MANY_SOCKETS);
    } else {
      SocketEntry& e = s->sockets[s->socket_count];
      e.length = sizeof e.address;
      *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__,
                               QTR1_ServerBind(s->binding, static_cast<uint16_t>(family), port,
                                               nullptr, e.address, &e.length));
      if (*status == 0) {
        if (family < 512) {
          QTR1_queryprotseq_t record{};
          record.length = sizeof record;
          if (QTR1_QueryProtseq(static_cast<uint16_t>(family), &record, sizeof record) ==
                  QTR1_STC_OK &&
              record.address_length > 0)
            QTR1_SetInterface(e.address, &e.length, record.address, record.address_length);
        }
        e.port = port;
        e.family = static_cast<uint16_t>(family);
        ++s->socket_count;
        entry = &e;
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW) {
          char text[256];
          uint32_t text_length = sizeof text, bound = 0;
          if (QTR1_AddressToString(e.address, e.length, text, &text_length, &bound) == 0)
            RAS1_Printf(&RAS1__EPB_, __LINE__, "rpc endpoint bound, %.*s:%lu\n",
                        static_cast<int>(text_length), text, static_cast<unsigned long>(bound));
        }
      }
    }
  }
  QRPR0_Unlock(1);
  if (entry && address && *length != 0 && *length >= entry->length) {
    *length = entry->length;
    memcpy(address, entry->address, entry->length);
  }
}

// Whether every server socket is a UDP one: the connections of a stream or pipe socket
// are read by one listener.
bool OnlyDatagramSockets(const ServerPAB* s) {
  if (s->socket_count <= 0) return false;
  for (int i = 0; i < s->socket_count; ++i) {
    char name[64];
    uint32_t length = sizeof name;
    if (QTR1_ProtseqToString(s->sockets[i].family, name, &length) != QTR1_STC_OK || length < 4 ||
        length > sizeof name || strncasecmp(name + length - 4, ".udp", 4) != 0)
      return false;
  }
  return true;
}

}  // namespace

// A server thread looks at the shutdown field and goes to sleep under the call mutex, so
// a change made without it can fall between the two and the broadcast finds nobody: the
// thread then sleeps for ever and the listen never ends.
void EndCallTasks(ServerPAB* s, uint8_t shutdown) {
  s->shutdown = shutdown;
  qth::pthread_cond_broadcast(&s->call_condition);
}

bool ListenOnce(ServerPAB* s, uint64_t* waited, ListenSenders* senders) {
  RAS1_DECLARE("QRP");
  uint32_t count = 0;
  QTR1_event_t* events = nullptr;
  // Only a server whose extra listeners may come needs to know how long a listen waited.
  const int64_t start = s->several ? SteadyNanos() : 0;
  QTR1_stc_t st = QTR1_ServerListen(s->binding, 0xFFFFFFFE, &count, &events, 0);
  *waited = s->several ? static_cast<uint64_t>(SteadyNanos() - start) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    QTR1_event_t& e = events[i];
    if (e.kind != QTR1_EVENT_RECEIVE || e.buffer == nullptr) continue;
    auto* buffer = static_cast<QTR1_buffer_t*>(e.buffer);
    uint32_t out = 0;
    if (QRPR0_InboundPacket(e.circuit, buffer->data, buffer->length, &out) != 0) continue;
    if (senders != nullptr) {
      uuid__t activity = hdr::GetUUID(buffer->data, hdr::kActivity);
      if (!uuid__equal(&activity, &senders->last)) senders->mixed = true;
      senders->last = activity;
    }
    status__t dst = 0;
    QRPS_DispatchRequest(e.circuit, buffer, nullptr, 0, &dst);
  }
  if (count == 0 && st != QTR1_STC_OK && st != QTR1_STC_NOTREADY) {
    if (s->shutdown.load() == 0)
      RAS1_TRACE(RAS1_ERROR, "QTR1_ServerListen(0x%lX)\n", static_cast<unsigned long>(st));
    return false;
  }
  return s->shutdown.load() == 0;
}

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ServerPAB* ServerBlock() {
  return static_cast<ServerPAB*>(BSS1_ResolveProcess(&g_server, __FILE__, __LINE__));
}

uint32_t ServerBootTime() { return ServerBlock()->boot_time; }

bool ServerStopping() { return ServerBlock()->shutdown.load() != 0; }

uint32_t CallbackLimit(const ServerPAB* s) {
  uint32_t limit = s->max_calls * s->callback_share / 100;
  return limit > 0 ? limit : 1;
}

void LockCall(ServerPAB* s) {
  qth::pthread_mutex_lock(&s->call_mutex);
  s->flags |= kFlagCallMutex;
}

void UnlockCall(ServerPAB* s) {
  s->flags &= ~kFlagCallMutex;
  qth::pthread_mutex_unlock(&s->call_mutex);
}

void LockGroupOf(Activity* a) {
  BSS1_GetLock(&a->group->lock);
  a->group->held = 1;
}

void UnlockGroupOf(Activity* a) {
  a->group->held = 0;
  BSS1_ReleaseLock(&a->group->lock);
}

int FindInterface(const uuid__t* id, uint32_t version) {
  ServerPAB* s = ServerBlock();
  for (uint32_t i = 0; i < s->interface_count; ++i) {
    const InterfaceEntry& e = s->interfaces[i];
    if (e.in_use && uuid__equal(&e.spec.id, id) && e.spec.version == version)
      return static_cast<int>(i);
  }
  return 0xFFFF;
}

status__t TakeInterfaceCall(ServerPAB* s, const uint8_t* header, InterfaceCall* call) {
  uuid__t iface = hdr::GetUUID(header, hdr::kInterface);
  uint64_t id_words[2];
  memcpy(id_words, &iface, sizeof id_words);
  uint32_t version = hdr::U32(header, hdr::kIfVersion);
  uint32_t index = hdr::U16(header, hdr::kIfHint);
  rpc__server_epv_t stubs = nullptr;
  uint16_t opcnt = 0;
  bool found = false;
  if (index == 0xFFFF) {
    uint32_t count = s->interface_count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count && !found; ++i) {
      found = HoldsInterface(s->interfaces[i], id_words, version, call, &stubs, &opcnt);
      index = i;
    }
  } else if (index < 256) {
    // A hint must name an entry in use with the same identity.
    found = HoldsInterface(s->interfaces[index], id_words, version, call, &stubs, &opcnt);
  }
  if (!found) return QRP1_STC_UNK_IF;
  uint16_t opnum = hdr::U16(header, hdr::kOpnum);
  if (opnum >= opcnt) return QRP1_STC_OP_RNG_ERROR;
  call->index = static_cast<uint16_t>(index);
  call->stub = stubs[opnum];
  return 0;
}

bool InterfaceCallStands(ServerPAB* s, InterfaceCall* call) {
  const InterfaceEntry& e = s->interfaces[call->index];
  if (e.generation.load(std::memory_order_acquire) != call->generation) return false;
  // An entry with managers is never unregistered: the list is still this entry's.
  if (call->has_managers) call->managers = e.managers.load(std::memory_order_acquire);
  return true;
}

const char* StateName(uint32_t state) {
  static const char* const names[] = {"free",        "passive", "idle",     "frag",   "queued",
                                      "who_are_you", "working", "in_reply", "replied"};
  return state <= 8 ? names[state] : "?";
}

uint32_t ActivityState(const Activity* activity) { return activity->state; }

}  // namespace qrp

using namespace qrp;

extern "C" void rpc__register(const rpc__if_spec_t* spec, rpc__server_epv_t stubs,
                              status__t* status) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  *status = 0;
  QRPR0_Lock(1, __FILE__, __LINE__);
  InterfaceEntry* e = FindSlot(s, spec, status);
  if (e != nullptr) {
    if (!e->in_use) {
      FillEntry(*e, spec, stubs, false);
    } else if (!e->has_managers && e->stubs == stubs) {
      ++e->count;
    } else {
      *status = QRP1_STC_ILLEGAL_REGISTER;
    }
  }
  QRPR0_Unlock(1);
  if (*status) QRP0_Code(&RAS1__EPB_, __LINE__, *status);
}

extern "C" void rpc__register_mgr(const uuid__t* type, const rpc__if_spec_t* spec,
                                  rpc__server_epv_t stubs, const void* manager_epv,
                                  status__t* status) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  *status = 0;
  QRPR0_Lock(1, __FILE__, __LINE__);
  InterfaceEntry* e = FindSlot(s, spec, status);
  if (e != nullptr) {
    if (!e->in_use) {
      FillEntry(*e, spec, stubs, true);
    } else if (!e->has_managers || e->stubs != stubs) {
      *status = QRP1_STC_ILLEGAL_REGISTER;
      e = nullptr;
    }
  }
  if (e != nullptr) {
    auto* m = static_cast<ManagerEntry*>(rpc__malloc(sizeof(ManagerEntry)));
    m->type = type ? *type : uuid__nil;
    m->epv = manager_epv;
    m->next = e->managers.load(std::memory_order_relaxed);
    e->managers.store(m, std::memory_order_release);
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW) {
      char iface[QRP_UUID_TEXT], kind[QRP_UUID_TEXT];
      uuid__encode(&spec->id, iface);
      uuid__encode(&m->type, kind);
      RAS1_Printf(&RAS1__EPB_, __LINE__,
                  "Interface registered\n%12s%-36s%12s%lu\n%12s%-36s%12s%lu\n", "intf UUID: ",
                  iface, "version: ", static_cast<unsigned long>(spec->version), "type UUID: ",
                  kind, "opcount: ", static_cast<unsigned long>(spec->opcnt));
    }
  }
  QRPR0_Unlock(1);
  if (*status) QRP0_Code(&RAS1__EPB_, __LINE__, *status);
}

extern "C" void rpc__unregister(const rpc__if_spec_t* spec, status__t* status) {
  ServerPAB* s = ServerBlock();
  QRPR0_Lock(1, __FILE__, __LINE__);
  int index = FindInterface(&spec->id, spec->version);
  if (index == 0xFFFF) {
    *status = QRP1_STC_UNK_IF;
  } else {
    InterfaceEntry& e = s->interfaces[index];
    if (!e.has_managers) {
      e.count = (e.count & 0xFFFF0000u) | static_cast<uint16_t>(e.count - 1);
      if (static_cast<uint16_t>(e.count) == 0) {
        EntryChange change(e);
        e.in_use.store(0, std::memory_order_relaxed);
      }
    }
    *status = 0;
  }
  QRPR0_Unlock(1);
}

extern "C" void rpc__register_object(const uuid__t* object, const uuid__t* type,
                                     status__t* status) {
  ServerPAB* s = ServerBlock();
  if (s->object_count >= 256) {
    *status = QRP1_STC_TOO_MANY_OBJECTS;
    return;
  }
  s->objects[s->object_count++] = ObjectEntry{*object, *type};
  *status = 0;
}

extern "C" void rpc__use_family(uint32_t family, uint8_t* address, uint32_t* length,
                                status__t* status) {
  // The caller's length, when it gives a smaller one, bounds the copy.
  if (*length == 0 || *length > 104) *length = 104;
  UseFamily(family, 0, address, length, status);
}

extern "C" void rpc__use_family_wk(uint32_t family, const rpc__if_spec_t* spec, uint8_t* address,
                                   uint32_t* length, status__t* status) {
  uint32_t port = 0;
  if (spec != nullptr) {
    if (*length == 0 || *length > 104) *length = 104;
    port = family < 32 ? spec->port[family] : 0;
  } else {
    port = socket__inq_port(address, *length, status);
  }
  UseFamily(family, port, address, length, status);
}

extern "C" void rpc__listen(uint32_t max_calls, status__t* status) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  *status = 0;
  QuiesceListenTask(s);
  QRPR0_Lock(1, __FILE__, __LINE__);
  if (s->listening) {
    QRPR0_Unlock(1);
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_PROTO_ERROR);
    return;
  }
  s->listening = 0xFF;
  QRPR0_Unlock(1);
  s->max_calls = max_calls < 256 ? max_calls : 256;
  if (!s->management_registered) {
    QRPS0_RegisterRRPC();
    s->management_registered = 0xFF;
  }
  // This thread and one more start the listen; either may take the listening first, and
  // threads join as calls come (server_execute.cpp).
  LockCall(s);
  s->several = OnlyDatagramSockets(s) && QTR1_ServerListeners(s->binding, 1) == QTR1_STC_OK;
  ++s->tasks;
  UnlockCall(s);
  AddCallTask(0);
  // A fault that ends this thread's call manager still tears the listen down
  // before it goes on to the caller.
  status__t fault = PFM1_Run([] { AddCallTask(0xFF); });
  LockCall(s);
  EndCallTasks(s, 1);
  UnlockCall(s);
  QTR1_ServerCancel(s->binding);
  LockCall(s);
  while (s->tasks != 0) {
    s->flags &= ~kFlagCallMutex;
    if (s->listeners != 0) {
      // A thread counted as a listener but not yet in its wait when the cancel came does
      // not see it: the cancel is repeated while any still listens (the listens' own
      // time-out bounds this).
      BSS1_Time now{};
      BSS1_GetTime(&now);
      const BSS1_Time deadline = Later(now, kRecancelNanos);
      if (qth::pthread_cond_timedwait(&s->call_condition, &s->call_mutex, &deadline) != 0 &&
          s->listeners != 0) {
        UnlockCall(s);
        QTR1_ServerCancel(s->binding);
        LockCall(s);
      }
    } else {
      qth::pthread_cond_wait(&s->call_condition, &s->call_mutex);
    }
    s->flags |= kFlagCallMutex;
  }
  UnlockCall(s);
  QRPR0_Lock(1, __FILE__, __LINE__);
  if (AgeActivities(0xFFFFFFFF, 0xFFFFFFFF)) AgeActivities(0xFFFFFFFF, 0xFFFFFFFF);
  QTR1_ServerDelete(s->binding);
  s->binding = nullptr;
  NewBinding(s);
  s->listening = 0;
  s->socket_count = 0;
  s->shutdown = 0;
  s->listener_taken = 0;
  s->listener_running = 0;
  s->watcher = 0;
  s->idle = 0;
  s->wakes = 0;
  s->several = 0;
  s->listeners = 0;
  s->extra_wanted = 0;
  QRPR0_Unlock(1);
  if (fault != 0) PFM1__Raise(fault);
}

extern "C" void rpc__shutdown(status__t* status) {
  ServerPAB* s = ServerBlock();
  LockCall(s);
  EndCallTasks(s, 0xFF);
  UnlockCall(s);
  // The thread that listens may be the only one not running a call: it is woken too. The
  // listen's binding is replaced only under this lock, once its threads have ended.
  QRPR0_Lock(1, __FILE__, __LINE__);
  if (s->listening && s->binding) QTR1_ServerCancel(s->binding);
  QRPR0_Unlock(1);
  *status = 0;
}

extern "C" void rpc__allow_remote_shutdown(uint8_t allow, rpc__shut_check_t check,
                                           status__t* status) {
  ServerPAB* s = ServerBlock();
  s->allow_remote_shutdown = allow;
  s->shutdown_check = check;
  *status = 0;
}

extern "C" uint8_t rpc__set_fault_mode(uint8_t mode) {
  ServerPAB* s = ServerBlock();
  uint8_t previous = s->fault_mode;
  s->fault_mode = mode;
  return previous;
}

extern "C" void rpc__set_auth_logger(rpc__auth_logger_t logger) { ServerBlock()->logger = logger; }

extern "C" void QRPS0_InqObject(handle_t handle, uuid__t* object, status__t* status) {
  auto* h = static_cast<ServerHandle*>(handle);
  Activity* a = h ? h->activity : nullptr;
  if (a && a->state == kStateWorking && a->call && a->call->request) {
    *object = hdr::GetUUID(a->call->request->data, hdr::kObject);
    *status = 0;
  } else {
    *status = QRP1_STC_NOT_IN_CALL;
  }
}
