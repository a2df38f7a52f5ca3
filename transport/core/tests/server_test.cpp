// The server interface over the in-memory transports: binds, calls, the
// listener loop and its events, cancel, send and receive, use counts and the
// reuse of outbound bindings.
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "endpoints.h"
#include "qtest/trace_capture.h"
#include "server.h"

namespace {

using namespace coretest;
using namespace std::chrono_literals;

// Gives each test one server on the in-memory network. A test that deletes the server itself must
// set server_ to null, or TearDown would delete it a second time.
class TrcoreServer : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMemNetwork();
    ASSERT_EQ(QTR1_ServerNew(&server_, 256, 0, 0, 0), QTR1_STC_OK);
  }
  void TearDown() override {
    if (server_ != nullptr) {
      EXPECT_EQ(QTR1_ServerDelete(server_), QTR1_STC_OK);
    }
    // The budget belongs to the network and not to the server, so a limit set by one test would
    // otherwise still hold back later sends in the same process.
    memnet::ClearSendBudget();
  }

  // Binds the server and returns the binding's address record.
  std::string Bind(uint16_t protseq, void* context = nullptr) {
    uint8_t address[64];
    // Goes in as the room in the buffer and comes back as the length of the record, which then
    // sizes the returned string.
    uint32_t length = sizeof address;
    EXPECT_EQ(QTR1_ServerBind(server_, protseq, 0, context, address, &length), QTR1_STC_OK);
    return std::string(reinterpret_cast<char*>(address), length);
  }

  // One listener call; the events it returned, copied.
  QTR1_stc_t Listen(std::vector<QTR1_event_t>* events, uint32_t ignore = 0, uint32_t timeout = 0) {
    uint32_t count = 0;
    QTR1_event_t* list = nullptr;
    QTR1_stc_t status = QTR1_ServerListen(server_, ignore, &count, &list, timeout);
    // The copy is shallow: circuit and buffer still point to objects the server manages, so a test
    // that needs them after a later listen takes a use of its own. Count starts at 0, so a call
    // that reports nothing empties the vector.
    events->assign(list, list + count);
    return status;
  }

  // Listens until an event of the kind arrives (other kinds are skipped).
  QTR1_event_t ListenFor(uint32_t kind) {
    // The limit counts batches, not time, because a listen without work waits. Events that share a
    // batch with the match are not handed on, so a test should ask for kinds in the order they
    // occur.
    for (int pass = 0; pass < 10; ++pass) {
      std::vector<QTR1_event_t> events;
      EXPECT_EQ(Listen(&events), QTR1_STC_OK);
      for (const QTR1_event_t& event : events)
        if (event.kind == kind) return event;
    }
    // Recorded without leaving the function, as a fatal check cannot be used where a value is
    // returned. The empty event has a null circuit, which callers check before using it.
    ADD_FAILURE() << "no event of kind " << kind;
    return QTR1_event_t{};
  }

  // Suits receive events. A closing event carries the user's context in the same field, so reading
  // that one as a buffer would go wrong.
  static std::string Data(const QTR1_event_t& event) {
    auto* buffer = static_cast<QTR1_buffer_t*>(event.buffer);
    return std::string(reinterpret_cast<char*>(buffer->data), buffer->length);
  }

  QTR1_server_t* server_ = nullptr;
};

TEST_F(TrcoreServer, ListenWithoutBindingsIsNotBound) {
  std::vector<QTR1_event_t> events;
  EXPECT_EQ(Listen(&events), QTR1_STC_SERVERNOTBOUND);
  EXPECT_TRUE(events.empty());
}

TEST_F(TrcoreServer, BindReturnsItsAddressOnlyWhenTheBufferHoldsIt) {
  uint8_t small[4];
  uint32_t length = sizeof small;
  // Four bytes cannot hold the 10-byte record, yet the bind itself succeeds; a length of 0 is how
  // the caller learns that no address was written.
  EXPECT_EQ(QTR1_ServerBind(server_, kDgram, 0, nullptr, small, &length), QTR1_STC_OK);
  EXPECT_EQ(length, 0u);
  std::string address = Bind(kDgram);
  // Two bytes of code and 8 of address. The code is 0x0007, low byte first, and the string needs
  // its explicit length because the second byte is zero.
  ASSERT_EQ(address.size(), 10u);
  EXPECT_EQ(address.substr(0, 2), std::string("\x07\x00", 2));
  uint32_t endpoint = 0;
  EXPECT_EQ(QTR1_ExtractEndpoint(Bytes(address), Length(address), &endpoint), QTR1_STC_OK);
  EXPECT_NE(endpoint, 0u);
}

TEST_F(TrcoreServer, BindReadyEventsComeNewestFirst) {
  int first = 1, second = 2;
  Bind(kDgram, &first);
  Bind(kDgram, &second);
  std::vector<QTR1_event_t> events;
  // Both binds are announced by a single listen, the later one first. The addresses of the two
  // locals serve as contexts that tell the bindings apart.
  ASSERT_EQ(Listen(&events), QTR1_STC_OK);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, QTR1_EVENT_BINDREADY);
  EXPECT_EQ(events[0].binding_context, &second);
  EXPECT_EQ(events[1].binding_context, &first);
  EXPECT_EQ(events[0].circuit, nullptr);
}

