// The metafile compiler over small metafiles: reason codes, validation messages and
// provider-log messages as tables, registration outcomes and what a metafile builds.
#include "xdpudp/compiler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model_fixture.h"
#include "qtest/trace_capture.h"
#include "xdpudp/combined_appl.h"
#include "xdpudp/derived.h"
#include "xdpudp/encodings.h"
#include "xdpudp/lookups.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/scrambled_records.h"

namespace xdpudp::testing {
namespace {

// Each test hands small metafile texts to the compiler and compares what comes back: the
// application or null, the reason code, and the numbers of the validation and log messages.
// Compile builds the text, runs QAVP_ConstructApplDataModel against an anchor and collects the
// messages from the recording runtime. An application that was built stays in its anchor, so
// table-driven tests release it before the next case defines the same name again. The concurrency
// test at the end does without this fixture and runs compiles, lookups and deletions on one anchor
// from three threads.
class CompilerTest : public ModelTest {
 protected:
  struct Outcome {
    ApplicationEntry* application = nullptr;
    // Starts at -1 so that a compile which sets no reason cannot pass for one of the expected
    // codes.
    int reason = -1;
    std::vector<int> validations;
    std::vector<int> log;
  };
  // Compiles the in-memory metafile of the lines.
  Outcome Compile(DP_Anchor* anchor, const std::vector<std::string>& lines, int validate = 0,
                  int noEcho = 1) {
    // The first line names the metafile and is no record; the key kept in the application comes
    // from it.
    std::string text = "&TEST.mdl\n";
    for (const std::string& line : lines) text += line + "\n";
    // Drops the messages of earlier compiles, so the numbers collected below belong to this call.
    // A registration answer set beforehand stays in force.
    runtime_.Clear();
    Outcome out;
    int defined = -1;
    out.application = QAVP_ConstructApplDataModel(anchor, text.c_str(), -1, validate, &out.reason,
                                                  &defined, noEcho);
    for (const ValidationMessage& m : runtime_.Validations()) out.validations.push_back(m.number);
    for (const LogMessage& m : runtime_.LogMessages()) out.log.push_back(m.number);
    return out;
  }
  // Uses the fixture's anchor and leaves the echo off, so the expected lists hold no 26 for each
  // record.
  Outcome Compile(const std::vector<std::string>& lines, int validate = 0) {
    return Compile(anchor(), lines, validate);
  }
};

TEST_F(CompilerTest, OutcomesOfSmallMetafiles) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool built;
    // Not a sign of success by itself: 120 also comes back for the duplicate table and the
    // oversized row, where nothing is built. Check it together with built.
    int reason;
    std::vector<int> validations;
    std::vector<int> log;
  };
  // The message lists are exact, in number and order. Without //APPL, each of the three statements
  // gives a 34 before the final 3. The oversized row adds 4000 and 1001 to 5001 bytes, one above
  // the limit. A single table without attributes ends with 5, while an empty last table after a
  // good one ends with 180.
  const Case cases[] = {
      {"one table",
       {"//APPL ORDERS @Orders", "//NAME T1 K 300 @Table", "//ATTRIBUTES", "Status D 32 KEY",
        "Count C 100"},
       true,
       120,
       {},
       {4}},
      {"comments, blanks, TABs and lower-case keywords",
       {"* a comment", "//* another", "", "   ", "//appl\tORDERS", "//name\tT1\tP\t60",
        "\t//attributes", "Status\tD\t32"},
       true,
       120,
       {},
       {4}},
      {"no //APPL", {"//NAME T1 K 300", "//ATTRIBUTES", "A D 8"}, false, 3, {34, 34, 34, 3}, {5}},
      {"no //NAME", {"//APPL ORDERS"}, false, 4, {4}, {5}},
      {"statements before //NAME are discarded",
       {"//APPL ORDERS", "//ATTRIBUTES", "//NAME T K 60", "//ATTRIBUTES", "A D 8"},
       true,
       120,
       {33},
       {4}},
      {"no attributes", {"//APPL ORDERS", "//NAME T1 K 300", "//ATTRIBUTES"}, false, 5, {5}, {5}},
      {"the last table without attributes",
       {"//APPL ORDERS", "//NAME T1 K 300", "//ATTRIBUTES", "A D 8", "//NAME T2 K 300",
        "//ATTRIBUTES"},
       false,
       180,
       {180},
       {5}},
      {"//NAME without //ATTRIBUTES before the next",
       {"//APPL ORDERS", "//NAME T1 K 300", "//NAME T2 K 300", "//ATTRIBUTES", "A D 8"},
       true,
       120,
       {55},
       {4}},
      {"a duplicate table",
       {"//APPL ORDERS", "//NAME T1 K 300", "//ATTRIBUTES", "A D 8", "//NAME T1 K 300",
        "//ATTRIBUTES", "B D 8"},
       false,
       120,
       {125},
       {}},
      {"a second //APPL",
       {"//APPL ORDERS", "//NAME T1 K 300", "//ATTRIBUTES", "A D 8", "//APPL OTHERS"},
       true,
       120,
       {2},
       {4}},
      {"//SNMP after //APPL",
       {"//APPL ORDERS", "//SNMP TEXT", "//NAME T1 K 300", "//ATTRIBUTES", "A D 8"},
       true,
       120,
       {17},
       {4}},
      {"INTERVAL 29",
       {"//APPL ORDERS", "//NAME T1 S 300 INTERVAL=29", "//ATTRIBUTES", "A D 8"},
       true,
       120,
       {58},
       {4}},
      {"KEY in a table of another kind",
       {"//APPL ORDERS", "//NAME T1 P 300", "//ATTRIBUTES", "A D 8 KEY"},
       true,
       120,
       {59},
       {4}},
      {"after a type Z attribute",
       {"//APPL ORDERS", "//NAME T1 P 300", "//ATTRIBUTES", "A Z 8", "B D 8"},
       true,
       120,
       {19},
       {4}},
      {"a missing size",
       {"//APPL ORDERS", "//NAME T1 P 300", "//ATTRIBUTES", "A D", "B D 8"},
       true,
       120,
       {39},
       {4}},
      {"a row over 5000 bytes",
       {"//APPL ORDERS", "//NAME T1 P 300", "//ATTRIBUTES", "A D 4000", "B D 1001"},
       false,
       120,
       {57},
       {5}},
      {"the same application defined",
       {"//APPL DEFINED", "//NAME T1 P 300", "//ATTRIBUTES", "A D 8"},
       false,
       78,
       {78, 3},
       {5}},
  };
  // Stands in the anchor before the loop, so that the last case meets a name already in use and is
  // refused with 78.
  ASSERT_NE(QAVP_InitializeApplicationEntry(anchor(), "DEFINED", 0, nullptr), nullptr);
  for (const Case& c : cases) {
    Outcome out = Compile(c.lines);
    EXPECT_EQ(out.application != nullptr, c.built) << c.what;
    EXPECT_EQ(out.reason, c.reason) << c.what;
    EXPECT_EQ(out.validations, c.validations) << c.what;
    EXPECT_EQ(out.log, c.log) << c.what;
    // Most cases define ORDERS; without the release the next one would be refused as already
    // defined.
    if (out.application != nullptr) QAVP_ReleaseApplResources(anchor(), out.application, 1);
  }
}

