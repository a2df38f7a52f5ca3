// Bindings and circuits: creation, binding, the circuit index, use counts,
// deletion, reuse of outbound bindings, and calls to resolved destinations.
#include "endpoints.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qtr {

namespace {

// Trailing areas are laid out behind the 8-aligned header; the external
// address is placed so that its common form starts on an 8-byte boundary.
uint32_t ExternalAreaSize(const TCB* tcb) { return 8 + RoundUp8(tcb->fcb->own.avt.max_common_length); }

uint8_t* AlignedExternal(uint8_t* area, uint32_t header_length) { return area + 8 - header_length; }

void ListRemove(BindingList& list, BCB* bcb) {
  if (bcb->reuse_prev) bcb->reuse_prev->reuse_next = bcb->reuse_next;
  else list.head = bcb->reuse_next;
  if (bcb->reuse_next) bcb->reuse_next->reuse_prev = bcb->reuse_prev;
  else list.tail = bcb->reuse_prev;
  bcb->reuse_next = bcb->reuse_prev = nullptr;
  bcb->on_reuse_list = false;
}

void ListAppend(BindingList& list, BCB* bcb) {
  bcb->reuse_prev = list.tail;
  bcb->reuse_next = nullptr;
  if (list.tail) list.tail->reuse_next = bcb;
  else list.head = bcb;
  list.tail = bcb;
  bcb->on_reuse_list = true;
}

bool SameNative(const QTR1_ad_t& a, const QTR1_ad_t& b) {
  return a.length == b.length && memcmp(a.bytes, b.bytes, a.length) == 0;
}

void DeleteAllCircuits(BCB* bcb) {
  while (bcb->circuits_head) {
    CCB* ccb = bcb->circuits_head;
    ccb->use_count = 0;
    DeleteCircuit(ccb);
  }
}

// Takes the binding that a call to the destination may use again off the transport's
// reuse list, with the circuit to use; none when there is none. The transport lock is held.
BCB* TakeReusable(BindingList& reuse, TCB* tcb, const BLE* destination, CCB** ccb) {
  *ccb = nullptr;
  BCB* bcb = nullptr;
  if (tcb->tvt->connect == nullptr) {
    if (!(tcb->tvt->flags & QTR1_TVT_NOREUSE) && reuse.head != nullptr) {
      bcb = reuse.head;
      ListRemove(reuse, bcb);
      *ccb = bcb->circuits_head;
      (*ccb)->flags |= kCircuitIndexPending;
    }
    return bcb;
  }
  for (BCB* candidate = reuse.tail; candidate && *ccb == nullptr;
       candidate = candidate->reuse_prev) {
    if (destination->slot >= tcb->slots) break;
    for (CCB* circuit = candidate->slots[destination->slot]; circuit;
         circuit = circuit->slot_next) {
      if (SameNative(circuit->native, destination->address.descriptor)) {
        bcb = candidate;
        *ccb = circuit;
        break;
      }
    }
  }
  if (bcb) ListRemove(reuse, bcb);
  return bcb;
}

// The caller's use of a called circuit and the configuration of its binding.
void UseAndConfigure(const SDB* sdb, BCB* bcb, CCB* ccb, uint32_t config) {
  UseCircuit(ccb);
  if (config >= 1 && config <= sdb->config_count) {
    const ConfigTable& table = sdb->configs[config - 1];
    bcb->config_element = table.base + static_cast<size_t>(bcb->tcb->sequence) * table.element_size;
  }
}

}  // namespace

uint32_t EndpointBlockSize(const TCB* tcb) {
  return RoundUp8(sizeof(BCB)) + tcb->slots * 8u + 2 * tcb->address_length +
         tcb->endpoint_data_length + tcb->endpoint_wait_length + ExternalAreaSize(tcb);
}

uint32_t CircuitBlockSize(const TCB* tcb) {
  return RoundUp8(sizeof(CCB)) + tcb->circuit_data_length + tcb->address_length +
         ExternalAreaSize(tcb);
}