TEST_F(TrcoreServer, DatagramsArriveWithTheSendersCircuitAndRepliesGoBack) {
  uint32_t port = 0;
  std::string bound = Bind(kDgram);
  // Just the port is taken from the bound record; the node is put in by hand when the address to
  // call is built.
  QTR1_ExtractEndpoint(Bytes(bound), Length(bound), &port);
  // Called at the interface's own address (node 1), as replies come from it.
  std::string address = Record(kDgram, 1, static_cast<uint16_t>(port));
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(client, "hello", 5), QTR1_STC_OK);

  QTR1_event_t event = ListenFor(QTR1_EVENT_RECEIVE);
  ASSERT_NE(event.circuit, nullptr);
  EXPECT_EQ(Data(event), "hello");
  // The peer is the client's binding, seen from the network (node 1).
  uint32_t client_port = 0;
  // The client was given a port of its own when it called, and the server must see exactly that
  // one as the sender's.
  QTR1_ExtractEndpoint(client->binding->external, client->binding->external_length,
                       &client_port);
  EXPECT_EQ(Text(event.circuit->address, event.circuit->address_length),
            "mem.dgram:(1)[" + std::to_string(client_port) + "]");

  // The circuit is compared and dropped after a later listen, so it needs a use of its own here;
  // the drop at the end balances it.
  ASSERT_EQ(QTR1_Use(event.circuit), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(event.circuit, "reply", 5), QTR1_STC_OK);
  // Receiving on a circuit does not wait for data but reports NOTREADY, so the test waits for the
  // reply first.
  ASSERT_EQ(QTR1_Wait(client, QTR1_WAIT_RECEIVE, 5), QTR1_STC_OK);
  char data[16];
  uint32_t length = sizeof data;
  ASSERT_EQ(QTR1_ReceiveOn(client, data, &length), QTR1_STC_OK);
  EXPECT_EQ(std::string(data, length), "reply");

  // The next datagram of the same peer finds the same circuit.
  ASSERT_EQ(QTR1_Send(client, "again", 5), QTR1_STC_OK);
  QTR1_event_t next = ListenFor(QTR1_EVENT_RECEIVE);
  EXPECT_EQ(next.circuit, event.circuit);
  EXPECT_EQ(QTR1_Drop(event.circuit), QTR1_STC_OK);
  EXPECT_EQ(QTR1_Drop(client), QTR1_STC_OK);
}

// Callers of one transport receive on bindings of their own: a receive held inside the
// transport on one caller's binding keeps no other caller's receive waiting.
TEST_F(TrcoreServer, AReceiveHeldOnOneCallersBindingLeavesTheOthersFree) {
  uint32_t port = 0;
  std::string bound = Bind(kDgram);
  QTR1_ExtractEndpoint(Bytes(bound), Length(bound), &port);
  std::string address = Record(kDgram, 1, static_cast<uint16_t>(port));
  QTR1_ccb_t* slow = nullptr;
  QTR1_ccb_t* quick = nullptr;
  ASSERT_EQ(QTR1_Call(&slow, Bytes(address), Length(address), 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Call(&quick, Bytes(address), Length(address), 0), QTR1_STC_OK);
  // The test depends on this: two calls in use at the same time must not share a datagram binding,
  // or the held receive would rightly block both.
  ASSERT_NE(slow->binding, quick->binding);
  ASSERT_EQ(QTR1_Send(quick, "ping", 4), QTR1_STC_OK);
  QTR1_event_t event = ListenFor(QTR1_EVENT_RECEIVE);
  ASSERT_NE(event.circuit, nullptr);
  ASSERT_EQ(QTR1_Use(event.circuit), QTR1_STC_OK);
  // Puts "pong" in front of the quick caller before anything is held. The slow caller gets no data
  // at all, which is why its receive ends in NOTREADY once released.
  ASSERT_EQ(QTR1_Send(event.circuit, "pong", 4), QTR1_STC_OK);

  // Armed after the server's own listen, because the hold takes whichever datagram receive comes
  // next and would otherwise catch the server's.
  memnet::HoldNextReceive();
  auto held = std::async(std::launch::async, [slow] {
    char data[16];
    uint32_t length = sizeof data;
    return QTR1_ReceiveOn(slow, data, &length);
  });
  // Declared after the receives, so that a failed check lets them end first.
  struct Release {
    // The future of an async call waits for its task when destroyed. If the check below fails,
    // this destructor runs before that of the held future and lets the receive finish; without it
    // the test would hang.
    ~Release() { memnet::ReleaseReceive(); }
  } release;
  // The slow receive must have taken the hold before the quick one starts, or the quick one could
  // be held in its place.
  ASSERT_TRUE(memnet::WaitForHeldReceive(5s));
  auto other = std::async(std::launch::async, [quick] {
    char data[16];
    uint32_t length = sizeof data;
    QTR1_stc_t status = QTR1_ReceiveOn(quick, data, &length);
    // A failure becomes text, so that the comparison with "pong" shows the status that came
    // instead.
    return status == QTR1_STC_OK ? std::string(data, length) : "status " + std::to_string(status);
  });
  // Noted before the release: afterwards the quick receive could finish even if it had been
  // waiting for the held one.
  const bool done = other.wait_for(5s) == std::future_status::ready;
  memnet::ReleaseReceive();
  EXPECT_TRUE(done) << "the receive waited for the one held on another binding";
  EXPECT_EQ(other.get(), "pong");
  EXPECT_EQ(held.get(), QTR1_STC_NOTREADY);
  EXPECT_EQ(QTR1_Drop(event.circuit), QTR1_STC_OK);
  EXPECT_EQ(QTR1_Drop(slow), QTR1_STC_OK);
  EXPECT_EQ(QTR1_Drop(quick), QTR1_STC_OK);
}

TEST_F(TrcoreServer, ReceivedBuffersAreReusedUnlessTheUserTakesThem) {
  std::string address = Bind(kDgram);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  QTR1_Send(client, "one", 3);
  QTR1_buffer_t* first = static_cast<QTR1_buffer_t*>(ListenFor(QTR1_EVENT_RECEIVE).buffer);
  QTR1_Send(client, "two", 3);
  QTR1_event_t second = ListenFor(QTR1_EVENT_RECEIVE);
  EXPECT_EQ(second.buffer, first);  // not taken: received into again
  // Taking the buffer obliges the server to receive the next datagram into another one. Its
  // content must then survive that receive, as "two" is still read after "three" has arrived.
  ASSERT_EQ(QTR1_UseBuffer(static_cast<QTR1_buffer_t*>(second.buffer)), QTR1_STC_OK);
  QTR1_Send(client, "three", 5);
  QTR1_event_t third = ListenFor(QTR1_EVENT_RECEIVE);
  EXPECT_NE(third.buffer, second.buffer);
  EXPECT_EQ(Data(second), "two");
  EXPECT_EQ(Data(third), "three");
  EXPECT_EQ(QTR1_FreeBuffer(static_cast<QTR1_buffer_t*>(second.buffer)), QTR1_STC_OK);
  QTR1_Drop(client);
}

TEST_F(TrcoreServer, CancelBeforeListenEndsTheNextCallAfterItsNotifications) {
  Bind(kDgram);
  ASSERT_EQ(QTR1_ServerCancel(server_), QTR1_STC_OK);
  std::vector<QTR1_event_t> events;
  // The cancelled status comes together with the waiting bind event, so a caller has to handle the
  // returned events even when the status is not OK.
  EXPECT_EQ(Listen(&events), QTR1_STC_OPERATIONCANCELLED);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, QTR1_EVENT_BINDREADY);
  // The following call listens normally.
  auto pending = std::async(std::launch::async, [&] { return Listen(&events); });
  // Still waiting after 300 ms means the cancel was used up by the listen before. The other thread
  // writes to events, so they may be read again only after get().
  EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
  QTR1_ServerCancel(server_);
  EXPECT_EQ(pending.get(), QTR1_STC_OPERATIONCANCELLED);
}