TEST_F(CompilerTest, WhatAMetafileBuilds) {
  Outcome out =
      Compile({"//APPL ORDERS WHEN{h} PRODUCTCODE=XY VERSIONCHANGES=N @Orders help",
               "//NAME Table1 K 300 ADDSOURCENAME ADDTIMESTAMP @Table help", "//ATTRIBUTES",
               "Status D 32 @Status help", "Count C 100",
               "//NAME Table2 P 60 INTERVAL=0 CLEARVALUES=N SKIPNONNUMERIC=Y MODULE= mod1",
               "//ATTRIBUTES", "Level G 100 +FILTER={NUMBER>(0,5)} @Level help"});
  ASSERT_NE(out.application, nullptr);
  ApplicationEntry* a = out.application;
  // The value in the metafile is a lower-case h; it is kept in upper case.
  EXPECT_STREQ(a->ApplWhen, "H");
  EXPECT_STREQ(a->ProductCode, "XY");
  // N is stored as 2, not as 0, so code that reads the field must not treat it as a plain flag.
  EXPECT_EQ(a->VersionChanges, 2);
  // The name from the first line that Compile writes, turned to upper case.
  EXPECT_STREQ(a->pMetaFileKey, "&TEST.MDL");
  EXPECT_EQ(a->TableCount, 2);
  TableEntry* t1 = a->pTE;
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1->DataType, 'K');
  std::vector<std::string> names;
  for (AttributeEntry* at = t1->pSE->pATR; at != nullptr; at = at->pNext)
    names.emplace_back(at->AttrName);
  // ADDSOURCENAME and ADDTIMESTAMP append their attributes behind those of the metafile. They
  // count as visible too, which makes 2 + 2 = 4 below.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Status", "Count", "_DataSourceName", "_LocalTimeStamp"}));
  EXPECT_EQ(t1->pSE->pATR->KeyAttr, 1);  // a key table's first attribute when none is KEY
  EXPECT_EQ(t1->InsertedAttrCount, 2);
  EXPECT_EQ(t1->VisibleAttrCount, 4);
  TableEntry* t2 = t1->pNext;
  ASSERT_NE(t2, nullptr);
  // INTERVAL=0 overrides the 60 given after the table type, and zero is kept as a real value.
  EXPECT_EQ(t2->SampleInterval, 0);
  EXPECT_EQ(t2->ClearValues, 'N');
  EXPECT_EQ(t2->SkipNonNumeric, 1);
  // The blank between MODULE= and its value is skipped.
  EXPECT_STREQ(t2->TableModuleName, "mod1");
  ASSERT_NE(t2->pSE->pATR, nullptr);
  // The filter text contains parentheses, a comma and a comparison sign; the closing brace ends
  // it, so the help text behind it is still found.
  EXPECT_NE(t2->pSE->pATR->AttrFilterInfo, nullptr);
  EXPECT_STREQ(t2->pSE->pATR->AttrHelpText, "Level help");
  // Both tables are covered by a single registration call.
  EXPECT_EQ(runtime_.Count("Register"), 1);
}

