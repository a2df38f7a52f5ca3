// The gateway runtime: the process's gateway record, start-up from the
// QTR_GATEWAY setting, the console command "gateway", opening gateways
// (service queue, zone pools, monitors and threads), listening, connecting,
// associations, sending through the service queue, and the two monitor
// threads of every zone.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gateway.h"
#include "ip_address.h"
#include "qfn/crf1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qtr/driver.h"
#include "qtr/qtr.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_monitor.h"
#include "socket_names.h"

namespace {

RAS1_EPB trace_unit = {"gateway", __FILE__, "QTR", 0, 0};
#define GW_TRACE(bits, ...)                                                                      \
  do {                                                                                         \
    if ((RAS1_Sync(&trace_unit) & (bits)) == (bits)) RAS1_Printf(&trace_unit, __LINE__, __VA_ARGS__); \
  } while (0)

constexpr uint32_t kRetryOpen = 30;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// The gateway's process record.
struct Cvt {
  BSS1_Lock lock;
  BSS1_Lock stripes[16];
  QTR0_cci_t* cci;
  QTRB_anchor_t* anchor;
  QTRBG_gdb_t* gateways;
  RES1_Class acb_class;
  uint16_t next_stripe;
};

enum RequestKind : uint32_t { OPEN_INTERFACE = 0, TRANSMIT = 1 };

struct Request {
  void* first;
  void* target;
  uint32_t kind;
  uint32_t delay;
};

void destroy_acb(void* object);

void new_cvt(void* block) {
  auto* cvt = static_cast<Cvt*>(block);
  BSS1_InitializeLock(&cvt->lock);
  for (BSS1_Lock& stripe : cvt->stripes) BSS1_InitializeLock(&stripe);
  cvt->cci = QTR0_LocateCCI(nullptr);
  RES1_Register(&cvt->acb_class, destroy_acb, "QTRBG_acb_t", strlen("QTRBG_acb_t"));
}

BSS1_Descriptor cvt_descriptor = {sizeof(Cvt), new_cvt, nullptr, 0, nullptr};

Cvt* locate_cvt() { return static_cast<Cvt*>(BSS1_ResolveProcess(&cvt_descriptor, __FILE__, __LINE__)); }

void post(QTRBG_gdb_t* gateway, void* first, void* target, uint32_t kind) {
  Request request{first, target, kind, 0};
  QTR0_ServiceRequest(static_cast<QTR0_sqa_t*>(gateway->queue), &request);
}

QTR1_stc_t set_options(QTRB_asd_t* asd, const QTRBG_bdb_t* bind) {
  int on = 1;
  QTR1_stc_t status = asd->vector->alter(asd, &on, OPT_NODELAY);
  if (status == QTR1_STC_OK) status = asd->vector->alter(asd, &on, OPT_NONBLOCKING);
  if (status == QTR1_STC_OK) asd->vector->alter(asd, &on, OPT_KEEPALIVE);
  if (status == QTR1_STC_OK && (bind->flags & BDB_SSL)) status = asd->vector->alter(asd, &on, OPT_SECURE);
  return status;
}

QTR1_stc_t use_acb(QTRBG_acb_t** out, QTRBG_zdb_t* zone, QTRBG_edb_t* endpoint, QTRB_asd_t* asd) {
  uint8_t peer[28];
  uint32_t length = 0;
  QTR1_stc_t status = asd->vector->get_remote(asd, peer, sizeof peer, &length);
  if (status != QTR1_STC_OK) return status;
  BSS1_GetLock(&zone->lock);
  auto* acb = static_cast<QTRBG_acb_t*>(zone->free_associations);
  if (acb) zone->free_associations = acb->link;
  BSS1_ReleaseLock(&zone->lock);
  if (acb == nullptr) acb = static_cast<QTRBG_acb_t*>(malloc(sizeof(QTRBG_acb_t)));
  if (acb == nullptr) return QTR1_STC_NOMEMORY;
  memset(acb, 0, sizeof *acb);
  Cvt* cvt = locate_cvt();
  BSS1_GetLock(&cvt->lock);
  acb->lock = &cvt->stripes[cvt->next_stripe];
  cvt->next_stripe = static_cast<uint16_t>((cvt->next_stripe + 1) % 16);
  BSS1_ReleaseLock(&cvt->lock);
  acb->zone = zone;
  acb->socket = asd;
  QTRB_AddrToString(peer, acb->peer, sizeof acb->peer);
  acb->rx_need = 8;
  if (RES1_Create(&acb->handle, cvt->acb_class, 0, acb) != 0) {
    BSS1_GetLock(&zone->lock);
    acb->link = static_cast<QTRBG_acb_t*>(zone->free_associations);
    zone->free_associations = acb;
    BSS1_ReleaseLock(&zone->lock);
    return QTR1_STC_NOMEMORY;
  }
  acb->endpoint = endpoint;
  *out = acb;
  return QTR1_STC_OK;
}

void free_queue(QTR1_buffer_t*& head, QTR1_buffer_t*& tail) {
  while (QTR1_buffer_t* buffer = head) {
    head = buffer->link;
    QTR1_FreeBuffer(buffer);
  }
  tail = nullptr;
}

void destroy_acb(void* object) {
  auto* acb = static_cast<QTRBG_acb_t*>(object);
  if (acb->endpoint) {
    // The traffic monitor may still look at the send queue of a connection it found ready,
    // under the connection's lock.
    BSS1_GetLock(acb->lock);
    free_queue(acb->in_head, acb->in_tail);
    free_queue(acb->out_head, acb->out_tail);
    BSS1_ReleaseLock(acb->lock);
    if (acb->capacity) free(acb->record);
    acb->record = nullptr;
    acb->capacity = 0;
    acb->endpoint->bind->interface->operations->disconnect(acb);
  }
  if (acb->socket) {
    acb->socket->vector->shutdown(acb->socket, 2);
    QTRB_SocketDestroy(acb->socket);
    acb->socket = nullptr;
  }
  QTRBG_zdb_t* zone = acb->zone;
  BSS1_GetLock(&zone->lock);
  acb->link = static_cast<QTRBG_acb_t*>(zone->free_associations);
  zone->free_associations = acb;
  BSS1_ReleaseLock(&zone->lock);
}

QTR1_stc_t listen_bind(QTRBG_bdb_t* bind) {
  QTR1_stc_t status = QTR1_STC_OK;
  QTRBG_zdb_t* zone = bind->interface->zone;
  for (QTRBG_edb_t* endpoint = bind->locals; endpoint; endpoint = endpoint->next) {
    QTRB_asd_t* asd = nullptr;
    status = QTRB_SocketCreate(&asd, bind->family, QTRB_STREAM);
    if (status != QTR1_STC_OK) return status;
    int on = 1;
    status = asd->vector->alter(asd, &on, OPT_REUSEADDR);
    uint8_t address[28];
    memcpy(address, endpoint->address, sizeof address);
    if (status == QTR1_STC_OK) status = asd->vector->bind(asd, address, bind->family->native_length);
    if (status == QTR1_STC_OK) status = asd->vector->listen(asd, -1);
    if (status == QTR1_STC_OK) status = asd->vector->alter(asd, &on, OPT_NONBLOCKING);
    if (status != QTR1_STC_OK) {
      QTRB_SocketDestroy(asd);
      return status;
    }
    QTRB_mse_t entry{asd, endpoint, QTRB_EVENT_READABLE};
    status = QTRB_SocketMonitorAttach(zone->connection_monitor, &entry, 1);
  }
  return status;
}

QTR1_stc_t bind_local(QTRBG_bdb_t* bind, QTRBG_edb_t* local, QTRB_asd_t** out) {
  QTRBG_pdb_t* pool = local->port == 0 ? bind->pool : nullptr;
  uint32_t tries = pool ? pool->count : 0;
  QTRBG_gdb_t* gateway = bind->interface->zone->gateway;
  for (;;) {
    uint8_t address[28];
    memcpy(address, local->address, sizeof address);
    if (pool) {
      if (tries == 0) return QTR1_STC_ENDPOINTPOOLEXHAUSTED;
      --tries;
      BSS1_GetLock(&gateway->lock);
      uint16_t port = pool->ports[pool->cursor];
      pool->cursor = static_cast<uint16_t>((pool->cursor + 1) % pool->count);
      BSS1_ReleaseLock(&gateway->lock);
      qtrb::set_port(address, port);
    }
    QTRB_asd_t* asd = nullptr;
    QTR1_stc_t status = QTRB_SocketCreate(&asd, bind->family, QTRB_STREAM);
    if (status != QTR1_STC_OK) return status;
    status = asd->vector->bind(asd, address, bind->family->native_length);
    if (status == QTR1_STC_OK) {
      *out = asd;
      return QTR1_STC_OK;
    }
    QTRB_SocketDestroy(asd);
    if (!pool || status != QTR1_STC_ENDPOINTINUSE) return status;
  }
}

uint32_t gateway_service(void* context, void* data) {
  (void)context;  // the gateway; requests name their targets
  auto* request = static_cast<Request*>(data);
  if (request->delay != 0) {
    uint32_t delay = request->delay;
    request->delay = 0;
    return delay;
  }
  if (request->kind == OPEN_INTERFACE) {
    auto* interface = static_cast<QTRBG_idb_t*>(request->target);
    QTR1_stc_t status = QTR1_STC_OK;
    if (!(interface->flags & IDB_CONNECTING)) {
      for (QTRBG_bdb_t* bind = interface->binds; bind && status == QTR1_STC_OK; bind = bind->next)
        status = listen_bind(bind);
    } else {
      status = QTR1_STC_CONNECTIONFAILURE;
      for (QTRBG_bdb_t* bind = interface->binds; bind && status != QTR1_STC_OK; bind = bind->next)
        for (QTRBG_edb_t* remote = bind->remotes; remote && status != QTR1_STC_OK; remote = remote->next)
          status = QTRBG_Connect(&interface->association, bind, remote, 0, true);
    }
    return status == QTR1_STC_OK ? 0 : kRetryOpen;
  }
  auto* acb = static_cast<QTRBG_acb_t*>(request->target);
  for (bool more = true; more;) {
    QTR1_buffer_t* finished = nullptr;
    QTR1_buffer_t* head = acb->out_head;
    uint32_t sent = 0;
    QTR1_stc_t status = head && acb->socket ? QTRB_SocketTransmit(acb->socket, head->data, head->length, &sent)
                                            : QTR1_STC_NOTREADY;
    BSS1_GetLock(acb->lock);
    more = false;
    if (status == QTR1_STC_OK) {
      head->length -= sent;
      if (head->length == 0) {
        acb->out_head = head->link;
        if (acb->out_head == nullptr) acb->out_tail = nullptr;
        finished = head;
        more = acb->out_head != nullptr;
      } else {
        head->data += sent;
        more = true;
      }
    } else if (status == QTR1_STC_NOTREADY) {
      more = (acb->flags & ACB_WRITABLE) != 0;
    } else {
      RES1_Destroy(acb->handle);
    }
    acb->flags &= ~ACB_WRITABLE;
    if (!more) acb->flags &= ~ACB_TRANSMIT_PENDING;
    BSS1_ReleaseLock(acb->lock);
    if (finished) QTR1_FreeBuffer(finished);
  }
  RES1_Drop(acb->handle);
  return 0;
}

void open_interfaces(QTRBG_zdb_t* zone, QTRBG_idb_t* list) {
  for (QTRBG_idb_t* interface = list; interface; interface = interface->next) {
    if (interface->flags & (IDB_RELAY | IDB_DOWNSTREAM)) post(zone->gateway, zone, interface, OPEN_INTERFACE);
    GW_TRACE(RAS1_STATE, "Interface %s startup complete\n", interface->name);
    open_interfaces(zone, interface->downstream);
  }
}

void* connection_monitor(void* argument) {
  auto* zone = static_cast<QTRBG_zdb_t*>(argument);
  uint32_t backoff = 5;
  for (;;) {
    QTRB_mse_t** ready = nullptr;
    uint32_t count = 0;
    QTR1_stc_t status = QTRB_SocketMonitorWait(zone->connection_monitor, kWaitForever, &ready, &count);
    if (status == QTR1_STC_NOTREADY) continue;
    if (status != QTR1_STC_OK) break;
    bool again = true;
    while (again) {
      again = false;
      for (uint32_t i = 0; i < count; ++i) {
        QTRB_mse_t* entry = ready[i];
        if (entry == nullptr) continue;
        auto* endpoint = static_cast<QTRBG_edb_t*>(entry->context);
        QTRBG_bdb_t* bind = endpoint->bind;
        QTRB_asd_t* accepted = nullptr;
        uint8_t peer[28];
        uint32_t length = 0;
        status = QTRB_SocketAccept(&accepted, entry->descriptor, peer, sizeof peer, &length);
        if (status == QTR1_STC_NOTREADY) {
          ready[i] = nullptr;
          continue;
        }
        if (status != QTR1_STC_OK) {
          QTRB_SocketReset(entry->descriptor, QTRB_EVENT_READABLE);
          if (backoff == 5)
            GW_TRACE(RAS1_STATE, "zone %s suspending new connections: %08lX\n", zone->name,
                     static_cast<unsigned long>(status));
          BSS1_Sleep(backoff);
          if (backoff < 120) backoff += 5;
          ready[i] = nullptr;
          continue;
        }
        if (backoff != 5) {
          GW_TRACE(RAS1_STATE, "zone %s resuming new connections\n", zone->name);
          backoff = 5;
        }
        again = true;
        if (bind->remotes) {
          bool admitted = false;
          for (QTRBG_edb_t* remote = bind->remotes; remote && !admitted; remote = remote->next)
            admitted = qtrb::same_host(remote->address, peer) && qtrb::port_of(remote->address) == qtrb::port_of(peer);
          if (!admitted) {
            GW_TRACE(RAS1_ERROR, "Connection refused\n");
            QTRB_SocketDestroy(accepted);
            continue;
          }
        }
        if (set_options(accepted, bind) != QTR1_STC_OK) {
          QTRB_SocketDestroy(accepted);
          continue;
        }
        QTRBG_acb_t* acb = nullptr;
        if (use_acb(&acb, zone, endpoint, accepted) != QTR1_STC_OK) {
          QTRB_SocketDestroy(accepted);
          continue;
        }
        uint32_t handle = acb->handle;
        if (bind->interface->operations->connect(bind, acb) != QTR1_STC_OK) RES1_Destroy(handle);
        RES1_Drop(handle);
      }
    }
  }
  return nullptr;
}

void* traffic_monitor(void* argument) {
  auto* zone = static_cast<QTRBG_zdb_t*>(argument);
  auto* pool = static_cast<QTR1_pool_t*>(zone->buffer_pool);
  for (;;) {
    QTRB_mse_t** ready = nullptr;
    uint32_t count = 0;
    QTR1_stc_t status = QTRB_SocketMonitorWait(zone->traffic_monitor, kWaitForever, &ready, &count);
    if (status == QTR1_STC_NOTREADY) continue;
    if (status != QTR1_STC_OK) break;
    // Every ready connection is held over the pass: reading one may end another (its relay
    // partner), whose block would otherwise go back to the zone and be handed to a new
    // connection while this pass still looks at it.
    const RES1_Class held_class = locate_cvt()->acb_class;
    std::vector<RES1_Handle> held(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
      if (ready[i] == nullptr) continue;
      const RES1_Handle handle = static_cast<QTRBG_acb_t*>(ready[i]->context)->handle;
      if (RES1_Use(handle, held_class, nullptr) == 0)
        held[i] = handle;
      else
        ready[i] = nullptr;
    }
    bool again = true;
    while (again) {
      again = false;
      for (uint32_t i = 0; i < count; ++i) {
        QTRB_mse_t* entry = ready[i];
        if (entry == nullptr) continue;
        auto* acb = static_cast<QTRBG_acb_t*>(entry->context);
        if (entry->events & QTRB_EVENT_WRITABLE) {
          entry->events &= ~QTRB_EVENT_WRITABLE;
          BSS1_GetLock(acb->lock);
          // A connection ended meanwhile takes no new hold, and its send is not posted.
          if (!(acb->flags & ACB_TRANSMIT_PENDING) && acb->out_head &&
              RES1_Use(acb->handle, held_class, nullptr) == 0) {
            acb->flags |= ACB_TRANSMIT_PENDING;
            post(zone->gateway, zone, acb, TRANSMIT);
          } else if (acb->flags & ACB_TRANSMIT_PENDING) {
            acb->flags |= ACB_WRITABLE;
          }
          BSS1_ReleaseLock(acb->lock);
        }
        if (!(entry->events & (QTRB_EVENT_READABLE | QTRB_EVENT_CLOSED))) {
          ready[i] = nullptr;
          continue;
        }
        QTR1_buffer_t** reserve = nullptr;
        uint32_t reserved = 0;
        if (QTR1_ReserveBuffers(&reserve, &reserved, pool) != QTR1_STC_OK || reserved == 0) {
          QTRB_SocketMonitorReset(zone->traffic_monitor, entry->descriptor, 0, 1, 0);
          BSS1_Sleep(15);
          again = true;
          continue;
        }
        QTR1_buffer_t* buffer = reserve[0];
        uint32_t received = 0;
        status = QTRB_SocketReceive(entry->descriptor, buffer->data, buffer->capacity, &received);
        if (status == QTR1_STC_OK) {
          buffer->length = received;
          // The read may end the association (a record it refuses): it is held over the
          // read, and a connection whose association has ended is read no further.
          const RES1_Handle handle = acb->handle;
          const RES1_Class cls = locate_cvt()->acb_class;
          if (RES1_Use(handle, cls, nullptr) != 0) {
            ready[i] = nullptr;
            continue;
          }
          acb->endpoint->bind->interface->operations->read(acb, buffer);
          RES1_Drop(handle);
          if (RES1_Use(handle, cls, nullptr) == 0) {
            RES1_Drop(handle);
            again = true;
          } else {
            ready[i] = nullptr;
          }
        } else if (status == QTR1_STC_NOTREADY) {
          ready[i] = nullptr;
        } else {
          QTRB_mse_t detach{entry->descriptor, nullptr, 0};
          QTRB_SocketMonitorDetach(zone->traffic_monitor, &detach, 1);
          ready[i] = nullptr;
          RES1_Destroy(acb->handle);
        }
      }
    }
    for (RES1_Handle handle : held)
      if (handle != 0) RES1_Drop(handle);
  }
  return nullptr;
}

bool start_thread(void* (*routine)(void*), void* argument) {
  qth::pthread_t thread;
  QTR0_cci_t* cci = locate_cvt()->cci;
  if (qth::pthread_create_6201(&thread, cci ? &cci->thread_attribute : nullptr, routine, argument) != 0) return false;
  qth::pthread_detach_6201(thread);
  return true;
}

// The console's "load" reads documents of the configuration directory only.
bool configuration_path(const std::string& name, std::string* path) {
  return qfn::ResolveUnder(qfn::NativePath(name), qfn::InstallPath("config"), path);
}

void load_at_startup(const char* path) {
  BSS1_Format* format = nullptr;
  RAS1_BeginFormat(&trace_unit, __LINE__, 4, &format);
  if (format) BSS1_PrintFormat(format, "\n\nLoading gateway configuration: \"%s\"\n\n", path);
  QTRBG_gdb_t* gateway = nullptr;
  BSS1_Format* target = format;
  BSS1_Format* discard = nullptr;
  if (target == nullptr) {
    BSS1_NewFormat(&discard, [](void*, const uint8_t*, size_t) {}, nullptr);
    target = discard;
  }
  QTR1_stc_t status = QTRBG_ConfigurationLoader(path, target, &gateway);
  if (format) {
    BSS1_PrintFormat(format, "\nGateway configuration status: %08lX\n\n", static_cast<unsigned long>(status));
    BSS1_EndFormat(format);
  }
  if (discard) BSS1_EndFormat(discard);
  if (status == QTR1_STC_OK) QTRBG_OpenGateway(gateway);
}

}  // namespace

