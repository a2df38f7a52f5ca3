// Traps of TRAPEMIT actions received on a loopback socket and decoded field by field; the
// destination lists with their ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/ber.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

struct Field {
  uint8_t type = 0;
  std::vector<uint8_t> value;
};

struct Trap {
  std::string community;
  std::vector<Field> pdu;  // enterprise, agent-addr, generic, specific, time-stamp
  std::vector<std::vector<Field>> bindings;  // identifier and value of each
};

std::vector<Field> Fields(const uint8_t* data, int32_t length) {
  std::vector<Field> fields;
  auto* cursor = const_cast<uint8_t*>(data);
  const uint8_t* end = data + length;
  while (cursor < end) {
    int32_t size = 0;
    uint8_t* value = nullptr;
    const uint8_t type = QAV0_ExtractBERfield(&cursor, end, &size, &value);
    if (type == 0) break;
    fields.push_back({type, value != nullptr ? std::vector<uint8_t>(value, value + size)
                                             : std::vector<uint8_t>{}});
  }
  return fields;
}

Trap Decode(const std::vector<uint8_t>& datagram) {
  Trap trap;
  const auto message = Fields(datagram.data(), static_cast<int32_t>(datagram.size()));
  if (message.size() != 1 || message[0].type != 0x30) return trap;
  const auto body = Fields(message[0].value.data(), static_cast<int32_t>(message[0].value.size()));
  if (body.size() != 3 || body[2].type != 0xA4) return trap;
  trap.community.assign(body[1].value.begin(), body[1].value.end());
  trap.pdu = Fields(body[2].value.data(), static_cast<int32_t>(body[2].value.size()));
  if (trap.pdu.size() != 6) return trap;
  for (const Field& binding :
       Fields(trap.pdu[5].value.data(), static_cast<int32_t>(trap.pdu[5].value.size())))
    trap.bindings.push_back(
        Fields(binding.value.data(), static_cast<int32_t>(binding.value.size())));
  trap.pdu.pop_back();
  return trap;
}

int64_t Unsigned(const Field& field) {
  int64_t value = 0;
  for (uint8_t byte : field.value) value = value << 8 | byte;
  return value;
}

std::string Text(const Field& field) { return std::string(field.value.begin(), field.value.end()); }

std::vector<uint8_t> Oid(const std::string& tail) {
  uint8_t* oid = nullptr;
  int32_t length = 0;
  EXPECT_EQ(
      QAV0_FormatOIDfromString((std::string(QAVP_TRAP_ENTERPRISE) + tail).c_str(), &oid, &length),
      1);
  std::vector<uint8_t> content(oid + 2, oid + length);
  QAV0_FreeStorage(reinterpret_cast<void**>(&oid));
  return content;
}

// The specific trap of a severity's trap as the run's policy setting makes it.
int64_t Specific(int64_t withPolicy) {
  const char* policy = getenv("QAVP_TRAP_USE_POLICY_SEVERITY");
  return policy != nullptr && (policy[0] == 'N' || policy[0] == 'n') ? 8 : withPolicy;
}

time_t fixed_now = 0;
struct timespec FixedClock() {
  return {fixed_now, 0};
}

class TrapEmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(receiver_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t size = sizeof local;
    getsockname(receiver_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    fixed_now = 2000000000;
    xdpudp::SetClock(&FixedClock);
    anchor_.StartTime = fixed_now - 90;
  }
  void TearDown() override {
    xdpudp::SetClock(nullptr);
    close(receiver_);
    if (entry_.ActionResult != nullptr)
      QAV0_FreeStorage(reinterpret_cast<void**>(&entry_.ActionResult));
  }

  // Emits the parameter (after a DEST( of the receiver: LIST( runs to the last ")") and returns the
  // trap got.
  Trap Emit(std::string parameter) {
    parameter = "DEST(127.0.0.1[" + std::to_string(port_) + "]) " + parameter;
    entry_.ActionParm = parameter.data();
    QAVP_EmitSNMPtrap(&anchor_, &entry_);
    entry_.ActionParm = nullptr;
    pollfd ready{receiver_, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) return {};
    std::vector<uint8_t> datagram(8192);
    const ssize_t got = recv(receiver_, datagram.data(), datagram.size(), 0);
    datagram.resize(got > 0 ? got : 0);
    return Decode(datagram);
  }

  int receiver_ = -1;
  int port_ = 0;
  DP_Anchor anchor_{};
  ActionEntry entry_{};
};

