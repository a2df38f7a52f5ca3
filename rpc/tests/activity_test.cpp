// The server's activity state machine, driven by packets from a plain UDP
// socket: request rules by sequence and call kind, pings, acks, quits, hints,
// and ageing through an injected clock.
#include <mutex>

#include "activity_fixture.h"

namespace {

using namespace activity_fixture;

TEST_F(RpcActivityMachine, UnknownActivities) {
  Send(Packet(hdr::kPing, 1, 0));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kNocall, hdr::Type(b.data()));
  Send(Packet(hdr::kQuit, 1, 0));
  b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kNocall, hdr::Type(b.data()));
  Send(Packet(hdr::kAck, 1, 0));
  Send(Packet(hdr::kFack, 1, 0));
  EXPECT_TRUE(Receive(300).empty());
}

TEST_F(RpcActivityMachine, HintsAndInterfaces) {
  Send(Packet(hdr::kRequest, 1, hdr::kIdempotent, 0, {1, 2, 3}));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 83u);
  EXPECT_EQ(hdr::kResponse, hdr::Type(b.data()));
  uint16_t ihint = hdr::U16(b.data(), hdr::kIfHint);
  uint16_t ahint = hdr::U16(b.data(), hdr::kActHint);
  EXPECT_EQ(LockedFindInterface(&echo::kSpec.id, echo::kSpec.version), ihint);
  EXPECT_EQ(0xFFFEu, ahint);  // the first record; index 0 is never used
  EXPECT_EQ(ServerBootTime(), hdr::U32(b.data(), hdr::kBootTime));
  EXPECT_EQ((Bytes{1, 2, 3}), Bytes(b.begin() + 80, b.end()));
  // With the hints the lookups are skipped.
  Send(Packet(hdr::kRequest, 2, hdr::kIdempotent, 0, {4}, ihint, ahint));
  b = Receive();
  ASSERT_GE(b.size(), 81u);
  EXPECT_EQ(hdr::kResponse, hdr::Type(b.data()));
  // A hint above 255 is dropped; one naming another entry is rejected.
  Send(Packet(hdr::kRequest, 3, hdr::kIdempotent, 0, {}, 256, ahint));
  EXPECT_TRUE(Receive(300).empty());
  uint16_t other = static_cast<uint16_t>(LockedFindInterface(&rrpc__if_spec.id, 0));
  Send(Packet(hdr::kRequest, 4, hdr::kIdempotent, 0, {}, other, ahint));
  b = Receive();
  ASSERT_GE(b.size(), 84u);
  EXPECT_EQ(hdr::kReject, hdr::Type(b.data()));
  status__t st = 0;
  QRPR0_GetPacketStatus(b.data(), &st);
  EXPECT_EQ(QRP1_STC_UNK_IF, st);
  // A hint of an entry no longer in use counts as unknown.
  rpc__if_spec_t gone = echo::kSpec;
  gone.id.time_low = 0x7777;
  status__t rs = 0;
  rpc__register(&gone, echo::ServerEpv(), &rs);
  uint16_t gone_hint = static_cast<uint16_t>(LockedFindInterface(&gone.id, gone.version));
  rpc__unregister(&gone, &rs);
  Send(Packet(hdr::kRequest, 5, hdr::kIdempotent, 0, {}, gone_hint, ahint, gone));
  b = Receive();
  ASSERT_GE(b.size(), 84u);
  QRPR0_GetPacketStatus(b.data(), &st);
  EXPECT_EQ(QRP1_STC_UNK_IF, st);
  // A broadcast for an unknown interface is not answered.
  Send(Packet(hdr::kRequest, 6, hdr::kIdempotent | hdr::kBroadcast, 0, {}, 0xFFFF, ahint, gone));
  EXPECT_TRUE(Receive(300).empty());
}