TEST_F(CompilerTest, AttributeOptions) {
  struct Case {
    const char* record;
    // Parts stand in the fixed order of the checks in the loop, separated by one blank; an empty
    // string means that the option was dropped.
    std::string field;  // what the attribute keeps, as the check below reads it
    std::vector<int> messages;
  };
  // Some values are adjusted and others dropped, each with a message. A default of 500 for a
  // largest value of 100 is cut to 100 with 187, whereas the default x for a number is dropped
  // with 186. A precision of 13 is cut to 12. SCALE{2} alone on a number also sets the precision
  // to 2. For type D a precision alone is kept, but together with a scale both are lost.
  const Case cases[] = {
      {"Status D 32 CAPTION{Line\\nTwo} ENUM{a,b} @help", "caption=Line\\Two enum=ENUM{ab}", {23}},
      {"Count C 100000 DEFAULT='5'", "default=5", {}},
      {"Big C 100 DEFAULT='500'", "default=100", {187}},
      {"Bad C 100 DEFAULT='x'", "", {186}},
      {"Text D 8 DEFAULT=x", "", {188}},
      {"Empty D 8 DEFAULT=''", "", {185}},
      {"P C 100000 PRECISION{13}", "precision=12 scale=12", {133}},
      {"S C 100 SCALE{2}", "precision=2 scale=2", {201}},
      {"DS D 8 SCALE{2}", "", {135}},
      {"DP D 8 PRECISION{3}", "precision=3", {}},
      {"PS D 8 PRECISION{3} SCALE{1}", "", {139, 135}},
      {"Q C 100000 SEQ=2 SKEY=SUM", "order=2 sortkey=-1", {}},
      {"R D 8 SKEY=SUM", "", {92}},
      {"F C 100000 PRINTF=%5d", "printf=%5d", {}},
      {"G C 100000 PRINTF=x", "", {80}},
      {"E C 100 ENUM{x}", "enum=ENUM{x}", {200}},
      {"W D 8 CAPTION{}", "", {130}},
  };
  for (const Case& c : cases) {
    Outcome out = Compile({"//APPL ORDERS", "//NAME T1 P 60", "//ATTRIBUTES", c.record});
    ASSERT_NE(out.application, nullptr) << c.record;
    // The metafile has one attribute, so the first in the chain is the one under test.
    AttributeEntry* a = out.application->pTE->pSE->pATR;
    std::string field;
    auto add = [&field](const std::string& part) { field += (field.empty() ? "" : " ") + part; };
    if (a->AttrCaption != nullptr) add(std::string("caption=") + a->AttrCaption);
    if (a->AttrEnum != nullptr) add(std::string("enum=") + a->AttrEnum);
    if (a->AttrDefault != nullptr) add(std::string("default=") + a->AttrDefault);
    if (a->AttrPrecision != 0) add("precision=" + std::to_string(a->AttrPrecision));
    if (a->AttrScale != 0) add("scale=" + std::to_string(a->AttrScale));
    if (a->AttrOrder != 0) add("order=" + std::to_string(a->AttrOrder));
    if (a->AttrSortKey != 0) add("sortkey=" + std::to_string(a->AttrSortKey));
    if (a->AttrPrintf != nullptr) add(std::string("printf=") + a->AttrPrintf);
    EXPECT_EQ(field, c.field) << c.record;
    std::vector<int> messages;
    // 149 concerns the application's name and not the attribute record, so it is left out of the
    // comparison.
    for (int n : out.validations)
      if (n != 149) messages.push_back(n);
    EXPECT_EQ(messages, c.messages) << c.record;
    // The source's flag must agree with the attribute: set when a default was kept, clear when it
    // was refused or absent.
    EXPECT_EQ(a->AttrDefault != nullptr, out.application->pTE->pSE->UsingDefaultValues == 1)
        << c.record;
    QAVP_ReleaseApplResources(anchor(), out.application, 1);
  }
}

