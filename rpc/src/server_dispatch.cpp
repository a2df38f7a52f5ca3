// Request dispatch: the activity table (hint lookup, hash chains, chunked
// allocation, free list), the sequence and duplicate rules, collection of
// request fragments with their acknowledgements, and the answers to pings,
// acks, facks and quits.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "auth.h"
#include "packet_header.h"
#include "qfn/bytes.h"
#include "server.h"

namespace qrp {

namespace {

// How long after the last extra listener left a fack that would report a gap still waits
// (see HandleRequestFrag): a datagram the listeners read together may come out of the
// transport after a later one, and the thread that takes it next may be running a call
// meanwhile, up to the time after which another thread takes the listening over.
constexpr int64_t kReorderNanos = 20 * 1000 * 1000;

// Whether extra listeners read now, or did a moment ago.
bool SeveralReadLately(ServerPAB* s) {
  if (s->listeners.load() > 0) return true;
  const int64_t left = s->extras_left_at.load();
  return left != 0 && SteadyNanos() - left < kReorderNanos;
}

uint32_t ChainOf(const uuid__t* uuid) {
  uint16_t words[8];
  memcpy(words, uuid, sizeof words);
  uint16_t x = 0;
  for (uint16_t w : words) x ^= w;
  return x % kChains;
}

void Append(ActivityList& list, Activity* a) {
  a->next = nullptr;
  a->previous = list.last;
  if (list.last) {
    list.last->next = a;
  } else {
    list.first = a;
  }
  list.last = a;
}

void Remove(ActivityList& list, Activity* a) {
  if (a->previous) {
    a->previous->next = a->next;
  } else {
    list.first = a->next;
  }
  if (a->next) {
    a->next->previous = a->previous;
  } else {
    list.last = a->previous;
  }
  a->next = a->previous = nullptr;
}

Activity* TakeFree(ServerPAB* s) {
  Activity* a = s->free_list.first;
  if (a) Remove(s->free_list, a);
  return a;
}

// Allocates a record; the activity lock is held on entry and on return.
Activity* Allocate(ServerPAB* s, uint16_t header_hint, std::unique_lock<std::mutex>& table) {
  RAS1_DECLARE("QRP");
  Activity* a = TakeFree(s);
  if (a) return a;
  uint32_t now = Now();
  uint32_t e = now >= s->last_expansion ? now - s->last_expansion : 0;
  table.unlock();
  AgeActivities(now, e >= 30 ? 32u * 65536u : static_cast<uint32_t>(s->count) * 65536u);
  table.lock();
  if ((a = TakeFree(s))) return a;
  bool room = s->count < s->limit;
  if (!room) {
    uint16_t old_limit = s->limit;
    uint16_t new_limit = static_cast<uint16_t>(old_limit + kChunkRecords);
    Activity* chunk = nullptr;
    if (new_limit > old_limit && s->chunk_count < kChunks)
      chunk = static_cast<Activity*>(calloc(kChunkRecords, sizeof(Activity)));
    if (chunk) {
      s->last_expansion = now;
      if ((RAS1_Sync(&RAS1__EPB_) & 0x82) == 0x82)
        RAS1_Printf(&RAS1__EPB_, __LINE__,
                    "activity expansion after %u secs: 0x%04X to 0x%04X, pAAU=0x%p\n", e,
                    old_limit, new_limit, static_cast<void*>(chunk));
      s->chunks[s->chunk_count++] = chunk;
      s->limit = new_limit;
      if (s->count == 0) s->count = 1;  // index 0 would carry the "no hint" value
      room = true;
    }
  }
  if (room) {
    uint32_t index = s->count;
    a = ActivityAt(s, index);
    memset(static_cast<void*>(a), 0, sizeof *a);
    LockGroup* g = &s->groups[index % kGroups];
    a->group = g;
    a->hint = static_cast<uint16_t>(~index);
    s->count = static_cast<uint16_t>(index + 1);
    // Ageing takes the activity lock under a group lock: the group is taken without it.
    // No other thread knows the record yet (it is on no chain, and free by its state).
    table.unlock();
    BSS1_GetLock(&g->lock);
    a->group_next = g->first;
    g->first = a;
    BSS1_ReleaseLock(&g->lock);
    table.lock();
    RAS1_TRACE(RAS1_FLOW, "client-%04X: allocated, QRPS_acb_t=%p\n", a->hint,
               static_cast<void*>(a));
    return a;
  }
  table.unlock();
  AgeActivities(Now(), 0xFFFFFFFF);
  table.lock();
  if ((a = TakeFree(s))) return a;
  RAS1_TRACE(RAS1_ERROR, "unable to allocate activity: aHint=%04X, Last=%04X, Limit=%04X\n",
             header_hint, s->count.load(), s->limit);
  return nullptr;
}

// An answer built from the packet's header: body length 0, no encryption.
void Answer(QTR1_ccb_t* circuit, uint8_t* header, uint8_t type) {
  uint8_t answer[hdr::kSize];
  memcpy(answer, header, hdr::kSize);
  answer[hdr::kType] = type;
  hdr::DropForwarded(answer);
  hdr::SetU16(answer, hdr::kBodyLength, 0);
  QRPR0_Send(circuit, answer, nullptr);
}

// A fragment of a request; the complete request or null.
QTR1_buffer_t* HandleRequestFrag(Activity* a, QTR1_ccb_t* circuit, QTR1_buffer_t* buffer,
                                 uint32_t* length) {
  RAS1_DECLARE("QRP");
  CallRecord* r = a->call;
  uint8_t* h = buffer->data;
  bool suppress = (hdr::Flags(h) & hdr::kNoFack) && !(hdr::Flags(h) & hdr::kLastFrag);
  if (a->state == kStateIdle && r->frags.head) {
    QRPR0_FreeFragList(&r->frags);
    r->frags = FragList{};
  }
  a->state = kStateFrag;
  a->sequence = static_cast<int32_t>(hdr::Sequence(h));
  if (r->frags.head == nullptr) {
    r->frags = FragList{};
    r->last_acked = r->acked_dups = r->unacked_dups = 0;
    r->fack_owed = -1;
  }
  *length = 0;
  // The fragment moves to the runtime's own pool so that the transport's
  // receive buffers are not held while a large request is collected.
  QTR1_buffer_t* linked = QRPR0_AllocLinkedPacket(h, hdr::BodyLength(h));
  if (linked == nullptr) {
    *length = hdr::BodyLength(h) ? hdr::BodyLength(h) : 1;
    return nullptr;
  }
  uint8_t complete = 0, duplicate = 0;
  QRPR0_InsertFrag(&r->frags, linked, &complete, &duplicate);
  QTR1_FreeBuffer(linked);
  if (r->frags.body_length > MaxBody()) {
    // Bounded reassembly: a request above the limit is refused.
    *length = 0xFFFFFFFF;
    return nullptr;
  }
  if (!complete) {
    bool premature = false;
    if (suppress && duplicate && r->last_acked != 0) {
      if (r->last_acked < hdr::Fragment(h)) {
        premature = ++r->unacked_dups > 1;
      } else {
        premature = ++r->acked_dups > 9;
      }
      if (premature)
        RAS1_TRACE(RAS1_OUTPUT,
                   "Sending premature FACK, frag=%u unacked_dups=%u acked_dups=%u\n",
                   static_cast<unsigned>(r->frags.contiguous), r->unacked_dups, r->acked_dups);
    }
    // With several listeners the fragments of one burst are read by several threads, and
    // the one asking for the fack may be handled before those read ahead of it (they may
    // still be on their way through the transport, a moment after the last extra listener
    // has left). While another datagram of the activity is to be handled, or extra
    // listeners read or did a moment ago, a fack that would report a gap waits for the
    // fragments that fill it: the sender takes such facks for losses and shrinks its
    // bursts for good. A fragment really lost is sent again at the sender's next retry,
    // which asks for the fack once more.
    bool wanted = !suppress || premature;
    if (wanted) r->fack_owed = std::max<int32_t>(r->fack_owed, hdr::Fragment(h));
    const int32_t contiguous =
        r->frags.contiguous == 0xFFFF ? -1 : static_cast<int32_t>(r->frags.contiguous);
    if (r->fack_owed >= 0) wanted = true;
    if (wanted && contiguous < r->fack_owed &&
        (a->arriving.load(std::memory_order_acquire) > 1 || SeveralReadLately(ServerBlock())))
      wanted = false;
    if (wanted) {
      uint8_t fack[hdr::kSize];
      memcpy(fack, h, hdr::kSize);
      fack[hdr::kType] = hdr::kFack;
      hdr::DropForwarded(fack);
      hdr::SetU16(fack, hdr::kBodyLength, 0);
      hdr::SetU16(fack, hdr::kActHint, a->hint);
      hdr::SetU16(fack, hdr::kFragment, static_cast<uint16_t>(r->frags.contiguous));
      QRPR0_Send(circuit, fack, r->encryption);
      r->last_acked = static_cast<uint16_t>(r->frags.contiguous);
      r->acked_dups = r->unacked_dups = 0;
      r->fack_owed = -1;
    }
    return nullptr;
  }
  *length = r->frags.body_length;
  QTR1_buffer_t* joined = QRPR0_AllocLinkedPacket(nullptr, *length);
  if (joined == nullptr) return nullptr;
  QRPR0_ReassembleFragList(&r->frags, joined->data);
  hdr::SetU16(joined->data, hdr::kBodyLength, 0);
  joined->length = hdr::kSize + *length;
  r->frags = FragList{};
  return joined;
}

void DoRequest(Activity* a, QTR1_ccb_t* circuit, QTR1_buffer_t* buffer, void* context,
               uint8_t inline_flag, bool* held) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  uint8_t* h = buffer->data;
  InterfaceCall call{};
  status__t found = TakeInterfaceCall(s, h, &call);
  if (found != 0) {
    RejectInterfaceCall(found, circuit, h);
    return;
  }
  hdr::SetU16(h, hdr::kIfHint, call.index);
  if (a == nullptr) return;
  LockGroupOf(a);
  *held = true;
  a->last_time = Now();
  hdr::SetU16(h, hdr::kActHint, a->hint);
  int32_t sequence = static_cast<int32_t>(hdr::Sequence(h));
  if (sequence < a->sequence) {
    if ((RAS1_Sync(&RAS1__EPB_) & 0x82) == 0x82)
      QRPR0_DumpPacketHdr(&RAS1__EPB_, __LINE__, h, circuit, "ahint 0x%04X, seqno < %lu, ",
                          a->hint, static_cast<unsigned long>(a->sequence));
    return;
  }
  if (a->call == nullptr) {
    auto* r = static_cast<CallRecord*>(calloc(1, sizeof(CallRecord)));
    if (r == nullptr) return;
    r->activity = a;
    const TIB* t =
        circuit && circuit->address ? SettingsOf(qfn::LoadLE16(circuit->address)) : nullptr;
    r->blast.blast = static_cast<uint16_t>(
        (hdr::Flags(h) & hdr::kClientRequest) && t ? (t->blast ? t->blast : 1) : 1);
    r->client_sequence = -1;
    a->call = r;
    a->state = kStateIdle;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW) {
      char host[256] = "n/a";
      uint32_t port = 0;
      if (circuit && circuit->address)
        NumericHost(circuit->address, circuit->address_length, host, sizeof host, &port);
      RAS1_Printf(&RAS1__EPB_, __LINE__, "client-%04X: active at %s{%ld}, rcb=%p\n", a->hint,
                  host, static_cast<long>(port), static_cast<void*>(r));
    }
  }
  CallRecord* r = a->call;
  switch (a->state) {
    case kStateQueued:
    case kStateWhoAreYou:
    case kStateWorking:
    case kStateInReply:
      if (sequence == a->sequence) {
        Ping(circuit, a, h);
      } else {
        QuitActivity(a);
      }
      return;
    case kStateIdle:
    case kStateFrag:
    case kStateReplied:
      break;
    default:
      if ((RAS1_Sync(&RAS1__EPB_) & 0x82) == 0x82)
        QRPR0_DumpPacketHdr(&RAS1__EPB_, __LINE__, h, circuit,
                            "ahint 0x%04X, state 0x%02x invalid, ", a->hint,
                            static_cast<uint32_t>(a->state));
      return;
  }
  const TIB* t =
      circuit && circuit->address ? SettingsOf(qfn::LoadLE16(circuit->address)) : nullptr;
  r->max_body = static_cast<uint16_t>((t ? t->mtu : 1024) - hdr::kSize -
                                      SealOverhead(r->encryption));
  if (sequence == a->sequence && a->state != kStateFrag) {
    if (a->state == kStateReplied) {
      Ping(circuit, a, h);
      return;
    }
    if (!(hdr::Flags(h) & hdr::kIdempotent)) {
      QRPS0_SendRejection(&RAS1__EPB_, __LINE__, circuit, QRP1_STC_PROTO_ERROR, h);
      return;
    }
  }
  if (a->state == kStateFrag && sequence != a->sequence) {
    QRPR0_FreeFragList(&r->frags);
    r->frags = FragList{};
    a->state = kStateIdle;
  }
  r->reply_sequence = static_cast<uint32_t>(sequence);
  if (r->auth) {
    status__t st = CheckRequest(r, circuit, buffer, context);
    if (st != 0) {
      QRPS0_SendRejection(&RAS1__EPB_, __LINE__, circuit, st, h);
      return;
    }
    r->max_body = static_cast<uint16_t>((t ? t->mtu : 1024) - hdr::kSize -
                                        SealOverhead(r->encryption));
  }
  // A request whose activity had no authentication object yet is checked by
  // the executor once the authentication routine has supplied one.
  bool checked = r->auth != nullptr;
  QTR1_buffer_t* request = buffer;
  uint32_t length = hdr::BodyLength(h);
  if (!(hdr::Flags(h) & hdr::kFrag)) {
    QTR1_UseBuffer(buffer);
  } else {
    request = HandleRequestFrag(a, circuit, buffer, &length);
    if (request == nullptr) {
      if (length == 0) {
        if (circuit != r->circuit) {
          if (circuit) QTR1_Use(circuit);
          if (r->circuit) QTR1_Drop(r->circuit);
          r->circuit = circuit;
        }
        return;
      }
      QRPS0_SendRejection(&RAS1__EPB_, __LINE__, circuit,
                          length == 0xFFFFFFFF ? QRP1_STC_IN_ARGS_TOO_BIG : QRP1_STC_CANT_MALLOC,
                          h);
      QRPR0_FreeFragList(&r->frags);
      r->frags = FragList{};
      a->state = kStateIdle;
      a->last_time = Now();
      DropCircuit(r);
      return;
    }
  }
  FreeReply(a);
  if (circuit != r->circuit) {
    if (circuit) QTR1_Use(circuit);
    if (r->circuit) QTR1_Drop(r->circuit);
    r->circuit = circuit;
  }
  a->state = kStateWorking;
  a->sequence = sequence;
  r->request_length = length;
  r->request = request;
  r->checked = checked;
  r->interface = call;
  UnlockGroupOf(a);
  *held = false;
  SetupCall(a, inline_flag);
}

