// The dp_register message: the bytes of a two-table application against a fixture written
// by hand from the message's layout, and the rules of its help text and attribute string.
#include "xdpudp/registration_message.h"

#include <gtest/gtest.h>

#include <string>

#include "qtest/hex_fixture.h"
#include "scripted_collector.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::ScriptedCollector;

char* Stored(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  strcpy(copy, text);
  return copy;
}

std::vector<uint8_t> Message(ApplicationEntry* application, DP_Anchor* anchor) {
  uint8_t* message = QAVP_ConstructRegistrationBuffer(anchor, application);
  if (message == nullptr) return {};
  std::vector<uint8_t> bytes(message, message + xdpudp::MessageLength(message));
  QAV0_FreeStorage(&message);
  return bytes;
}

// ORDERS: T1 (sample, 60 s) with a key, atomic numeric Id and a text Note with a PRINTF
// option; T2 (event) with a counter and an invisible attribute.
ApplicationEntry* TwoTables(ScriptedCollector& c) {
  ApplicationEntry* application = c.Application("ORDERS");
  TableEntry* t1 = c.Table(application, "T1", "60");
  SourceEntry* s1 = c.Source(t1);
  std::string n = "N";
  QAVP_InitializeAttrEntry(c.anchor(), s1, "Id", n.data(), "4", 1, 1, nullptr, nullptr);
  AttributeEntry* note = c.Attribute(s1, "Note", "D", "32");
  note->AttrPrintf = Stored("%s!");
  TableEntry* t2 =
      QAVP_InitializeTableEntry(application, "T2", "E", nullptr, "second", c.anchor()->DPtype);
  SourceEntry* s2 = c.Source(t2);
  c.Attribute(s2, "Count", "C", "2147483647");
  c.Attribute(s2, "-Hidden", "D", "8");
  return application;
}

TEST(RegistrationMessage, TwoTablesMatchTheHandWrittenFixture) {
  ScriptedCollector c;
  ApplicationEntry* application = TwoTables(c);
  std::vector<uint8_t> expected =
      qtest::LoadFixture(std::string(FIXTURE_DIR) + "/dp_register_two_tables.hex");
  EXPECT_EQ(Message(application, c.anchor()), expected);
}

TEST(RegistrationMessage, HelpTextParts) {
  ScriptedCollector c;
  ApplicationEntry* a = c.Application("ORDERS");
  QAV0_FreeStorage(&a->ApplHelpText);
  EXPECT_EQ(xdpudp::RegistrationHelpText(a), "WHEN{R}");
  a->ApplWhen = Stored("H");
  strcpy(a->ProductCode, "VQ");
  a->VersionChanges = 2;
  a->ApplAffDef = Stored("d");
  a->ApplAffSymbol = Stored("s");
  a->ApplAffText = Stored("t");
  a->ApplHelpText = Stored("help");
  EXPECT_EQ(xdpudp::RegistrationHelpText(a),
            "WHEN{H}PC{VQ}VERCHG{2}AFFDEF{d}AFFSYM{s}AFFTXT{t}HELPTEXT=help");
}

TEST(RegistrationMessage, AttributeEntries) {
  ScriptedCollector c;
  SourceEntry* source = c.Source(c.Table(c.Application(), "T1"));
  const struct {
    const char* name;
    const char* type;
    const char* size;
    bool own;
    const char* expected;
  } cases[] = {// a U attribute holds three bytes a character
               {"Plain", "D", "8", false, "Plain,D,8, , , ;"},
               {"Wide", "U", "8", true, "[Wide,D,24, , , ;"},
               {"Wide", "U", "8", false, "Wide,U,24, , , ;"},
               {"Gauge", "?", "2147483647", false, "Gauge,G,4, , , ;"},
               {"Rate", ".", "24", false, "Rate,&,24, , , ;"},
               {"Real", "R", "8", false, "Real,D,8, , , ;"}};
  for (const auto& k : cases) {
    AttributeEntry* a = c.Attribute(source, k.name, k.type, k.size);
    ASSERT_NE(a, nullptr) << k.name;
    EXPECT_EQ(xdpudp::AttributeRegistration(a, k.own), k.expected) << k.name << k.own;
  }
  AttributeEntry* options = c.Attribute(source, "Opt", "D", "8");
  options->AttrEnum = Stored("A=1");
  options->AttrCaption = Stored("cap");
  options->AttrPrecision = 3;
  options->AttrScale = 2;
  options->UnsignedInt = 1;
  options->AttrHelpText = nullptr;
  EXPECT_EQ(xdpudp::AttributeRegistration(options, false),
            "Opt,D,8,A=1,CAPTION{cap}PRECISION{3}SCALE{2}UNSIGNED_INT, ;");
}

TEST(RegistrationMessage, InvisibleAndSmallSnmpTablesAreLeftOut) {
  ScriptedCollector c;
  ApplicationEntry* application = c.Application("ORDERS");
  SourceEntry* hidden = c.Source(c.Table(application, "~T0"));
  c.Attribute(hidden, "Name", "D", "8");
  EXPECT_TRUE(Message(application, c.anchor()).empty());  // only an invisible table

  application->SNMPappl = 1;
  SourceEntry* snmp = c.Source(c.Table(application, "SNMPT"));
  snmp->SourceType = QAVP_SOURCE_SNMP;
  c.Attribute(snmp, "A", "D", "8");
  c.Attribute(snmp, "B", "D", "8");
  EXPECT_TRUE(Message(application, c.anchor()).empty());
  c.Attribute(snmp, "C", "D", "8");
  std::vector<uint8_t> bytes = Message(application, c.anchor());
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("SNMPT"), std::string::npos);
  EXPECT_EQ(text.find("~T0"), std::string::npos);
}

TEST(RegistrationMessage, RepeatedRegistrationSendsTheSameHelp) {
  ScriptedCollector c;
  ApplicationEntry* application = TwoTables(c);
  std::vector<uint8_t> first = Message(application, c.anchor());
  EXPECT_EQ(Message(application, c.anchor()), first);
}

}  // namespace