uint16_t SlotOf(const TCB* tcb, QTR1_ad_t* native) {
  uint16_t hash = 0;
  const MergedVector* vector = VectorOf(tcb);
  if (vector->avt.address_options)
    vector->avt.address_options(native, QTR1_AVT_OPTION_HASH, &hash);
  return static_cast<uint16_t>(hash % tcb->slots);
}

QTR1_stc_t NewEndpoint(BCB** out, uint16_t code) {
  TRACE_FUNCTION();
  *out = nullptr;
  ICB* icb = nullptr;
  TCB* tcb = nullptr;
  QTR1_stc_t status = Resolve(code, &icb, &tcb, nullptr);
  if (status != QTR1_STC_OK) return status;
  if (tcb == nullptr) return QTR1_STC_PROTSEQMETHODINVALID;
  SDB* sdb = LocateSDB(false);
  if (!IsOpen(tcb)) {
    status = OpenTransportProvider(sdb, tcb);
    if (status != QTR1_STC_OK) return status;
  }
  auto* raw = static_cast<uint8_t*>(calloc(1, tcb->endpoint_size));
  if (raw == nullptr) return QTR1_STC_NOMEMORY;
  BCB* bcb = new (raw) BCB{};
  bcb->flags = (tcb->tvt->flags & QTR1_TVT_DATAGRAM) ? 0 : kBindingConnection;
  bcb->tcb = tcb;
  uint8_t* area = raw + RoundUp8(sizeof(BCB));
  bcb->slots = reinterpret_cast<CCB**>(area);
  area += tcb->slots * 8u;
  bcb->remote = QTR1_ad_t{tcb->address_length, area};
  area += tcb->address_length;
  bcb->local = QTR1_ad_t{tcb->address_length, area};
  area += tcb->address_length;
  void* endpoint_data = tcb->endpoint_data_length ? area : nullptr;
  area += tcb->endpoint_data_length;
  bcb->wait_data = tcb->endpoint_wait_length ? area : nullptr;
  area += tcb->endpoint_wait_length;
  uint32_t header = sdb->header_length[ProtseqOf(tcb->code)];
  bcb->header_length = static_cast<uint16_t>(header);
  bcb->external = AlignedExternal(area, header);
  bcb->record = tcb->record;
  bcb->record.endpoint_data = endpoint_data;
  bcb->record.kind = QTR1_CR_ENDPOINT;
  bcb->external_length = tcb->fcb->own.avt.max_common_length + header;
  uint16_t protocol = tcb->protocol->code;
  memcpy(bcb->external, &protocol, 2);
  if (icb != nullptr) {
    LockGuard guard(sdb->interface_lock);
    bcb->local.length = icb->descriptor->length;
    memcpy(bcb->local.bytes, icb->descriptor->bytes, icb->descriptor->length);
  }
  {
    LockGuard guard(sdb->endpoint_lock);
    bcb->endpoint_prev = sdb->endpoints_tail;
    if (sdb->endpoints_tail) sdb->endpoints_tail->endpoint_next = bcb;
    else sdb->endpoints_head = bcb;
    sdb->endpoints_tail = bcb;
  }
  if (TraceLevel() & kTraceFlow)
    TraceDump(__LINE__, bcb->local.bytes, bcb->local.length, "BCB:%p created", static_cast<void*>(bcb));
  *out = bcb;
  return QTR1_STC_OK;
}