void DoPing(Activity* a, QTR1_ccb_t* circuit, uint8_t* h) {
  RAS1_DECLARE("QRP");
  if (a == nullptr) {
    RAS1_TRACE(RAS1_INPUT, "No call (no activity for this call) [%s]\n", QRPR0_ActSeqString(h));
    Answer(circuit, h, hdr::kNocall);
    return;
  }
  a->last_time = Now();
  int32_t sequence = static_cast<int32_t>(hdr::Sequence(h));
  if (a->sequence < sequence) {
    RAS1_TRACE(RAS1_OUTPUT, "client-%04X: no call (higher numbered ping), previous=%ld\n",
               a->hint, static_cast<long>(a->sequence));
    Answer(circuit, h, hdr::kNocall);
  } else if (a->sequence == sequence) {
    Ping(circuit, a, h);
  } else {
    RAS1_TRACE(RAS1_OUTPUT, "client-%04X: drop ping\n", a->hint);
  }
}

void DoAck(Activity* a, uint8_t* h) {
  if (a == nullptr || a->hint != hdr::U16(h, hdr::kActHint)) return;
  a->last_time = Now();
  if (a->state == kStateReplied &&
      a->sequence <= static_cast<int32_t>(hdr::Sequence(h))) {
    FreeReply(a);
    a->state = kStateIdle;
    a->last_time = Now();
    DropCircuit(a->call);
  }
}