TEST_F(TrcoreServer, WorkQueuedAfterACancelDoesNotHideIt) {
  Bind(kDgram);
  std::vector<QTR1_event_t> events;
  // Takes the first bind's event, so the single event expected below can only come from the second
  // bind, which was queued after the cancel.
  ASSERT_EQ(Listen(&events), QTR1_STC_OK);  // bind ready
  ASSERT_EQ(QTR1_ServerCancel(server_), QTR1_STC_OK);
  Bind(kDgram);
  EXPECT_EQ(Listen(&events), QTR1_STC_OPERATIONCANCELLED);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, QTR1_EVENT_BINDREADY);
}

TEST_F(TrcoreServer, TimeOutAloneNeverEndsTheListener) {
  Bind(kDgram);
  std::vector<QTR1_event_t> events;
  ASSERT_EQ(Listen(&events), QTR1_STC_OK);  // bind ready
  // The time-out of 1 must not show as a return of the call: it is still waiting after 2500 ms and
  // ends with the cancel, not with a time-out status.
  auto pending = std::async(std::launch::async, [&] { return Listen(&events, 0, 1); });
  EXPECT_EQ(pending.wait_for(2500ms), std::future_status::timeout);
  QTR1_ServerCancel(server_);
  EXPECT_EQ(pending.get(), QTR1_STC_OPERATIONCANCELLED);
}

// Wakes without work (a waker whose work was already taken) end no listen either: the
// listener passes again and waits on.
TEST_F(TrcoreServer, WakesWithoutWorkDoNotEndTheListener) {
  Bind(kDgram);
  std::vector<QTR1_event_t> events;
  ASSERT_EQ(Listen(&events), QTR1_STC_OK);  // bind ready
  auto pending = std::async(std::launch::async, [&] { return Listen(&events, 0, 1); });
  // Fifteen wakes, 100 ms apart, reach the listener over about a second and a half. Each finds
  // nothing to report and must send it back to waiting.
  for (int wake = 0; wake < 15; ++wake) {
    std::this_thread::sleep_for(100ms);
    // The wake is made with the server's lock held. The guard starts after the sleep and ends with
    // each turn, so the listener can take the lock between wakes.
    qtr::LockGuard guard(server_->lock);
    qtr::WakeListener(server_, QTR1_STC_NOTREADY);
  }
  EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout);
  QTR1_ServerCancel(server_);
  EXPECT_EQ(pending.get(), QTR1_STC_OPERATIONCANCELLED);
  EXPECT_TRUE(events.empty());
}