// Activities whose UUIDs share a hash chain: each request without a hint finds its own
// record again, whichever of them came first or last, and a record freed from the middle
// of the chain leaves the others in place.
TEST_F(RpcActivityMachine, ActivitiesOfOneChainAreToldApartByTheirUuids) {
  // The chain of a UUID is the XOR of its 16-bit words, modulo the chain count: UUIDs that
  // differ in time_low only fall into one chain when their folds differ by the count.
  auto fold = [](uuid__t u) {
    uint16_t words[8];
    memcpy(words, &u, sizeof words);
    uint16_t x = 0;
    for (uint16_t w : words) x ^= w;
    return x;
  };
  uuid__t base = activity_;
  base.time_low = 0;
  const uint16_t rest = fold(base);
  std::vector<uuid__t> uuids;
  for (uint32_t k = 0; k < 3; ++k) {
    uuid__t u = base;
    u.time_low = static_cast<uint16_t>(rest ^ (5 + k * kChains));
    uuids.push_back(u);
  }
  // A request of each activity, and the hint its record has.
  auto request = [&](const uuid__t& u, uint32_t sequence) -> uint16_t {
    activity_ = u;
    Send(Packet(hdr::kRequest, sequence, hdr::kIdempotent, 0, {static_cast<uint8_t>(sequence)}));
    Bytes b = Receive();
    if (b.size() < 81u || hdr::Type(b.data()) != hdr::kResponse) return 0;
    return hdr::U16(b.data(), hdr::kActHint);
  };
  std::vector<uint16_t> hints;
  for (const uuid__t& u : uuids) hints.push_back(request(u, 1));
  for (uint16_t h : hints) ASSERT_NE(0u, h);
  EXPECT_NE(hints[0], hints[1]);
  EXPECT_NE(hints[1], hints[2]);
  EXPECT_NE(hints[0], hints[2]);
  for (size_t i = uuids.size(); i-- > 0;) EXPECT_EQ(hints[i], request(uuids[i], 2)) << i;
  // The middle one, silent for long, ages out in a pass a second later that leaves the
  // others: they are still found, and it comes back as a new activity.
  Activity* middle = Record(hints[1]);
  LockGroupOf(middle);
  middle->last_time = 0;
  UnlockGroupOf(middle);
  EXPECT_TRUE(AgeActivities(g_clock + 1, 0xFFFF));
  ASSERT_EQ(static_cast<uint32_t>(kStateFree), StateOf(middle));
  EXPECT_NE(static_cast<uint32_t>(kStateFree), StateOf(Record(hints[0])));
  EXPECT_EQ(hints[0], request(uuids[0], 3));
  EXPECT_EQ(hints[2], request(uuids[2], 3));
  EXPECT_NE(0u, request(uuids[1], 3));
}

// Packets that say they were forwarded: what the server answers is its header and body,
// never what lies behind them.
TEST_F(RpcActivityMachine, AnswersToForwardedPacketsCarryOnlyTheirOwnBytes) {
  Send(Packet(hdr::kPing, 9, hdr::kForwarded));
  Bytes b = Receive();
  ASSERT_EQ(b.size(), 80u);
  EXPECT_EQ(hdr::kNocall, hdr::Type(b.data()));
  EXPECT_EQ(0, hdr::Flags(b.data()) & hdr::kForwarded);
}

TEST_F(RpcActivityMachine, RejectOfAForwardedRequestCarriesOnlyItsStatus) {
  rpc__if_spec_t unknown = echo::kSpec;
  unknown.id.time_low = 0x6666;
  Send(Packet(hdr::kRequest, 1, hdr::kIdempotent | hdr::kForwarded, 0, {}, 0xFFFF, 0xFFFF, unknown));
  Bytes b = Receive();
  ASSERT_EQ(b.size(), 84u);
  EXPECT_EQ(hdr::kReject, hdr::Type(b.data()));
  EXPECT_EQ(0, hdr::Flags(b.data()) & hdr::kForwarded);
  status__t st = 0;
  QRPR0_GetPacketStatus(b.data(), &st);
  EXPECT_EQ(QRP1_STC_UNK_IF, st);
}