void DoFack(Activity* a, QTR1_ccb_t* circuit, uint8_t* h) {
  RAS1_DECLARE("QRP");
  if (a == nullptr || a->hint != hdr::U16(h, hdr::kActHint)) return;
  a->last_time = Now();
  CallRecord* r = a->call;
  if (r && (a->state == kStateInReply || a->state == kStateReplied) &&
      a->sequence == static_cast<int32_t>(hdr::Sequence(h))) {
    uint16_t acked = hdr::Fragment(h);
    if (!QRPR0_ProcessFACK(&r->blast, acked, r->next_frag)) {
      r->next_frag = static_cast<uint16_t>(acked + 1);
      SendReply(r->circuit ? r->circuit : circuit, a);
    }
    return;
  }
  RAS1_TRACE(RAS1_INPUT, "client-%04X: anomalous fack, state=%s, PrevSeq=%lu\n", a->hint,
             StateName(a->state), static_cast<unsigned long>(a->sequence));
}

void DoQuit(Activity* a, QTR1_ccb_t* circuit, uint8_t* h) {
  RAS1_DECLARE("QRP");
  if (a == nullptr) {
    RAS1_TRACE(RAS1_INPUT, "No call (no activity for this call) [%s]\n", QRPR0_ActSeqString(h));
    Answer(circuit, h, hdr::kNocall);
    return;
  }
  a->last_time = Now();
  QuitActivity(a);
  Answer(circuit, h, hdr::kQuack);
}

}  // namespace

