// Trace printing: line layouts, masked communities and the bounded trace text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <qfn/safety.h>
#include <qtest/trace_capture.h>

#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_print.h"
#include "message_fixture.h"

using namespace gnxhost;
using snmp_test::MessageRecord;

namespace {

// Captures what the printers write.
class Printed {
 public:
  Printed() : file_(std::tmpfile()) { snmp_print_set_output(file_); }
  ~Printed() {
    snmp_print_set_output(nullptr);
    std::fclose(file_);
  }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  FILE* file_;
};

TEST(SnmpPrint, CommunityIsMasked) {
  Printed printed;
  MessageRecord r;
  r.Request(SNMP_VERSION_2C, SNMP_PDU_GET, 5);
  r.SetCommunity("abc");
  r.m.pdu->community = r.community;
  r.m.pdu->community_length = 3;
  snmp_print_message(&r.m);
  snmp_print_request(r.m.pdu);
  r.m.pdu->community = nullptr;  // owned by the record
  std::string text = printed.Text();
  EXPECT_EQ(text.find("abc"), std::string::npos);
  EXPECT_EQ(text.find("61 62 63"), std::string::npos);
  EXPECT_NE(text.find("community:       " + qfn::MaskSecret("abc") + "\n"), std::string::npos) << text;
  EXPECT_EQ(std::string(snmp_print_last_trace_text()).find("abc"), std::string::npos);
}

TEST(SnmpPrint, LabelValueLines) {
  Printed printed;
  uint8_t twenty[20];
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<uint8_t>(0xe0 + i);
  snmp_print_ascii_and_hex(twenty, 20, 17, "msgUserName:");
  snmp_print_ascii_and_hex(reinterpret_cast<const uint8_t*>("abc"), 3, 17, "contextName:");
  snmp_print_ascii_and_hex(nullptr, 0, 17, "contextName:");
  EXPECT_EQ(printed.Text(),
            "msgUserName:     <non-ASCII octet string>\n"
            " ..in hex:       e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 ea eb ec ed ee ef \n"
            "                 f0 f1 f2 f3 \n"
            "contextName:     abc\n"
            " ..in hex:       61 62 63 \n"
            "contextName:     <empty string>\n");
}

TEST(SnmpPrint, RequestAndTrapBodies) {
  Printed printed;
  MessageRecord r;
  r.Request(SNMP_VERSION_2C, SNMP_PDU_GETBULK, 8);
  r.m.pdu->non_repeaters = 2;
  r.m.pdu->max_repetitions = 25;
  r.Add("1.3.6.1.2.1.1.1.0", snmp_create_value_container(std::string(600, 'x').c_str(), 600, SNMP_TYPE_OCTET_STRING, 0));
  snmp_print_request_in(r.m.pdu);
  r.m.trap->generic_trap = 6;
  r.m.trap->specific_trap = 3;
  r.m.trap->enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473");
  uint32_t c64[2] = {0, 1};
  r.m.trap->bindings[0] = {0, snmp_create_oid_container("1.3.6.1.2.1.31.1.1.1.6.1"),
                           snmp_create_value_container(c64, 8, SNMP_TYPE_COUNTER64, 0)};
  r.m.trap->bindings[1] = {0, snmp_create_oid_container("1.3.6.1.2.1.1.5.0"),
                           snmp_create_value_container("host", 4, SNMP_TYPE_OCTET_STRING, 1)};
  r.m.trap->binding_count = 2;
  snmp_print_trap_in(r.m.trap);
  std::string text = printed.Text();
  EXPECT_NE(text.find("non-repeaters:   2\nmax-repetitions: 25\n"), std::string::npos);
  EXPECT_EQ(text.find("error-status:"), std::string::npos);
  EXPECT_NE(text.find("OCTET_STRING <can't print too big >\n"), std::string::npos);
  EXPECT_NE(text.find("generic-trap:    enterpriseSpecific ('00000006'h)\n"), std::string::npos);
  EXPECT_NE(text.find("OCTET_STRING (DisplayString) host\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("1.3.6.1.2.1.31.1.1.1.6.1"), std::string::npos);
}

TEST(SnmpPrint, LongRecordsAreCutWithAMark) {
  Printed printed;
  MessageRecord r;
  r.Request(SNMP_VERSION_2C, SNMP_PDU_RESPONSE, 9);
  for (int i = 0; i < 200; ++i) {
    r.Add("1.3.6.1.2.1.1.1.0", snmp_create_value_container(std::string(400, 'y').c_str(), 400, SNMP_TYPE_OCTET_STRING, 0));
  }
  snmp_print_request(r.m.pdu);
  std::string collected = snmp_print_last_trace_text();
  EXPECT_LE(collected.size(), kSnmpTraceTextCapacity);
  EXPECT_EQ(collected.substr(collected.size() - std::strlen(kSnmpTraceCutMark)), kSnmpTraceCutMark);
  EXPECT_GT(printed.Text().size(), kSnmpTraceTextCapacity);  // the print output is whole
}

// The printers that feed the host trace write their entry event under the entry level,
// and the record under the detail level, each named after the printer.
TEST(SnmpPrint, HostTraceEntryEventFollowsTheLevel) {
  MessageRecord r;
  r.Request(SNMP_VERSION_1, SNMP_PDU_GET, 4);
  r.Add("1.3.6.1.2.1.1.3.0");
  struct Printer {
    const char* function;
    void (*print)(MessageRecord&);
    const char* record_text;
  } printers[] = {
      {"snmp_print_request", [](MessageRecord& m) { snmp_print_request(m.m.pdu); }, "request:         4"},
      {"snmp_print_request_in", [](MessageRecord& m) { snmp_print_request_in(m.m.pdu); }, "request:         4"},
      {"snmp_print_trap_in", [](MessageRecord& m) { snmp_print_trap_in(m.m.trap); }, "generic-trap:"},
      {"snmp_print_engine_info", [](MessageRecord&) { snmp_print_engine_info(); }, "SNMP Engine ID in hex: "},
  };
  struct Level {
    const char* levels;
    bool entry;
    bool record;
  } levels[] = {{"ENTRY", true, false}, {"DETAIL", false, true}, {"ALL", true, true}, {"NONE", false, false}};
  for (const Printer& p : printers) {
    for (const Level& l : levels) {
      SCOPED_TRACE(std::string(p.function) + " at " + l.levels);
      Printed printed;
      qtest::TraceCapture trace(l.levels);
      p.print(r);
      std::vector<std::string> lines = trace.Lines();
      int entry_at = -1, record_at = -1;
      for (size_t i = 0; i < lines.size(); ++i) {
        bool ours = lines[i].find(std::string(" SNMP ") + p.function + " ") != std::string::npos;
        if (ours && entry_at < 0 && lines[i].size() >= 6 && lines[i].substr(lines[i].size() - 6) == " Entry") {
          entry_at = static_cast<int>(i);
        }
        if (ours && record_at < 0 && lines[i].find(p.record_text) != std::string::npos) record_at = static_cast<int>(i);
      }
      EXPECT_EQ(entry_at >= 0, l.entry) << trace.Text();
      EXPECT_EQ(record_at >= 0, l.record) << trace.Text();
      if (l.entry && l.record) EXPECT_LT(entry_at, record_at) << trace.Text();
      EXPECT_NE(printed.Text().find(p.record_text), std::string::npos);  // the print output stays
    }
  }
}

char* HostName(const snmpContainer* oid) {
  char* text = snmp_oid_to_string(oid);
  std::string name = std::string("sysName.") + (text ? text : "");
  snmp_free_text(text);
  return strdup(name.c_str());
}

TEST(SnmpPrint, RegisteredNamesFromTheHost) {
  snmpHostCallbacks host;
  host.snmp_oid_to_name_string = HostName;
  snmp_register_host(&host);
  Printed printed;
  MessageRecord r;
  r.Request(SNMP_VERSION_2C, SNMP_PDU_RESPONSE, 1);
  r.Add("1.3.6.1.2.1.1.2.0", snmp_create_value_container("1.3.6.1.4.1.32473", 0, SNMP_TYPE_OID, 0));
  snmp_print_request_in(r.m.pdu);
  snmp_register_host(nullptr);
  std::string text = printed.Text();
  EXPECT_NE(text.find("        name:    sysName.1.3.6.1.2.1.1.2.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("        .....    sysName.1.3.6.1.4.1.32473\n"), std::string::npos) << text;
}

TEST(SnmpPrint, Names) {
  EXPECT_STREQ(snmp_error_status_name(17), "notWritable");
  EXPECT_STREQ(snmp_error_status_name(19), "*** Unknown error-status ***");
  EXPECT_STREQ(snmp_pdu_type_name(0xa8), "Report");
  EXPECT_STREQ(snmp_pdu_type_name(0xa9), "Unknown");
  EXPECT_STREQ(snmp_smi_type_name(0x46), "Counter64");
  EXPECT_STREQ(snmp_smi_type_name(0x83), "*** no SNMP CONTEXT type ***");
  EXPECT_STREQ(snmp_security_level_name(3), "authPriv");
  EXPECT_STREQ(snmp_source_basename("a\\b/c.cpp"), "b/c.cpp");
  EXPECT_STREQ(snmp_source_basename("a/b/c.cpp"), "c.cpp");
  snmpTDomainAddress a{};
  a.domain = SNMP_TDOMAIN_UDP;
  a.address = snmp_string_to_address("127.0.0.1");
  a.port = 161;
  EXPECT_STREQ(snmp_tdomain_address_to_string(&a), "UDP 127.0.0.1 port 161");
  uint8_t octets[200] = {0xab};
  EXPECT_EQ(std::strlen(snmp_hex_string(octets, 200)), 256u);
}

}  // namespace
