// Application and table entries: name rules by mode, data types, times to live, names and
// help buffers.
#include <cstring>
#include <string>

#include "model_fixture.h"
#include "qtest/trace_capture.h"

namespace xdpudp::testing {
namespace {

// Builds application and table entries directly, without the compiler, and checks the stored
// fields, the chains and the validation messages. Tables of cases pair each input with the result
// and the messages expected, and the runtime is cleared between rows so that messages do not add
// up. Provider type and common provider mode are state of the shared anchor: tests that change
// them put them back. The attribute limit is tested without the fixture, from the environment and
// from given texts.
class ApplicationTest : public ModelTest {
 protected:
  ApplicationTest() : ModelTest(QAVP_DP_SOCK) {}
};

// One name under one mode. The packaged flag is an argument of the call, while the common flag is
// written into the anchor.
struct NameCase {
  const char* name;
  int packaged;
  int common;
  std::vector<ValidationMessage> messages;  // none: accepted
};

TEST_F(ApplicationTest, NameRulesApplyOutsidePackagedAndCommonProviderMode) {
  // Message 30 for "AB" comes in all three modes, but the rules on first letters and prefixes give
  // way: "Korders" and "1abc" are refused with both flags at 0 and accepted with either at 1. Case
  // does not matter for the K rule, as "korders" shows. A hyphen is refused as the second
  // character ("a-bc") and accepted later ("abc-d").
  const NameCase cases[] = {
      {"AB", 0, 0, {{30, "AB"}}},
      {"AB", 1, 0, {{30, "AB"}}},
      {"AB", 0, 1, {{30, "AB"}}},
      {"Korders", 0, 0, {{53, "Korders"}}},
      {"korders", 0, 0, {{53, "korders"}}},
      {"zjgApp", 0, 0, {{62, "zjgApp"}}},
      {"SNMxyz", 0, 0, {{62, "SNMxyz"}}},
      {"INTapp", 0, 0, {{62, "INTapp"}}},
      {"1abc", 0, 0, {{165, "1abc"}}},
      {"a-bc", 0, 0, {{163, "a-bc"}}},
      {"abc-d", 0, 0, {}},
      {"a_bc", 0, 0, {}},
      {"Korders", 1, 0, {}},
      {"1abc", 1, 0, {}},
      {"Korders", 0, 1, {}},
      {"1abc", 0, 1, {}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " packaged " + std::to_string(c.packaged) + " common " +
                 std::to_string(c.common));
    runtime_.Clear();
    // Set in each row, since the mode stays in the anchor and would carry over from the row
    // before.
    anchor()->CommonProviderMode = static_cast<uint16_t>(c.common);
    ApplicationEntry* application =
        QAVP_InitializeApplicationEntry(anchor(), c.name, c.packaged, nullptr);
    // An empty message list also means that an entry is expected. "Korders" and "1abc" are each
    // accepted twice under this anchor, so a repeated name is not refused at this step.
    EXPECT_EQ(application != nullptr, c.messages.empty());
    EXPECT_EQ(runtime_.Validations(), c.messages);
  }
  // Back to the normal mode before the null name is tried; that gives no entry and message 38.
  anchor()->CommonProviderMode = 0;
  runtime_.Clear();
  EXPECT_EQ(QAVP_InitializeApplicationEntry(anchor(), nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{38, "(null)"}}));
}

// Covers the repairs made to an accepted name: too long is cut with a message, a blank is replaced
// silently.
TEST_F(ApplicationTest, NamesAreCutCleanedAndChainedInOrder) {
  ApplicationEntry* first = QAVP_InitializeApplicationEntry(anchor(), "ABCDEFGHIJKLMNOPQRSTUVWXY",
                                                            0, std::string(300, 'h').c_str());
  ApplicationEntry* second = QAVP_InitializeApplicationEntry(anchor(), "Orders App", 0, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // 25 letters are cut to 20, and message 32 carries the name already cut.
  EXPECT_STREQ(first->ApplName, "ABCDEFGHIJKLMNOPQRST");
  // Help of 300 characters is cut to 245 with no message of its own.
  EXPECT_EQ(strlen(first->ApplHelpText), 245u);
  EXPECT_STREQ(second->ApplName, "Orders_App");
  // No help text stays null and does not become an empty string.
  EXPECT_EQ(second->ApplHelpText, nullptr);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{32, "ABCDEFGHIJKLMNOPQRST"}}));
  // New entries go to the end of the anchor's chain, so chain order is creation order.
  EXPECT_EQ(anchor()->pFirstAE, first);
  EXPECT_EQ(first->pNext, second);
  EXPECT_EQ(second->pNext, nullptr);
}

// One call for a table entry. The provider type is given per row and need not match that of the
// anchor.
struct TableCase {
  const char* application;  // null: a table without an application
  const char* dataType;
  const char* ttl;
  int dpType;
  char expectType;
  int expectTTL;
  std::vector<ValidationMessage> messages;
};

