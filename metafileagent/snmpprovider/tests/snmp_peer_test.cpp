// The SNMP requests against net-snmp's snmpd on loopback, compared with snmpget and
// snmpwalk of the same agent; our requests through Wireshark's dissector; and no file the
// run wrote, besides the agent's own configuration, the community file and the capture of
// the wire, holds the community.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "snmp_fixture.h"
#include "xdpudp/ber.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"

namespace {

const std::string kCommunity = "p33rC0mmunity";

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The identifier field of dotted text.
snmp_test::Bytes Oid(const std::string& dotted) {
  uint8_t* field = nullptr;
  int32_t length = 0;
  EXPECT_EQ(QAV0_FormatOIDfromString(dotted.c_str(), &field, &length), 1) << dotted;
  snmp_test::Bytes out(field, field + length);
  QAV0_FreeStorage(&field);
  return out;
}

std::string Dotted(const uint8_t* content, int32_t length) {
  int32_t count = 0;
  uint32_t* arcs = QAV0_DecodeOIDfromBER(content, length, &count);
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += "." + std::to_string(arcs[i]);
  QAV0_FreeStorage(&arcs);
  return text;
}

class SnmpdPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_dir_ = qtest::FreshDirectory("snmpd");
    work_dir_ = qtest::FreshDirectory("work");
    std::string snmpd = Program("snmpd");
    if (snmpd.empty()) return;
    qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
    port_ = probe.port;
    close(probe.fd);
    std::ofstream(agent_dir_ + "/snmpd.conf") << "agentAddress udp:127.0.0.1:" << port_ << "\n"
                                              << "rocommunity " << kCommunity << " 127.0.0.1\n"
                                              << "sysservices 72\n";
    snmpd_ = new qtest::ChildProcess(
        {snmpd, "-f", "-Lf", agent_dir_ + "/snmpd.log", "-C", "-c", agent_dir_ + "/snmpd.conf",
         "-p", agent_dir_ + "/snmpd.pid"},
        {"SNMP_PERSISTENT_DIR=" + agent_dir_, "MIBS=", "HOME=" + agent_dir_});
    // The community file gives the agent's community for requests that name none.
    std::ofstream(work_dir_ + "/comm.txt") << "127.0.0.1 " << kCommunity << "\n";
    setenv("QAV_WORK_PATH", (work_dir_ + "/").c_str(), 1);
    QAV0_InitializeProductSpec(nullptr, 1);
    QAV0_UpdateProductSpec(25, "comm.txt");
    QAVP_LoadSNMPcommunityName();
  }
  static void TearDownTestSuite() {
    delete snmpd_;
    snmpd_ = nullptr;
    QAVP_FreeSNMPcommunityNameList();
  }

  void SetUp() override {
    ASSERT_FALSE(Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
    ASSERT_FALSE(Program("snmpget").empty()) << "snmpget is not installed (Debian package snmp)";
    agent_.sin_family = AF_INET;
    agent_.sin_port = htons(port_);
    agent_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) {
      up = Get("1.3.6.1.2.1.1.5.0", kCommunity.c_str()).tag != 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << "snmpd did not answer on port " << port_;
  }

  struct Value {
    int tag = 0;
    std::string bytes;
  };
  Value Get(const std::string& oid, const char* community) {
    snmp_test::Bytes field = Oid(oid);
    uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
    int32_t status = 0;
    int32_t length = 0;
    char* value = nullptr;
    Value v;
    v.tag = QAVP_RetrieveOneMIBvariable(
        udp_.fd(), buffer, reinterpret_cast<sockaddr*>(&agent_), community, &counter_, &status,
        static_cast<int>(field.size()), field.data(), &length, &value, 0);
    if (value != nullptr) v.bytes.assign(value, static_cast<size_t>(length));
    QAV0_FreeStorage(&value);
    return v;
  }

  // "snmpget -v1 -On -Ov" of the identifier, without its line end.
  std::string SnmpGet(const std::string& oid) {
    std::optional<std::string> out =
        qtest::RunProgram({Program("snmpget"), "-v1", "-c", kCommunity, "-On", "-Ov", "-M",
                           "/dev/null", "127.0.0.1:" + std::to_string(port_), oid},
                          "");
    std::string text = out.value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // The instances of the column, walked with our GETNEXT steps.
  std::vector<std::string> Walk(const std::string& column) {
    std::vector<std::string> instances;
    std::string instance;
    uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
    for (int32_t id = 1; id < 5000; ++id) {
      snmp_test::Bytes field = Oid(column + instance);
      int length = QAVP_SNMPconstructPDUbuffer(buffer, sizeof buffer, QAVP_SNMP_GETNEXT,
                                               field.data(), static_cast<int>(field.size()),
                                               nullptr, 0, id, kCommunity.c_str());
      char next[QAVP_SNMP_INSTANCE_SIZE] = "";
      int error = 0;
      if (QAVP_SNMPretrieveCurrentVarInstance(udp_.fd(), buffer, length, sizeof buffer, next, id,
                                              reinterpret_cast<sockaddr*>(&agent_), column.c_str(),
                                              nullptr, &error) != 1)
        break;
      instance = next;
      instances.push_back(instance);
    }
    return instances;
  }

  // The instances "snmpwalk -v1 -On" lists under the column.
  std::vector<std::string> SnmpWalk(const std::string& column) {
    std::optional<std::string> out =
        qtest::RunProgram({Program("snmpwalk"), "-v1", "-c", kCommunity, "-On", "-M", "/dev/null",
                           "127.0.0.1:" + std::to_string(port_), column},
                          "");
    std::vector<std::string> instances;
    std::istringstream lines(out.value_or(""));
    const std::string prefix = "." + column + ".";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) != 0) continue;
      instances.push_back(line.substr(prefix.size() - 1, line.find(' ') - prefix.size() + 1));
    }
    return instances;
  }

  static std::string agent_dir_;
  static std::string work_dir_;
  static uint16_t port_;
  static qtest::ChildProcess* snmpd_;
  snmp_test::LoopbackUdp udp_;
  sockaddr_in agent_{};
  int32_t counter_ = 0;
};