TEST_F(RpcActivityMachine, SequenceRulesAndDuplicates) {
  Send(Packet(hdr::kRequest, 10, hdr::kIdempotent, 0, {9}));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 81u);
  uint16_t ahint = hdr::U16(b.data(), hdr::kActHint);
  // An idempotent duplicate runs again.
  uint32_t calls = echo::EchoCalls();
  Send(Packet(hdr::kRequest, 10, hdr::kIdempotent, 0, {9}));
  b = Receive();
  ASSERT_GE(b.size(), 81u);
  EXPECT_EQ(hdr::kResponse, hdr::Type(b.data()));
  EXPECT_EQ(calls + 1, echo::EchoCalls());
  // An older sequence is dropped (signed comparison).
  Send(Packet(hdr::kRequest, 9, hdr::kIdempotent, 0, {9}));
  EXPECT_TRUE(Receive(300).empty());
  // A ping for a higher sequence gets nocall; for a lower one nothing.
  Send(Packet(hdr::kPing, 11, 0));
  b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kNocall, hdr::Type(b.data()));
  Send(Packet(hdr::kPing, 3, 0));
  EXPECT_TRUE(Receive(300).empty());
  Activity* a = Record(ahint);
  EXPECT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(a));
  EXPECT_EQ(10, Locked(a, [](const Activity& r) { return r.sequence; }));
}

TEST_F(RpcActivityMachine, PingDuringALongCallAnswersWorkingAndQuitLeavesIt) {
  Send(Packet(hdr::kRequest, 1, hdr::kIdempotent, 3, echo::U32(800)));
  usleep(200000);
  Send(Packet(hdr::kPing, 1, 0));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kWorking, hdr::Type(b.data()));
  uint16_t ahint = hdr::U16(b.data(), hdr::kActHint);
  Send(Packet(hdr::kQuit, 1, 0, 0, {}, 0xFFFF, ahint));
  b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kQuack, hdr::Type(b.data()));
  b = Receive(2000);  // the call still completes
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kResponse, hdr::Type(b.data()));
}

// A call that is not idempotent runs once however often its request comes: a copy
// that arrives while the routine runs is answered "working", one after the reply
// gets the kept reply again, and one after the client's ack is refused.
TEST_F(RpcActivityMachine, RepeatedRequestOfACallThatIsNotIdempotentRunsItOnce) {
  const Bytes request = Packet(hdr::kRequest, 1, hdr::kClientRequest, 3, echo::U32(700));
  uint32_t before = Stats().calls_in.load();
  Send(request);
  // A new activity is confirmed first: the server asks this socket who it is.
  sockaddr_in asker{};
  Bytes ask = Receive(2000, &asker);
  ASSERT_GE(ask.size(), 80u);
  ASSERT_EQ(hdr::kRequest, hdr::Type(ask.data()));
  uuid__t iface = hdr::GetUUID(ask.data(), hdr::kInterface);
  ASSERT_TRUE(uuid__equal(&conv__if_spec.id, &iface));
  Bytes answer(ask.begin(), ask.begin() + 80);
  answer[hdr::kType] = hdr::kResponse;
  answer[hdr::kFlags] = 0;
  answer.insert(answer.end(), {1, 0, 0, 0, 0, 0, 0, 0});  // current sequence 1, status 0
  hdr::SetU16(answer.data(), hdr::kBodyLength, 8);
  Send(answer, &asker);

  usleep(200000);  // the routine is under way
  Send(request);
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kWorking, hdr::Type(b.data()));
  b = Receive(3000);
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kResponse, hdr::Type(b.data()));
  uint16_t ahint = hdr::U16(b.data(), hdr::kActHint);

  Send(request);
  b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kResponse, hdr::Type(b.data()));
  Send(Packet(hdr::kAck, 1, 0, 0, {}, 0xFFFF, ahint));
  usleep(200000);
  Send(request);
  b = Receive();
  ASSERT_GE(b.size(), 84u);
  EXPECT_EQ(hdr::kReject, hdr::Type(b.data()));
  status__t st = 0;
  QRPR0_GetPacketStatus(b.data(), &st);
  EXPECT_EQ(QRP1_STC_PROTO_ERROR, st);
  EXPECT_EQ(before + 1, Stats().calls_in.load());
}

