// The engine as a manager against snmpd, and as a receiver of snmptrap's notifications.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost/snmp_comm.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_usm.h"
#include "message_fixture.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "snmp_test_util.h"

using namespace gnxhost;
using snmp_test::MessageRecord;
using snmp_test::Unhex;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kAgentEngine = Unhex("80007ed9050102030405");
const char* const kMd5 = "1.3.6.1.6.3.10.1.1.2";
const char* const kSha = "1.3.6.1.6.3.10.1.1.3";
const char* const kDes = "1.3.6.1.6.3.10.1.2.2";

std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

int32_t AddUser(const std::string& name, const char* auth, const std::string& auth_password, const char* priv,
                const std::string& priv_password, const Bytes& engine = {}) {
  snmpUsmUserConfig c{};
  c.engine_id = engine.data();
  c.engine_id_length = static_cast<uint32_t>(engine.size());
  c.user_name = reinterpret_cast<const uint8_t*>(name.data());
  c.user_name_length = static_cast<uint32_t>(name.size());
  c.auth_password = reinterpret_cast<const uint8_t*>(auth_password.data());
  c.auth_password_length = static_cast<uint32_t>(auth_password.size());
  c.priv_password = reinterpret_cast<const uint8_t*>(priv_password.data());
  c.priv_password_length = static_cast<uint32_t>(priv_password.size());
  c.auth_protocol = auth;
  c.priv_protocol = priv;
  c.storage_type = 2;
  c.row_status = 1;
  return snmp_usm_add_user(&c);
}