void RejectInterfaceCall(status__t status, QTR1_ccb_t* circuit, uint8_t* h) {
  RAS1_DECLARE("QRP");
  if ((RAS1_Sync(&RAS1__EPB_) & 0x82) == 0x82) {
    if (status == QRP1_STC_UNK_IF) {
      uuid__t iface = hdr::GetUUID(h, hdr::kInterface);
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Interface unknown %s, activity %s\n",
                  QRPR0_UUID2String(&iface), QRPR0_ActSeqString(h));
    } else {
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Opnum out of range [%s]\n", QRPR0_ActSeqString(h));
    }
  }
  if (!(hdr::Flags(h) & hdr::kBroadcast))
    QRPS0_SendRejection(&RAS1__EPB_, __LINE__, circuit, status, h);
}

Activity* ActivityAt(ServerPAB* s, uint32_t index) {
  return &s->chunks[index / kChunkRecords][index % kChunkRecords];
}

void MoveToFreeList(ServerPAB* s, Activity* a) {
  Remove(s->chains[ChainOf(&a->uuid)], a);
  Append(s->free_list, a);
}

void DropCircuit(CallRecord* r) {
  if (r && r->circuit) {
    QTR1_Drop(r->circuit);
    r->circuit = nullptr;
  }
}

}  // namespace qrp