TEST_F(RpcActivityMachine, AgeingThroughTheInjectedClock) {
  // A fragmented idempotent reply is kept: the activity ends up replied.
  SendInTwo(1, echo::Pattern(1500));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  uint16_t ahint = hdr::U16(b.data(), hdr::kActHint);
  while (!Receive(300).empty()) {
  }
  Activity* a = Record(ahint);
  ASSERT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(a));
  // A ping for it sends the reply again, with the blast halved first.
  uint16_t blast = Locked(a, [](const Activity& r) { return r.call->blast.blast; });
  Send(Packet(hdr::kPing, 1, 0, 0, {}, 0xFFFF, ahint));
  b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kResponse, hdr::Type(b.data()));
  EXPECT_EQ(0u, hdr::Fragment(b.data()));
  EXPECT_EQ(blast / 2 ? blast / 2 : 1,
            Locked(a, [](const Activity& r) { return r.call->blast.blast; }));
  while (!Receive(300).empty()) {
  }
  // 59 s of silence keep the reply; 270 s take it to idle and passive at once.
  EXPECT_FALSE(AgeActivities(g_clock + 59, 0xFFFF));
  EXPECT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(a));
  EXPECT_TRUE(AgeActivities(g_clock + 270, 0xFFFF));
  EXPECT_EQ(static_cast<uint32_t>(kStatePassive), StateOf(a));
  EXPECT_EQ(nullptr, Locked(a, [](const Activity& r) { return r.call; }));
  // A passive activity still knows its sequence: an old request is dropped.
  Send(Packet(hdr::kRequest, 0, hdr::kIdempotent, 0, {1}));
  EXPECT_TRUE(Receive(300).empty());
  // 60 s more as passive free it.
  EXPECT_TRUE(AgeActivities(g_clock + 70, 0xFFFF));
  EXPECT_EQ(static_cast<uint32_t>(kStateFree), StateOf(a));
  // The freed record's ping is not known any more.
  Send(Packet(hdr::kPing, 1, 0));
  b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(hdr::kNocall, hdr::Type(b.data()));
}

// Ageing runs on idle server threads while the listening thread dispatches: a record
// whose datagram has been looked up, but whose group lock the dispatch has not yet taken,
// is neither made passive nor freed (which would free its call record, or hand the record
// to another activity, under the dispatch), and is aged as before once the dispatch ends.
TEST_F(RpcActivityMachine, ARecordBeingDispatchedIsLeftByAgeing) {
  Send(Packet(hdr::kRequest, 1, hdr::kIdempotent, 0, {1}));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  Activity* a = Record(hdr::U16(b.data(), hdr::kActHint));
  while (!Receive(300).empty()) {
  }
  ASSERT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(a));
  ServerPAB* s = ServerBlock();
  LockCall(s);
  a->dispatching.fetch_add(1);
  UnlockCall(s);
  // 400 s of silence would take it through passive to free.
  EXPECT_FALSE(AgeActivities(g_clock + 400, 0xFFFF));
  EXPECT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(a));
  EXPECT_NE(nullptr, Locked(a, [](const Activity& r) { return r.call; }));
  a->dispatching.fetch_sub(1);
  EXPECT_TRUE(AgeActivities(g_clock + 400, 0xFFFF));
  EXPECT_EQ(static_cast<uint32_t>(kStateFree), StateOf(a));
}