TEST_F(CompilerTest, DerivedFormulas) {
  struct Case {
    const char* record;
    std::string made;  // "<type> <largest value> <flags>", or "" when none is made
    std::vector<int> messages;
  };
  // Operators need blanks around them: C1 + C2 is a formula, C1+C2 is refused with 63. So are a
  // divisor of zero, a difference of texts, a text mixed with a number, an unknown name and a
  // missing operand. A third operand is ignored with 166, and the formula is built from the first
  // two.
  const Case cases[] = {
      {"Sum (C1 + C2)", "G 2147483647 oper1=C1 oper2=C2", {}},
      {"GSum (G1 + G2)", "G 2147483647 oper1=G1 oper2=G2", {}},  // the type's default size
      {"Wide (W + 1)", "& 9223372036854775807 oper1=W number2", {}},
      {"Cat (\"abc\" + D10)", "D 15 concat string1 oper2=D10", {}},  // 3 + the value area of D 10
      {"Real REAL(C1 + C2)", "D 20 real oper1=C1 oper2=C2", {}},
      {"Env (GETENVVALUE = HOME)", "D 256 function", {}},
      {"Host (IPADDRESSTONAME = D10)", "D 256 function oper2=D10", {}},
      {"Stamp (UTCTOGMT = D10)", "T 0 function oper2=D10", {}},
      {"Extra (C1 + C2 C3)", "G 2147483647 oper1=C1 oper2=C2", {166}},
      {"NoOp (C1+C2)", "", {63}},
      {"Div (C1 / 000)", "", {63}},
      {"Minus (D10 - D20)", "", {63}},
      {"Mixed (D10 + C1)", "", {63}},
      {"Unknown (X + C1)", "", {63}},
      {"Lonely (C1 +)", "", {63}},
  };
  for (const Case& c : cases) {
    // The formula's record comes last, after D20, so a formula that was accepted becomes the last
    // attribute of the table.
    Outcome out =
        Compile({"//APPL ORDERS", "//NAME T1 P 60", "//ATTRIBUTES", "C1 C 5000000000",
                 "C2 C 100000", "G1 G 100", "G2 G 100", "W G64", "D10 D 10", "D20 D 20", c.record});
    ASSERT_NE(out.application, nullptr) << c.record;
    SourceEntry* source = out.application->pTE->pSE;
    AttributeEntry* last = source->pATR;
    while (last->pNext != nullptr) last = last->pNext;
    std::string made;
    // When D20 is still the last attribute, the formula was refused and made stays empty.
    if (strcmp(last->AttrName, "D20") != 0) {
      made = std::string(1, last->AttrType) + " " + std::to_string(last->AttrSpecSize);
      if (last->ConcatAttr) made += " concat";
      if (last->ShowAttrAsReal) made += " real";
      if (last->DerivedFunction) made += " function";
      if (last->Oper1String) made += " string1";
      // The operand pointer refers to an attribute just when no flag marks it as text, number or
      // function, so the flags are tested before the cast.
      if (last->AttrOper1 != nullptr && !last->Oper1String && !last->Oper1Number &&
          !last->DerivedFunction)
        made += std::string(" oper1=") + static_cast<AttributeEntry*>(last->AttrOper1)->AttrName;
      if (last->Oper2Number) made += " number2";
      // The second operand of GETENVVALUE is the name of a variable, not an attribute, and must
      // not be cast to one. IPADDRESSTONAME and UTCTOGMT do take an attribute there.
      bool env = last->AttrOper1 == QAVP_DeriveFunction(QAVP_FN_GETENVVALUE);
      if (last->AttrOper2 != nullptr && !last->Oper2String && !last->Oper2Number && !env)
        made += std::string(" oper2=") + static_cast<AttributeEntry*>(last->AttrOper2)->AttrName;
      EXPECT_EQ(source->UsingDerivedAttributes, 1) << c.record;
    }
    EXPECT_EQ(made, c.made) << c.record;
    std::vector<int> messages;
    for (int n : out.validations)
      if (n != 149) messages.push_back(n);
    EXPECT_EQ(messages, c.messages) << c.record;
    QAVP_ReleaseApplResources(anchor(), out.application, 1);
  }
}

TEST_F(CompilerTest, ValidationEchoesEveryRecordAndRegistersNothing) {
  // Validation is on and the echo too, so this call needs the long form of Compile.
  Outcome out = Compile(
      anchor(), {"//APPL ORDERS", "//NAME T1 P 60", "//ATTRIBUTES", "* note PSWD=hunter2", "A D 8"},
      1, 0);
  ASSERT_NE(out.application, nullptr);
  // 149: an application name from N to Z is a customer's (an information message).
  EXPECT_EQ(out.validations, (std::vector<int>{26, 149, 26, 26, 26, 26}));
  EXPECT_EQ(runtime_.Count("Register"), 0);
  EXPECT_TRUE(out.log.empty());
  // The comment record carries a PSWD= value; it is echoed like the others, but the value must not
  // appear in any message.
  for (const ValidationMessage& m : runtime_.Validations())
    EXPECT_EQ(m.argument.find("hunter2"), std::string::npos) << m.argument;
  // Numbering starts at 1 with the first record after the line that names the metafile.
  EXPECT_EQ(runtime_.Validations()[0].argument, "0001 -> //APPL ORDERS");
}

