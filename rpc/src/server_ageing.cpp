// Activity ageing, ping answers and quit: releasing kept replies, cancelling
// calls that waited too long, making quiet activities passive and then free,
// faster when the activity table runs short of records.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "packet_header.h"
#include "server.h"

namespace qrp {

namespace {

// The ageing times a pass's limit selects, numbered from the longest to the shortest: a
// pass with times of a higher number ages all that one with a lower number does.
enum AgeingTimes : uint8_t { kNormalTimes = 1, kShortTimes = 2, kOutOfRecordsTimes = 3 };

AgeingTimes TimesOf(uint32_t limit) {
  if (limit >= 0xFFFF0000u) return kOutOfRecordsTimes;
  return limit >= 0x00020000u ? kShortTimes : kNormalTimes;
}

}  // namespace

uint8_t AgeActivities(uint32_t now, uint32_t limit) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  if (s->count == 0 || (s->flags & kFlagCallMutex)) return 0;
  if (limit == 0 && static_cast<int32_t>(now - s->next_ageing) < 0) return 0;
  AgeingTimes times = TimesOf(limit);
  uint32_t passive_time = 210, free_time = 60;
  if (times == kOutOfRecordsTimes) {
    passive_time = 5;
    free_time = 0;
  } else if (times == kShortTimes) {
    passive_time = 11;
    free_time = 6;
  }
  LockCall(s);
  s->next_ageing = Now() + 5;
  // A clock set back makes the silences of earlier passes no measure of the ones now.
  if (now < s->ageing_second) {
    for (LockGroup& g : s->groups) g.aged_times = 0;
    s->aged_all_times = 0;
  }
  if (now != s->ageing_second) s->aged_all_times = 0;
  s->ageing_second = now;
  uint32_t count = s->count.load();
  uint32_t groups = count < kGroups ? count : kGroups;
  if (s->aged_all_times >= times && s->aged_all_groups == groups) {
    UnlockCall(s);
    return 0;
  }
  uint32_t start = s->ageing_cursor % groups;
  uint32_t cursor = start;
  uint32_t work = 0;
  do {
    LockGroup& g = s->groups[cursor];
    cursor = (cursor + 1) % groups;
    if (g.held.load()) continue;
    // Each allocation that finds no free record ages the table: within one second a
    // group looked at in full is not looked at again, so that a stream of new activities
    // does not walk every record each time.
    if (g.aged_times >= times && g.aged_second == now) continue;
    BSS1_GetLock(&g.lock);
    g.held = 1;
    bool whole = true;  // every activity of the group looked at
    for (Activity* a = g.first; a; a = a->group_next) {
      if (a->state == kStateFree) continue;
      // A datagram of the activity is being dispatched: its record is in use (and its
      // silence about to end), so it waits for the next pass.
      if (a->dispatching.load(std::memory_order_acquire) != 0) {
        whole = false;
        continue;
      }
      uint32_t silence = now > a->last_time ? now - a->last_time : 0;
      uint32_t rest = silence;
      bool had_call = a->call != nullptr;
      CallRecord* r = a->call;
      if ((a->state == kStateInReply || a->state == kStateReplied) && silence >= 60) {
        if ((RAS1_Sync(&RAS1__EPB_) & 0x92) == 0x92)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "%04X: idle, %lu secs\n", a->hint,
                      static_cast<unsigned long>(silence));
        FreeReply(a);
        a->state = kStateIdle;
        a->last_time = Now();
        DropCircuit(r);
        rest = silence - 60;
        ++work;
      } else if (r && silence >= 300 && a->state == kStateQueued) {
        RAS1_TRACE(RAS1_ERROR, "%04X: cancel, %lu secs\n", a->hint,
                   static_cast<unsigned long>(silence));
        --s->pending;
        RemoveFromQueue(s, r);
        if (r->request) {
          QRPS0_SendRejection(&RAS1__EPB_, __LINE__, r->circuit, QRP1_STC_COMM_FAILURE,
                              r->request->data);
          QTR1_FreeBuffer(r->request);
          r->request = nullptr;
        }
        a->state = kStateIdle;
        a->last_time = Now();
        DropCircuit(r);
        rest = silence - 300;
        ++work;
      }
      if (had_call && a->state == kStateIdle && rest >= passive_time) {
        if ((RAS1_Sync(&RAS1__EPB_) & 0x92) == 0x92)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "%04X: passive, %lu secs\n", a->hint,
                      static_cast<unsigned long>(rest));
        ReleaseAuth(r);
        DropCircuit(r);
        if (r->frags.head) QRPR0_FreeFragList(&r->frags);
        free(r);
        a->call = nullptr;
        a->last_time = Now();
        a->state = kStatePassive;
        rest -= passive_time;
        ++work;
      }
      if (a->state == kStatePassive && rest >= free_time) {
        // A record whose datagram is being dispatched stays: the look-up that counts it
        // and this test take the activity lock.
        std::lock_guard<std::mutex> table(s->activity_lock);
        if (a->dispatching.load(std::memory_order_acquire) == 0) {
          if ((RAS1_Sync(&RAS1__EPB_) & 0x92) == 0x92)
            RAS1_Printf(&RAS1__EPB_, __LINE__, "%04X: free, %lu secs\n", a->hint,
                        static_cast<unsigned long>(rest));
          a->state = kStateFree;
          MoveToFreeList(s, a);
          work += 65536;
        } else {
          whole = false;
        }
      }
    }
    g.aged_second = now;
    g.aged_times = whole ? times : 0;
    g.held = 0;
    BSS1_ReleaseLock(&g.lock);
  } while (cursor != start && work < limit);
  if (work && (RAS1_Sync(&RAS1__EPB_) & 0x92) == 0x92)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "aged 0x%08lx,%08lX: %u to %u of %u\n",
                static_cast<unsigned long>(work), static_cast<unsigned long>(limit), start, cursor,
                groups);
  s->ageing_cursor = cursor;
  uint8_t all = times;
  for (uint32_t i = 0; i < groups && all != 0; ++i)
    if (s->groups[i].aged_second != now || s->groups[i].aged_times < times) all = 0;
  s->aged_all_times = all;
  s->aged_all_groups = groups;
  UnlockCall(s);
  return work ? 0xFF : 0;
}