// Each allocation that finds no free record ages the table; within one second a group
// already looked at in full is passed over, unless the pass has shorter times: an idle
// activity silent for 100 s outlives two passes with the normal times and is then freed,
// in the same second, by one with the times of a table short of records.
TEST_F(RpcActivityMachine, AShorterTimedPassInTheSameSecondStillAges) {
  Send(Packet(hdr::kRequest, 1, hdr::kIdempotent, 0, {1}));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  Activity* a = Record(hdr::U16(b.data(), hdr::kActHint));
  while (!Receive(300).empty()) {
  }
  ASSERT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(a));
  uint32_t now = g_clock + 100;
  EXPECT_FALSE(AgeActivities(now, 0xFFFF));  // 210 s to passive
  EXPECT_FALSE(AgeActivities(now, 0xFFFF));
  EXPECT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(a));
  EXPECT_TRUE(AgeActivities(now, 0x00020000));  // 11 s to passive, 6 s more to free
  EXPECT_EQ(static_cast<uint32_t>(kStateFree), StateOf(a));
}

TEST_F(RpcActivityMachine, AckReleasesTheKeptReply) {
  SendInTwo(1, echo::Pattern(1500));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  uint16_t ahint = hdr::U16(b.data(), hdr::kActHint);
  while (!Receive(300).empty()) {
  }
  Activity* a = Record(ahint);
  ASSERT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(a));
  Send(Packet(hdr::kAck, 1, 0, 0, {}, 0xFFFF, 0xFFFF));  // without the hint: ignored
  usleep(200000);
  EXPECT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(a));
  Send(Packet(hdr::kAck, 1, 0, 0, {}, 0xFFFF, ahint));
  usleep(200000);
  EXPECT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(a));
  EXPECT_EQ(nullptr, Locked(a, [](const Activity& r) { return r.call->kept; }));
}

// Fragments that ask for no acknowledgement still get one early when they
// keep arriving again: the second duplicate above the last acknowledged
// fragment, or the tenth at or below it.
TEST_F(RpcActivityMachine, DuplicatesForceAnEarlyFack) {
  auto fragment = [&](uint16_t number, bool no_fack) {
    Bytes p = Packet(hdr::kRequest, 1,
                     hdr::kClientRequest | hdr::kIdempotent | hdr::kFrag | (no_fack ? hdr::kNoFack : 0),
                     0, Bytes(100, 1));
    hdr::SetU16(p.data(), hdr::kFragment, number);
    Send(p);
  };
  auto fack = [&](int wait) {
    Bytes b = Receive(wait);
    return b.size() >= 80 && hdr::Type(b.data()) == hdr::kFack ? hdr::Fragment(b.data()) : -1;
  };
  fragment(0, false);
  EXPECT_EQ(0, fack(1000));
  fragment(1, false);
  EXPECT_EQ(1, fack(1000));
  fragment(3, true);
  fragment(3, true);  // first duplicate
  EXPECT_EQ(-1, fack(300));
  fragment(3, true);  // second duplicate
  EXPECT_EQ(1, fack(1000));
  for (int i = 0; i < 9; ++i) fragment(1, true);
  EXPECT_EQ(-1, fack(300));
  fragment(1, true);  // the tenth
  EXPECT_EQ(1, fack(1000));
}