RES1_Class QTRBG_AssociationClass() { return locate_cvt()->acb_class; }

bool QTRBG_GatewayOpen(const char* name) {
  Cvt* cvt = locate_cvt();
  BSS1_GetLock(&cvt->lock);
  bool found = false;
  for (QTRBG_gdb_t* g = cvt->gateways; g && !found; g = g->next) found = strcmp(g->name, name) == 0;
  BSS1_ReleaseLock(&cvt->lock);
  return found;
}

QTR1_stc_t QTRBG_OpenGateway(QTRBG_gdb_t* gateway) {
  Cvt* cvt = locate_cvt();
  BSS1_GetLock(&cvt->lock);
  gateway->next = cvt->gateways;
  cvt->gateways = gateway;
  BSS1_ReleaseLock(&cvt->lock);
  BSS1_GetLock(&gateway->lock);
  QTR1_stc_t status = QTR1_STC_OK;
  if (!(gateway->flags & 1)) {
    QTR0_sqa_t* queue = nullptr;
    status = QTR0_NewServiceQueue(&queue, gateway_service, gateway, gateway->threads, "gateway", sizeof(Request));
    if (status != QTR1_STC_OK) {
      // Every request of a gateway goes through its queue: no queue, no gateway.
      BSS1_ReleaseLock(&gateway->lock);
      return status;
    }
    gateway->queue = queue;
    gateway->flags |= 1;
  }
  for (QTRBG_zdb_t* zone = gateway->zones; zone; zone = zone->next) {
    QTR1_pool_t* pool = nullptr;
    status = QTR1_NewPool(&pool, 2048, 32, 128);
    if (status == QTR1_STC_OK) status = QTRB_SocketMonitorOpen(&zone->connection_monitor, 0, 0);
    if (status == QTR1_STC_OK) status = QTRB_SocketMonitorOpen(&zone->traffic_monitor, 0, 0);
    if (status != QTR1_STC_OK) continue;
    zone->buffer_pool = pool;
    open_interfaces(zone, zone->interfaces);
    if (!start_thread(connection_monitor, zone) || !start_thread(traffic_monitor, zone)) {
      status = QTR1_STC_CREATETHREADFAILED;
      continue;
    }
    GW_TRACE(RAS1_STATE, "Zone %s startup complete: maxconn=%u\n", zone->name, zone->maxconn);
  }
  if (status == QTR1_STC_OK) GW_TRACE(RAS1_STATE, "Gateway %s startup complete\n", gateway->name);
  BSS1_ReleaseLock(&gateway->lock);
  return status;
}

