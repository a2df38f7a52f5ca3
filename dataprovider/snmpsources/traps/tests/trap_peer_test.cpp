// The trap and inform source against net-snmp's snmptrap and snmpinform: one row per
// notification with the trap configuration's alert, category and severity; informs are
// acknowledged; foreign communities make no row; Get requests to the trap port get no data.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "gnxhost/snmp_engine.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_queue.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "gnxhost_snmp_polling/snmp_query_metric.h"
#include "gnxhost_snmp_traps/snmp_event_query_class.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"

namespace gnxhost {
namespace {

std::string Program(const std::string& name) {
  const std::string path = "/usr/bin/" + name;
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

// Keeps every row the class sends, as "name=value" texts.
class CapturingEventClass : public SNMPEventQueryClass {
 public:
  using SNMPEventQueryClass::SNMPEventQueryClass;
  bool sendEventDataToNovem(ResultInstance* row) override {
    std::vector<std::string> values;
    for (const ResultMetric* v : row->getMetrics()) {
      std::string text = std::string(v->getName()) + "=";
      if (v->isString()) {
        text += v->getStringValue() ? v->getStringValue() : "(none)";
      } else if (v->isNumber()) {
        text += std::to_string(v->getMetricValue());
      }
      values.push_back(text);
    }
    std::lock_guard<std::mutex> hold(lock_);
    rows_.push_back(values);
    return true;
  }
  std::vector<std::vector<std::string>> rows() {
    std::lock_guard<std::mutex> hold(lock_);
    return rows_;
  }

 private:
  std::mutex lock_;
  std::vector<std::vector<std::string>> rows_;
};

// A home and a persistent directory of its own for every net-snmp program: as root they
// would share /var/lib/snmp (engine id, boots) with every other run on the machine.
std::vector<std::string> NetSnmpEnvironment() {
  const std::string home = qtest::FreshDirectory("nethome");
  return {"MIBS=", "HOME=" + home, "SNMP_PERSISTENT_DIR=" + home};
}

class SnmpTrapPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Program("snmptrap").empty()) << "snmptrap is missing (Debian package snmp)";
    const std::string dir = qtest::FreshDirectory("trapsource");
    std::ofstream(dir + "/trapcnfg")
        << "snmpTraps {1.3.6.1.6.3.1.1.5}\nacme {1.3.6.1.4.1.99}\n"
           "linkDown {1.3.6.1.6.3.1.1.5} 2 0 N 4 4 \"Status Events\"\n"
           "acmeAlarm {1.3.6.1.4.1.99} 6 17 A 3 1 \"Threshold Events\"\n";
    setenv("XDP_SNMPEVENT_TRAPCNFG_FILE", (dir + "/trapcnfg").c_str(), 1);
    port_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
    ConfigMap::instance().setConfigurationProperty("XDP_SNMPEVENT_PORT",
                                                   std::to_string(port_).c_str());
    ConfigMap::instance().setConfigurationProperty("XDP_SNMPEVENT_COMMUNITY", "public,events");
    for (const auto& [name, value] : {std::pair{"XDP_SNMPEVENT_USER_NAME", "trapuser"},
                                      {"XDP_SNMPEVENT_SECURITY_LEVEL", "authPriv"},
                                      {"XDP_SNMPEVENT_AUTH_PROTOCOL", "SHA"},
                                      {"XDP_SNMPEVENT_AUTH_PASSWORD", "trappassword"},
                                      {"XDP_SNMPEVENT_PRIV_PASSWORD", "trapprivpass"}}) {
      ConfigMap::instance().setConfigurationProperty(name, value);
    }
    auto made = std::make_unique<CapturingEventClass>("KXX", "TRAPS", "2,1.3.6.1.4.1.99-17", false);
    for (const char* oid : {"alert", "category", "severity", "enterprise", "generic", "specific",
                            "address", "1.3.6.1.2.1.2.2.1.1"}) {
      auto* metric = new SNMPQueryMetric();
      metric->setPortavaName(oid);
      metric->setMetricName(oid);
      metric->setRawMetricType(std::string(oid) == "generic" || std::string(oid) == "specific" ||
                                       std::string(oid) == "1.3.6.1.2.1.2.2.1.1"
                                   ? NUMERIC_DATA
                                   : STRING_DATA);
      metric->init(oid);
      made->addMetricObject(metric);
    }
    events_ = made.get();
    adoptGlobalQueryClass(std::move(made));
    ASSERT_EQ(snmpTrapReceiverStatus(), 0);
    ASSERT_EQ(snmpTrapReceiverPort(), port_);
  }
  void TearDown() override {
    snmpStopTrapReceiver();
    deleteGlobalQueryClasses();
  }