// One cancel ends one listen, whether it came before the listen or while it waited: the
// listen after one that a cancel woke waits again, on datagram and connection bindings.
TEST_F(TrcoreServer, ACancelThatWokeAListenIsSpentByIt) {
  Bind(kDgram);
  Bind(kConn);
  std::vector<QTR1_event_t> events;
  // Clears both bind events, so that each round below starts with no work queued and only a cancel
  // can end its listen.
  ASSERT_EQ(Listen(&events), QTR1_STC_OK);  // both bind ready
  ASSERT_EQ(events.size(), 2u);
  // A cancel left over from one round would end the listen of the next within its 300 ms, so
  // repeating the round shows what a single pass could not.
  for (int round = 0; round < 3; ++round) {
    auto pending = std::async(std::launch::async, [&] { return Listen(&events, 0, 1); });
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout) << "round " << round;
    QTR1_ServerCancel(server_);
    EXPECT_EQ(pending.get(), QTR1_STC_OPERATIONCANCELLED) << "round " << round;
    EXPECT_TRUE(events.empty());
  }
  // No wake may remain outstanding after the last round, as it would end the next listen early.
  EXPECT_EQ(server_->cancel.wake.load(), 0u);
}

TEST_F(TrcoreServer, ConnectionsAreAcceptedReadAndClosed) {
  int listener_context = 0;
  std::string address = Bind(kConn, &listener_context);
  std::vector<QTR1_event_t> events;
  ASSERT_EQ(Listen(&events), QTR1_STC_OK);  // bind ready

  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  QTR1_event_t accepted = ListenFor(QTR1_EVENT_ACCEPT);
  ASSERT_NE(accepted.circuit, nullptr);
  // An accepted connection reports the context of the binding it came in on, which lets a user
  // with several listening bindings tell them apart.
  EXPECT_EQ(accepted.binding_context, &listener_context);
  // The accepted circuit's address is the client's end of the connection. Just the port is
  // compared, so the two records may name the node differently.
  EXPECT_EQ(QTR1_AddressCompare(accepted.circuit->address, accepted.circuit->address_length,
                                client->binding->external, client->binding->external_length,
                                QTR1_COMPARE_ENDPOINT),
            QTR1_STC_OK);
  int connection = 0;
  // Set on the circuit now and expected back in the closing event, where the user can find and
  // free what belongs to the connection.
  accepted.circuit->user_context = &connection;
  ASSERT_EQ(QTR1_Use(accepted.circuit), QTR1_STC_OK);  // kept beyond the next listen

  ASSERT_EQ(QTR1_Send(client, "stream data", 11), QTR1_STC_OK);
  QTR1_event_t received = ListenFor(QTR1_EVENT_RECEIVE);
  EXPECT_EQ(received.circuit, accepted.circuit);
  EXPECT_EQ(Data(received), "stream data");

  // The client goes away: the server sees the connection's closing event.
  EXPECT_EQ(QTR1_Abandon(client), QTR1_STC_OK);
  EXPECT_EQ(QTR1_Drop(client), QTR1_STC_OK);
  QTR1_event_t closed = ListenFor(QTR1_EVENT_ACCEPTCLOSED);
  EXPECT_EQ(closed.circuit, accepted.circuit);
  // For this kind of event the buffer field holds the circuit's user context and no received data,
  // so it must not be passed to the buffer functions.
  EXPECT_EQ(closed.buffer, &connection);
  EXPECT_EQ(QTR1_Drop(accepted.circuit), QTR1_STC_OK);
}

TEST_F(TrcoreServer, AConnectionClosedAfterItsCircuitWasReleasedStillLeaves) {
  std::string address = Bind(kConn);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  ListenFor(QTR1_EVENT_ACCEPT);  // the accepted circuit is not kept
  QTR1_Abandon(client);
  QTR1_Drop(client);
  QTR1_event_t closed = ListenFor(QTR1_EVENT_ACCEPTCLOSED);
  // Nobody took a use of the accepted circuit, yet the closing event must still name it.
  EXPECT_NE(closed.circuit, nullptr);
  std::vector<QTR1_event_t> events;
  auto pending = std::async(std::launch::async, [&] { return Listen(&events); });
  // The close is reported once: the next listen waits instead of returning it again. The count of
  // 1 is the listening binding alone, the connection's own having left.
  EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(server_->listen_count, 1u);
  QTR1_ServerCancel(server_);
  EXPECT_EQ(pending.get(), QTR1_STC_OPERATIONCANCELLED);
}

TEST_F(TrcoreServer, IgnoredKindsAreNotReturnedButClosedCircuitsStillGo) {
  std::string address = Bind(kConn);
  std::vector<QTR1_event_t> events;
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  QTR1_Send(client, "x", 1);
  // Bits set in the mask name the kinds to leave out, so the complement lets receive events
  // through and nothing else.
  const uint32_t all_but_receive = ~QTR1_EVENT_RECEIVE;
  // By now the bind, the accept and the data have all happened. The first two are passed over
  // inside the listener, and the data arrives as the single event.
  ASSERT_EQ(Listen(&events, all_but_receive), QTR1_STC_OK);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, QTR1_EVENT_RECEIVE);
  QTR1_Abandon(client);
  QTR1_Drop(client);
  // The closing event is not returned; the listener keeps waiting for data.
  auto pending = std::async(std::launch::async, [&] { return Listen(&events, all_but_receive); });
  EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
  QTR1_ServerCancel(server_);
  EXPECT_EQ(pending.get(), QTR1_STC_OPERATIONCANCELLED);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server_->listen_count, 1u);  // only the listening binding is left
}

