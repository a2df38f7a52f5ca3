// Client binding handles and server registration, without traffic.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <unistd.h>

#include "client.h"
#include "echo_interface.h"
#include "qfn/pfm1.h"
#include "server.h"

namespace {

handle_t BindTo(uint32_t port) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
  return rpc__bind(&uuid__nil, address, length, &st);
}

TEST(RpcHandles, ReferencesAndFreeing) {
  handle_t h = BindTo(5001);
  ASSERT_NE(nullptr, h);
  status__t st = 1;
  EXPECT_EQ(h, rpc__dup_handle(h, &st));
  rpc__dup_handle(h, &st);
  rpc__free_handle(h, &st);
  rpc__free_handle(h, &st);
  EXPECT_EQ(1u, static_cast<qrp::ClientHandle*>(h)->references);
  rpc__free_handle(h, &st);
  EXPECT_EQ(0u, st);
  qrp::ClientHandle spent{};
  spent.magic = QRPC_HANDLE_MAGIC;
  rpc__free_handle(&spent, &st);
  EXPECT_EQ(QRP1_STC_INVALID_HANDLE, st);
}

// The record is gone after the last free: every operation on the handle is
// refused without reading it (the sanitizer would report a read).
TEST(RpcHandles, FreedHandleIsRefusedEverywhere) {
  handle_t h = BindTo(5004);
  ASSERT_NE(nullptr, h);
  status__t st = 1;
  rpc__free_handle(h, &st);
  ASSERT_EQ(0u, st);
  uint8_t address[104];
  uint32_t length = sizeof address;
  socket__from_name(2, "127.0.0.1", 9, 5005, address, &length, &st);
  struct Operation {
    const char* name;
    void (*run)(handle_t, const uint8_t*, uint32_t, status__t*);
  };
  const Operation operations[] = {
      {"free", [](handle_t x, const uint8_t*, uint32_t, status__t* s) { rpc__free_handle(x, s); }},
      {"dup",
       [](handle_t x, const uint8_t*, uint32_t, status__t* s) {
         EXPECT_EQ(nullptr, rpc__dup_handle(x, s));
       }},
      {"set_binding",
       [](handle_t x, const uint8_t* a, uint32_t n, status__t* s) { rpc__set_binding(x, a, n, s); }},
      {"clear_binding",
       [](handle_t x, const uint8_t*, uint32_t, status__t* s) { rpc__clear_binding(x, s); }},
      {"clear_server_binding",
       [](handle_t x, const uint8_t*, uint32_t, status__t* s) { rpc__clear_server_binding(x, s); }},
      {"set_short_timeout",
       [](handle_t x, const uint8_t*, uint32_t, status__t* s) {
         EXPECT_EQ(0u, rpc__set_short_timeout(x, 0, s));
       }},
  };
  for (const Operation& op : operations) {
    st = 0;
    op.run(h, address, length, &st);
    EXPECT_EQ(QRP1_STC_INVALID_HANDLE, st) << op.name;
  }
}

TEST(RpcHandles, ClearingKeepsTheHostWithoutPort) {
  handle_t h = BindTo(5002);
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 1;
  rpc__inq_binding(h, address, &length, &st);
  EXPECT_EQ(0u, st);
  EXPECT_EQ(5002u, socket__inq_port(address, length, &st));
  rpc__clear_binding(h, &st);
  rpc__inq_binding(h, address, &length, &st);
  EXPECT_EQ(QRP1_STC_UNBOUND_HANDLE, st);
  auto* c = static_cast<qrp::ClientHandle*>(h);
  EXPECT_EQ(0u, socket__inq_port(c->address, c->address_length, &st));
  EXPECT_EQ(0u, c->link);
  rpc__free_handle(h, &st);
}