  int Run(const std::vector<std::string>& arguments) {
    qtest::ChildProcess run(arguments, NetSnmpEnvironment());
    std::string output;
    return run.Exchange("", &output, 20) ? 0 : -1;
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::vector<std::string>> Await(size_t n) {
    for (int i = 0; i < 100 && events_->rows().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // and no second row
    return events_->rows();
  }

  uint16_t port_ = 0;
  CapturingEventClass* events_ = nullptr;
};

TEST_F(SnmpTrapPeer, NotificationsBecomeOneRowEach) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> row;
  };
  const std::string t = target();
  const Case cases[] = {
      {"v1 enterprise trap",
       {Program("snmptrap"), "-v1", "-c", "public", t, "1.3.6.1.4.1.99", "127.0.0.1", "6", "17", "",
        "1.3.6.1.2.1.2.2.1.1.2", "i", "2"},
       {"alert=acmeAlarm", "category=Threshold Events", "severity=Minor",
        "enterprise=1.3.6.1.4.1.99", "generic=6", "specific=17", "1.3.6.1.2.1.2.2.1.1=2"}},
      {"v2c linkDown",
       {Program("snmptrap"), "-v2c", "-c", "events", t, "", "1.3.6.1.6.3.1.1.5.3",
        "1.3.6.1.2.1.2.2.1.1.5", "i", "5"},
       {"alert=", "category=", "severity=", "enterprise=", "generic=2", "specific=0",
        "1.3.6.1.2.1.2.2.1.1=5"}},
      {"v2c inform",
       {Program("snmpinform"), "-v2c", "-c", "public", "-r", "0", t, "", "1.3.6.1.4.1.99.0.17"},
       {"alert=acmeAlarm", "category=Threshold Events", "severity=Minor",
        "enterprise=1.3.6.1.4.1.99", "generic=6", "specific=17", "1.3.6.1.2.1.2.2.1.1=-1"}},
      // Without -e: snmpinform learns this engine from its reports first.
      {"v3 authPriv inform",
       {Program("snmpinform"),
        "-v3",
        "-u",
        "trapuser",
        "-l",
        "authPriv",
        "-a",
        "SHA",
        "-A",
        "trappassword",
        "-x",
        "DES",
        "-X",
        "trapprivpass",
        "-r",
        "0",
        t,
        "",
        "1.3.6.1.6.3.1.1.5.3",
        "1.3.6.1.2.1.2.2.1.1.7",
        "i",
        "7"},
       {"alert=", "category=", "severity=", "enterprise=", "generic=2", "specific=0",
        "1.3.6.1.2.1.2.2.1.1=7"}},
      // snmptrap is its own authoritative engine (its engine id, boots and time).
      {"v3 authPriv trap",
       {Program("snmptrap"),
        "-v3",
        "-u",
        "trapuser",
        "-l",
        "authPriv",
        "-a",
        "SHA",
        "-A",
        "trappassword",
        "-x",
        "DES",
        "-X",
        "trapprivpass",
        t,
        "",
        "1.3.6.1.4.1.99.0.17",
        "1.3.6.1.2.1.2.2.1.1.8",
        "i",
        "8"},
       {"alert=acmeAlarm", "category=Threshold Events", "severity=Minor",
        "enterprise=1.3.6.1.4.1.99", "generic=6", "specific=17", "1.3.6.1.2.1.2.2.1.1=8"}},
      {"v3 authPriv trap of another sender engine",
       {Program("snmptrap"),
        "-v3",
        "-e",
        "0x80001f8880aabbccdd",
        "-u",
        "trapuser",
        "-l",
        "authPriv",
        "-a",
        "SHA",
        "-A",
        "trappassword",
        "-x",
        "DES",
        "-X",
        "trapprivpass",
        t,
        "",
        "1.3.6.1.6.3.1.1.5.3",
        "1.3.6.1.2.1.2.2.1.1.9",
        "i",
        "9"},
       {"alert=", "category=", "severity=", "enterprise=", "generic=2", "specific=0",
        "1.3.6.1.2.1.2.2.1.1=9"}},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.arguments), 0);  // snmpinform ends 0 only when its inform was answered
    const auto rows = Await(++expected);
    ASSERT_EQ(rows.size(), expected);
    std::vector<std::string> row = rows.back();
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[6].rfind("address=", 0), 0u);
    row.erase(row.begin() + 6);
    EXPECT_EQ(row, c.row);
  }
}