TEST_F(TrcoreServer, ServerCallOpensACircuitAnnouncedAsCallReady) {
  QTR1_server_t* peer = nullptr;
  ASSERT_EQ(QTR1_ServerNew(&peer, 256, 0, 0, 0), QTR1_STC_OK);
  uint8_t peer_address[64];
  uint32_t peer_length = sizeof peer_address;
  // The peer is there to be connected to and does not listen; the call below completes without it
  // accepting.
  ASSERT_EQ(QTR1_ServerBind(peer, kConn, 0, nullptr, peer_address, &peer_length), QTR1_STC_OK);

  int binding_context = 0, circuit_context = 0;
  // Two contexts go in and come back by different ways: the first in the event's binding_context,
  // the second in the circuit's user_context.
  ASSERT_EQ(QTR1_ServerCall(server_, peer_address, peer_length, &binding_context,
                            &circuit_context),
            QTR1_STC_OK);
  QTR1_event_t ready = ListenFor(QTR1_EVENT_CALLREADY);
  ASSERT_NE(ready.circuit, nullptr);
  EXPECT_EQ(ready.binding_context, &binding_context);
  EXPECT_EQ(ready.circuit->user_context, &circuit_context);
  EXPECT_EQ(QTR1_Send(ready.circuit, "hi", 2), QTR1_STC_OK);
  EXPECT_EQ(QTR1_ServerDelete(peer), QTR1_STC_OK);
}

TEST_F(TrcoreServer, DeletingAServerReleasesBindingsNotYetListenedTo) {
  QTR1_server_t* peer = nullptr;
  ASSERT_EQ(QTR1_ServerNew(&peer, 256, 0, 0, 0), QTR1_STC_OK);
  std::string address = Bind(kConn);
  // A call and a bind the peer's listener never saw; the delete must
  // release both bindings and the call's circuit (the leak check sees it).
  ASSERT_EQ(QTR1_ServerCall(peer, Bytes(address), Length(address), nullptr, nullptr), QTR1_STC_OK);
  uint8_t bound[32];
  uint32_t length = sizeof bound;
  ASSERT_EQ(QTR1_ServerBind(peer, kDgram, 0, nullptr, bound, &length), QTR1_STC_OK);
  EXPECT_EQ(QTR1_ServerDelete(peer), QTR1_STC_OK);
  // The endpoint list covers the whole process, not one server, so both servers' bindings would
  // appear in it.
  qtr::SDB* sdb = qtr::LocateSDB(false);
  int endpoints = 0;
  for (qtr::BCB* bcb = sdb->endpoints_head; bcb; bcb = bcb->endpoint_next) ++endpoints;
  EXPECT_EQ(endpoints, 1);  // this fixture's own binding
}

TEST_F(TrcoreServer, ACircuitKeptBeyondItsServerIsDeletedAtItsLastDrop) {
  QTR1_server_t* peer = nullptr;
  ASSERT_EQ(QTR1_ServerNew(&peer, 256, 0, 0, 0), QTR1_STC_OK);
  uint8_t peer_address[32];
  uint32_t peer_length = sizeof peer_address;
  ASSERT_EQ(QTR1_ServerBind(peer, kDgram, 0, nullptr, peer_address, &peer_length), QTR1_STC_OK);
  ASSERT_EQ(QTR1_ServerCall(server_, peer_address, peer_length, nullptr, nullptr), QTR1_STC_OK);
  QTR1_event_t ready = ListenFor(QTR1_EVENT_CALLREADY);
  // Without this use the circuit would go together with the server. With it, circuit and binding
  // live on until the last drop below.
  ASSERT_EQ(QTR1_Use(ready.circuit), QTR1_STC_OK);
  // Kept as a plain value for comparison with the list. The binding is gone after the drop, so
  // this pointer must not be followed then.
  QTR1_bcb_t* binding = ready.circuit->binding;
  ASSERT_EQ(QTR1_ServerDelete(server_), QTR1_STC_OK);
  server_ = nullptr;
  EXPECT_EQ(QTR1_Send(ready.circuit, "late", 4), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Drop(ready.circuit), QTR1_STC_OK);
  qtr::SDB* sdb = qtr::LocateSDB(false);
  // An outbound binding made by a server call must be deleted at the end, not kept for later
  // calls, so each transport's reuse list has to be empty.
  for (uint32_t i = 0; i < sdb->transport_count; ++i) EXPECT_EQ(sdb->reuse[i].head, nullptr);
  bool listed = false;
  for (qtr::BCB* bcb = sdb->endpoints_head; bcb; bcb = bcb->endpoint_next) listed |= bcb == binding;
  EXPECT_FALSE(listed);
  QTR1_ServerDelete(peer);
}

TEST_F(TrcoreServer, ReceiveOnABindingFindsOrMakesTheSendersCircuit) {
  std::string address = Bind(kDgram);
  // The most recent bind waits at the head of this list until a listen takes it over, which lets
  // the test receive on the binding directly with no listener involved.
  qtr::BCB* binding = server_->pending;  // bound, not yet listened to
  char data[16];
  uint32_t length = sizeof data;
  QTR1_ccb_t* from = nullptr;
  EXPECT_EQ(QTR1_Receive(binding, &from, data, &length), QTR1_STC_NOTREADY);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  QTR1_Send(client, "first", 5);
  QTR1_Send(client, "second", 6);
  ASSERT_EQ(QTR1_Receive(binding, &from, data, &length), QTR1_STC_OK);
  EXPECT_EQ(std::string(data, length), "first");
  ASSERT_NE(from, nullptr);
  QTR1_ccb_t* again = nullptr;
  // The call before left 5 here, the length of "first". Unless it is reset, the buffer would seem
  // too small for the six bytes of "second".
  length = sizeof data;
  ASSERT_EQ(QTR1_Receive(binding, &again, data, &length), QTR1_STC_OK);
  EXPECT_EQ(std::string(data, length), "second");
  EXPECT_EQ(again, from);
  QTR1_Drop(client);
}