TEST_F(CompilerTest, RegistrationOutcomes) {
  const std::vector<std::string> lines = {"//APPL ORDERS", "//NAME T1 P 60", "//ATTRIBUTES",
                                          "A D 8"};
  runtime_.AnswerRegistration(QAVP_Register);  // already registered
  Outcome again = Compile(lines);
  ASSERT_NE(again.application, nullptr);
  // An earlier registration is no failure: the compile reports 10, and the source still becomes
  // ready.
  EXPECT_EQ(again.validations, std::vector<int>{10});
  EXPECT_EQ(QAVP_SourceStateName(again.application->pTE->pSE->SourceState), std::string("Ready"));
  QAVP_ReleaseApplResources(anchor(), again.application, 1);
  // A global switch, put back right after the compile so that the next one can register again.
  StandaloneDP = 1;
  Outcome standalone = Compile(lines);
  StandaloneDP = 0;
  EXPECT_EQ(standalone.application, nullptr);
  EXPECT_EQ(standalone.log, (std::vector<int>{57, 5}));
  runtime_.AnswerRegistration(QAVP_Initial);  // a failure
  Outcome failed = Compile(lines);
  EXPECT_EQ(failed.application, nullptr);
  EXPECT_EQ(failed.validations, std::vector<int>{8});
  // A refused registration must leave no half-built application in the anchor; the first one was
  // released above.
  EXPECT_EQ(anchor()->pFirstAE, nullptr);
}

TEST_F(CompilerTest, ProvidersOfOtherTypesPassMetafilesOver) {
  const std::vector<std::string> lines = {"//APPL ORDERS", "//NAME T1 P 60", "//ATTRIBUTES",
                                          "A D 8"};
  const std::vector<std::string> snmpLines = {"//SNMP TEXT",           "//APPL MIB",
                                              "//NAME T K 60",         "//ATTRIBUTES",
                                              "A D 8 1.3.6.1.2.1.1.1", "B D 8 1.3.6.1.2.1.1.2"};
  struct Case {
    int type;
    // Points to one of the lists above, which therefore have to outlive the table.
    const std::vector<std::string>* lines;
  } cases[] = {{QAVP_DP_HTTP, &lines}, {QAVP_DP_SNMP, &lines}, {QAVP_DP_FILE, &snmpLines}};
  // An HTTP and an SNMP provider get a metafile without //SNMP, and a file provider gets one with
  // it. Each is passed over in silence: reason 121, no message, nothing left in the anchor.
  for (const Case& c : cases) {
    TestAnchor other(c.type);
    Outcome out = Compile(other.get(), *c.lines);
    EXPECT_EQ(out.application, nullptr) << c.type;
    EXPECT_EQ(out.reason, 121) << c.type;
    EXPECT_TRUE(out.validations.empty()) << c.type;
    EXPECT_TRUE(out.log.empty()) << c.type;
    EXPECT_EQ(other.get()->pFirstAE, nullptr) << c.type;
  }
}

TEST_F(CompilerTest, ScrambledRecordsAfterQuendal) {
  std::vector<std::string> lines = {"//QUENDAL",    "//APPL ORDERS", "//NAME T1 P 60",
                                    "//ATTRIBUTES", "Status D 8",    "//QUENDAL"};
  // Starts at 1 because the first //QUENDAL must stay readable: it announces that the records
  // after it are scrambled. The seed depends on a record's length and its position counted from
  // that statement, so inserting a record shifts the seeds of those behind it.
  for (size_t i = 1; i < lines.size(); ++i)
    QAV0_EncipherRecord(lines[i].data(), MetafileRecordSeed(lines[i].size(), i));
  Outcome out = Compile(lines);
  ASSERT_NE(out.application, nullptr);
  EXPECT_STREQ(out.application->pTE->pSE->pATR->AttrName, "Status");
  EXPECT_EQ(out.validations, std::vector<int>{65});  // the second //QUENDAL
}