QTR1_stc_t Bind(BCB** out, uint16_t code, uint32_t endpoint, Lock* lock, uint32_t options) {
  TRACE_FUNCTION();
  *out = nullptr;
  BCB* bcb = nullptr;
  QTR1_stc_t status = NewEndpoint(&bcb, code);
  if (status != QTR1_STC_OK) return status;
  bcb->lock = lock ? lock : &bcb->own_lock;
  TCB* tcb = bcb->tcb;
  const MergedVector* vector = VectorOf(tcb);
  QTR1_cr_t record = bcb->record;
  SDB* sdb = LocateSDB(false);
  {
    // The transport's bind may set the family's port in the interfaces' descriptors.
    LockGuard guard(sdb->interface_lock);
    if (endpoint == 0 && tcb->pool != nullptr) {
      status = tcb->tvt->bind(&record, &bcb->local, &tcb->pool, options);
    } else {
      status = vector->avt.set_endpoint ? vector->avt.set_endpoint(&bcb->local, endpoint)
                                        : QTR1_STC_FUNCTIONUNAVAILABLE;
      if (status == QTR1_STC_OK) status = tcb->tvt->bind(&record, &bcb->local, nullptr, options);
    }
  }
  if (status == QTR1_STC_OK) {
    uint32_t header = sdb->header_length[ProtseqOf(tcb->code)];
    QTR1_ad_t common{tcb->fcb->own.avt.max_common_length, bcb->external + header};
    status = vector->avt.to_common(&common, &bcb->local);
    if (status == QTR1_STC_OK) {
      bcb->external_length = common.length + header;
      uint16_t protocol = tcb->protocol->code;
      memcpy(bcb->external, &protocol, 2);
    }
  }
  if (status == QTR1_STC_OK) {
    bcb->flags |= kBindingBound;
    if (tcb->wvt->use) {
      tcb->wvt->use(bcb->wait_data, bcb->record.endpoint_data);
      bcb->flags |= kBindingWaitData;
    }
    if (TraceLevel() & kTraceFlow)
      TraceDump(__LINE__, bcb->external, bcb->external_length, "endpoint bound: %p",
                static_cast<void*>(bcb));
    *out = bcb;
    return QTR1_STC_OK;
  }
  DeleteEndpoint(bcb);
  return status;
}

namespace {

// The circuit of NewCircuit, traced under NewCircuit's block.
QTR1_stc_t MakeCircuit(RAS1_EPB& RAS1__EPB_, CCB** out, BCB* bcb) {
  *out = nullptr;
  TCB* tcb = bcb->tcb;
  // A datagram binding makes a circuit for each peer it hears from and deletes it once
  // the datagram is handled: the block of the last one deleted is used again, as clear
  // as a new one, so that nothing of the earlier peer is carried into the next.
  // The block header is cleared by its construction below, the areas after it here.
  auto* raw = static_cast<uint8_t*>(bcb->spare_circuit);
  if (raw != nullptr) {
    bcb->spare_circuit = nullptr;
    memset(raw + sizeof(CCB), 0, tcb->circuit_size - sizeof(CCB));
  } else {
    raw = static_cast<uint8_t*>(calloc(1, tcb->circuit_size));
    if (raw == nullptr) return QTR1_STC_NOMEMORY;
  }
  CCB* ccb = new (raw) CCB{};
  ccb->flags = kCircuitIndexPending;
  ccb->binding = bcb;
  uint8_t* area = raw + RoundUp8(sizeof(CCB));
  ccb->record = bcb->record;
  ccb->record.circuit_data = tcb->circuit_data_length ? area : nullptr;
  ccb->record.kind = QTR1_CR_CIRCUIT;
  area += tcb->circuit_data_length;
  ccb->native = QTR1_ad_t{tcb->address_length, area};
  area += tcb->address_length;
  ccb->header_length = bcb->header_length;
  ccb->address = AlignedExternal(area, ccb->header_length);
  ccb->common = QTR1_ad_t{tcb->fcb->own.avt.max_common_length, ccb->address + ccb->header_length};
  uint16_t protocol = tcb->protocol->code;
  memcpy(ccb->address, &protocol, 2);
  ccb->slot = static_cast<uint16_t>(tcb->slots);
  ccb->list_prev = bcb->circuits_tail;
  if (bcb->circuits_tail) bcb->circuits_tail->list_next = ccb;
  else bcb->circuits_head = ccb;
  bcb->circuits_tail = ccb;
  if (TraceLevel() & kTraceFlow)
    TracePrintf(__LINE__, "CCB:%p, owner BCB:%p\n", static_cast<void*>(ccb), static_cast<void*>(bcb));
  *out = ccb;
  return QTR1_STC_OK;
}

}  // namespace