// Where several server threads listen, the two fragments of a request may be read by two
// of them, and the last one, which asks for the fack, handled first. A fack then would
// report fragment 0 missing, which the sender takes for a loss (and shrinks its bursts
// for good): while another datagram of the activity is on its way through the dispatch
// (counted as the dispatch counts it), or extra listeners have just left (what they read
// with the holder may still be in the transport), the fack waits, and the call runs once
// with its whole argument when fragment 0 is handled. With no datagram of the activity in
// the dispatch and no extra listener lately the missing fragment is a loss: the sender's
// retry gets the fack that reports it, and the fragment sent again completes the call.
TEST_F(RpcActivityMachine, AFackWaitsForAFragmentAnotherThreadReadBeforeIt) {
  Send(Packet(hdr::kRequest, 1, hdr::kIdempotent, 0, {1}));
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  const uint16_t ahint = hdr::U16(b.data(), hdr::kActHint);
  Activity* a = Record(ahint);
  while (!Receive(300).empty()) {
  }
  const Bytes body = echo::Pattern(1500);
  auto fragment = [&](uint32_t sequence, uint16_t number) {
    const bool last = number == 1;
    Bytes part(body.begin() + (last ? 944 : 0), last ? body.end() : body.begin() + 944);
    Bytes p = Packet(hdr::kRequest, sequence,
                     hdr::kClientRequest | hdr::kIdempotent | hdr::kFrag |
                         (last ? hdr::kLastFrag : hdr::kNoFack),
                     0, part, 0xFFFF, ahint);
    hdr::SetU16(p.data(), hdr::kFragment, number);
    Send(p);
  };
  // Another thread has looked fragment 0 up and not yet handled it.
  auto in_dispatch = [&](int change) {
    ServerPAB* s = ServerBlock();
    std::lock_guard<std::mutex> table(s->activity_lock);
    a->dispatching.fetch_add(static_cast<uint32_t>(change));
    a->arriving.fetch_add(static_cast<uint32_t>(change));
  };
  // The reply comes in fragments, each sent once the one before it is facked: their
  // bodies, in order, are the argument.
  auto expect_reply = [&](const char* what, uint32_t sequence) {
    Bytes echoed;
    for (uint16_t number = 0; echoed.size() < body.size(); ++number) {
      Bytes r = Receive();
      ASSERT_GE(r.size(), 80u) << what << ", reply fragment " << number;
      ASSERT_EQ(hdr::kResponse, hdr::Type(r.data())) << what;
      ASSERT_EQ(number, hdr::Fragment(r.data())) << what;
      echoed.insert(echoed.end(), r.begin() + 80, r.end());
      if (r[hdr::kFlags] & hdr::kLastFrag) break;
      Bytes fack = Packet(hdr::kFack, sequence, 0, 0, {}, 0xFFFF, ahint);
      hdr::SetU16(fack.data(), hdr::kFragment, number);
      Send(fack);
    }
    EXPECT_EQ(body, echoed) << what;
  };
  auto expect_gap_fack = [&](const char* what, const Bytes& answer) {
    ASSERT_GE(answer.size(), 80u) << what;
    EXPECT_EQ(hdr::kFack, hdr::Type(answer.data())) << what;
    EXPECT_EQ(0xFFFF, hdr::Fragment(answer.data())) << what;  // none of the fragments yet
  };
  // The last extra listener has just left (for as long as the case lasts), or left long ago.
  auto extras_left_lately = [](bool lately) {
    ServerBlock()->extras_left_at.store(lately ? SteadyNanos() + 3600LL * 1000000000 : 0);
  };
  const struct {
    const char* name;
    uint32_t sequence;
    bool other_in_dispatch;  // a datagram of the activity is in the dispatch meanwhile
    bool left_lately;        // or extra listeners have just left
    bool lost;               // fragment 0 comes only when the sender sends it again
  } cases[] = {
      {"fragment 0 read by another thread", 2, true, false, false},
      {"fragment 0 lost while another datagram was in the dispatch", 3, true, false, true},
      {"fragment 0 lost", 4, false, false, true},
      {"fragment 0 read by an extra listener that has just left", 5, false, true, false},
      {"fragment 0 lost as extra listeners left", 6, false, true, true},
  };
  for (const auto& c : cases) {
    const uint32_t calls = echo::EchoCalls();
    if (c.other_in_dispatch) in_dispatch(1);
    extras_left_lately(c.left_lately);
    fragment(c.sequence, 1);
    Bytes early = Receive(300);
    if (c.other_in_dispatch || c.left_lately) {
      EXPECT_TRUE(early.empty()) << c.name << ": a fack of a gap went out, fragment "
                                 << (early.size() >= 80 ? hdr::Fragment(early.data()) : -1);
      if (c.other_in_dispatch) in_dispatch(-1);
      extras_left_lately(false);
      if (c.lost) {
        // The sender's retry of the fragment that asked for the fack, none having come.
        fragment(c.sequence, 1);
        expect_gap_fack(c.name, Receive());
      }
    } else {
      expect_gap_fack(c.name, early);
    }
    fragment(c.sequence, 0);
    expect_reply(c.name, c.sequence);
    while (!Receive(300).empty()) {
    }
    EXPECT_EQ(calls + 1, echo::EchoCalls()) << c.name;
  }
}