using namespace qrp;

extern "C" status__t QRPS_DispatchRequest(QTR1_ccb_t* circuit, QTR1_buffer_t* buffer,
                                          void* context, uint8_t inline_flag, status__t* status) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  uint8_t* h = buffer->data;
  *status = 0;
  uint16_t ihint = hdr::U16(h, hdr::kIfHint);
  if (ihint > 255 && ihint != 0xFFFF) {
    if ((RAS1_Sync(&RAS1__EPB_) & 0x82) == 0x82)
      QRPR0_DumpPacketHdr(&RAS1__EPB_, __LINE__, h, circuit, "bad ihint %04X, ", ihint);
    return *status = QRP1_STC_BAD_PKT;
  }
  uint32_t boot = hdr::U32(h, hdr::kBootTime);
  if (boot != 0 && boot != s->boot_time) {
    RAS1_TRACE(RAS1_INPUT, "Server boot time mismatch\n");
    QRPS0_SendRejection(&RAS1__EPB_, __LINE__, circuit, QRP1_STC_WRONG_BOOT_TIME, h);
    return 0;
  }
  hdr::SetU32(h, hdr::kBootTime, s->boot_time);
  uuid__t uuid = hdr::GetUUID(h, hdr::kActivity);
  uint8_t type = hdr::Type(h);
  std::unique_lock<std::mutex> table(s->activity_lock);
  Activity* a = nullptr;
  uint16_t ahint = hdr::U16(h, hdr::kActHint);
  uint32_t index = static_cast<uint16_t>(~ahint);
  if (index != 0 && index < s->count) {
    Activity* candidate = ActivityAt(s, index);
    if (candidate->state != kStateFree && uuid__equal(&candidate->uuid, &uuid)) a = candidate;
  }
  if (a == nullptr) {
    ActivityList& chain = s->chains[ChainOf(&uuid)];
    for (Activity* c = chain.last; c; c = c->previous) {
      if (uuid__equal(&c->uuid, &uuid)) {
        a = c;
        break;
      }
    }
  }
  if (a == nullptr && type == hdr::kRequest) {
    a = Allocate(s, ahint, table);
    if (a) {
      a->uuid = uuid;
      a->sequence = -1;
      a->state = kStateFree;
      a->call = nullptr;
      Append(s->chains[ChainOf(&uuid)], a);
      RAS1_TRACE(RAS1_FLOW, "client-%04X(%lu): assigned to %s\n", a->hint,
                 static_cast<unsigned long>(hdr::Sequence(h)), QRPR0_UUID2String(&uuid));
    }
  }
  // Only a record that no request has taken yet may go back to the free list when this
  // datagram is done with it.
  bool fresh = a != nullptr && a->state == kStateFree;
  if (a) {
    a->dispatching.fetch_add(1, std::memory_order_relaxed);
    a->arriving.fetch_add(1, std::memory_order_relaxed);
  }
  table.unlock();
  bool held = false;
  status__t fault = PFM1_Run([&] {
    switch (type) {
      case hdr::kRequest:
        DoRequest(a, circuit, buffer, context, inline_flag, &held);
        break;
      default:
        if (a) {
          LockGroupOf(a);
          held = true;
        }
        switch (type) {
          case hdr::kPing: DoPing(a, circuit, h); break;
          case hdr::kAck: DoAck(a, h); break;
          case hdr::kQuit: DoQuit(a, circuit, h); break;
          case hdr::kFack: DoFack(a, circuit, h); break;
          default:
            RAS1_TRACE(RAS1_ERROR, "Bad pPkt, ptype=%s [%s]\n", QRPR0_PacketName(type),
                       QRPR0_ActSeqString(h));
            break;
        }
        break;
    }
  });
  if (fault != 0) {
    *status = fault;
    RAS1_TRACE(RAS1_STATE, "exception caught: %08lX\n", static_cast<unsigned long>(fault));
  }
  if (a) a->arriving.fetch_sub(1, std::memory_order_acq_rel);
  if (held) UnlockGroupOf(a);
  if (fresh) {
    // A record allocated for a request that did not take it goes back to the free list
    // once no other thread dispatches a datagram of the same activity.
    table.lock();
    if (a->dispatching.fetch_sub(1, std::memory_order_acq_rel) == 1 && a->state == kStateFree)
      MoveToFreeList(s, a);
    table.unlock();
  } else if (a) {
    a->dispatching.fetch_sub(1, std::memory_order_acq_rel);
  }
  if (fault != 0) PFM1__Raise(fault);
  return *status;
}

extern "C" status__t QRPS0_Dispatch(QTR1_ccb_t* circuit, const uint8_t* packet, void* auth,
                                    status__t* status) {
  RAS1_DECLARE("QRP");
  uint32_t body = hdr::BodyLength(packet);
  QTR1_buffer_t* buffer = QRPR0_AllocLinkedPacket(packet, body);
  if (buffer == nullptr) return *status = QRP1_STC_CANT_MALLOC;
  status__t fault = PFM1_Run([&] { QRPS_DispatchRequest(circuit, buffer, auth, 0xFF, status); });
  QTR1_FreeBuffer(buffer);
  if (fault != 0) {
    RAS1_TRACE(RAS1_ENTRYEXIT, "pfm_signal by %s\n", "QRPS0_Dispatch");
    PFM1__Raise(fault);
  }
  return *status;
}