QTR1_stc_t NewCircuit(CCB** out, BCB* bcb) {
  RAS1_FORWARD("QTR", MakeCircuit(RAS1__EPB_, out, bcb));
}

void SetCircuitAddress(CCB* ccb, const QTR1_ad_t* native, uint32_t header_length) {
  BCB* bcb = ccb->binding;
  if (native != &ccb->native) {
    ccb->native.length = native->length;
    memcpy(ccb->native.bytes, native->bytes, native->length);
  }
  ccb->common.length = bcb->tcb->fcb->own.avt.max_common_length;
  VectorOf(bcb->tcb)->avt.to_common(&ccb->common, &ccb->native);
  ccb->address_length = ccb->common.length + header_length;
}

namespace {

// The enrolment of EnrollCCB, traced under EnrollCCB's block.
// A found slot below the slot count is the one the circuit's native address hashes to.
void EnrollInSlot(RAS1_EPB& RAS1__EPB_, CCB* ccb, uint16_t found) {
  BCB* bcb = ccb->binding;
  TCB* tcb = bcb->tcb;
  uint16_t slot = ccb->slot;
  if (ccb->flags & kCircuitIndexPending) {
    ccb->flags &= ~kCircuitIndexPending;
    slot = found < tcb->slots ? found : SlotOf(tcb, &ccb->native);
    if (TraceLevel() & kTraceFlow)
      TraceDump(__LINE__, ccb->native.bytes, ccb->native.length,
                "Circuit index 0x%04X (0x%04x) assigned", slot, ccb->slot);
  }
  if (slot != ccb->slot || ccb->slot == tcb->slots) {
    if (ccb->slot != tcb->slots) RemoveCCB(ccb);
    ccb->slot = slot;
    ccb->slot_prev = nullptr;
    ccb->slot_next = bcb->slots[slot];
    if (ccb->slot_next) ccb->slot_next->slot_prev = ccb;
    bcb->slots[slot] = ccb;
  }
}

}  // namespace

void EnrollCCB(CCB* ccb) {
  RAS1_FORWARD("QTR",
               EnrollInSlot(RAS1__EPB_, ccb, static_cast<uint16_t>(ccb->binding->tcb->slots)));
}

void EnrollCCB(CCB* ccb, uint16_t slot) {
  RAS1_FORWARD("QTR", EnrollInSlot(RAS1__EPB_, ccb, slot));
}

void RemoveCCB(CCB* ccb) {
  BCB* bcb = ccb->binding;
  uint16_t count = static_cast<uint16_t>(bcb->tcb->slots);
  if (ccb->slot == count) return;
  if (ccb->slot_prev) ccb->slot_prev->slot_next = ccb->slot_next;
  else bcb->slots[ccb->slot] = ccb->slot_next;
  if (ccb->slot_next) ccb->slot_next->slot_prev = ccb->slot_prev;
  ccb->slot_next = ccb->slot_prev = nullptr;
  ccb->slot = count;
}

namespace {

// The deletion of DeleteCircuit, traced under DeleteCircuit's block.
QTR1_stc_t DeleteOrMarkPending(RAS1_EPB& RAS1__EPB_, CCB* ccb) {
  if (ccb->use_count != 0) {
    ccb->flags |= kCircuitDeletePending;
    return QTR1_STC_OK;
  }
  BCB* bcb = ccb->binding;
  if (ccb->list_prev) ccb->list_prev->list_next = ccb->list_next;
  else bcb->circuits_head = ccb->list_next;
  if (ccb->list_next) ccb->list_next->list_prev = ccb->list_prev;
  else bcb->circuits_tail = ccb->list_prev;
  RemoveCCB(ccb);
  if (TraceLevel() & kTraceFlow)
    TracePrintf(__LINE__, "deleted CCB:%p, owner BCB:%p\n", static_cast<void*>(ccb),
                static_cast<void*>(bcb));
  ccb->~CCB();
  if (bcb->spare_circuit == nullptr && !(bcb->flags & kBindingConnection)) {
    bcb->spare_circuit = ccb;
  } else {
    free(ccb);
  }
  return QTR1_STC_OK;
}

}  // namespace