TEST_F(ApplicationTest, DataTypeAndTimeToLive) {
  ApplicationEntry* orders = Application("ORDERS");
  ApplicationEntry* own = QAVP_InitializeApplicationEntry(anchor(), "ZJgent", 1, nullptr);
  ApplicationEntry* snmp = QAVP_InitializeApplicationEntry(anchor(), "snmp-manager", 1, nullptr);
  // A type is one letter or the whole word: "KEYED" gives K, while "KY" and "EXACT" fall back to P
  // with message 45. A number in the place of the type is read as the time to live, so "60" alone
  // gives P and 60. A missing or unreadable time gives 300 with message 46, except for E: there it
  // is 300 or 0 without a message, depending on provider type and application.
  const TableCase cases[] = {
      {"ORDERS", "P", "60", QAVP_DP_SOCK, 'P', 60, {}},
      {"ORDERS", "60", nullptr, QAVP_DP_SOCK, 'P', 60, {}},
      {"ORDERS", nullptr, nullptr, QAVP_DP_SOCK, 'P', 300, {{46, "(null)"}}},
      {"ORDERS", "s", "x", QAVP_DP_SOCK, 'S', 300, {{46, "(null)"}}},
      {"ORDERS", "KEYED", "10", QAVP_DP_SOCK, 'K', 10, {}},
      {"ORDERS", "KY", "10", QAVP_DP_SOCK, 'P', 10, {{45, "(null)"}}},
      {"ORDERS", "EVENTS", "10", QAVP_DP_SOCK, 'E', 10, {}},
      {"ORDERS", "EXACT", "10", QAVP_DP_SOCK, 'P', 10, {{45, "(null)"}}},
      {"ORDERS", "PSAMPLE", "10", QAVP_DP_SOCK, 'P', 10, {{45, "(null)"}}},
      {"ORDERS", "Sample", "10", QAVP_DP_SOCK, 'S', 10, {}},
      {"ORDERS", "X", "10", QAVP_DP_SOCK, 'P', 10, {{45, "(null)"}}},
      {"ORDERS", "E", nullptr, QAVP_DP_SOCK, 'E', 300, {}},
      {"ORDERS", "E", nullptr, QAVP_DP_ASFS, 'E', 300, {}},
      {"ORDERS", "E", nullptr, QAVP_DP_APIS, 'E', 300, {}},
      {"ORDERS", "E", nullptr, QAVP_DP_FILE, 'E', 0, {}},
      {"ZJgent", "E", nullptr, QAVP_DP_SOCK, 'E', 0, {}},
      {"snmp-manager", "E", nullptr, QAVP_DP_SOCK, 'E', 0, {}},
      {nullptr, "E", nullptr, QAVP_DP_SOCK, 'E', 0, {}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(std::string(c.application != nullptr ? c.application : "(none)") + " " +
                 (c.dataType != nullptr ? c.dataType : "(null)") + " " +
                 (c.ttl != nullptr ? c.ttl : "(null)") + " " + QAVP_DPtypeName(c.dpType));
    runtime_.Clear();
    // Any name other than the first two selects the snmp-manager entry, so a new application in
    // the table needs its own branch here.
    ApplicationEntry* application = c.application == nullptr               ? nullptr
                                    : strcmp(c.application, "ORDERS") == 0 ? orders
                                    : strcmp(c.application, "ZJgent") == 0 ? own
                                                                           : snmp;
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "T1", c.dataType, c.ttl, nullptr, c.dpType);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->DataType, c.expectType);
    EXPECT_EQ(table->TTL, c.expectTTL);
    EXPECT_EQ(runtime_.Validations(), c.messages);
    EXPECT_STREQ(table->DPtype, QAVP_DPtypeName(c.dpType));
    EXPECT_EQ(table->ClearValues, 'Y');
    EXPECT_EQ(table->pAE, application);
    if (application == nullptr) {  // not chained anywhere: freed here
      // The help buffer goes first, because its pointer lies inside the table entry that the next
      // line frees.
      QAV0_FreeStorage(&table->pTableGroupHelp);
      QAV0_FreeStorage(&table);
    }
  }
}

