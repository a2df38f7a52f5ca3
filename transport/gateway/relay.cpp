// Relay and proxy: circuit slots, relay records between gateways, and the
// operations of relay (listen, connect) and proxy (proxy, local) interfaces.
//
// Relay record header: 16-bit big-endian length (header included), a check
// byte that makes the XOR of the eight header bytes 0, the type, and the
// 32-bit little-endian circuit identifier (CIT).

#include <cstdlib>
#include <cstring>

#include "gateway.h"
#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qtr/qtr.h"
#include "socket_descriptor.h"
#include "socket_monitor.h"

namespace {

RAS1_EPB trace_unit = {"gateway relay", __FILE__, "QTR", 0, 0};
#define GW_TRACE(bits, ...)                                                                            \
  do {                                                                                                 \
    if ((RAS1_Sync(&trace_unit) & (bits)) == (bits)) RAS1_Printf(&trace_unit, __LINE__, __VA_ARGS__); \
  } while (0)

constexpr uint32_t kHeader = 8;
constexpr uint32_t kMaxRecord = 16376;
constexpr uint32_t kInUse = 0x1000;

enum RecordType : uint8_t { OPEN = 0, CONFIRM = 1, CLOSE = 2, DATA = 3 };

// An interface's relay connection is set and cleared by the connection threads and read by
// every thread that relays a record: under its zone's lock.
uint32_t association_of(QTRBG_idb_t* x) {
  if (x == nullptr) return 0;
  BSS1_GetLock(&x->zone->lock);
  uint32_t association = x->association;
  BSS1_ReleaseLock(&x->zone->lock);
  return association;
}

QTRBG_acb_t* use_acb(uint32_t handle) {
  void* object = nullptr;
  if (handle == 0 || RES1_Use(handle, QTRBG_AssociationClass(), &object) != 0) return nullptr;
  return static_cast<QTRBG_acb_t*>(object);
}

// Slot operations; the zone's lock is held by the caller.
QTRBG_slot_t* allocate(QTRBG_zdb_t* zone, QTRBG_idb_t* opener) {
  if (zone->free_head == 0) return nullptr;
  QTRBG_slot_t* slot = &zone->slots[(zone->free_head - 1) & 0xFFF];
  zone->free_head = slot->link;
  slot->cit |= kInUse;
  // The slot's link holds the opening interface, kept in the zone's opener table.
  slot->link = 0;
  (void)opener;
  slot->downstream = slot->upstream = 0;
  ++zone->active;
  return slot;
}

QTRBG_slot_t* lookup(QTRBG_zdb_t* zone, uint32_t cit) {
  uint32_t index = cit & 0xFFF;
  if (index >= zone->maxconn || !(cit & kInUse) || zone->slots[index].cit != cit) return nullptr;
  return &zone->slots[index];
}

void release(QTRBG_zdb_t* zone, uint32_t cit) {
  uint32_t index = cit & 0xFFF;
  if (index >= zone->maxconn || zone->slots[index].cit != cit) return;
  QTRBG_slot_t& slot = zone->slots[index];
  slot.link = zone->free_head;
  zone->free_head = index + 1;
  slot.cit = cit + 0x5000;
  --zone->active;
}

QTR1_stc_t transmit(uint32_t handle, bool relay, uint32_t cit, uint8_t type, const void* data, uint32_t length) {
  QTRBG_acb_t* acb = use_acb(handle);
  if (acb == nullptr) return QTR1_STC_BADCIRCUITHANDLE;
  auto* pool = static_cast<QTR1_pool_t*>(acb->zone->buffer_pool);
  const auto* bytes = static_cast<const uint8_t*>(data);
  QTR1_stc_t status = QTR1_STC_OK;
  uint32_t header = relay ? kHeader : 0;
  do {
    QTR1_buffer_t* buffer = nullptr;
    status = QTR1_GetBuffer(&buffer, pool, 0);
    if (status != QTR1_STC_OK) break;
    uint32_t n = buffer->capacity - header;
    if (n > length) n = length;
    memcpy(buffer->data + header, bytes, n);
    buffer->length = n + header;
    if (relay) {
      uint8_t* h = buffer->data;
      h[0] = static_cast<uint8_t>(buffer->length >> 8);
      h[1] = static_cast<uint8_t>(buffer->length);
      h[2] = 0;
      h[3] = type;
      qfn::StoreLE32(h + 4, cit);
      h[2] = h[0] ^ h[1] ^ h[3] ^ h[4] ^ h[5] ^ h[6] ^ h[7];
    }
    bytes += n;
    length -= n;
    status = QTRBG_SendBuffer(acb->zone->gateway, acb, buffer);
  } while (status == QTR1_STC_OK && length > 0);
  RES1_Drop(handle);
  return status;
}

void destroy(uint32_t handle) {
  if (handle != 0) RES1_Destroy(handle);
}

void send_close(uint32_t handle, uint32_t cit, QTR1_stc_t status, bool with_status) {
  uint8_t data[4];
  qfn::StoreLE32(data, status);
  QTRBG_RelayTransmit(handle, cit, CLOSE, data, with_status ? 4 : 0);
}

}  // namespace