std::string SnmpdPeer::agent_dir_;
std::string SnmpdPeer::work_dir_;
uint16_t SnmpdPeer::port_ = 0;
qtest::ChildProcess* SnmpdPeer::snmpd_ = nullptr;

TEST_F(SnmpdPeer, OneVariableGetsEqualSnmpget) {
  // An OCTET STRING, given the community.
  Value description = Get("1.3.6.1.2.1.1.1.0", kCommunity.c_str());
  EXPECT_EQ(description.tag, 0x04);
  EXPECT_EQ("STRING: \"" + description.bytes + "\"", SnmpGet("1.3.6.1.2.1.1.1.0"));
  // An OBJECT IDENTIFIER and an INTEGER as raw bytes, with the community file's community.
  Value object = Get("1.3.6.1.2.1.1.2.0", nullptr);
  EXPECT_EQ(object.tag, 0x06);
  EXPECT_EQ("OID: " + Dotted(reinterpret_cast<const uint8_t*>(object.bytes.data()),
                             static_cast<int32_t>(object.bytes.size())),
            SnmpGet("1.3.6.1.2.1.1.2.0"));
  Value services = Get("1.3.6.1.2.1.1.7.0", nullptr);
  EXPECT_EQ(services.tag, 0x02);
  int64_t number = 0;
  for (char c : services.bytes) number = number * 256 + static_cast<uint8_t>(c);
  EXPECT_EQ("INTEGER: " + std::to_string(number), SnmpGet("1.3.6.1.2.1.1.7.0"));
}

TEST_F(SnmpdPeer, GetNextWalksEqualSnmpwalk) {
  for (const char* column : {"1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.25.4.2.1.2"}) {
    // The agent keeps its process table for a while, so both walks see one table.
    std::vector<std::string> ours = Walk(column);
    std::vector<std::string> theirs = SnmpWalk(column);
    EXPECT_FALSE(ours.empty()) << column;
    EXPECT_EQ(ours, theirs) << column;
  }
}

TEST_F(SnmpdPeer, WrongCommunityGetsNothing) {
  auto start = std::chrono::steady_clock::now();
  Value v = Get("1.3.6.1.2.1.1.1.0", "notTheCommunity");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(v.tag, 0);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LE(seconds, 3.0);
}