TEST_F(TrapEmitterTest, SituationTrapCarriesItsFieldsInOrder) {
  const Trap trap = Emit(
      "SIT(CPU_High) NODE(host1:NT) TIME(1261219000000) SEV(Critical) "
      "CAT(Status_Events) PRED(*VALUE CPU > 90) LIST(a;b;c)");
  ASSERT_EQ(trap.pdu.size(), 5u);
  EXPECT_EQ(trap.community, "public");
  EXPECT_EQ(trap.pdu[0].value, Oid(".1.3"));
  EXPECT_EQ(trap.pdu[1].type, 0x40);
  EXPECT_EQ(trap.pdu[1].value.size(), 4u);
  EXPECT_EQ(Unsigned(trap.pdu[2]), 6);
  EXPECT_EQ(Unsigned(trap.pdu[3]), Specific(13));
  EXPECT_EQ(trap.pdu[4].type, 0x43);
  EXPECT_EQ(Unsigned(trap.pdu[4]), 9000);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {".1.2.1.1.1.1", "CPU_High"},
      {".1.2.1.1.1.2", "host1:NT"},
      {".1.2.1.1.1.3", "1261219000000"},
      {".1.2.1.1.1.6", ""},
      {".1.2.1.4.0", ""},
      {".1.2.1.1.1.5", "*VALUE CPU > 90"},
      {".1.2.1.5.0", "a,b,c"}};
  ASSERT_EQ(trap.bindings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(trap.bindings[i].size(), 2u) << i;
    EXPECT_EQ(trap.bindings[i][0].value, Oid(expected[i].first)) << i;
    if (!expected[i].second.empty()) EXPECT_EQ(Text(trap.bindings[i][1]), expected[i].second) << i;
  }
  EXPECT_EQ(Unsigned(trap.bindings[3][1]), 4);
  EXPECT_EQ(Unsigned(trap.bindings[4][1]), 3);
  EXPECT_EQ(entry_.ActionStatus, 0);
  EXPECT_EQ(std::string(entry_.ActionResult), "SNMP trap emitted to destination(s): 127.0.0.1");
  EXPECT_EQ(entry_.ActionResultLength, static_cast<int32_t>(strlen(entry_.ActionResult)));
}

TEST_F(TrapEmitterTest, SeveritiesCategoriesAndOptionalBindings) {
  struct Case {
    std::string parameter;
    int64_t specific, severity, category;
    size_t bindings;
    bool nullSituation;
  };
  const std::string longPredicate(400, 'p');
  const Case cases[] = {
      {"SIT(s) SEV(critical) CAT(Status_events)", 11, 2, 0, 5, false},
      {"SEV(Major) CAT(Map_Events)", 14, 5, 8, 5, true},
      {"SEV(Cleared) CAT(Error_Events) PRED(" + longPredicate + ")", 9, 0, 2, 6, true},
      {"NODE(n)", 11, 2, 0, 5, true},
  };
  for (const Case& c : cases) {
    const Trap trap = Emit(c.parameter);
    ASSERT_EQ(trap.pdu.size(), 5u) << c.parameter;
    EXPECT_EQ(Unsigned(trap.pdu[3]), Specific(c.specific)) << c.parameter;
    ASSERT_EQ(trap.bindings.size(), c.bindings) << c.parameter;
    EXPECT_EQ(Unsigned(trap.bindings[3][1]), c.severity) << c.parameter;
    EXPECT_EQ(Unsigned(trap.bindings[4][1]), c.category) << c.parameter;
    EXPECT_EQ(trap.bindings[0][1].type, c.nullSituation ? 0x05 : 0x04) << c.parameter;
    if (c.bindings == 6) {
      EXPECT_EQ(Text(trap.bindings[5][1]), longPredicate.substr(0, 325));
    }
  }
}