QTR1_stc_t DeleteCircuit(CCB* ccb) { RAS1_FORWARD("QTR", DeleteOrMarkPending(RAS1__EPB_, ccb)); }

QTR1_stc_t DeleteEndpoint(BCB* bcb) {
  TRACE_FUNCTION();
  if (bcb->use_count != 0) {
    if (TraceLevel() & kTraceFlow)
      TracePrintf(__LINE__, "deferring destruction of %p, use %u\n", static_cast<void*>(bcb),
                  bcb->use_count);
    return QTR1_STC_OK;
  }
  TCB* tcb = bcb->tcb;
  SDB* sdb = LocateSDB(false);
  {
    LockGuard guard(sdb->endpoint_lock);
    if (bcb->flags & kBindingBound) {
      QTR1_cr_t record = bcb->record;
      if (tcb->tvt->shutdown) tcb->tvt->shutdown(&record);
      if ((bcb->flags & kBindingWaitData) && tcb->wvt->drop) tcb->wvt->drop(bcb->wait_data);
      record = bcb->record;
      tcb->tvt->close(&record);
      bcb->flags &= ~kBindingBound;
    }
    if (bcb->endpoint_prev) bcb->endpoint_prev->endpoint_next = bcb->endpoint_next;
    else sdb->endpoints_head = bcb->endpoint_next;
    if (bcb->endpoint_next) bcb->endpoint_next->endpoint_prev = bcb->endpoint_prev;
    else sdb->endpoints_tail = bcb->endpoint_prev;
  }
  if (TraceLevel() & kTraceFlow) TracePrintf(__LINE__, "deleted BCB:%p\n", static_cast<void*>(bcb));
  free(bcb->spare_circuit);
  bcb->~BCB();
  free(bcb);
  return QTR1_STC_OK;
}

void UseCircuit(CCB* ccb) {
  if (ccb->use_count++ == 0) ++ccb->binding->use_count;
}

namespace {

// The drop of DropCCB, traced under DropCCB's block.
QTR1_stc_t DropUse(RAS1_EPB& RAS1__EPB_, CCB* ccb, bool* delete_binding) {
  BCB* bcb = ccb->binding;
  if (TraceBoth(kTraceFlow, kTraceDetail))
    TracePrintf(__LINE__, "CCB:%p ccbUse=%u, bcbUse=%u, bcbListens=%u, flags=0x%X\n",
                static_cast<void*>(ccb), ccb->use_count, bcb->use_count, bcb->listen_index.load(),
                ccb->flags.load());
  if (ccb->use_count == 0) return QTR1_STC_HANDLENOTINUSE;
  bool remove = false;
  if (--ccb->use_count == 0) {
    --bcb->use_count;
    if (!(ccb->flags & (kCircuitClosed | kCircuitDeletePending | kCircuitInbound))) {
      if (bcb->use_count == 0 && bcb->listen_index == 0) {
        for (CCB* other = bcb->circuits_head ? bcb->circuits_head->list_next : nullptr; other;) {
          CCB* next = other->list_next;
          if (TraceLevel() & kTraceFlow)
            TracePrintf(__LINE__, "BCB: deleted excess CCB %p\n", static_cast<void*>(other));
          DeleteCircuit(other);
          other = next;
        }
        // Only bindings of plain calls are kept for reuse: a binding made by
        // a server's call belongs to that server, even after it was deleted.
        if (!(bcb->tcb->tvt->flags & QTR1_TVT_NOREUSE) && bcb->owner == nullptr &&
            !(bcb->flags & kBindingOrphaned) && bcb->lock == &bcb->own_lock) {
          LockGuard reuse_guard(bcb->tcb->lock);
          if (!bcb->on_reuse_list) {
            ListAppend(LocateSDB(false)->reuse[bcb->tcb->sequence], bcb);
            if (TraceBoth(kTraceFlow, kTraceDetail))
              TracePrintf(__LINE__, "BCB:%p reusable\n", static_cast<void*>(bcb));
          }
        } else {
          DeleteAllCircuits(bcb);
          remove = true;
        }
      }
    } else {
      DeleteCircuit(ccb);
      if (bcb->circuits_head == nullptr && bcb->use_count == 0 && bcb->listen_index == 0)
        remove = true;
    }
  }
  if (delete_binding) {
    *delete_binding = remove;
  } else if (remove) {
    DeleteEndpoint(bcb);
  }
  return QTR1_STC_OK;
}

}  // namespace