TEST_F(TrcoreServer, ManySendersReachOneListenerWithoutLoss) {
  std::string bound = Bind(kDgram);
  constexpr int kSenders = 4;
  constexpr int kEach = 150;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // The sender number is captured by value because the loop changes it while the threads run;
    // the address is shared by reference and outlives them all.
    senders.emplace_back([&, s] {
      QTR1_ccb_t* client = nullptr;
      ASSERT_EQ(QTR1_Call(&client, Bytes(bound), Length(bound), 0), QTR1_STC_OK);
      for (int i = 0; i < kEach; ++i) {
        std::string message = std::to_string(s) + ":" + std::to_string(i);
        ASSERT_EQ(QTR1_Send(client, message.data(), static_cast<uint32_t>(message.size())),
                  QTR1_STC_OK);
      }
      QTR1_Drop(client);
    });
  }
  // Holds the number expected next from each sender. Datagrams of different senders may mix
  // freely, so order is checked separately for each.
  std::vector<int> next(kSenders, 0);
  int received = 0;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  // Four senders with 150 messages each make 600 to count; other kinds of event are skipped and do
  // not add to it.
  while (received < kSenders * kEach && std::chrono::steady_clock::now() < deadline) {
    std::vector<QTR1_event_t> events;
    ASSERT_EQ(Listen(&events), QTR1_STC_OK);
    for (const QTR1_event_t& event : events) {
      if (event.kind != QTR1_EVENT_RECEIVE) continue;
      std::string message = Data(event);
      // Reading a number stops at the colon, so "2:17" gives sender 2, and the part after the
      // colon is compared with the count.
      int sender = std::stoi(message);
      // Each sender's datagrams arrive in order.
      EXPECT_EQ(message.substr(message.find(':') + 1), std::to_string(next[sender]++));
      ++received;
    }
  }
  // Joined before the vector goes, since destroying a thread that is still joinable ends the
  // process.
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(received, kSenders * kEach);
}

TEST_F(TrcoreServer, SendStreamReportsOnlyPartialSendsWithoutACount) {
  std::string address = Bind(kConn);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  uint32_t sent = 0;
  EXPECT_EQ(QTR1_SendStream(client, "abcdef", 6, &sent), QTR1_STC_OK);
  EXPECT_EQ(sent, 6u);
  EXPECT_EQ(QTR1_SendStream(client, "abcdef", 6, nullptr), QTR1_STC_OK);
  // Two of the six bytes are taken. With no pointer to return that number through, the status has
  // to tell that the send was partial, and the budget is now used up.
  memnet::SetSendBudget(2);
  EXPECT_EQ(QTR1_SendStream(client, "abcdef", 6, nullptr), QTR1_STC_INCOMPLETESEND);
  // Nothing taken at the first try: returned at once, without waiting.
  EXPECT_EQ(QTR1_Send(client, "abcdef", 6), QTR1_STC_NOTREADY);
  EXPECT_EQ(QTR1_SendStream(client, "abcdef", 6, &sent), QTR1_STC_NOTREADY);
  EXPECT_EQ(sent, 0u);
  QTR1_Drop(client);
}

TEST_F(TrcoreServer, SendWaitsForSendReadyOncePartOfTheDataHasGone) {
  std::string address = Bind(kConn);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  memnet::SetSendBudget(3);
  // Three of the ten bytes go at once. From then on the call may not simply report NOTREADY, as
  // the caller could not know how much had left, so it waits for room.
  auto sending = std::async(std::launch::async, [&] { return QTR1_Send(client, "0123456789", 10); });
  EXPECT_EQ(sending.wait_for(200ms), std::future_status::timeout);
  memnet::ClearSendBudget();
  ASSERT_EQ(sending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sending.get(), QTR1_STC_OK);
  QTR1_event_t accepted = ListenFor(QTR1_EVENT_ACCEPT);
  (void)accepted;
  QTR1_event_t received = ListenFor(QTR1_EVENT_RECEIVE);
  // The data left in two parts, "012" and then "3456789", but reaches the reader as one buffer
  // because both were there before it listened.
  EXPECT_EQ(Data(received), "0123456789");
  QTR1_Drop(client);
}

TEST_F(TrcoreServer, ABlockedSendMakesTheListenerReportSendReady) {
  std::string address = Bind(kConn);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  QTR1_event_t accepted = ListenFor(QTR1_EVENT_ACCEPT);
  ASSERT_EQ(QTR1_Use(accepted.circuit), QTR1_STC_OK);
  // Lowered after the accept, so that the server's own send is the one refused. That refusal leads
  // the listener to watch for room on this circuit.
  memnet::SetSendBudget(0);
  uint32_t sent = 0;
  ASSERT_EQ(QTR1_SendStream(accepted.circuit, "x", 1, &sent), QTR1_STC_NOTREADY);
  // Raising the budget makes the blocked endpoint writable again, and the next listen turns that
  // into an event for the circuit that was refused.
  memnet::SetSendBudget(100);
  QTR1_event_t ready = ListenFor(QTR1_EVENT_SENDREADY);
  EXPECT_EQ(ready.circuit, accepted.circuit);
  QTR1_Drop(accepted.circuit);
  QTR1_Drop(client);
}