TEST_F(CompilerTest, ScrambledSnmpMetafilesWithObjectIdentifiers) {
  TestAnchor snmp(QAVP_DP_SNMP);
  // //SNMP without TEXT announces scrambled records; the metafiles with //SNMP TEXT in these tests
  // are plain.
  std::vector<std::string> lines = {"//SNMP",
                                    "//APPL MIB2 mib-2 1.3.6.1.2.1",
                                    "//NAME System K 300",
                                    "//ATTRIBUTES",
                                    "Agent_Info D 64",
                                    "Agent_Name D 64",
                                    "Descr D 128 1.3.6.1.2.1.1.1.0",
                                    "Uptime C 100000 1.3.6.1.2.1.1.3",
                                    "NoOid D 8"};
  for (size_t i = 1; i < lines.size(); ++i)
    QAV0_EncipherRecord(lines[i].data(), MetafileRecordSeed(lines[i].size(), i));
  Outcome out = Compile(snmp.get(), lines);
  ASSERT_NE(out.application, nullptr);
  ApplicationEntry* a = out.application;
  EXPECT_EQ(a->SNMPappl, 1);
  EXPECT_STREQ(a->pEnterpriseName, "mib-2");
  EXPECT_STREQ(a->pEnterpriseOID, "1.3.6.1.2.1");
  std::vector<std::string> names;
  for (AttributeEntry* at = a->pTE->pSE->pATR; at != nullptr; at = at->pNext)
    names.emplace_back(at->AttrName);
  // Without an identifier the attribute stays, since the SNMP provider runs.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Agent_Info", "Agent_Name", "Descr", "Uptime", "NoOid"}));
  // The third attribute, Descr, behind Agent_Info and Agent_Name.
  AttributeEntry* descr = a->pTE->pSE->pATR->pNext->pNext;
  EXPECT_STREQ(descr->AttrOIDstring, "1.3.6.1.2.1.1.1.0");
  ASSERT_NE(descr->AttrOID, nullptr);  // ends in 0: encoded
  // 0x06 is the BER tag of an object identifier, with which the encoded form begins.
  EXPECT_EQ(static_cast<uint8_t>(descr->AttrOID[0]), 0x06);
  // The identifier of Uptime does not end in 0, so no encoded form is made for it.
  EXPECT_EQ(descr->pNext->AttrOID, nullptr);
  // Descr and Uptime carry identifiers; the other three attributes do not count.
  EXPECT_EQ(a->pTE->SNMPattrCount, 2);
  EXPECT_TRUE(out.validations.empty());
  QAVP_ReleaseApplResources(snmp.get(), out.application, 1);
  // An SNMP table of fewer than two attributes is refused.
  Outcome refused = Compile(snmp.get(), {"//SNMP TEXT", "//APPL MIB3", "//NAME T K 60",
                                         "//ATTRIBUTES", "Descr D 8 1.3.6.1.2.1.1.1.0"});
  EXPECT_EQ(refused.application, nullptr);
  EXPECT_EQ(refused.validations, std::vector<int>{96});
}

// In a packaged SNMP metafile, a table without object identifiers is served through the
// API unless the SNMP provider collects it by name; outside packaged mode nothing changes.
TEST_F(CompilerTest, PackagedSnmpTablesWithoutIdentifiers) {
  TestAnchor snmp(QAVP_DP_SNMP);
  // Status and ROUTER both lack identifiers and differ in their names alone. Polled has one on its
  // first attribute, which is enough to keep the whole table with SNMP. Each table has two
  // attributes because fewer would be refused.
  const std::vector<std::string> lines = {"//SNMP TEXT",
                                          "//APPL PKG",
                                          "//NAME Status K 60",
                                          "//ATTRIBUTES",
                                          "A D 8",
                                          "B D 8",
                                          "//NAME ROUTER K 60",
                                          "//ATTRIBUTES",
                                          "A D 8",
                                          "B D 8",
                                          "//NAME Polled K 60",
                                          "//ATTRIBUTES",
                                          "A D 8 1.3.6.1.2.1.1.1",
                                          "B D 8"};
  struct Expected {
    const char* table;
    char sourceType;
    const char* providerType;
  };
  struct Case {
    bool packaged;
    std::vector<Expected> tables;
  } cases[] = {
      {true,
       {{"Status", QAVP_SOURCE_BASE, "APIS"},
        {"ROUTER", QAVP_SOURCE_SNMP, "SNMP"},
        {"Polled", QAVP_SOURCE_SNMP, "SNMP"}}},
      {false,
       {{"Status", QAVP_SOURCE_SNMP, "SNMP"},
        {"ROUTER", QAVP_SOURCE_SNMP, "SNMP"},
        {"Polled", QAVP_SOURCE_SNMP, "SNMP"}}},
  };
  for (const Case& c : cases) {
    // A product code switches packaged mode on and null switches it off. The reset comes before
    // the first ASSERT, so a failing case cannot leave the mode on for later tests.
    QAV0_UpdateProductSpec(0, c.packaged ? "XY" : nullptr);
    Outcome out = Compile(snmp.get(), lines);
    QAV0_UpdateProductSpec(0, nullptr);
    ASSERT_NE(out.application, nullptr) << c.packaged;
    TableEntry* table = out.application->pTE;
    // Expected entries and tables are walked side by side, so the expectations must stand in the
    // order of the metafile.
    for (const Expected& e : c.tables) {
      ASSERT_NE(table, nullptr) << e.table;
      ASSERT_NE(table->pSE, nullptr) << e.table;
      EXPECT_STREQ(table->TableName, e.table);
      EXPECT_EQ(table->pSE->SourceType, e.sourceType) << e.table << " " << c.packaged;
      EXPECT_STREQ(table->DPtype, e.providerType) << e.table << " " << c.packaged;
      table = table->pNext;
    }
    QAVP_ReleaseApplResources(snmp.get(), out.application, 1);
  }
}