std::string LocalEngineHex() {
  uint32_t length = 0;
  const uint8_t* id = snmp_local_engine_id(&length);
  std::string hex = "0x";
  char pair[3];
  for (uint32_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", id[i]);
    hex += pair;
  }
  return hex;
}

TEST_F(SnmpTrapPeer, SnmpV3NotificationsBelowTheUsersLevelMakeNoRow) {
  // The user is an authPriv one: its name on an unauthenticated trap proves nothing.
  const std::string clock =
      std::to_string(snmp_engine_boots()) + "," + std::to_string(snmp_engine_time());
  EXPECT_EQ(Run({Program("snmptrap"), "-v3", "-e", LocalEngineHex(), "-Z", clock, "-u", "trapuser",
                 "-l", "noAuthNoPriv", target(), "", "1.3.6.1.4.1.99.0.17"}),
            0);
  EXPECT_EQ(Run({Program("snmpinform"), "-v3", "-u", "trapuser", "-l", "authNoPriv", "-a", "SHA",
                 "-A", "trappassword", "-r", "0", "-t", "1", target(), "", "1.3.6.1.4.1.99.0.17"}),
            0);
  EXPECT_TRUE(Await(0).empty());
}

TEST_F(SnmpTrapPeer, SnmpV3TrapsWithAWrongKeyMakeNoRow) {
  struct Case {
    const char* name;
    const char* auth;
    const char* priv;
  };
  const Case cases[] = {
      {"wrong authentication password", "notthepassword", "trapprivpass"},
      {"wrong privacy password", "trappassword", "notthepassword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run({Program("snmptrap"), "-v3", "-e", "0x80001f8880aabbccee", "-u", "trapuser", "-l",
                   "authPriv", "-a", "SHA", "-A", c.auth, "-x", "DES", "-X", c.priv, target(), "",
                   "1.3.6.1.4.1.99.0.17"}),
              0);
    EXPECT_TRUE(Await(0).empty());
  }
  // A wrong digest shows in the status table until the next datagram.
  EXPECT_EQ(Run({Program("snmptrap"), "-v3", "-u", "trapuser", "-l", "authPriv", "-a", "SHA", "-A",
                 "notthepassword", "-x", "DES", "-X", "trapprivpass", target(), "",
                 "1.3.6.1.4.1.99.0.17"}),
            0);
  EXPECT_TRUE(Await(0).empty());
  EXPECT_EQ(snmpTrapReceiverErrorCode(), AUTHENTICATION_FAILED);
}

TEST_F(SnmpTrapPeer, ForgedClockOfASenderEngineDoesNotLockOutItsGenuineTraps) {
  // Datagrams that do not authenticate carry the sender's engine id and the highest boots:
  // neither may become the clock the sender's genuine traps are held to.
  const std::string sender = "0x80001f8880aabbccfa";
  const std::string forgedClock = "2147483647,100";
  const std::vector<std::vector<std::string>> forged = {
      {Program("snmptrap"), "-v3", "-e", sender, "-Z", forgedClock, "-u", "trapuser", "-l",
       "noAuthNoPriv", target(), "", "1.3.6.1.4.1.99.0.17"},
      {Program("snmptrap"),
       "-v3",
       "-e",
       sender,
       "-Z",
       forgedClock,
       "-u",
       "trapuser",
       "-l",
       "authPriv",
       "-a",
       "SHA",
       "-A",
       "notthepassword",
       "-x",
       "DES",
       "-X",
       "trapprivpass",
       target(),
       "",
       "1.3.6.1.4.1.99.0.17"},
  };
  for (const auto& arguments : forged) {
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_TRUE(Await(0).empty());
  }
  EXPECT_EQ(Run({Program("snmptrap"),
                 "-v3",
                 "-e",
                 sender,
                 "-u",
                 "trapuser",
                 "-l",
                 "authPriv",
                 "-a",
                 "SHA",
                 "-A",
                 "trappassword",
                 "-x",
                 "DES",
                 "-X",
                 "trapprivpass",
                 target(),
                 "",
                 "1.3.6.1.6.3.1.1.5.3",
                 "1.3.6.1.2.1.2.2.1.1.9",
                 "i",
                 "9"}),
            0);
  const auto rows = Await(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].back(), "1.3.6.1.2.1.2.2.1.1=9");
}