TEST_F(TrcoreServer, AbandonedCircuitsAreDisconnectedAndAbandonIsIdempotent) {
  std::string address = Bind(kDgram);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  EXPECT_EQ(QTR1_Abandon(client), QTR1_STC_OK);
  // The flags after the first abandon are the reference: a second one must succeed and change
  // nothing.
  uint32_t flags = qtr::AsCCB(client)->flags;
  EXPECT_EQ(QTR1_Abandon(client), QTR1_STC_OK);
  EXPECT_EQ(qtr::AsCCB(client)->flags.load(), flags);
  char data[8];
  uint32_t length = sizeof data;
  // An abandoned circuit answers DISCONNECTED and not NOTREADY, so a caller does not wait for data
  // that cannot come. It still has to be dropped.
  EXPECT_EQ(QTR1_ReceiveOn(client, data, &length), QTR1_STC_DISCONNECTED);
  EXPECT_EQ(QTR1_SendStream(client, "x", 1, nullptr), QTR1_STC_DISCONNECTED);
  EXPECT_EQ(QTR1_ReceiveOn(nullptr, data, &length), QTR1_STC_BADCIRCUITHANDLE);
  EXPECT_EQ(QTR1_Drop(client), QTR1_STC_OK);
}

TEST_F(TrcoreServer, TheReserveOfADefaultServerIsRefilledToFive) {
  QTR1_buffer_t** reserve = nullptr;
  uint32_t count = 0;
  // This server was made with zeros for its last three arguments, and nothing has been bound or
  // received yet, so the 5 is the default.
  ASSERT_EQ(QTR1_ReserveBuffers(&reserve, &count, server_->pool), QTR1_STC_OK);
  EXPECT_EQ(count, 5u);
}

// Outbound bindings of QTR1_Call are kept for reuse when their last use goes.
class TrcoreReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMemNetwork();
    ASSERT_EQ(QTR1_ServerNew(&server_, 256, 0, 0, 0), QTR1_STC_OK);
  }
  void TearDown() override { QTR1_ServerDelete(server_); }
  // These tests do not listen on the server; its bindings merely supply addresses for outbound
  // calls.
  std::string Bind(uint16_t protseq) {
    uint8_t address[64];
    uint32_t length = sizeof address;
    EXPECT_EQ(QTR1_ServerBind(server_, protseq, 0, nullptr, address, &length), QTR1_STC_OK);
    return std::string(reinterpret_cast<char*>(address), length);
  }
  QTR1_server_t* server_ = nullptr;
};

TEST_F(TrcoreReuse, ADatagramBindingServesTheNextDestination) {
  std::string a = Bind(kDgram), b = Bind(kDgram);
  QTR1_ccb_t* first = nullptr;
  ASSERT_EQ(QTR1_Call(&first, Bytes(a), Length(a), 0), QTR1_STC_OK);
  QTR1_bcb_t* binding = first->binding;
  // This was the last use, so the binding goes onto its transport's reuse list instead of being
  // deleted, and the next call can pick it up.
  ASSERT_EQ(QTR1_Drop(first), QTR1_STC_OK);
  QTR1_ccb_t* second = nullptr;
  ASSERT_EQ(QTR1_Call(&second, Bytes(b), Length(b), 0), QTR1_STC_OK);
  EXPECT_EQ(second->binding, binding);
  EXPECT_EQ(second, first);  // the binding's first circuit, now addressed to b
  // Host and port are both compared, to show that nothing of the address of a is left in the
  // reused circuit.
  EXPECT_EQ(QTR1_AddressCompare(second->address, second->address_length, Bytes(b), Length(b),
                                QTR1_COMPARE_ENDPOINT | QTR1_COMPARE_HOST),
            QTR1_STC_OK);
  EXPECT_EQ(QTR1_Drop(second), QTR1_STC_OK);
  // One drop too many is refused with a status. The circuit object still exists at that point
  // because its binding was kept for reuse.
  EXPECT_EQ(QTR1_Drop(second), QTR1_STC_HANDLENOTINUSE);
}

