// SET requests of take actions against net-snmp's snmpd with a read-write community,
// checked with snmpget.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/ber.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_set.h"
#include "xdpudp/storage.h"

namespace {

constexpr const char* kSnmpd = "/usr/sbin/snmpd";
constexpr const char* kSnmpget = "/usr/bin/snmpget";

TEST(SetPeer, SysContactSetThenReadBack) {
  ASSERT_EQ(access(kSnmpd, X_OK), 0) << "snmpd is missing (Debian package snmpd)";
  ASSERT_EQ(access(kSnmpget, X_OK), 0) << "snmpget is missing (Debian package snmp)";
  const std::string directory = qtest::FreshDirectory("snmpd_set");
  std::unique_ptr<qtest::ChildProcess> snmpd;
  int port = 0;
  for (int attempt = 0; attempt < 5 && !snmpd; ++attempt) {
    port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    // sysContact is left out of the configuration, so that it stays writable.
    std::ofstream(directory + "/snmpd.conf")
        << "agentAddress udp:127.0.0.1:" << port << "\nrwcommunity setcomm\n";
    snmpd = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{kSnmpd, "-f", "-Lo", "-C", "-c", directory + "/snmpd.conf", "-p",
                                 directory + "/snmpd.pid"},
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory, "MIBS=", "HOME=" + directory});
    if (snmpd->WaitFor("NET-SNMP version", 10).empty()) snmpd.reset();
  }
  ASSERT_TRUE(snmpd) << "snmpd did not start";

  AttributeEntry* attribute = static_cast<AttributeEntry*>(calloc(1, sizeof(AttributeEntry)));
  attribute->AttrType = 'D';
  uint8_t* oid = nullptr;
  int32_t oidLength = 0;
  ASSERT_EQ(QAV0_FormatOIDfromString("1.3.6.1.2.1.1.4.0", &oid, &oidLength), 1);
  std::string parameter = "ATTR=sysContact NETADDR=127.0.0.1[" + std::to_string(port) +
                          "] COMMUNITY=setcomm VALUE=ops desk 42";
  ActionEntry entry{};
  entry.ActionParm = parameter.data();
  QAVP_DoSNMPsetRequest(&entry, attribute, oid, oidLength);
  EXPECT_EQ(entry.ActionStatus, 0);
  ASSERT_NE(entry.ActionResult, nullptr);
  EXPECT_EQ(std::string(entry.ActionResult), "SET OK");

  const auto got = qtest::RunProgram(
      {"/bin/sh", "-c",
       "MIBS= " + std::string(kSnmpget) + " -v1 -c setcomm -On -Oqv -r 0 -t 2 127.0.0.1:" +
           std::to_string(port) + " .1.3.6.1.2.1.1.4.0 2>&1"},
      "", 30);
  ASSERT_TRUE(got.has_value());
  EXPECT_NE(got->find("ops desk 42"), std::string::npos) << *got;

  // A wrong community gets no answer from snmpd: the action says so.
  std::string wrong =
      "ATTR=sysContact NETADDR=127.0.0.1[" + std::to_string(port) + "] COMMUNITY=nosuch VALUE=x";
  entry.ActionParm = wrong.data();
  QAVP_DoSNMPsetRequest(&entry, attribute, oid, oidLength);
  EXPECT_EQ(entry.ActionStatus, 2);
  EXPECT_EQ(std::string(entry.ActionResult), "SET agent no response or comm error");

  entry.ActionParm = nullptr;
  if (entry.ActionResult != nullptr)
    QAV0_FreeStorage(reinterpret_cast<void**>(&entry.ActionResult));
  QAV0_FreeStorage(reinterpret_cast<void**>(&oid));
  free(attribute);
}

}  // namespace