TEST_F(RpcActivityMachine, OversizedFragmentedRequestIsRefused) {
  // QRP_MAXBODY for this test is 4096 bytes.
  Bytes b;
  for (uint16_t f = 0; f < 6; ++f) {
    Bytes p = Packet(hdr::kRequest, 1, hdr::kIdempotent | hdr::kFrag, 0, Bytes(944, 1));
    hdr::SetU16(p.data(), hdr::kFragment, f);
    Send(p);
    b = Receive(300);
    if (!b.empty() && hdr::Type(b.data()) == hdr::kReject) break;
  }
  ASSERT_GE(b.size(), 84u);
  EXPECT_EQ(hdr::kReject, hdr::Type(b.data()));
  status__t st = 0;
  QRPR0_GetPacketStatus(b.data(), &st);
  EXPECT_EQ(QRP1_STC_IN_ARGS_TOO_BIG, st);
}

}  // namespace

// Nocall, working, quack and fack answers are the received header with only the
// type, the body length (and for a fack the activity hint and fragment) changed:
// the flags byte comes back as it was sent.
TEST_F(RpcActivityMachine, AnswersKeepTheReceivedHeaderFlags) {
  const uint8_t flags = hdr::kClientRequest | hdr::kIdempotent;
  // The first 8 bytes of an answer: version 4, type, flags, flags2 0, the
  // little-endian ASCII representation bytes.
  auto head = [](uint8_t type, uint8_t f) { return Bytes{4, type, f, 0, 0x10, 0, 0, 0}; };
  auto expect_answer = [&](const char* what, const Bytes& sent, uint8_t type, int wait = 1000) {
    Bytes b = Receive(wait);
    ASSERT_GE(b.size(), 80u) << what;
    EXPECT_EQ(head(type, flags), Bytes(b.begin(), b.begin() + 8)) << what;
    // Object, interface and activity, then interface version and sequence, unchanged.
    EXPECT_EQ(Bytes(sent.begin() + 8, sent.begin() + 56), Bytes(b.begin() + 8, b.begin() + 56))
        << what;
    EXPECT_EQ(Bytes(sent.begin() + 60, sent.begin() + 68), Bytes(b.begin() + 60, b.begin() + 68))
        << what;
    EXPECT_EQ(0, hdr::BodyLength(b.data())) << what;
  };

  Bytes ping = Packet(hdr::kPing, 1, flags);
  Send(ping);
  expect_answer("ping of an unknown activity", ping, hdr::kNocall);
  Bytes quit = Packet(hdr::kQuit, 1, flags);
  Send(quit);
  expect_answer("quit of an unknown activity", quit, hdr::kNocall);

  Send(Packet(hdr::kRequest, 1, hdr::kIdempotent, 3, echo::U32(800)));
  usleep(200000);
  ping = Packet(hdr::kPing, 1, flags);
  Send(ping);
  expect_answer("ping during the call", ping, hdr::kWorking);
  quit = Packet(hdr::kQuit, 1, flags);
  Send(quit);
  expect_answer("quit during the call", quit, hdr::kQuack);
  Receive(2000);  // the call's response

  Bytes fragment = Packet(hdr::kRequest, 5, flags | hdr::kFrag, 0, Bytes(100, 1));
  Send(fragment);
  Bytes b = Receive();
  ASSERT_GE(b.size(), 80u);
  EXPECT_EQ(head(hdr::kFack, flags | hdr::kFrag), Bytes(b.begin(), b.begin() + 8));
  EXPECT_EQ(0, hdr::Fragment(b.data()));
}