TEST_F(TrcoreReuse, AConnectionIsReusedOnlyForItsOwnDestination) {
  std::string a = Bind(kConn), b = Bind(kConn);
  // The counter runs on for the whole process, so the checks below work with the difference from
  // this starting value.
  uint32_t connects = memnet::ConnectCount();
  QTR1_ccb_t* first = nullptr;
  ASSERT_EQ(QTR1_Call(&first, Bytes(a), Length(a), 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Drop(first), QTR1_STC_OK);
  QTR1_ccb_t* again = nullptr;
  ASSERT_EQ(QTR1_Call(&again, Bytes(a), Length(a), 0), QTR1_STC_OK);
  EXPECT_EQ(again, first);
  EXPECT_EQ(memnet::ConnectCount(), connects + 1);
  // The connection to a is in use, and it leads to another destination anyway, so this call needs
  // a second connect.
  QTR1_ccb_t* other = nullptr;
  ASSERT_EQ(QTR1_Call(&other, Bytes(b), Length(b), 0), QTR1_STC_OK);
  EXPECT_NE(other->binding, again->binding);
  EXPECT_EQ(memnet::ConnectCount(), connects + 2);
  QTR1_Drop(again);
  QTR1_Drop(other);
}

TEST_F(TrcoreReuse, AFailedConnectLeavesNothingBehind) {
  std::string a = Bind(kConn);
  memnet::FailNextConnect(QTR1_STC_CONNECTIONFAILURE);
  // A non-null start value shows that a failed call sets the caller's pointer to null and does not
  // leave it as it was.
  QTR1_ccb_t* circuit = reinterpret_cast<QTR1_ccb_t*>(1);
  EXPECT_EQ(QTR1_Call(&circuit, Bytes(a), Length(a), 0), QTR1_STC_CONNECTIONFAILURE);
  EXPECT_EQ(circuit, nullptr);
  // The failure applied to one connect alone, so the same destination must now be reachable, with
  // no trace of the failed attempt in the way.
  ASSERT_EQ(QTR1_Call(&circuit, Bytes(a), Length(a), 0), QTR1_STC_OK);
  QTR1_Drop(circuit);
}

TEST_F(TrcoreReuse, TheLastUseOfTheFirstCircuitDeletesTheExcessOnes) {
  std::string a = Bind(kDgram);
  QTR1_ccb_t* first = nullptr;
  ASSERT_EQ(QTR1_Call(&first, Bytes(a), Length(a), 0), QTR1_STC_OK);
  qtr::BCB* bcb = first->binding;
  qtr::CCB* second = nullptr;
  qtr::CCB* third = nullptr;
  {
    // Circuits are added and given their uses with the binding's lock held. The block ends the
    // guard before the drops that follow.
    qtr::LockGuard guard(*bcb->lock);
    for (qtr::CCB** ccb : {&second, &third}) {
      ASSERT_EQ(qtr::NewCircuit(ccb, bcb), QTR1_STC_OK);
      qtr::SetCircuitAddress(*ccb, &qtr::AsCCB(first)->native, 2);
      qtr::EnrollCCB(*ccb);
      qtr::UseCircuit(*ccb);
    }
  }
  // One use comes from the call and one from each of the two added circuits.
  EXPECT_EQ(bcb->use_count, 3u);
  ASSERT_EQ(QTR1_Drop(second), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Drop(third), QTR1_STC_OK);
  EXPECT_EQ(bcb->circuits_head->list_next, second);  // nothing deleted yet
  EXPECT_FALSE(bcb->on_reuse_list);
  // This takes the binding's use count from 1 to 0. At that moment the two unused circuits are
  // deleted, the first stays as both head and tail of the list, and the binding becomes reusable.
  ASSERT_EQ(QTR1_Drop(first), QTR1_STC_OK);
  EXPECT_EQ(bcb->circuits_head, qtr::AsCCB(first));
  EXPECT_EQ(bcb->circuits_tail, qtr::AsCCB(first));
  EXPECT_TRUE(bcb->on_reuse_list);
}

TEST_F(TrcoreReuse, CallsToUnknownProtocolsFail) {
  std::string record = Record(0x0037, 1, 80);  // protocol 3 of mem: none
  QTR1_ccb_t* circuit = nullptr;
  EXPECT_EQ(QTR1_Call(&circuit, Bytes(record), Length(record), 0),
            QTR1_STC_PROTSEQPROTOCOLINVALID);
  EXPECT_EQ(circuit, nullptr);
}

TEST(TrcoreNoReuse, ATransportThatNeverReusesDeletesItsBindings) {
  ASSERT_EQ(memnet::RegisterFamily(kMem, "mem"), QTR1_STC_OK);
  // Code 0x27 is protocol 2 of family 7. The kind given here is what makes the last drop delete
  // the binding.
  ASSERT_EQ(memnet::RegisterTransport(0x27, "once", "memory", memnet::Kind::kDatagramNoReuse),
            QTR1_STC_OK);
  // Nothing is bound at node 1, port 9; a datagram call succeeds all the same, since it contacts
  // no peer.
  std::string target = Record(0x27, 1, 9);
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, Bytes(target), Length(target), 0), QTR1_STC_OK);
  QTR1_bcb_t* binding = circuit->binding;
  ASSERT_EQ(QTR1_Drop(circuit), QTR1_STC_OK);
  // The binding is gone from the process's endpoints instead of kept.
  qtr::SDB* sdb = qtr::LocateSDB(false);
  bool listed = false;
  for (qtr::BCB* bcb = sdb->endpoints_head; bcb; bcb = bcb->endpoint_next) listed |= bcb == binding;
  EXPECT_FALSE(listed);
  // Being off the endpoint list is not enough: a pointer left on a reuse list would hand the
  // deleted binding to a later call.
  for (uint32_t i = 0; i < sdb->transport_count; ++i) EXPECT_EQ(sdb->reuse[i].head, nullptr);
}

TEST_F(TrcoreServer, DebugLinesNameBothEndsOfACircuit) {
  std::string address = Bind(kDgram);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, Bytes(address), Length(address), 0), QTR1_STC_OK);
  // Capturing starts before tracing is configured and the line is written, so the text read back
  // holds the whole output.
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  static RAS1_EPB block = RAS1_EPB_INIT("QTRTEST");
  QTR1_Debug(&block, 7, client, "circuit %d", 42);
  std::string all = trace.Text();
  EXPECT_NE(all.find("circuit 42"), std::string::npos) << all;
  // The client's binding shows "*" for its own node because it is tied to none in particular,
  // while the peer line must repeat the called address in full.
  EXPECT_NE(all.find("   Self: mem.dgram:(*)["), std::string::npos) << all;
  EXPECT_NE(all.find("   Peer: " + Text(Bytes(address), Length(address))), std::string::npos)
      << all;
  QTR1_Drop(client);
}

}  // namespace
