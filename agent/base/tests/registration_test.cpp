// The RPC registration table over a stand-in runtime that can refuse ports.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qgn/registration.h"

namespace {

// The stand-in's addresses: family (16-bit), port (16-bit), network byte 0x7F.
constexpr uint32_t kAddressLength = 8;

struct FakeRuntime {
  std::set<std::pair<uint32_t, uint16_t>> taken;  // family, port
  std::vector<uint16_t> tried;                    // well-known ports tried, in order
  std::set<uint32_t> refusedFamilies;
  uint16_t nextDynamic = 50000;
  int objects = 0;
  int managers = 0;
  int unregistered = 0;
  int brokerEntries = 0;
  int brokerRemovals = 0;
} g_fake;

void MakeAddress(uint32_t family, uint16_t port, uint8_t* address, uint32_t* length) {
  memset(address, 0, JQRA_ADDRESS_SIZE);
  uint16_t f = static_cast<uint16_t>(family);
  memcpy(address, &f, 2);
  memcpy(address + 2, &port, 2);
  address[4] = 0x7F;
  *length = kAddressLength;
}

const JQRA_RegRuntime kFake = {
    [](const uuid__t*, const uuid__t*, status__t* s) {
      ++g_fake.objects;
      *s = 0;
    },
    [](const uuid__t*, const rpc__if_spec_t*, rpc__server_epv_t, const void*, status__t* s) {
      ++g_fake.managers;
      *s = 0;
    },
    [](const rpc__if_spec_t*, status__t* s) {
      ++g_fake.unregistered;
      *s = 0;
    },
    [](uint32_t family, uint8_t* address, uint32_t* length, status__t* s) {
      if (g_fake.refusedFamilies.count(family)) {
        *s = 0x1C010005;
        return;
      }
      MakeAddress(family, g_fake.nextDynamic++, address, length);
      *s = 0;
    },
    [](uint32_t family, const rpc__if_spec_t* spec, uint16_t port, uint8_t* address,
       uint32_t* length, status__t* s) {
      g_fake.tried.push_back(port);
      if (family < 32) EXPECT_EQ(spec->port[family], port);
      if (g_fake.taken.count({family, port})) {
        *s = 0x1C010005;
        return;
      }
      MakeAddress(family, port, address, length);
      *s = 0;
    },
    [](const uint8_t* address, uint32_t, status__t* s) -> uint32_t {
      uint16_t port = 0;
      memcpy(&port, address + 2, 2);
      *s = 0;
      return port;
    },
    [](const uint8_t* address, uint32_t, char* name, uint32_t* nameLength, uint32_t* port,
       status__t* s) {
      strcpy(name, "127.0.0.1");
      *nameLength = 9;
      uint16_t p = 0;
      memcpy(&p, address + 2, 2);
      *port = p;
      *s = 0;
    },
    [](handle_t, uint8_t* address, uint32_t* length, status__t* s) {
      MakeAddress(2, 1, address, length);
      *s = 0;
    },
    [](const uint8_t* a, uint32_t, const uint8_t* b, uint32_t) -> uint8_t {
      return memcmp(a, b, 2) == 0 && a[4] == b[4];
    },
    [](const uuid__t*, const uuid__t*, const uuid__t*, uint32_t flags, const char* annotation,
       const uint8_t* address, uint32_t length, lb__entry_t* entry, status__t* s) {
      ++g_fake.brokerEntries;
      entry->flags = flags;
      strncpy(entry->annotation, annotation, sizeof entry->annotation - 1);
      entry->addressLength = length;
      memcpy(entry->address, address, length);
      *s = 0;
    },
    [](const lb__entry_t*, status__t* s) {
      ++g_fake.brokerRemovals;
      *s = 0;
    },
};

uuid__t Uuid(uint32_t n) { return uuid__t{n, 0, 0, 2, {}}; }

void Stub() {}
using Generic = void (*)();
const Generic kStubs1[] = {Stub};
const Generic kStubs2[] = {Stub, Stub};
const int kEpv = 0;

class Registration : public ::testing::Test {
 protected:
  void SetUp() override { g_fake = FakeRuntime{}; }

  uint32_t Register(rpc__if_spec_t* spec, rpc__server_epv_t stubs, uint32_t object = 1,
                    uint32_t type = 1, uint32_t flag = JQRA_LB_NONE,
                    const char* annotation = "Novem_Agent") {
    uuid__t o = Uuid(object);
    uuid__t t = Uuid(type);
    return table_.Register(&o, &t, spec, stubs, &kEpv, annotation, 0, 0, flag, &status_);
  }