TEST_F(CompilerTest, TableCountLimits) {
  // Gives each table its own name, since a repeated one would have the whole metafile refused as a
  // duplicate.
  auto tables = [](int count) {
    std::vector<std::string> lines = {"//APPL ORDERS"};
    for (int i = 0; i < count; ++i) {
      lines.push_back("//NAME T" + std::to_string(i) + " P 60");
      lines.push_back("//ATTRIBUTES");
      lines.push_back("A D 8");
    }
    return lines;
  };
  Outcome many = Compile(tables(65));  // above the default maximum of 64: a warning
  ASSERT_NE(many.application, nullptr);
  EXPECT_EQ(many.validations, std::vector<int>{123});
  QAVP_ReleaseApplResources(anchor(), many.application, 1);
  // One above the fixed limit of 256: an error that builds nothing, unlike the warning for 65.
  Outcome tooMany = Compile(tables(257));
  EXPECT_EQ(tooMany.application, nullptr);
  EXPECT_EQ(tooMany.validations, std::vector<int>{124});
  EXPECT_EQ(tooMany.log, std::vector<int>{5});

  // The assigned maximum: a text that is no number from 1 up is refused, and the default
  // maximum holds (its warning says so); above 256 counts as 256.
  const struct {
    const char* setting;
    int tables;
    bool warned;
    const char* trace;  // part of the trace, "" for none
  } assigned[] = {
      {"abc", 65, true, "exceeds default maximum of 64"},
      {"0", 65, true, "exceeds default maximum of 64"},
      {"-5", 65, true, "exceeds default maximum of 64"},
      {"80x", 65, true, "exceeds default maximum of 64"},
      {"65", 65, false, ""},
      {"1", 65, true, "exceeds assigned maximum of 1"},
      {"300", 257, false, ""},  // 257 tables are refused before the maximum is read
      {"300", 200, false, ""},
      {"100", 101, true, "exceeds assigned maximum of 100"},
  };
  for (const auto& c : assigned) {
    SCOPED_TRACE(std::string(c.setting) + " with " + std::to_string(c.tables));
    ASSERT_EQ(setenv("QAVA_MAX_ATTRGROUPS_PER_APPL", c.setting, 1), 0);
    qtest::TraceCapture trace;
    Outcome out = Compile(tables(c.tables));
    // Removed before any check, so that a failing one does not carry the setting into other tests.
    unsetenv("QAVA_MAX_ATTRGROUPS_PER_APPL");
    if (c.tables > 256) {
      EXPECT_EQ(out.application, nullptr);
      // Nothing was built, so there is nothing to release, and the warning checks do not apply.
      continue;
    }
    ASSERT_NE(out.application, nullptr);
    EXPECT_EQ(out.validations, c.warned ? std::vector<int>{123} : std::vector<int>{});
    if (*c.trace != '\0') EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
    // Looks the setting up as part of the text. A new accepted setting must therefore not occur
    // inside this list, as 8 or 80 would.
    const bool refused = std::string("abc 0 -5 80x").find(c.setting) != std::string::npos;
    EXPECT_EQ(
        trace.Has(std::string("setting QAVA_MAX_ATTRGROUPS_PER_APPL=") + c.setting + " refused"),
        refused);
    QAVP_ReleaseApplResources(anchor(), out.application, 1);
  }
}

// A table whose entry cannot be made takes nothing with it: its records up to the next
// //NAME are discarded, not added to the table before it.
TEST_F(CompilerTest, RecordsOfAFailedTableAreDiscarded) {
  QAV0_FailStorageOfSize(sizeof(TableEntry), 1);  // the second table fails
  Outcome out =
      Compile({"//APPL ORDERS", "//NAME T1 P 60", "//ATTRIBUTES", "A D 8", "//NAME T2 P 60",
               "//ATTRIBUTES", "B D 8", "//NAME T3 P 60", "//ATTRIBUTES", "C D 8"});
  // Ends the storage failures before the results are checked and further compiles run.
  QAV0_FailStorageOfSize(0, 0);
  ASSERT_NE(out.application, nullptr);
  // One 33 for the //ATTRIBUTES of T2 and one for its attribute B, both discarded.
  EXPECT_EQ(out.validations, (std::vector<int>{33, 33}));
  ASSERT_EQ(out.application->TableCount, 2);
  TableEntry* first = out.application->pTE;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->pNext, nullptr);
  EXPECT_STREQ(first->TableName, "T1");
  EXPECT_STREQ(first->pNext->TableName, "T3");
  for (TableEntry* table : {first, first->pNext}) {
    ASSERT_NE(table->pSE, nullptr);
    std::vector<std::string> names;
    for (AttributeEntry* a = table->pSE->pATR; a != nullptr; a = a->pNext)
      names.push_back(a->AttrName);
    // If the records of T2 had gone to the table before it, B would show up in T1.
    EXPECT_EQ(std::count(names.begin(), names.end(), "B"), 0) << table->TableName;
  }
}