// A manager's UDP socket on loopback.
struct Udp {
  qtest::LoopbackSocket socket = qtest::BindLoopback(SOCK_DGRAM);
  ~Udp() {
    if (socket.fd >= 0) close(socket.fd);
  }
  void SendTo(uint16_t port, const Bytes& octets) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(socket.fd, octets.data(), octets.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Drops what arrived late for an earlier exchange, so that it is not taken for the
  // answer to the next one.
  void Drain() const {
    Bytes buffer(65536);
    while (recv(socket.fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
  }
  Bytes Receive(int milliseconds) const {
    pollfd p{socket.fd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) != 1) return {};
    Bytes buffer(65536);
    ssize_t n = recv(socket.fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }
};

class SnmpPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = qtest::FreshDirectory("snmpd");
    std::string snmpd = FindProgram("snmpd");
    if (snmpd.empty()) return;
    qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
    port_ = probe.port;
    close(probe.fd);
    std::ofstream(directory_ + "/snmpd.conf")
        << "agentAddress udp:127.0.0.1:" << port_ << "\n"
        << "exactEngineID 0x80007ed9050102030405\n"
        << "rocommunity public 127.0.0.1\n"
        << "createUser md5user MD5 \"md5password\" DES \"md5privpass\"\n"
        << "createUser shauser SHA \"shapassword\" DES \"shaprivpass\"\n"
        << "createUser md5auth MD5 \"md5password\"\n"
        << "createUser shaauth SHA \"shapassword\"\n"
        << "rouser md5user priv\nrouser shauser priv\nrouser md5auth auth\nrouser shaauth auth\n";
    snmpd_ = new qtest::ChildProcess({snmpd, "-f", "-Lf", directory_ + "/snmpd.log", "-C", "-c",
                                      directory_ + "/snmpd.conf", "-p", directory_ + "/snmpd.pid"},
                                     {"SNMP_PERSISTENT_DIR=" + directory_, "MIBS=", "HOME=" + directory_});
  }
  static void TearDownTestSuite() {
    delete snmpd_;
    snmpd_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(FindProgram("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
    snmp_engine_forget();
    snmp_usm_delete_all_users();
    snmpEngineConfig config{};
    config.flags = SNMP_ROLE_NON_AUTHORITATIVE;
    config.learning = 1;
    config.max_message_size = 8192;
    ASSERT_EQ(snmp_engine_configure(&config), 0);
    ASSERT_EQ(AddUser("md5user", kMd5, "md5password", kDes, "md5privpass"), 0);
    ASSERT_EQ(AddUser("shauser", kSha, "shapassword", kDes, "shaprivpass"), 0);
    ASSERT_EQ(AddUser("md5auth", kMd5, "md5password", nullptr, ""), 0);
    ASSERT_EQ(AddUser("shaauth", kSha, "shapassword", nullptr, ""), 0);
    // The agent may still be starting: wait for its first answer.
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) {
      MessageRecord r;
      r.Request(SNMP_VERSION_2C, SNMP_PDU_GET, 1);
      r.SetCommunity("public");
      r.Add("1.3.6.1.2.1.1.5.0");
      up = !Exchange(&r).empty();
    }
    ASSERT_TRUE(up) << "snmpd did not answer on port " << port_;
  }

  // Sends the request and returns the answer's octets (empty after a time-out).
  Bytes Exchange(MessageRecord* request) {
    int32_t rc;
    Bytes octets = snmp_test::Encode(&request->m, &rc);
    EXPECT_EQ(rc, 0);
    udp_.Drain();
    udp_.SendTo(port_, octets);
    return udp_.Receive(2000);
  }

  // Learns the agent's engine id from the unauthenticated discovery report, which must not
  // teach the table anything by itself.
  Bytes DiscoverEngineId() {
    MessageRecord discovery;
    discovery.Request(SNMP_VERSION_3, SNMP_PDU_GET, 100);
    discovery.V3(100, SNMP_SEC_NOAUTH, "", {}, 0, 0);
    Bytes answer = Exchange(&discovery);
    MessageRecord report;
    EXPECT_EQ(snmp_test::Decode(&report, answer), 0);
    EXPECT_EQ(report.m.pdu_type, SNMP_PDU_REPORT);
    return Bytes(report.m.engine_id, report.m.engine_id + report.m.engine_id_length);
  }

  // Full discovery: the engine id from the first report, then the clock from the
  // authenticated usmStatsNotInTimeWindows report that answers a request with boots 0.
  snmpRemoteEngine* Discover() {
    Bytes id = DiscoverEngineId();
    if (id.empty()) return nullptr;
    int32_t added = snmp_add_remote_engine(nullptr, id.data(), static_cast<uint32_t>(id.size()), 0,
                                           snmp_engine_now(), 0, 8192);
    EXPECT_TRUE(added == 0 || added == SNMP_RC_DUPLICATE) << added;
    MessageRecord timing;
    timing.Request(SNMP_VERSION_3, SNMP_PDU_GET, 101);
    timing.V3(101, SNMP_SEC_AUTH, "md5auth", id, 0, 0);
    timing.Add("1.3.6.1.2.1.1.5.0");
    MessageRecord report;
    EXPECT_EQ(snmp_test::Decode(&report, Exchange(&timing)), 0);
    EXPECT_EQ(report.m.pdu_type, SNMP_PDU_REPORT);
    EXPECT_EQ(snmp_usm_last_result(), 0);
    return snmp_find_remote_engine(id.data(), static_cast<uint32_t>(id.size()));
  }

  static std::string Value(const MessageRecord& r, uint32_t i) {
    char* text = snmp_value_to_string(r.m.pdu->bindings[i].value, 1);
    std::string out = text ? text : "";
    snmp_free_text(text);
    return out;
  }
  static std::string Oid(const MessageRecord& r, uint32_t i) {
    char* text = snmp_oid_to_string(r.m.pdu->bindings[i].oid);
    std::string out = text ? text : "";
    snmp_free_text(text);
    return out;
  }

  static std::string directory_;
  static uint16_t port_;
  static qtest::ChildProcess* snmpd_;
  Udp udp_;
};

std::string SnmpPeer::directory_;
uint16_t SnmpPeer::port_ = 0;
qtest::ChildProcess* SnmpPeer::snmpd_ = nullptr;

TEST_F(SnmpPeer, CommunityGetsOnACommunicationHandle) {
  ASSERT_EQ(snmp_comm_init(SNMP_COMM_DOMAIN_UDP), 0);
  snmp_comm_addr manager;
  ASSERT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &manager), 0);
  uint32_t handle = 0;
  ASSERT_EQ(create_snmp_communication_handle(&manager, &handle), 0);
  snmp_comm_addr agent;
  ASSERT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &agent), 0);
  agent.destination_host = "127.0.0.1";
  agent.destination_port = port_;
  for (int32_t version : {SNMP_VERSION_1, SNMP_VERSION_2C}) {
    MessageRecord request;
    request.Request(version, SNMP_PDU_GET, 0x1234 + version);
    request.SetCommunity("public");
    request.Add("1.3.6.1.2.1.1.5.0");
    request.Add("1.3.6.1.2.1.1.3.0");
    int32_t rc;
    Bytes octets = snmp_test::Encode(&request.m, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(send_snmp_communication_data_to(handle, &agent, octets.data(), static_cast<uint32_t>(octets.size())), 0);
    uint32_t which = handle;
    uint8_t* buffer = nullptr;
    uint32_t received = 0;
    ASSERT_EQ(await_snmp_communication_data(&which, 5, &buffer, 0, &received), SNMP_COMM_RECEIVED);
    MessageRecord response;
    ASSERT_EQ(snmp_test::Decode(&response, Bytes(buffer, buffer + received)), 0) << version;
    EXPECT_EQ(response.m.version, version);
    EXPECT_EQ(response.m.pdu_type, SNMP_PDU_RESPONSE);
    EXPECT_EQ(response.m.pdu->request_id, 0x1234u + version);
    EXPECT_EQ(response.m.pdu->error_status, 0);
    ASSERT_EQ(response.m.pdu->binding_count, 2u);
    EXPECT_FALSE(Value(response, 0).empty());
    EXPECT_EQ(response.m.pdu->bindings[1].value->smi_type, SNMP_TYPE_TIMETICKS);
  }
  EXPECT_EQ(close_snmp_communication_handle(handle), 0);
}