  JQRA_reg_base table_{&kFake};
  uint32_t status_ = 0;
  rpc__if_spec_t spec1_{131, {}, 4, 0, Uuid(0x6F21B9A2)};
  rpc__if_spec_t spec2_{131, {}, 9, 0, Uuid(0x6F21C4AD)};
};

TEST_F(Registration, LoadWithoutRegistrationsBindsNothing) {
  table_.AddFamily(2, 0, 0, &status_);
  table_.Load(&status_);
  EXPECT_EQ(status_, JQRA_REG_NOT_FOUND);
  EXPECT_EQ(g_fake.nextDynamic, 50000);
  EXPECT_EQ(table_.GetSocket(2)[0], '\0');
}

TEST_F(Registration, IpFamilyTakesTheFirstFreePortOfItsRange) {
  for (uint16_t p = 38213; p < 38216; ++p) g_fake.taken.insert({2, p});
  table_.AddFamily(2, 38213, 20, &status_);
  ASSERT_NE(Register(&spec1_, kStubs1), 0u);
  table_.Load(&status_);
  EXPECT_EQ(status_, 0u);
  EXPECT_EQ(g_fake.tried, (std::vector<uint16_t>{38213, 38214, 38215, 38216}));
  EXPECT_EQ(table_.GetPort(2, &status_), 38216u);
  EXPECT_STREQ(table_.GetSocket(2), "127.0.0.1[38216]");
  EXPECT_EQ(spec1_.port[2], 38216);
  EXPECT_EQ(g_fake.objects, 1);
  EXPECT_EQ(g_fake.managers, 1);
}

TEST_F(Registration, IpFamilyFallsBackToADynamicPort) {
  for (uint16_t p = 38213; p < 38233; ++p) g_fake.taken.insert({2, p});
  table_.AddFamily(2, 38213, 20, &status_);
  Register(&spec1_, kStubs1);
  table_.Load(&status_);
  EXPECT_EQ(g_fake.tried.size(), 20u);
  EXPECT_EQ(g_fake.tried.back(), 38232);
  EXPECT_EQ(table_.GetPort(2, &status_), 50000u);
  EXPECT_EQ(spec1_.port[2], 0);
}

TEST_F(Registration, IpPipeFamilyTriesEveryFourKilobytesThenDynamic) {
  for (uint32_t p = 8191; p <= 65535; p += 4096) g_fake.taken.insert({34, static_cast<uint16_t>(p)});
  table_.AddFamily(34, 1918, 1, &status_);
  Register(&spec1_, kStubs1);
  table_.Load(&status_);
  std::vector<uint16_t> expected;
  for (uint32_t p = 8191; p <= 65535; p += 4096) expected.push_back(static_cast<uint16_t>(p));
  EXPECT_EQ(g_fake.tried, expected);
  EXPECT_EQ(table_.GetPort(34, &status_), 50000u);
}

TEST_F(Registration, BrokerEntriesOnlyWhereAsked) {
  table_.AddFamily(2, 0, 0, &status_);
  Register(&spec1_, kStubs1, 1, 1, JQRA_LB_NONE);
  Register(&spec2_, kStubs2, 2, 2, 0, "Broker");
  table_.Load(&status_);
  EXPECT_EQ(status_, 0u);
  EXPECT_EQ(g_fake.brokerEntries, 1);
  EXPECT_EQ(table_.BrokerEntries(), 1u);
  table_.Unload(&status_);
  EXPECT_EQ(status_, 0u);
  EXPECT_EQ(g_fake.brokerRemovals, 1);
  EXPECT_EQ(g_fake.unregistered, 2);
  EXPECT_EQ(table_.BrokerEntries(), 0u);
}

TEST_F(Registration, BrokerEntryWithoutFamiliesFailsTheLoad) {
  Register(&spec1_, kStubs1, 1, 1, 1);
  table_.Load(&status_);
  EXPECT_EQ(status_, JQRA_REG_NO_SOCKETS);
}

TEST_F(Registration, FamilyThatCannotBeBoundIsDropped) {
  g_fake.refusedFamilies.insert(6);
  table_.AddFamily(6, 0, 0, &status_);
  table_.AddFamily(2, 0, 0, &status_);
  Register(&spec1_, kStubs1);
  table_.Load(&status_);
  EXPECT_EQ(status_, 0u);
  EXPECT_EQ(table_.Families(), 1u);
  table_.GetPort(6, &status_);
  EXPECT_EQ(status_, JQRA_REG_NOT_BOUND);
  uint8_t handle[16] = {};
  EXPECT_EQ(table_.GetBindingPort(handle, &status_), 50000u);
}

TEST_F(Registration, FamiliesAreRecordedOnce) {
  table_.AddFamily(2, 0, 0, &status_);
  EXPECT_EQ(status_, 0u);
  table_.AddFamily(2, 0, 0, &status_);
  EXPECT_EQ(status_, JQRA_REG_DUPLICATE_FAMILY);
  table_.AddFamily(2, 1918, 1, &status_);
  EXPECT_EQ(status_, 0u);
  table_.RemoveFamily(2, 1918, &status_);
  EXPECT_EQ(status_, 0u);
  table_.RemoveFamily(2, 1918, &status_);
  EXPECT_EQ(status_, JQRA_REG_NOT_FOUND);
}

TEST_F(Registration, ChecksRefuseAndLeaveTheTableAsItWas) {
  std::string longest(63, 'a');
  std::string tooLong(64, 'a');
  uuid__t o = Uuid(7);
  uuid__t t = Uuid(7);
  struct Case {
    const char* name;
    rpc__if_spec_t* spec;
    rpc__server_epv_t stubs;
    const void* epv;
    const char* annotation;
    uint32_t option1;
    uint32_t option2;
    uint32_t flag;
    uint32_t status;
  };
  const Case cases[] = {
      {"option 1", &spec1_, kStubs1, &kEpv, "a", 1, 0, JQRA_LB_NONE, JQRA_REG_OPTION1},
      {"option 2", &spec1_, kStubs1, &kEpv, "a", 0, 1, JQRA_LB_NONE, JQRA_REG_OPTION2},
      {"broker flag", &spec1_, kStubs1, &kEpv, "a", 0, 0, 7, JQRA_REG_LBFLAG},
      {"no annotation", &spec1_, kStubs1, &kEpv, nullptr, 0, 0, 0, JQRA_REG_ANNOTATION},
      {"64 characters", &spec1_, kStubs1, &kEpv, tooLong.c_str(), 0, 0, 0, JQRA_REG_ANNOTATION},
      {"no interface record", nullptr, kStubs1, &kEpv, "a", 0, 0, 0, JQRA_REG_NO_SPEC},
      {"no stubs", &spec1_, nullptr, &kEpv, "a", 0, 0, 0, JQRA_REG_NO_STUBS},
      {"no managers", &spec1_, kStubs1, nullptr, "a", 0, 0, 0, JQRA_REG_NO_EPV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t status = 0;
    EXPECT_EQ(table_.Register(&o, &t, c.spec, c.stubs, c.epv, c.annotation, c.option1, c.option2,
                              c.flag, &status),
              0u);
    EXPECT_EQ(status, c.status);
  }
  // Nothing was left behind: the same interface and object register cleanly.
  uint32_t id = table_.Register(&o, &t, &spec1_, kStubs1, &kEpv, longest.c_str(), 0, 0,
                                JQRA_LB_NONE, &status_);
  EXPECT_EQ(status_, 0u);
  EXPECT_NE(id, 0u);
  // The interface once more, and the same object with the same type under another one.
  EXPECT_EQ(Register(&spec1_, kStubs1, 8, 8), 0u);
  EXPECT_EQ(status_, JQRA_REG_DUPLICATE_IF);
  EXPECT_EQ(Register(&spec2_, kStubs2, 7, 7), 0u);
  EXPECT_EQ(status_, JQRA_REG_TYPE);
  // Removing frees the interface for a new registration.
  table_.Unregister(id, &status_);
  EXPECT_EQ(status_, 0u);
  table_.Unregister(id, &status_);
  EXPECT_EQ(status_, JQRA_REG_NOT_FOUND);
  EXPECT_NE(Register(&spec1_, kStubs1, 8, 8), 0u);
}

TEST(RegistrationProcessTable, CallsBeforeAnyRecordingFindNoTable) {
  uint32_t status = 0;
  JQRA_reg_load(&status);
  EXPECT_EQ(status, JQRA_REG_NOT_FOUND);
  JQRA_reg_unload(&status);
  EXPECT_EQ(status, JQRA_REG_NOT_FOUND);
  JQRA_unregister_agent(1, &status);
  EXPECT_EQ(status, JQRA_REG_NOT_FOUND);
}

}  // namespace