void QTRBG_PostOpen(QTRBG_idb_t* interface) { post(interface->zone->gateway, interface->zone, interface, OPEN_INTERFACE); }

QTR1_stc_t QTRBG_Connect(uint32_t* handle, QTRBG_bdb_t* bind, QTRBG_edb_t* first, uint32_t correlator, bool quiet) {
  QTRB_asd_t* asd = nullptr;
  QTRBG_edb_t* connected = nullptr;
  for (QTRBG_edb_t* remote = first; remote && !connected; remote = remote->next) {
    for (QTRBG_edb_t* local = bind->locals; local && !connected; local = local->next) {
      if (bind_local(bind, local, &asd) != QTR1_STC_OK) continue;
      if (quiet) asd->asdFlags |= ASD_QUIET_CONNECT;
      if (asd->vector->connect(asd, remote->address, bind->family->native_length) == QTR1_STC_OK) {
        connected = remote;
      } else {
        QTRB_SocketDestroy(asd);
        asd = nullptr;
      }
    }
  }
  if (connected == nullptr) return QTR1_STC_CONNECTIONFAILURE;
  QTR1_stc_t status = set_options(asd, bind);
  QTRBG_acb_t* acb = nullptr;
  if (status == QTR1_STC_OK) status = use_acb(&acb, bind->interface->zone, connected, asd);
  if (status != QTR1_STC_OK) {
    QTRB_SocketDestroy(asd);
    return status;
  }
  if (quiet) GW_TRACE(RAS1_STATE, "Interface %s connection active: %s\n", bind->interface->name, acb->peer);
  acb->correlator = correlator;
  *handle = acb->handle;
  uint32_t own = acb->handle;
  QTRBG_AttachTraffic(acb);
  RES1_Drop(own);
  return QTR1_STC_OK;
}