TEST_F(SnmpPeer, OnlyTheAuthenticatedReportTeachesTheRemoteEngineTable) {
  EXPECT_EQ(snmp_find_remote_engine(kAgentEngine.data(), 10), nullptr);
  EXPECT_EQ(DiscoverEngineId(), kAgentEngine);
  EXPECT_EQ(snmp_find_remote_engine(kAgentEngine.data(), 10), nullptr);
  snmpRemoteEngine* remote = Discover();
  ASSERT_NE(remote, nullptr);
  EXPECT_GE(remote->boots, 1);
}

TEST_F(SnmpPeer, AuthenticatedAndPrivateGets) {
  snmpRemoteEngine* remote = Discover();
  ASSERT_NE(remote, nullptr);
  struct Case {
    const char* user;
    int32_t level;
  } cases[] = {{"md5auth", SNMP_SEC_AUTH}, {"shaauth", SNMP_SEC_AUTH}, {"md5user", SNMP_SEC_PRIV}, {"shauser", SNMP_SEC_PRIV}};
  for (const Case& c : cases) {
    MessageRecord request;
    request.Request(SNMP_VERSION_3, SNMP_PDU_GET, 555);
    request.V3(555, c.level, c.user, kAgentEngine, remote->boots,
               static_cast<int32_t>(snmp_engine_now() - remote->base_time));
    request.SetContextEngineId(kAgentEngine);
    request.Add("1.3.6.1.2.1.1.5.0");
    MessageRecord response;
    snmp_usm_set_last_result(SNMP_RC_NOT_AUTHENTICATED);
    ASSERT_EQ(snmp_test::Decode(&response, Exchange(&request)), 0) << c.user;
    EXPECT_EQ(snmp_usm_last_result(), 0) << c.user;
    EXPECT_EQ(response.m.pdu_type, SNMP_PDU_RESPONSE) << c.user;
    EXPECT_EQ(response.m.security_level, c.level) << c.user;
    ASSERT_EQ(response.m.pdu->binding_count, 1u) << c.user;
    EXPECT_EQ(Oid(response, 0), "1.3.6.1.2.1.1.5.0") << c.user;
    EXPECT_EQ(response.m.pdu->bindings[0].value->smi_type, SNMP_TYPE_OCTET_STRING) << c.user;
  }
}