TEST_F(SnmpTrapPeer, ARepeatedInformIsAnsweredAgainButMakesOneRow) {
  // The same inform datagram twice, as a sender whose first Response was lost sends it.
  snmpConfigEntry entry{};
  entry.version = 2;
  entry.v1v2.target = snmp_string_to_address("127.0.0.1");
  entry.v1v2.port = port_;
  std::strcpy(entry.v1v2.community, "public");
  snmpSession session = nullptr;
  ASSERT_EQ(snmpBuildSession(&entry, &session, nullptr), 0);
  snmpVarBinds* list = nullptr;
  const uint32_t ticks = 5;
  snmpValue up{}, trapOid{};
  snmpValueCreateTimerTicks(&up, ticks);
  const char kOid[] = "1.3.6.1.4.1.99.0.17";
  snmpValueCreateOID(&trapOid, kOid, sizeof kOid - 1);
  ASSERT_EQ(snmpCreateVarBinds(&list, 2, "1.3.6.1.2.1.1.3.0", &up), 0);
  ASSERT_EQ(snmpAddVarBind(list, "1.3.6.1.6.3.1.1.4.1.0", &trapOid), 0);
  snmpValueRelease(&trapOid);
  snmpEncodedPdu* inform = nullptr;
  ASSERT_EQ(snmpBuildV2TrapOrInformPDU(&inform, session, SNMP_PDU_INFORM, list, nullptr), 0);
  qtest::LoopbackSocket sender = qtest::BindLoopback(SOCK_DGRAM);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int responses = 0;
  for (int i = 0; i < 2; ++i) {
    sendto(sender.fd, inform->bytes, inform->length, 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
    pollfd p{sender.fd, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) continue;
    std::vector<uint8_t> buffer(4096);
    const ssize_t n = recv(sender.fd, buffer.data(), buffer.size(), 0);
    snmpEncodedPdu received{};
    received.bytes = buffer.data();
    received.length = static_cast<uint32_t>(n > 0 ? n : 0);
    snmpDecodedPdu answer = nullptr;
    if (snmpParsePDU(&answer, &received, nullptr) == 0) {
      uint32_t id = 0;
      snmpGetRequestId(answer, &id);
      if (snmpDecodedMessageOf(answer)->pdu_type == SNMP_PDU_RESPONSE && id == inform->requestId)
        ++responses;
      snmpFreeDecodedPDU(answer);
    }
  }
  EXPECT_EQ(responses, 2);
  EXPECT_EQ(Await(2).size(), 1u);
  close(sender.fd);
  snmpFreePDU(inform);
  snmpFreeVarBinds(list);
  snmpTerminateSession(session);
  snmpStopReceiver();
}

TEST_F(SnmpTrapPeer, ASecondEventClassSharesTheReceiver) {
  SNMPEventQueryClass second("KXX", "MORE", "*", false);
  EXPECT_EQ(snmpTrapReceiverPort(), port_);
  EXPECT_EQ(second.getPerfObjectStatus(), 0);
  EXPECT_EQ(std::string(second.getPerfObjectName()), "SNMP Events: *");
}

TEST_F(SnmpTrapPeer, ForeignCommunitiesAndRequestsGetNothing) {
  EXPECT_EQ(
      Run({Program("snmptrap"), "-v2c", "-c", "intruder", target(), "", "1.3.6.1.6.3.1.1.5.3"}), 0);
  // A Get to the trap port is not answered: snmpget times out.
  qtest::ChildProcess get({"/bin/sh", "-c",
                           "exec " + Program("snmpget") + " -v2c -c public -t 1 -r 0 " + target() +
                               " 1.3.6.1.2.1.1.5.0 2>&1"},
                          NetSnmpEnvironment());
  std::string output;
  get.Exchange("", &output, 20);
  EXPECT_NE(output.find("Timeout"), std::string::npos) << output;
  qtest::ChildProcess set({"/bin/sh", "-c",
                           "exec " + Program("snmpset") + " -v2c -c public -t 1 -r 0 " + target() +
                               " 1.3.6.1.2.1.1.5.0 s changed 2>&1"},
                          NetSnmpEnvironment());
  output.clear();
  set.Exchange("", &output, 20);
  EXPECT_NE(output.find("Timeout"), std::string::npos) << output;
  EXPECT_TRUE(Await(0).empty());
}

}  // namespace
}  // namespace gnxhost