void Ping(QTR1_ccb_t* circuit, Activity* a, uint8_t* header) {
  RAS1_DECLARE("QRP");
  uint8_t answer[hdr::kSize];
  memcpy(answer, header, hdr::kSize);
  hdr::DropForwarded(answer);
  hdr::SetU16(answer, hdr::kBodyLength, 0);
  const char* type = QRPR0_PacketName(hdr::Type(header));
  switch (a->state) {
    case kStatePassive:
    case kStateIdle:
    case kStateFrag:
      RAS1_TRACE(RAS1_OUTPUT, "client-%04X: no call, state=%s, ptype=%s\n", a->hint,
                 StateName(a->state), type);
      answer[hdr::kType] = hdr::kNocall;
      QRPR0_Send(circuit, answer, nullptr);
      break;
    case kStateQueued:
    case kStateWhoAreYou:
    case kStateWorking:
      RAS1_TRACE(RAS1_OUTPUT, "client-%04X: ping=working, state=%s, ptype=%s\n", a->hint,
                 StateName(a->state), type);
      answer[hdr::kType] = hdr::kWorking;
      QRPR0_Send(circuit, answer, nullptr);
      break;
    case kStateInReply:
    case kStateReplied: {
      CallRecord* r = a->call;
      RAS1_TRACE(RAS1_OUTPUT, "client-%04X: replying, state=%s, ptype=%s, frag=%u\n", a->hint,
                 StateName(a->state), type, r->next_frag);
      if (r->next_frag == 0 && r->kept_length > r->max_body) {
        r->blast.blast = r->blast.blast / 2 ? r->blast.blast / 2 : 1;
        RAS1_TRACE(RAS1_FLOW, "client-%04X: reduced blast size to %u, frag=%u\n", a->hint,
                   r->blast.blast, r->next_frag);
      }
      SendReply(circuit, a);
      break;
    }
    default:
      RAS1_TRACE(RAS1_ERROR, "client-%04X: invalid activity state, state=%s, ptype=%s\n",
                 a->hint, StateName(a->state), type);
      break;
  }
}

void QuitActivity(Activity* a) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  uint32_t old = a->state;
  CallRecord* r = a->call;
  switch (a->state) {
    case kStateFrag:
      QRPR0_FreeFragList(&r->frags);
      r->frags = FragList{};
      a->state = kStateIdle;
      a->last_time = Now();
      DropCircuit(r);
      break;
    case kStateQueued:
      UnlockGroupOf(a);
      LockCall(s);
      LockGroupOf(a);
      if (a->state == kStateQueued) {
        --s->pending;
        RemoveFromQueue(s, r);
        if (r->request) QTR1_FreeBuffer(r->request);
        r->request = nullptr;
        a->state = kStateIdle;
        a->last_time = Now();
        DropCircuit(r);
      }
      UnlockCall(s);
      break;
    case kStateInReply:
    case kStateReplied:
      FreeReply(a);
      a->state = kStateIdle;
      a->last_time = Now();
      DropCircuit(r);
      break;
    default:
      break;
  }
  if (a->state != old && (RAS1_Sync(&RAS1__EPB_) & 0x82) == 0x82)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "client-%04X: quit, state=%s\n", a->hint, StateName(old));
}

}  // namespace qrp