TEST_F(SnmpPeer, WrongKeyAndStaleTimeGetTheirReports) {
  snmpRemoteEngine* remote = Discover();
  ASSERT_NE(remote, nullptr);
  // A row for this engine only, with the wrong password, takes precedence.
  ASSERT_EQ(AddUser("shaauth", kSha, "notthepassword", nullptr, "", kAgentEngine), 0);
  struct Case {
    const char* user;
    int32_t time_shift;
    const char* counter;
  } cases[] = {{"shaauth", 0, "1.3.6.1.6.3.15.1.1.5.0"}, {"md5auth", 1000, "1.3.6.1.6.3.15.1.1.2.0"}};
  for (const Case& c : cases) {
    MessageRecord request;
    request.Request(SNMP_VERSION_3, SNMP_PDU_GET, 556);
    request.V3(556, SNMP_SEC_AUTH, c.user, kAgentEngine, remote->boots,
               static_cast<int32_t>(snmp_engine_now() - remote->base_time) + c.time_shift);
    request.Add("1.3.6.1.2.1.1.5.0");
    MessageRecord report;
    ASSERT_EQ(snmp_test::Decode(&report, Exchange(&request)), 0) << c.user;
    EXPECT_EQ(report.m.pdu_type, SNMP_PDU_REPORT) << c.user;
    ASSERT_EQ(report.m.pdu->binding_count, 1u);
    EXPECT_EQ(Oid(report, 0), c.counter) << c.user;
  }
}

// snmptrap's notifications, received on our socket.
TEST_F(SnmpPeer, TrapsFromSnmptrapDecodeAndVerify) {
  std::string snmptrap = FindProgram("snmptrap");
  ASSERT_FALSE(snmptrap.empty()) << "snmptrap is not installed (Debian package snmp)";
  ASSERT_EQ(AddUser("trapuser", kSha, "trappassword", kDes, "trapprivpass"), 0);
  std::string to = "127.0.0.1:" + std::to_string(udp_.socket.port);
  struct Case {
    std::vector<std::string> arguments;
    int32_t version;
    uint8_t type;
  } cases[] = {
      {{"-v1", "-c", "public", to, "1.3.6.1.4.1.32473", "127.0.0.1", "6", "17", "", "1.3.6.1.2.1.1.5.0", "s", "hello"},
       SNMP_VERSION_1, SNMP_PDU_TRAP_V1},
      {{"-v2c", "-c", "public", to, "", "1.3.6.1.6.3.1.1.5.1", "1.3.6.1.2.1.1.5.0", "s", "hello"},
       SNMP_VERSION_2C, SNMP_PDU_TRAP_V2},
      {{"-v3", "-l", "authPriv", "-u", "trapuser", "-a", "SHA", "-A", "trappassword", "-x", "DES", "-X", "trapprivpass",
        "-e", "0x80007ed905aabbccdd", to, "", "1.3.6.1.6.3.1.1.5.1", "1.3.6.1.2.1.1.5.0", "s", "hello"},
       SNMP_VERSION_3, SNMP_PDU_TRAP_V2},
  };
  std::string home = qtest::FreshDirectory("snmptrap");
  for (const Case& c : cases) {
    udp_.Drain();
    std::vector<std::string> command{snmptrap};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    qtest::ChildProcess sender(command, {"SNMP_PERSISTENT_DIR=" + home, "MIBS=", "HOME=" + home});
    Bytes octets = udp_.Receive(5000);
    ASSERT_FALSE(octets.empty()) << c.version;
    MessageRecord trap;
    snmp_usm_set_last_result(SNMP_RC_NOT_AUTHENTICATED);
    ASSERT_EQ(snmp_test::Decode(&trap, octets), 0) << c.version;
    EXPECT_EQ(trap.m.version, c.version);
    EXPECT_EQ(trap.m.pdu_type, c.type);
    if (c.version == SNMP_VERSION_3) {
      EXPECT_EQ(snmp_usm_last_result(), 0);
      EXPECT_EQ(trap.m.security_level, SNMP_SEC_PRIV);
    }
    if (c.type == SNMP_PDU_TRAP_V1) {
      EXPECT_EQ(trap.m.trap->generic_trap, 6);
      EXPECT_EQ(trap.m.trap->specific_trap, 17);
      ASSERT_EQ(trap.m.trap->binding_count, 1u);
    } else {
      // sysUpTime, snmpTrapOID and ours.
      ASSERT_EQ(trap.m.pdu->binding_count, 3u);
      EXPECT_EQ(Value(trap, 2), "hello");
    }
  }
}

}  // namespace