TEST(RpcHandles, ShortAndLongContact) {
  handle_t h = BindTo(5003);
  status__t st = 1;
  const qrp::TIB* t = static_cast<qrp::ClientHandle*>(h)->settings;
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(t->contact, rpc__set_short_timeout(h, 0xFFFFFFFF, &st));
  EXPECT_EQ(2 * t->contact, static_cast<qrp::ClientHandle*>(h)->contact);
  EXPECT_EQ(0xFFFFFFFFu, rpc__set_short_timeout(h, 1, &st));
  EXPECT_EQ(t->shortcontact, static_cast<qrp::ClientHandle*>(h)->contact);
  EXPECT_EQ(t->shortcontact, rpc__set_short_timeout(h, 0, &st));
  EXPECT_EQ(t->contact, static_cast<qrp::ClientHandle*>(h)->contact);
  rpc__free_handle(h, &st);
}

TEST(RpcHandles, ForeignMagicIsRefused) {
  qrp::ClientHandle other{};
  other.magic = QRPS_HANDLE_MAGIC;
  status__t st = 0;
  uint8_t address[104] = {2, 0};
  rpc__set_binding(&other, address, 16, &st);
  EXPECT_EQ(QRP1_STC_INVALID_HANDLE, st);
  rpc__clear_binding(&other, &st);
  EXPECT_EQ(QRP1_STC_INVALID_HANDLE, st);
  rpc__clear_server_binding(&other, &st);
  EXPECT_EQ(QRP1_STC_INVALID_HANDLE, st);
  rpc__set_short_timeout(&other, 1, &st);
  EXPECT_EQ(QRP1_STC_INVALID_HANDLE, st);
}

TEST(RpcHandles, NoHandleOfAThreadBetweenCalls) {
  status__t st = 0;
  qrp::ClientThread();
  EXPECT_EQ(nullptr, rpc__get_handle(QRPR0_GetActivity(), &st));
  EXPECT_EQ(QRP1_STC_NOT_IN_CALL, st);
  uint32_t sequence = 0;
  conv__who_are_you(nullptr, QRPR0_GetActivity(), 5, &sequence, &st);
  EXPECT_EQ(QRP1_STC_NOT_IN_CALL, st);
  uuid__t stranger = {1, 2, 3, 4, {5}};
  conv__who_are_you(nullptr, &stranger, 5, &sequence, &st);
  EXPECT_EQ(QRP1_STC_NOT_IN_CALL, st);
}

TEST(RpcHandles, FamilyWithoutSettingsGivesNoHandle) {
  uint8_t address[104] = {};
  address[0] = 0x0B;  // sna: no transport here
  status__t st = 0;
  EXPECT_EQ(nullptr, rpc__bind(&uuid__nil, address, 16, &st));
  EXPECT_NE(0u, st);
}

extern "C" void conv__who_are_you_ss(handle_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t,
                                     const void*, uint8_t**, uint32_t*, uint8_t*, status__t*);

TEST(RpcStubs, ShortConversationRequestIsAFault) {
  QRP_handle_head_t handle{QRP_PACKET_HEADER, 2, QRPS_HANDLE_MAGIC};
  uint8_t request[80 + 20] = {};
  uint8_t offered[1024];
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  uint8_t must_free = 0;
  status__t st = 0;
  EXPECT_EQ(QRP1_STC_BAD_PKT, PFM1_Run([&] {
              conv__who_are_you_ss(&handle, request, 19, offered, 944, QRP_LOCAL_DREP, nullptr,
                                   &reply, &length, &must_free, &st);
            }));
}

rpc__if_spec_t Spec(uint16_t n) {
  rpc__if_spec_t s = echo::kSpec;
  s.id.time_low = n;
  return s;
}

void StubA() {}
void StubB() {}
using Stub = void (*)();
const Stub kA[] = {StubA};
const Stub kB[] = {StubB};