QTR1_stc_t DropCCB(CCB* ccb, bool* delete_binding) {
  RAS1_FORWARD("QTR", DropUse(RAS1__EPB_, ccb, delete_binding));
}

void ShutConnecting(BCB* bcb) {
  if (!(bcb->flags & kBindingBound) || bcb->tcb->tvt->shutdown == nullptr) return;
  QTR1_cr_t record = bcb->record;
  bcb->tcb->tvt->shutdown(&record);
}

QTR1_stc_t Call(BCB** bcb_io, CCB** ccb_io, BLE* destination, Lock* lock, ConnectWindow window) {
  TRACE_FUNCTION();
  BCB* bcb = *bcb_io;
  CCB* ccb = *ccb_io;
  QTR1_ad_t* target = &destination->address.descriptor;
  QTR1_stc_t status;
  if (bcb == nullptr) {
    status = Bind(&bcb, destination->address.tcb->code, 0, lock, 0);
    if (status != QTR1_STC_OK) {
      *bcb_io = nullptr;
      *ccb_io = nullptr;
      return status;
    }
    bcb->remote.length = target->length;
    memcpy(bcb->remote.bytes, target->bytes, target->length);
    status = NewCircuit(&ccb, bcb);
    if (status == QTR1_STC_OK && bcb->tcb->tvt->connect) {
      QTR1_cr_t record = ccb->record;
      if (window.held != nullptr) {
        if (window.connecting != nullptr) *window.connecting = bcb;
        window.held->Release();
      }
      status = bcb->tcb->tvt->connect(&record, target);
      if (window.held != nullptr) {
        window.held->Acquire();
        if (window.connecting != nullptr) *window.connecting = nullptr;
      }
      if (status != QTR1_STC_OK) {
        if (TraceBoth(kTraceFlow, kTraceDetail)) TraceCode(__LINE__, status);
        DeleteCircuit(ccb);
      }
    }
    if (status != QTR1_STC_OK) {
      DeleteEndpoint(bcb);
      *bcb_io = nullptr;
      *ccb_io = nullptr;
      return status;
    }
  } else if (ccb == nullptr) {
    status = NewCircuit(&ccb, bcb);
    if (status != QTR1_STC_OK) {
      DeleteEndpoint(bcb);
      *bcb_io = nullptr;
      *ccb_io = nullptr;
      return status;
    }
  }
  bcb->flags |= kBindingOutbound;
  SetCircuitAddress(ccb, target, destination->address.header_length);
  ccb->correlator = destination->correlator;
  // The destination's native address was hashed when it was resolved: the circuit, which
  // now holds that address, takes the same slot without hashing it again.
  if (bcb->tcb == destination->address.tcb) {
    EnrollCCB(ccb, destination->slot);
  } else {
    EnrollCCB(ccb);
  }
  if (TraceBoth(kTraceFlow, kTraceDetail))
    TracePrintf(__LINE__, "call ready, bcb=%p, ccb=%p\n", static_cast<void*>(bcb),
                static_cast<void*>(ccb));
  *bcb_io = bcb;
  *ccb_io = ccb;
  return QTR1_STC_OK;
}