// Run twice: as set by the test run (policy severity on) and with
// QAVP_TRAP_USE_POLICY_SEVERITY=N, which makes every specific trap 8.
TEST_F(TrapEmitterTest, SpecificTrapFollowsThePolicySetting) {
  for (const auto& [parameter, specific] : std::vector<std::pair<std::string, int64_t>>{
           {"SIT(s) SEV(Critical)", 13}, {"SIT(s) SEV(Warning)", 11}}) {
    const Trap trap = Emit(parameter);
    ASSERT_EQ(trap.pdu.size(), 5u) << parameter;
    EXPECT_EQ(Unsigned(trap.pdu[3]), Specific(specific)) << parameter;
  }
}

TEST_F(TrapEmitterTest, TimeStampPast248DaysStaysUnsigned) {
  anchor_.StartTime = fixed_now - 250LL * 86400;  // 2,160,000,000 hundredths
  const Trap trap = Emit("SIT(s)");
  ASSERT_EQ(trap.pdu.size(), 5u);
  EXPECT_EQ(trap.pdu[4].value.size(), 5u);
  EXPECT_EQ(trap.pdu[4].value[0], 0);
  EXPECT_EQ(Unsigned(trap.pdu[4]), 250LL * 86400 * 100);
}

TEST_F(TrapEmitterTest, NoDestinationNoParameter) {
  for (const char* parameter : {"SIT(s) DEST()", "SIT(s) DEST(_DEFAULT)", "SIT(s)"}) {
    std::string text = parameter;
    entry_.ActionParm = text.data();
    entry_.ActionStatus = 99;
    QAVP_EmitSNMPtrap(&anchor_, &entry_);
    EXPECT_EQ(entry_.ActionStatus, 14) << parameter;
  }
  entry_.ActionParm = nullptr;
  entry_.ActionStatus = 99;
  QAVP_EmitSNMPtrap(&anchor_, &entry_);
  EXPECT_EQ(entry_.ActionStatus, 99);
  std::string unresolved = "SIT(s) DEST(no-such-host.invalid)";
  entry_.ActionParm = unresolved.data();
  QAVP_EmitSNMPtrap(&anchor_, &entry_);
  entry_.ActionParm = nullptr;
  EXPECT_EQ(entry_.ActionStatus, 15);
  EXPECT_EQ(std::string(entry_.ActionResult), "Send trap rc=0 errno=0");
}

TEST(TrapDestinations, PortsAndEntries) {
  struct Case {
    const char* text;
    std::vector<int> ports;  // 0: left zero
  };
  const Case cases[] = {
      {"127.0.0.1[1162],127.0.0.2", {1162, 162}},
      {"127.0.0.1[]", {162}},
      {"127.0.0.1[70000]", {162}},
      {"  127.0.0.1[0] , ::1[1163]", {162, 1163}},
      {"127.0.0.1,", {162}},
      {"127.0.0.1,,127.0.0.3[9]", {162, 0, 9}},
      {"no-such-host.invalid", {0}},
  };
  for (const Case& c : cases) {
    int count = -1;
    sockaddr_in6* array = QAVP_ConstructTrapDestinationArray(c.text, &count);
    ASSERT_EQ(count, static_cast<int>(c.ports.size())) << c.text;
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(ntohs(array[i].sin6_port), c.ports[i]) << c.text << " " << i;
    QAV0_FreeStorage(reinterpret_cast<void**>(&array));
  }
  int count = -1;
  EXPECT_EQ(QAVP_ConstructTrapDestinationArray(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
