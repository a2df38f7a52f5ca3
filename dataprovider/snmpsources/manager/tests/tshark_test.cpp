// The manager's requests as tshark captures them on loopback: a GetNext carries 0 and 0
// where a GetBulk has its non-repeaters and max-repetitions; to a closed port a request
// goes out three times about a second apart, then its handler runs once without a response.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "manager_client.h"
#include "qtest/free_port.h"
#include "snmpd_peer.h"

namespace gnxhost {
namespace {

using test::Recorder;
using test::Session;

// tshark on lo for the datagrams to a port, decoded as SNMP, one line of fields each.
class Capture {
 public:
  Capture(uint16_t port, int count)
      : child_({"/bin/sh", "-c",
                "exec " + test::Program("tshark") + " -i lo -l -f 'udp dst port " +
                    std::to_string(port) + "' -d udp.port==" + std::to_string(port) + ",snmp -c " +
                    std::to_string(count) +
                    " -a duration:20 -T fields -e frame.time_relative -e snmp.data -e "
                    "snmp.error_status"
                    " -e snmp.error_index -e snmp.request_id -e snmp.name 2>&1"}) {
    started_ = child_.WaitFor("Capturing on", 30).rfind("Capturing on", 0) == 0;
    // The filter is in place a moment after the banner.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  bool started() const { return started_; }
  // The next captured datagram's fields.
  std::vector<std::string> Next(int seconds) {
    for (;;) {
      const std::string line = child_.ReadLine(seconds);
      if (line.empty()) return {};
      if (line.find('\t') == std::string::npos) continue;  // tshark's own messages
      std::vector<std::string> fields;
      std::stringstream in(line);
      for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
      return fields;
    }
  }

 private:
  qtest::ChildProcess child_;
  bool started_ = false;
};

class SnmpManagerWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::Program("tshark").empty())
        << "tshark is not installed (Debian package tshark)";
    ASSERT_EQ(snmpInitialize(0, nullptr, nullptr), 0);
  }
  void TearDown() override { snmpStopReceiver(); }
};

TEST_F(SnmpManagerWire, GetNextCarriesZeroAndZero) {
  test::Snmpd snmpd;
  ASSERT_FALSE(test::Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
  ASSERT_TRUE(snmpd.Up());
  Capture capture(snmpd.port(), 2);
  ASSERT_TRUE(capture.started()) << "tshark could not capture on lo";
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    Session session(test::CommunityEntry(version, "127.0.0.1", snmpd.port(), "public"));
    Recorder recorder;
    const uint32_t id = test::SendGetNext(session, "1.3.6.1.2.1.1.5", &recorder);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(snmpWaitForResponse(id), 0);
    const std::vector<std::string> f = capture.Next(10);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[1], "1");  // getNextRequest
    EXPECT_EQ(f[2], "0");
    EXPECT_EQ(f[3], "0");
    EXPECT_EQ(f[4], std::to_string(id));
    EXPECT_EQ(f[5], "1.3.6.1.2.1.1.5");
  }
}

TEST_F(SnmpManagerWire, AClosedPortGetsThreeSendsASecondApartThenOneHandlerCall) {
  setenv("GNX_SNMP_RESPONSE_TIMEOUT", "1", 1);  // read when the receiver starts, below
  // Held by a socket that never answers: a port left unbound could become the session's
  // own, and the session would hear its requests.
  const qtest::SilentUdpPort silent;
  ASSERT_NE(silent.port(), 0);
  const uint16_t closed = silent.port();
  Capture capture(closed, 3);
  ASSERT_TRUE(capture.started()) << "tshark could not capture on lo";
  Session session(test::CommunityEntry(2, "127.0.0.1", closed, "public"));
  Recorder recorder;
  const uint32_t id = test::SendGetNext(session, "1.3.6.1.2.1.1.5", &recorder);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(snmpWaitForResponse(id), 0);
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::string> f = capture.Next(10);
    ASSERT_EQ(f.size(), 6u) << "send " << i;
    EXPECT_EQ(f[4], std::to_string(id));
    times.push_back(std::atof(f[0].c_str()));
  }
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 1.0, 0.45) << "between sends " << i - 1 << " and " << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto answers = recorder.Copy();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].response);
}

}  // namespace
}  // namespace gnxhost