QTR1_stc_t NewBLE(BLE** out, const QTR1_address_t* address, uint32_t length, uint32_t options) {
  *out = nullptr;
  auto* ble = static_cast<BLE*>(calloc(1, sizeof(BLE)));
  if (ble == nullptr) return QTR1_STC_NOMEMORY;
  QTR1_stc_t status = Internalize(&ble->address, nullptr, address, length, options);
  if (status == QTR1_STC_OK && ble->address.tcb == nullptr) status = QTR1_STC_PROTSEQMETHODINVALID;
  if (status == QTR1_STC_OK && !IsOpen(ble->address.tcb))
    status = OpenTransportProvider(LocateSDB(false), ble->address.tcb);
  if (status != QTR1_STC_OK) {
    free(ble);
    return status;
  }
  // The descriptor points into the element itself; refresh it after the copy.
  ble->address.descriptor.bytes = ble->address.native;
  TCB* tcb = ble->address.tcb;
  ble->slot = SlotOf(tcb, &ble->address.descriptor);
  if (tcb->tvt->correlate) {
    QTR1_cr_t record = tcb->record;
    status = tcb->tvt->correlate(&record, &ble->correlator, &ble->address.descriptor,
                                 tcb->pool ? &tcb->pool : nullptr, 0);
    if (status != QTR1_STC_OK) {
      DeleteBLE(ble);
      return status;
    }
  }
  *out = ble;
  return QTR1_STC_OK;
}

QTR1_stc_t CallBLE(CCB** out, BLE* destination, uint32_t config) {
  TRACE_FUNCTION();
  *out = nullptr;
  TCB* tcb = destination->address.tcb;
  SDB* sdb = LocateSDB(false);
  BCB* bcb = nullptr;
  CCB* ccb = nullptr;
  {
    LockGuard guard(tcb->lock);
    if (TraceAll(kTraceError | kTraceFlow | kTraceReport))
      TraceDump(__LINE__, destination->address.native, destination->address.descriptor.length,
                "call destination");
    bcb = TakeReusable(sdb->reuse[tcb->sequence], tcb, destination, &ccb);
    if (bcb == nullptr) {
      // A new binding is bound under the transport lock, which guards the transport's
      // endpoint pool; no other thread knows the binding before it is returned, so the
      // lock is given up while it connects.
      QTR1_stc_t status = Call(&bcb, &ccb, destination, nullptr, {&guard, nullptr});
      if (status != QTR1_STC_OK) return status;
      UseAndConfigure(sdb, bcb, ccb, config);
      *out = ccb;
      return QTR1_STC_OK;
    }
  }
  // Off the reuse list the binding is this caller's alone; its own lock is taken after
  // the transport lock is given up, in the order the last drop takes them.
  LockGuard guard(*bcb->lock);
  QTR1_stc_t status = Call(&bcb, &ccb, destination, bcb->lock, {nullptr, nullptr});
  if (status != QTR1_STC_OK) return status;
  UseAndConfigure(sdb, bcb, ccb, config);
  *out = ccb;
  return QTR1_STC_OK;
}

void DeleteBLE(BLE* destination) { free(destination); }

void DestroyLink(void* destination) { DeleteBLE(static_cast<BLE*>(destination)); }

void CloseAllEndpoints(SDB* sdb) {
  // Other threads may still be listening, sending or receiving on these
  // bindings while the process ends, so nothing they hold is released here:
  // connections are shut down, which their peers see as the end and our own
  // threads as a disconnect; listening and datagram sockets go with the
  // process.
  LockGuard guard(sdb->endpoint_lock);
  for (BCB* bcb = sdb->endpoints_head; bcb; bcb = bcb->endpoint_next) {
    if (!(bcb->flags & kBindingBound) || (bcb->flags & kBindingListen)) continue;
    if (bcb->tcb->tvt->shutdown == nullptr) continue;
    QTR1_cr_t record = bcb->record;
    bcb->tcb->tvt->shutdown(&record);
  }
}

}  // namespace qtr