TEST(RpcRegistration, CountsMixingAndReuse) {
  status__t st = 1;
  rpc__if_spec_t one = Spec(100), two = Spec(101), three = Spec(102);
  rpc__register(&one, kA, &st);
  rpc__register(&one, kA, &st);
  EXPECT_EQ(0u, st);
  rpc__register(&one, kB, &st);
  EXPECT_EQ(QRP1_STC_ILLEGAL_REGISTER, st);
  rpc__register_mgr(&uuid__nil, &one, kA, nullptr, &st);
  EXPECT_EQ(QRP1_STC_ILLEGAL_REGISTER, st);
  rpc__register(&two, kA, &st);
  int index_one = qrp::FindInterface(&one.id, one.version);
  rpc__unregister(&one, &st);
  EXPECT_EQ(index_one, qrp::FindInterface(&one.id, one.version));
  rpc__unregister(&one, &st);
  EXPECT_EQ(0xFFFF, qrp::FindInterface(&one.id, one.version));
  rpc__unregister(&one, &st);
  EXPECT_EQ(QRP1_STC_UNK_IF, st);
  // The next registration takes the highest entry not in use.
  rpc__register(&three, kA, &st);
  EXPECT_EQ(index_one, qrp::FindInterface(&three.id, three.version));
  // An interface with managers stays after unregister.
  rpc__if_spec_t managed = Spec(103);
  rpc__register_mgr(&uuid__nil, &managed, kA, nullptr, &st);
  rpc__unregister(&managed, &st);
  EXPECT_EQ(0u, st);
  EXPECT_NE(0xFFFF, qrp::FindInterface(&managed.id, managed.version));
}

TEST(RpcRegistration, TableLimits) {
  status__t st = 0;
  int registered = 0;
  for (uint16_t n = 0; n < 300 && st == 0; ++n) {
    rpc__if_spec_t s = Spec(static_cast<uint16_t>(1000 + n));
    rpc__register(&s, kA, &st);
    if (st == 0) ++registered;
  }
  EXPECT_EQ(QRP1_STC_TOO_MANY_IFS, st);
  EXPECT_LE(registered, 256);
  st = 0;
  int objects = 0;
  for (uint32_t n = 0; n < 300 && st == 0; ++n) {
    uuid__t object = {n, 1, 0, 0, {}};
    rpc__register_object(&object, &uuid__nil, &st);
    if (st == 0) ++objects;
  }
  EXPECT_EQ(256, objects);
  EXPECT_EQ(QRP1_STC_TOO_MANY_OBJECTS, st);
}

TEST(RpcRegistration, SocketsPerFamily) {
  status__t st = 1;
  uint8_t a[104], b[104], c[104];
  uint32_t la = sizeof a, lb = sizeof b, lc = sizeof c;
  rpc__use_family(2, a, &la, &st);
  ASSERT_EQ(0u, st);
  rpc__use_family(2, b, &lb, &st);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(0, memcmp(a, b, la));
  EXPECT_EQ(1, qrp::ServerBlock()->socket_count);
  uint8_t small[4];
  uint32_t ls = sizeof small;
  rpc__use_family(2, small, &ls, &st);
  EXPECT_EQ(4u, ls);  // too short: nothing copied, length kept
  // A well-known port other than the first socket's binds a second socket.
  uint32_t port = socket__inq_port(a, la, &st) + 1;
  socket__from_name(2, "127.0.0.1", 9, port, c, &lc, &st);
  rpc__use_family_wk(2, nullptr, c, &lc, &st);
  if (st == 0) {
    EXPECT_EQ(2, qrp::ServerBlock()->socket_count);
    EXPECT_EQ(port, socket__inq_port(c, lc, &st));
  }
}

TEST(RpcRegistration, ListenLimitsAndASecondListen) {
  status__t st = 1;
  uint8_t a[104];
  uint32_t la = sizeof a;
  rpc__use_family(2, a, &la, &st);
  uint32_t boot = qrp::ServerBootTime();
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(1000, &s);
  });
  // The listen counts its first call task under the call lock once it is set up; its
  // limits are read once it has ended, which leaves them as they were.
  qrp::ServerPAB* s = qrp::ServerBlock();
  bool started = false;
  while (!started) {
    qrp::LockCall(s);
    started = s->tasks != 0;
    qrp::UnlockCall(s);
    if (!started) usleep(1000);
  }
  usleep(50000);
  rpc__listen(1, &st);
  EXPECT_EQ(QRP1_STC_PROTO_ERROR, st);
  rpc__shutdown(&st);
  listener.join();
  EXPECT_EQ(256u, s->max_calls);
  EXPECT_EQ(0, qrp::ServerBlock()->socket_count);
  EXPECT_EQ(0u, qrp::ServerBlock()->listening);
  EXPECT_EQ(boot, qrp::ServerBootTime());
}

}  // namespace