QTR1_stc_t QTRBG_RelayTransmit(uint32_t handle, uint32_t cit, uint8_t type, const void* data, uint32_t length) {
  return transmit(handle, true, cit, type, data, length);
}

QTR1_stc_t QTRBG_ProxyTransmit(uint32_t handle, const void* data, uint32_t length) {
  return transmit(handle, false, 0, DATA, data, length);
}

namespace {

// The opening interface of each slot in use (a slot's link field is 32 bits,
// too small for a pointer).
struct SlotTable {
  QTRBG_zdb_t* zone;
  QTRBG_idb_t** openers;
  SlotTable* next;
};
SlotTable* tables = nullptr;
BSS1_Lock tables_lock{};

QTRBG_idb_t** openers_of(QTRBG_zdb_t* zone) {
  BSS1_GetLock(&tables_lock);
  SlotTable* t = tables;
  while (t && t->zone != zone) t = t->next;
  if (t == nullptr) {
    t = static_cast<SlotTable*>(calloc(1, sizeof(SlotTable)));
    t->zone = zone;
    t->openers = static_cast<QTRBG_idb_t**>(calloc(zone->maxconn, sizeof(QTRBG_idb_t*)));
    t->next = tables;
    tables = t;
  }
  BSS1_ReleaseLock(&tables_lock);
  return t->openers;
}

QTRBG_idb_t* opener_of(QTRBG_zdb_t* zone, uint32_t index) { return openers_of(zone)[index]; }
void set_opener(QTRBG_zdb_t* zone, uint32_t index, QTRBG_idb_t* opener) { openers_of(zone)[index] = opener; }

bool is_proxy(const QTRBG_idb_t* interface) { return !(interface->flags & IDB_RELAY); }

// The record just assembled in `acb`, arrived on interface x.
void handle_record(QTRBG_acb_t* acb, QTRBG_idb_t* x) {
  QTRBG_zdb_t* zone = acb->zone;
  const uint8_t* record = acb->record;
  uint32_t length = acb->rx_need;
  uint8_t type = record[3];
  uint32_t cit = qfn::LoadLE32(record + 4);
  const uint8_t* data = record + kHeader;
  uint32_t data_length = length - kHeader;
  if (type > DATA) return;
  const bool downstream = (x->flags & IDB_DOWNSTREAM) != 0;
  uint32_t relay = association_of(x);
  BSS1_GetLock(&zone->lock);
  QTRBG_slot_t* slot = type == OPEN ? allocate(zone, x) : lookup(zone, cit);
  uint32_t own = 0, other_reference = 0;
  QTRBG_idb_t* other = nullptr;
  if (slot) {
    uint32_t index = static_cast<uint32_t>(slot - zone->slots);
    own = slot->cit;
    if (type == OPEN) set_opener(zone, index, x);
    if (type == OPEN) (downstream ? slot->downstream : slot->upstream) = cit;
    other = downstream ? x->upstream : opener_of(zone, index);
    other_reference = downstream ? slot->upstream : slot->downstream;
  }
  BSS1_ReleaseLock(&zone->lock);
  if (slot == nullptr) {
    if (type == OPEN) send_close(relay, cit, QTR1_STC_CONNECTIONLIMITREACHED, true);
    return;
  }
  uint32_t this_reference = type == OPEN ? cit : (downstream ? slot->downstream : slot->upstream);
  bool release_slot = false;
  QTR1_stc_t failure = QTR1_STC_OK;
  if (type == OPEN) {
    GW_TRACE(RAS1_DETAIL, "Allocated CIT %08lX for %s\n", static_cast<unsigned long>(own), x->name);
    if (!is_proxy(other)) {
      failure = QTRBG_RelayTransmit(association_of(other), own, OPEN, data, data_length);
      release_slot = failure != QTR1_STC_OK;
    } else {
      QTRBG_bdb_t* bind = other->binds;
      while (bind && !(bind->service_length == data_length && memcmp(bind->service, data, data_length) == 0))
        bind = bind->next;
      if (bind == nullptr) {
        failure = QTR1_STC_BADSERVICENAME;
        release_slot = true;
      } else {
        uint32_t handle = 0;
        failure = QTRBG_Connect(&handle, bind, bind->remotes, own, false);
        if (failure == QTR1_STC_OK) {
          BSS1_GetLock(&zone->lock);
          bool live = lookup(zone, own) != nullptr;
          if (live) (downstream ? slot->upstream : slot->downstream) = handle;
          BSS1_ReleaseLock(&zone->lock);
          if (!live) {
            destroy(handle);
            send_close(relay, cit, QTR1_STC_OK, true);
            return;
          }
          uint8_t confirm[4];
          qfn::StoreLE32(confirm, own);
          if (QTRBG_RelayTransmit(relay, cit, CONFIRM, confirm, 4) != QTR1_STC_OK) {
            destroy(handle);
            release_slot = true;
          }
        } else {
          release_slot = true;
        }
      }
    }
    if (failure != QTR1_STC_OK) send_close(relay, cit, failure, true);
  } else if (type == CONFIRM) {
    if (data_length != 4) {
      send_close(relay, this_reference, QTR1_STC_OK, false);
      release_slot = true;
    } else {
      uint32_t peer = qfn::LoadLE32(data);
      BSS1_GetLock(&zone->lock);
      if (lookup(zone, own)) (downstream ? slot->downstream : slot->upstream) = peer;
      BSS1_ReleaseLock(&zone->lock);
      this_reference = peer;
      if (is_proxy(other)) {
        QTRBG_acb_t* client = use_acb(other_reference);
        if (client == nullptr) {
          send_close(relay, this_reference, QTR1_STC_OK, false);
          release_slot = true;
        } else {
          if (QTRBG_AttachTraffic(client) != QTR1_STC_OK) destroy(client->handle);
          RES1_Drop(client->handle);
        }
      } else {
        uint8_t confirm[4];
        qfn::StoreLE32(confirm, own);
        failure = QTRBG_RelayTransmit(association_of(other), other_reference, CONFIRM, confirm, 4);
      }
    }
  } else if (type == CLOSE) {
    if (is_proxy(other)) destroy(other_reference);
    else
      QTRBG_RelayTransmit(association_of(other), other_reference, CLOSE, data, data_length);
    release_slot = true;
  } else {
    failure = is_proxy(other) ? QTRBG_ProxyTransmit(other_reference, data, data_length)
                              : QTRBG_RelayTransmit(association_of(other), other_reference, DATA,
                                                    data, data_length);
  }
  if (failure != QTR1_STC_OK && type != OPEN) {
    send_close(relay, this_reference, failure, true);
    release_slot = true;
  }
  if (release_slot) {
    BSS1_GetLock(&zone->lock);
    GW_TRACE(RAS1_DETAIL, "Releasing CIT %08lX for %s\n", static_cast<unsigned long>(own), x->name);
    release(zone, own);
    BSS1_ReleaseLock(&zone->lock);
  }
}

void relay_read(QTRBG_acb_t* acb, QTR1_buffer_t* buffer) {
  QTR1_UseBuffer(buffer);
  buffer->link = nullptr;
  if (acb->in_tail) acb->in_tail->link = buffer;
  else acb->in_head = buffer;
  acb->in_tail = buffer;
  QTRBG_idb_t* x = acb->endpoint->bind->interface;
  while (acb->in_head) {
    QTR1_buffer_t* head = acb->in_head;
    uint32_t n = acb->rx_need - acb->position;
    if (n > head->length) n = head->length;
    if (acb->position + n > acb->capacity) {
      uint32_t unit = head->capacity ? head->capacity : 2048;
      uint32_t capacity = (acb->position + n + unit - 1) / unit * unit;
      auto* area = static_cast<uint8_t*>(malloc(capacity));
      if (area == nullptr) return;
      if (acb->position) memcpy(area, acb->record, acb->position);
      free(acb->record);
      acb->record = area;
      acb->capacity = capacity;
    }
    memcpy(acb->record + acb->position, head->data, n);
    if (n == head->length) {
      acb->in_head = head->link;
      if (acb->in_head == nullptr) acb->in_tail = nullptr;
      QTR1_FreeBuffer(head);
    } else {
      head->data += n;
      head->length -= n;
    }
    bool header_done = acb->position < kHeader && acb->position + n >= kHeader;
    acb->position += n;
    if (header_done) {
      const uint8_t* h = acb->record;
      uint32_t length = static_cast<uint32_t>(h[0] << 8 | h[1]);
      uint8_t check = 0;
      for (uint32_t i = 0; i < kHeader; ++i) check ^= h[i];
      if (check != 0 || length < kHeader || length > kMaxRecord) {
        RES1_Destroy(acb->handle);
        return;
      }
      acb->rx_need = length;
    }
    GW_TRACE(RAS1_DETAIL, "pos=%u, need=%u\n", acb->position, acb->rx_need);
    if (acb->position == acb->rx_need) {
      handle_record(acb, x);
      acb->position = 0;
      acb->rx_need = kHeader;
    }
  }
}

QTR1_stc_t relay_connect(QTRBG_bdb_t* bind, QTRBG_acb_t* acb) {
  QTRBG_idb_t* x = bind->interface;
  BSS1_GetLock(&x->zone->lock);
  x->association = acb->handle;
  BSS1_ReleaseLock(&x->zone->lock);
  GW_TRACE(RAS1_STATE, "Interface %s connection active: %s\n", x->name, acb->peer);
  return QTRBG_AttachTraffic(acb);
}

void relay_disconnect(QTRBG_acb_t* acb) {
  QTRBG_idb_t* x = acb->endpoint->bind->interface;
  QTRBG_zdb_t* zone = acb->zone;
  BSS1_GetLock(&x->zone->lock);
  if (x->association == acb->handle) x->association = 0;
  BSS1_ReleaseLock(&x->zone->lock);
  GW_TRACE(RAS1_STATE, "Interface %s connection lost: %s\n", x->name, acb->peer);
  const bool downstream = (x->flags & IDB_DOWNSTREAM) != 0;
  for (uint32_t i = 0; i < zone->maxconn; ++i) {
    BSS1_GetLock(&zone->lock);
    QTRBG_slot_t& slot = zone->slots[i];
    QTRBG_idb_t* opener = (slot.cit & kInUse) ? opener_of(zone, i) : nullptr;
    bool ours = opener && (downstream ? opener == x : opener->upstream == x);
    uint32_t reference = 0;
    if (ours) {
      reference = downstream ? slot.upstream : slot.downstream;
      release(zone, slot.cit);
    }
    BSS1_ReleaseLock(&zone->lock);
    if (!ours) continue;
    QTRBG_idb_t* other = downstream ? x->upstream : opener;
    if (is_proxy(other)) destroy(reference);
    else if (uint32_t relay = association_of(other))
      send_close(relay, reference, QTR1_STC_DISCONNECTED, true);
  }
  if (x->flags & IDB_CONNECTING) QTRBG_PostOpen(x);
}

QTR1_stc_t proxy_connect(QTRBG_bdb_t* bind, QTRBG_acb_t* acb) {
  QTRBG_idb_t* x = bind->interface;
  QTRBG_zdb_t* zone = acb->zone;
  BSS1_GetLock(&zone->lock);
  QTRBG_slot_t* slot = allocate(zone, x);
  uint32_t cit = 0;
  if (slot) {
    cit = slot->cit;
    set_opener(zone, cit & 0xFFF, x);
    slot->downstream = acb->handle;
  }
  BSS1_ReleaseLock(&zone->lock);
  if (slot == nullptr) return QTR1_STC_CONNECTIONLIMITREACHED;
  acb->correlator = cit;
  QTR1_stc_t status = QTRBG_RelayTransmit(association_of(x->upstream), cit, OPEN, bind->service,
                                          bind->service_length);
  if (status != QTR1_STC_OK) return status;
  GW_TRACE(RAS1_DETAIL, "Allocated CIT %08lX to %s at %s\n", static_cast<unsigned long>(cit), acb->peer, x->name);
  return QTR1_STC_OK;
}

// The relay handle and reference of a proxy connection's circuit; the
// zone's lock is held.
bool proxy_route(QTRBG_acb_t* acb, uint32_t* relay, uint32_t* reference) {
  QTRBG_zdb_t* zone = acb->zone;
  QTRBG_slot_t* slot = lookup(zone, acb->correlator);
  if (slot == nullptr) return false;
  QTRBG_idb_t* x = acb->endpoint->bind->interface;
  if (x->flags & IDB_DOWNSTREAM) {
    *relay = x->upstream->association;
    *reference = slot->upstream;
  } else {
    *relay = opener_of(zone, acb->correlator & 0xFFF)->association;
    *reference = slot->downstream;
  }
  return true;
}

void proxy_read(QTRBG_acb_t* acb, QTR1_buffer_t* buffer) {
  uint32_t relay = 0, reference = 0;
  BSS1_GetLock(&acb->zone->lock);
  bool found = proxy_route(acb, &relay, &reference);
  BSS1_ReleaseLock(&acb->zone->lock);
  if (found) QTRBG_RelayTransmit(relay, reference, DATA, buffer->data, buffer->length);
}

void proxy_disconnect(QTRBG_acb_t* acb) {
  if (acb->correlator == 0) return;
  uint32_t relay = 0, reference = 0;
  BSS1_GetLock(&acb->zone->lock);
  bool found = proxy_route(acb, &relay, &reference);
  if (found) release(acb->zone, acb->correlator);
  BSS1_ReleaseLock(&acb->zone->lock);
  if (found && relay) {
    send_close(relay, reference, QTR1_STC_DISCONNECTED, true);
    GW_TRACE(RAS1_DETAIL, "Released CIT %08lX from %s for %s\n", static_cast<unsigned long>(acb->correlator),
             acb->peer, acb->endpoint->bind->interface->name);
  }
  acb->correlator = 0;
}

void no_writable(QTRBG_acb_t*) {}

const QTRBG_operations_t kRelay = {relay_connect, relay_read, no_writable, relay_disconnect};
const QTRBG_operations_t kProxy = {proxy_connect, proxy_read, no_writable, proxy_disconnect};

}  // namespace

const QTRBG_operations_t* QTRBG_RelayOperations() { return &kRelay; }
const QTRBG_operations_t* QTRBG_ProxyOperations() { return &kProxy; }