TEST_F(CompilerTest, TheAttributeLimit) {
  std::vector<std::string> lines = {"//APPL ORDERS", "//NAME T1 P 60", "//ATTRIBUTES"};
  // One attribute too many: 128 are refused with 31, and the 127 left after pop_back compile
  // without a message. The refused compile leaves no ORDERS behind, so the same name can be used
  // again.
  for (int i = 0; i < 128; ++i) lines.push_back("A" + std::to_string(i) + " C 100");
  Outcome out = Compile(lines);
  EXPECT_EQ(out.application, nullptr);
  EXPECT_EQ(out.validations, std::vector<int>{31});
  lines.pop_back();
  out = Compile(lines);
  EXPECT_NE(out.application, nullptr);
  EXPECT_TRUE(out.validations.empty());
}

}  // namespace
}  // namespace xdpudp::testing

namespace xdpudp::testing {
namespace {

// Metafiles compiled into one anchor while one thread looks applications up and another
// deletes what was compiled; compiles and deletions take the anchor's command lock, as the
// load entry and the console do.
TEST(CompilerConcurrency, CompilesLookupsAndDeletions) {
  // There is no fixture here, so the test sets up the product data, the runtime and the anchor
  // itself.
  QAV0_InitializeProductSpec(nullptr, 1);
  RecordingRuntime runtime;
  TestAnchor anchor(QAVP_DP_ASFS);
  constexpr int kApplications = 60;
  std::atomic<bool> done{false};
  std::atomic<int> deleted{0};
  // Takes no command lock, so lookups really overlap with compiles and deletions. Their results
  // are ignored, because a name may or may not exist at that moment.
  std::thread lookups([&] {
    while (!done) {
      for (int i = 0; i < kApplications; i += 7) {
        std::string name = "APP" + std::to_string(i);
        QAVP_CheckApplicationExistence(anchor.get(), name.c_str());
        QAVP_LocateApplicationByName(anchor.get(), name.c_str(), static_cast<int>(name.size()));
        QAVP_LocateSourceBySubNode(anchor.get(), ("mfhost:" + name + "T1XX").c_str());
      }
    }
  });
  std::thread deleter([&] {
    // Ends by itself after 60 deletions, one for each application compiled below.
    while (deleted < kApplications) {
      BSS1_GetLock(&anchor->GlobalApplCommandLock);
      // Read under the lock, so the entry cannot be changed by a compile before it is deleted.
      ApplicationEntry* first = anchor->pFirstAE;
      if (first != nullptr) {
        QAVP_DeleteExistingApplication(anchor.get(), first);
        ++deleted;
      }
      BSS1_ReleaseLock(&anchor->GlobalApplCommandLock);
      // Yields after the lock is released, so that the compiling thread can take it and add
      // something to delete.
      if (first == nullptr) std::this_thread::yield();
    }
  });
  for (int i = 0; i < kApplications; ++i) {
    std::string text =
        "&APP" + std::to_string(i) + ".mdl\n//APPL APP" + std::to_string(i) +
        "\n//NAME T1 K 60 ADDSOURCENAME\n//ATTRIBUTES ';'\nStatus D 32 KEY\nCount C 100\n";
    BSS1_GetLock(&anchor->GlobalApplCommandLock);
    int reason = 0;
    ApplicationEntry* made =
        QAVP_ConstructApplDataModel(anchor.get(), text.c_str(), -1, 0, &reason, nullptr, 1);
    BSS1_ReleaseLock(&anchor->GlobalApplCommandLock);
    // The pointer is compared with null and not followed: once the lock is released, the deleter
    // may already have freed the application.
    EXPECT_NE(made, nullptr) << i << " reason " << reason;
  }
  // The deleter is joined first because it stops on its own; done is set afterwards, so the
  // lookups keep running until the last deletion is over.
  deleter.join();
  done = true;
  lookups.join();
  EXPECT_EQ(anchor->pFirstAE, nullptr);
  // Each deletion must also have removed the name from the shared list, not just from the anchor.
  EXPECT_EQ(pFirstCombinedApplInfo, nullptr);
}

}  // namespace
}  // namespace xdpudp::testing