// Checks the two forms of the name and the layout of the help buffer, which later receives the
// attributes' help texts.
TEST_F(ApplicationTest, TableNamesHelpBufferAndChain) {
  ApplicationEntry* application = Application("ORDERS");
  std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
  TableEntry* first = QAVP_InitializeTableEntry(application, longName.c_str(), "P", "60",
                                                std::string(300, 'h').c_str(), QAVP_DP_SOCK);
  // Provider type 12 is passed on purpose as a value without a name of its own.
  TableEntry* second = QAVP_InitializeTableEntry(application, "~in side", "P", "60", nullptr, 12);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The working name is cut to 32 characters while the original keeps all 40, so the two differ
  // for long names.
  EXPECT_EQ(std::string(first->TableName), longName.substr(0, 32));
  EXPECT_EQ(std::string(first->pOriginalTableName), longName);
  EXPECT_EQ(strlen(first->pTableHelpText), 230u);
  // The table's own help is the start of the group buffer and no separate allocation; freeing both
  // pointers would free the same storage twice.
  EXPECT_EQ(first->pTableHelpText, first->pTableGroupHelp);
  // 230 characters and the terminator take 231 bytes, and the next text starts right behind them.
  EXPECT_EQ(first->pHelpNext, first->pTableGroupHelp + 231);
  // The buffer has one slot more than the attribute limit: with a limit of 127 that makes 128
  // slots.
  EXPECT_EQ(first->pHelpEnd - first->pTableGroupHelp,
            (QAVP_MaxAttributesPerGroup() + 1) * QAVP_HELP_SLOT_SIZE);
  EXPECT_STREQ(second->TableName, "~in_side");
  EXPECT_EQ(second->pTableHelpText, nullptr);
  // Without table help nothing is used yet, so the first attribute text may start at the very
  // beginning.
  EXPECT_EQ(second->pHelpNext, second->pTableGroupHelp);
  EXPECT_STREQ(second->DPtype, "ASFS");  // an unknown provider type
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{44, longName.substr(0, 32)}}));
  EXPECT_EQ(application->pTE, first);
  EXPECT_EQ(first->pNext, second);

  runtime_.Clear();
  EXPECT_EQ(QAVP_InitializeTableEntry(application, nullptr, "P", "60", nullptr, QAVP_DP_SOCK),
            nullptr);
  EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{43, "(null)"}}));
}

TEST(AttributeLimit, ComesFromQhfMaxcols) {
  // QHF_MAXCOLS=200 in this program's environment (CMake): held to 127. A second ctest
  // entry runs this case with QHF_MAXCOLS=abc: refused, 127 (not a limit of 0).
  QAVP_DetermineMaxAttributesPerGroup();
  EXPECT_EQ(QAVP_MaxAttributesPerGroup(), 127);
}

// Two kinds of large value end at 127 in different ways. 128 is a valid number and is lowered with
// a "Change" trace; 99999999999 is above 2147483647 and is refused like a text that is no number.
// Blanks around the number are accepted, trailing letters are not.
TEST(AttributeLimit, TextsOfTheSetting) {
  const struct {
    const char* text;  // null: unset
    int limit;
    const char* trace;  // part of the trace, "" for none
  } cases[] = {{nullptr, 127, ""},
               {"1", 1, ""},
               {" 127 ", 127, ""},
               {"128", 127, "Change from 128 to 127"},
               {"99999999999", 127, "QHF_MAXCOLS=99999999999 refused"},
               {"0", 127, "setting QHF_MAXCOLS=0 refused (a number 1..2147483647), default 127"},
               {"-5", 127, "QHF_MAXCOLS=-5 refused"},
               {"abc", 127, "QHF_MAXCOLS=abc refused"},
               {"12x", 127, "QHF_MAXCOLS=12x refused"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "unset");
    // Created anew in each row, so the count below covers the traces of this row alone.
    qtest::TraceCapture trace;
    EXPECT_EQ(AttributeLimitOf(c.text), c.limit);
    // An empty text demands that the setting is not traced at all, which is stricter than skipping
    // the check.
    if (*c.trace == '\0')
      EXPECT_EQ(trace.Count("QHF_MAXCOLS"), 0) << trace.Text();
    else
      EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
  }
}

// Ownership depends on the name and, for some names, on the provider type of the anchor: Internet
// counts under HTTP, VUD under POST, ZJgent already under SOCK.
TEST_F(ApplicationTest, TheEnginesOwnApplications) {
  ApplicationEntry* own = QAVP_InitializeApplicationEntry(anchor(), "ZJgent", 1, nullptr);
  ApplicationEntry* internet = QAVP_InitializeApplicationEntry(anchor(), "Internet", 1, nullptr);
  ApplicationEntry* vud = QAVP_InitializeApplicationEntry(anchor(), "VUD", 1, nullptr);
  EXPECT_EQ(QAVP_IsZJprovidedApplication(anchor(), own), 1);
  EXPECT_EQ(QAVP_IsZJprovidedApplication(anchor(), internet), 0);  // a SOCK anchor
  EXPECT_EQ(QAVP_IsZJprovidedApplication(anchor(), vud), 0);
  // The entries exist already when the type changes, so the answer is worked out from the anchor
  // at each call and not stored at creation.
  anchor()->DPtype = QAVP_DP_HTTP;
  EXPECT_EQ(QAVP_IsZJprovidedApplication(anchor(), internet), 1);
  anchor()->DPtype = QAVP_DP_POST;
  EXPECT_EQ(QAVP_IsZJprovidedApplication(anchor(), vud), 1);
  anchor()->DPtype = QAVP_DP_SOCK;
  EXPECT_EQ(QAVP_IsZJprovidedApplication(anchor(), nullptr), 0);
}

}  // namespace
}  // namespace xdpudp::testing
