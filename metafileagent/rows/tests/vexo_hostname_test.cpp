// dp_online's HOSTADDR from VEXO_HOSTNAME (read once per process, so a program of its
// own): a dotted host name that does not resolve names the local host's address and keeps
// its part before the first dot, with the fixed port 10000.
#include <gtest/gtest.h>

#include <string>

#include "qfn/bytes.h"
#include "scripted_collector.h"
#include "xdpudp/collector_requests.h"

namespace {

using xdpudp::testing::ScriptedCollector;

std::string FieldText(const std::vector<uint8_t>& message, int wanted) {
  size_t at = 4;
  while (at + 6 <= message.size()) {
    uint32_t length = qfn::LoadBE32(&message[at]);
    if (length < 6 || at + length > message.size()) break;
    if (qfn::LoadBE16(&message[at + 4]) == wanted)
      return std::string(message.begin() + at + 6, message.begin() + at + length);
    at += length;
  }
  return "<missing>";
}

TEST(VexoHostname, DottedNameKeepsItsFirstPart) {
  ASSERT_STREQ(getenv("VEXO_HOSTNAME"), "web01.example.invalid") << "set by the test's entry";
  ScriptedCollector c;
  SourceEntry* source = c.Source(c.Table(c.Application(), "T1"));
  QAVP_DoDPonline(source, c.comm());
  ASSERT_EQ(c.sent.size(), 1u);
  std::string hostaddr = FieldText(c.sent[0].bytes, QAVP_FIELD_HOSTADDR);
  ASSERT_FALSE(hostaddr.empty()) << "the local host name does not resolve to an IPv4 address";
  EXPECT_EQ(hostaddr.rfind("ip:#", 0), 0u) << hostaddr;
  const std::string tail = "[10000]<NM>web01</NM>";
  ASSERT_GE(hostaddr.size(), tail.size());
  EXPECT_EQ(hostaddr.substr(hostaddr.size() - tail.size()), tail);

  // The source's own HOSTADDR wins.
  c.sent.clear();
  char own[] = "ip:#10.1.1.1[1]<NM>own</NM>";
  source->pHostAddr = own;
  QAVP_DoDPonline(source, c.comm());
  source->pHostAddr = nullptr;
  EXPECT_EQ(FieldText(c.sent[0].bytes, QAVP_FIELD_HOSTADDR), own);
}

}  // namespace