// Our GET, GETNEXT and SET requests dissect without a malformed field.
TEST_F(SnmpdPeer, RequestsDissectInWireshark) {
  std::string text2pcap = Program("text2pcap");
  std::string tshark = Program("tshark");
  ASSERT_FALSE(text2pcap.empty()) << "text2pcap is not installed (Debian package tshark)";
  ASSERT_FALSE(tshark.empty()) << "tshark is not installed (Debian package tshark)";
  std::string dir = qtest::FreshDirectory("wire");
  snmp_test::Bytes value = snmp_test::Hex("04 05 68 65 6C 6C 6F");
  struct Request {
    uint8_t type;
    const char* oid;
    const snmp_test::Bytes* value;
    int32_t id;
    const char* pdu;
  } requests[] = {{QAVP_SNMP_GET, "1.3.6.1.2.1.1.1.0", nullptr, 200, "0"},
                  {QAVP_SNMP_GETNEXT, "1.3.6.1.2.1.2.2.1.2", nullptr, 128, "1"},
                  {QAVP_SNMP_SET, "1.3.6.1.2.1.1.6.0", &value, 70000, "3"}};
  std::ostringstream dump;
  for (const Request& r : requests) {
    snmp_test::Bytes field = Oid(r.oid);
    uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
    int length = QAVP_SNMPconstructPDUbuffer(
        buffer, sizeof buffer, r.type, field.data(), static_cast<int>(field.size()),
        r.value != nullptr ? r.value->data() : nullptr,
        r.value != nullptr ? static_cast<int>(r.value->size()) : 0, r.id, kCommunity.c_str());
    ASSERT_GT(length, 0);
    for (int i = 0; i < length; ++i) {
      if (i % 16 == 0)
        dump << (i == 0 ? "" : "\n") << std::hex << std::setw(6) << std::setfill('0') << i;
      dump << ' ' << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(buffer[i]);
    }
    dump << "\n";
  }
  std::ofstream(dir + "/requests.txt") << dump.str();
  ASSERT_TRUE(qtest::RunProgram(
      {text2pcap, "-q", "-u", "40000,161", dir + "/requests.txt", dir + "/requests.pcap"}, ""));
  std::optional<std::string> fields =
      qtest::RunProgram({"/usr/bin/env", "XDG_CONFIG_HOME=" + dir + "/config",
                         "HOME=" + dir,  tshark,
                         "-r",           dir + "/requests.pcap",
                         "-T",           "fields",
                         "-E",           "separator=|",
                         "-e",           "snmp.version",
                         "-e",           "snmp.data",
                         "-e",           "snmp.request_id",
                         "-e",           "snmp.name",
                         "-e",           "_ws.malformed"},
                        "");
  ASSERT_TRUE(fields.has_value());
  std::istringstream lines(*fields);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    ASSERT_LT(seen, 3) << line;
    const Request& r = requests[seen++];
    EXPECT_EQ(line, "0|" + std::string(r.pdu) + "|" + std::to_string(r.id) + "|" + r.oid + "|")
        << "version, PDU, request id, name, no malformed field";
  }
  EXPECT_EQ(seen, 3);
}

// Every trace line of the run's requests went to the trace file; neither it nor any other
// file of the run holds the community.
TEST_F(SnmpdPeer, CommunityInNoFileOfTheRun) {
  ASSERT_NE(Get("1.3.6.1.2.1.1.1.0", nullptr).tag, 0);
  ASSERT_EQ(Get("1.3.6.1.2.1.1.1.0", "wrongCommunity2").tag, 0);
  Walk("1.3.6.1.2.1.2.2.1.2");
  const char* root = getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  const char* trace = getenv("QFN_TRACE_FILE");
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(std::filesystem::exists(trace));
  int searched = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string path = entry.path().string();
    // What holds the community by design: the agent's files, the community file we gave,
    // the capture of the wire (SNMPv1 carries it in clear).
    if (path.rfind(agent_dir_.substr(0, agent_dir_.rfind('-')), 0) == 0 ||
        path.find("/work-") != std::string::npos || path.find("/wire-") != std::string::npos)
      continue;
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kCommunity), std::string::npos) << path;
    EXPECT_EQ(content.find("wrongCommunity2"), std::string::npos) << path;
    ++searched;
  }
  EXPECT_GE(searched, 1);
  std::ifstream in(trace);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("SNMP request"), std::string::npos) << "the dumps were traced";
}

}  // namespace