QTR1_stc_t QTRBG_AttachTraffic(QTRBG_acb_t* acb) {
  QTRB_mse_t entry{acb->socket, acb, QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE};
  return QTRB_SocketMonitorAttach(acb->zone->traffic_monitor, &entry, 1);
}

QTR1_stc_t QTRBG_SendBuffer(QTRBG_gdb_t* gateway, QTRBG_acb_t* acb, QTR1_buffer_t* buffer) {
  buffer->link = nullptr;
  BSS1_GetLock(acb->lock);
  if (acb->out_tail) acb->out_tail->link = buffer;
  else acb->out_head = buffer;
  acb->out_tail = buffer;
  if (!(acb->flags & ACB_TRANSMIT_PENDING)) {
    acb->flags |= ACB_TRANSMIT_PENDING;
    RES1_Use(acb->handle, locate_cvt()->acb_class, nullptr);
    post(gateway, gateway, acb, TRANSMIT);
  }
  BSS1_ReleaseLock(acb->lock);
  return QTR1_STC_OK;
}

namespace {

int gateway_command(const char* arguments, BSS1_Format* output, const CRF1_Record* record) {
  Cvt* cvt = locate_cvt();
  std::string subcommand = record && record->subcommand ? record->subcommand : "";
  if (subcommand == "status") {
    // Gateways are only ever put in front, complete, under the lock: the chain from the head
    // read under it stays whole. A zone's count is its lock's.
    BSS1_GetLock(&cvt->lock);
    QTRBG_gdb_t* first = cvt->gateways;
    BSS1_ReleaseLock(&cvt->lock);
    for (QTRBG_gdb_t* gateway = first; gateway; gateway = gateway->next) {
      BSS1_PrintFormat(output, "Gateway %s\n", gateway->name);
      for (QTRBG_zdb_t* zone = gateway->zones; zone; zone = zone->next) {
        BSS1_GetLock(&zone->lock);
        const uint32_t active = zone->active;
        BSS1_ReleaseLock(&zone->lock);
        BSS1_PrintFormat(output, "Zone %s: %u of %u connections\n", zone->name, active,
                         zone->maxconn);
      }
    }
  } else if (subcommand == "load") {
    LEX1_Token token;
    int count = 0;
    if (LEX1_Parse(output, &arguments, 1, 1, 0, &token, &count, nullptr, nullptr, nullptr) != 0) return 0;
    std::string path;
    QTR1_stc_t status = QTR1_STC_GATEWAYCONFIGFILENOTFOUND;
    QTRBG_gdb_t* gateway = nullptr;
    if (configuration_path(token.text, &path)) status = QTRBG_ConfigurationLoader(path.c_str(), output, &gateway);
    BSS1_PrintFormat(output, "configuration load status: %08lX\n", static_cast<unsigned long>(status));
    QTRBG_ReleaseGateway(gateway);
  } else if (subcommand == "dumpcvt") {
    LEX1_Token token;
    int count = 0;
    if (LEX1_Parse(output, &arguments, 1, 0, 0, &token, &count, nullptr, nullptr, nullptr) != 0) return 0;
    BSS1_Dump(output, cvt, sizeof *cvt, nullptr);
  }
  return 0;
}

}  // namespace

extern "C" void QTRBG_InitializeGateway(void* anchor) {
  Cvt* cvt = locate_cvt();
  cvt->anchor = static_cast<QTRB_anchor_t*>(anchor);
  CRF1_Command* command = nullptr;
  CRF1_Register(&command, 0, cvt, "gateway", 0, "Manage Firewall Gateway", 0);
  if (command) {
    CRF1_Subcommand(command, gateway_command, nullptr, "status", 0, "Display gateway status", 0);
    CRF1_Subcommand(command, gateway_command, nullptr, "load", 0, "Load gateway XML configuration file", 0);
    CRF1_Subcommand(command, gateway_command, nullptr, "dumpcvt", 0, "", 0);
  }
  const char* path = BSS1_LocateEnv("QTR_GATEWAY");
  if (path && *path) load_at_startup(path);
}
