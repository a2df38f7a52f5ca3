// The message service: opens and closes, prefixes, building and writing, pending messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qbsfiles/qbsm1.h"
#include "qfn/anc1.h"

namespace {

// Each row holds a text, its length without the terminator, and its attribute. Callers name a row
// by its index from 0, written as digits: "1" is "Disk full" with attribute 7.
const QBSM1_Entry kTable[] = {
    {"Zero", 4, 0},
    {"Disk full", 9, 7},
    {"Table %s has %d rows", 20, 8},
    {"A rather long message text", 26, 9},
};
const QBSM1_Entry kOtherTable[] = {{"Other", 5, 1}};
const QBSM1_TableReference kReference{kTable};
const QBSM1_TableReference kOtherReference{kOtherTable};
// An owner key is eight characters with no terminator; a shorter name is filled up with zeros.
constexpr QBSM1_OwnerKey kOwner{{'O', 'W', 'N', 'E', 'R', '0', '0', '1'}};
constexpr QBSM1_OwnerKey kStranger{{'N', 'O', 'B', 'O', 'D', 'Y', 0, 0}};

// Starts the service before each case and ends it after, so that no object, open count or pending
// message passes to the next one. A start on top of a running service answers QBSM1_EXISTS.
class MessageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qbsm1in("KBSMORE"), QBSM1_OK); }
  void TearDown() override { qbsm1te(); }
  // Checks with EXPECT because a function that returns a value cannot use ASSERT; after a failed
  // open the case goes on with whatever the zeroed handle holds.
  QBSM1_Handle Open(const char* suffix = "XY", const QBSM1_TableReference* table = &kReference) {
    QBSM1_Handle handle{};
    EXPECT_EQ(qbsm1om(kOwner, table, 0, 0, suffix, &handle), QBSM1_OK);
    return handle;
  }
  // The result is cut by the length the service reports, not by a terminator. The default capacity
  // of 255 leaves the last byte of the buffer unused.
  static std::string Built(QBSM1_Object* object, const char* number, int16_t capacity = 255) {
    char buffer[256] = {};
    QBSM1_Text text{buffer, capacity, 0};
    uint16_t attribute = 0;
    EXPECT_EQ(qbsm1bm(object, number, &text, &attribute), QBSM1_OK);
    return std::string(buffer, static_cast<size_t>(text.length));
  }
};

TEST_F(MessageServiceTest, SecondInitialiseAnswersExistsAndKeepsTheAnchor) {
  EXPECT_EQ(qbsm1in("ABC"), QBSM1_EXISTS);
  QBSM1_Handle handle = Open("");
  // The prefix still comes from "KBSMORE"; had the refused start replaced the anchor, it would be
  // "ABC".
  EXPECT_EQ(Built(handle.object, "1"), "KBSDisk full");  // the first identifier's 3 characters
}

TEST_F(MessageServiceTest, OpensAreCountedPerOwnerAndTable) {
  QBSM1_Handle first = Open(), second = Open(), other = Open("", &kOtherReference);
  EXPECT_EQ(first.object, second.object);
  EXPECT_EQ(first.sequence, second.sequence);
  EXPECT_NE(other.object, first.object);
  QBSM1_Handle stranger{};
  ASSERT_EQ(qbsm1om(kStranger, &kReference, 0, 1, "", &stranger), QBSM1_OK);
  EXPECT_NE(stranger.object, first.object);  // another owner, another object

  // Two opens stand on this object. This close leaves one, the reopen makes it two again, and the
  // next two closes bring it to none.
  EXPECT_EQ(qbsm1cm(0, first.object), QBSM1_OK);
  QBSM1_Handle again = Open();
  EXPECT_EQ(again.object, first.object);  // one close was not the last
  EXPECT_EQ(qbsm1cm(0, first.object), QBSM1_OK);
  EXPECT_EQ(qbsm1cm(0, first.object), QBSM1_OK);  // the last: gone
  QBSM1_Handle fresh = Open();
  // Compares sequences and not addresses, since a new object may be given the memory of the one
  // just freed.
  EXPECT_NE(fresh.sequence, first.sequence);
}

TEST_F(MessageServiceTest, DestinationsAndPrefixes) {
  QBSM1_Handle handle{};
  // Destinations run from 0 to 2, so the values just outside are refused, at the open as well as
  // in the later change.
  EXPECT_EQ(qbsm1om(kOwner, &kReference, 0, 3, "XY", &handle), QBSM1_BAD_ARGUMENT);
  EXPECT_EQ(qbsm1om(kOwner, &kReference, 0, -1, "XY", &handle), QBSM1_BAD_ARGUMENT);
  struct Case {
    const char* suffix;
    // The prefix is three characters of the service's identifier and at most three of the suffix,
    // so "ABCDEF" adds only "ABC".
    const char* prefix;
  } const cases[] = {{"", "KBS"}, {"A", "KBSA"}, {"ABC", "KBSABC"}, {"ABCDEF", "KBSABC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    QBSM1_Handle opened = Open(c.suffix);
    EXPECT_EQ(Built(opened.object, "0"), std::string(c.prefix) + "Zero");
    // Owner and table are the same in each case, so the object is closed before the next suffix is
    // tried.
    qbsm1cm(0, opened.object);
  }
  QBSM1_Handle opened = Open();
  EXPECT_EQ(qbsm1sd(0, opened.object, 2), QBSM1_OK);
  EXPECT_EQ(qbsm1sd(0, opened.object, 3), QBSM1_BAD_ARGUMENT);
  EXPECT_EQ(qbsm1sd(0, nullptr, 1), QBSM1_NO_OBJECT);
}

TEST_F(MessageServiceTest, BuildingGivesTheAttributeAndStaysInTheBuffer) {
  QBSM1_Handle handle = Open();
  char buffer[256];
  QBSM1_Text text{buffer, 255, 0};
  uint16_t attribute = 0;
  ASSERT_EQ(qbsm1bm(handle.object, "1", &text, &attribute), QBSM1_OK);
  EXPECT_EQ(std::string(buffer, text.length), "KBSXYDisk full");
  EXPECT_EQ(attribute, 7);
  // The prefix counts towards the capacity: five characters of "KBSXY" leave five of the ten for
  // "A rat".
  EXPECT_EQ(Built(handle.object, "3", 10), "KBSXYA rat");  // the caller's capacity bounds it
  // A number must be digits only and not empty; a sign, a blank or a trailing letter is refused
  // alike by building, writing and setting a pending message.
  for (const char* bad : {"", "-1", "1a", " 1", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(qbsm1bm(handle.object, bad, &text, &attribute), QBSM1_BAD_ARGUMENT);
    EXPECT_EQ(qbsm1wm(0, handle.object, bad), QBSM1_BAD_ARGUMENT);
    EXPECT_EQ(qbsm2sc(0, handle.object, bad), QBSM1_BAD_ARGUMENT);
  }
}

TEST_F(MessageServiceTest, WrittenMessagesEndWithANewlineWhateverTheDestination) {
  QBSM1_Handle handle = Open();
  testing::internal::CaptureStdout();
  // One capture spans the three writes, which shows that each destination reaches standard output.
  for (int32_t destination : {0, 1, 2}) {
    ASSERT_EQ(qbsm1sd(0, handle.object, destination), QBSM1_OK);
    EXPECT_EQ(qbsm1wm(0, handle.object, "1"), QBSM1_OK);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "KBSXYDisk full\nKBSXYDisk full\nKBSXYDisk full\n");
}

TEST_F(MessageServiceTest, FormattedMessagesTakeWholePointersAndStopAt255) {
  QBSM1_Handle handle = Open();
  const std::string table = "CUSTOMERS_OF_THE_YEAR";
  // Inserts are pointer-sized, so an address is passed whole beside a plain integer. Message 2
  // uses the first two, for %s and %d; the others stay zero.
  intptr_t inserts[10] = {reinterpret_cast<intptr_t>(table.c_str()), 42};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbsm1wf(0, handle.object, "2", inserts), QBSM1_OK);
  const std::string long_text(400, 'L');
  inserts[0] = reinterpret_cast<intptr_t>(long_text.c_str());
  EXPECT_EQ(qbsm1wf(0, handle.object, "2", inserts), QBSM1_OK);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n')), "KBSXYTable CUSTOMERS_OF_THE_YEAR has 42 rows");
  const std::string second = out.substr(out.find('\n') + 1);
  // "KBSXYTable " takes 11 of the 255 characters, which leaves 244 for the insert. The rest of the
  // insert and " has 42 rows" are cut, and the newline comes on top of the 255.
  EXPECT_EQ(second, "KBSXYTable " + std::string(255 - 11, 'L') + "\n");
}

TEST_F(MessageServiceTest, PendingMessages) {
  QBSM1_Handle older = Open(), newer = Open("Q", &kOtherReference);
  EXPECT_EQ(qbsm2sc(0, nullptr, "1"), QBSM1_NO_OBJECT);
  EXPECT_EQ(qbsm2cc(0, nullptr), QBSM1_NO_OBJECT);
  char buffer[64] = {};
  QBSM1_Text text{buffer, 10, 0};
  EXPECT_EQ(qbsm2gc(kOwner, &text), QBSM1_NOT_FOUND);
  EXPECT_EQ(qbsm2gc(kStranger, &text), QBSM1_NOT_FOUND);

  // The six characters kept are "000003", which is row 3; the whole number, 3999, would lie far
  // outside the table's four rows.
  ASSERT_EQ(qbsm2sc(0, older.object, "000003999"), QBSM1_OK);  // 9 characters: 6 kept
  ASSERT_EQ(qbsm2gc(kOwner, &text), QBSM1_OK);
  EXPECT_EQ(std::string(buffer, text.length), "KBSXYA rat");  // 10 of a longer message
  EXPECT_EQ(qbsm2gc(kOwner, &text), QBSM1_NOT_FOUND);         // fetched: cleared

  ASSERT_EQ(qbsm2sc(0, older.object, "1"), QBSM1_OK);
  ASSERT_EQ(qbsm2sc(0, newer.object, "0"), QBSM1_OK);
  testing::internal::CaptureStdout();
  // Each call writes and clears one pending message of the owner. Two objects hold one each, so
  // the third call finds none.
  EXPECT_EQ(qbsm2wm(kOwner), QBSM1_OK);  // the newest object's first
  EXPECT_EQ(qbsm2wm(kOwner), QBSM1_OK);
  EXPECT_EQ(qbsm2wm(kOwner), QBSM1_NOT_FOUND);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "KBSQOther\nKBSXYDisk full\n");
  ASSERT_EQ(qbsm2sc(0, older.object, "1"), QBSM1_OK);
  // Clearing drops the message without handing it out, so the fetch after it finds nothing.
  ASSERT_EQ(qbsm2cc(0, older.object), QBSM1_OK);
  EXPECT_EQ(qbsm2gc(kOwner, &text), QBSM1_NOT_FOUND);
}

// A plain TEST, without the fixture, because the service must not be running at the first calls.
TEST(MessageServiceAnchor, CallsWithoutTheAnchor) {
  QBSM1_Handle handle{};
  EXPECT_EQ(qbsm1om(kOwner, &kReference, 0, 0, "", &handle), QBSM1_NO_ANCHOR);
  EXPECT_EQ(qbsm1te(), QBSM1_NO_ANCHOR);
  char buffer[8];
  QBSM1_Text text{buffer, 8, 0};
  // Here the missing anchor shows as the anchor service's own not-found status, not as
  // QBSM1_NO_ANCHOR.
  EXPECT_EQ(qbsm2gc(kOwner, &text), ANC1_STATUS_NOTFOUND);
  // Terminate closes everything and a new initialise starts afresh.
  ASSERT_EQ(qbsm1in("AB"), QBSM1_OK);
  ASSERT_EQ(qbsm1om(kOwner, &kReference, 0, 0, "", &handle), QBSM1_OK);
  ASSERT_EQ(qbsm1om(kOwner, &kReference, 0, 0, "", &handle), QBSM1_OK);
  // Both opens are still unclosed here, and ending the service succeeds all the same.
  EXPECT_EQ(qbsm1te(), QBSM1_OK);
  EXPECT_EQ(qbsm1in("CD"), QBSM1_OK);
  ASSERT_EQ(qbsm1om(kOwner, &kReference, 0, 0, "", &handle), QBSM1_OK);
  // Sequences begin again at 1 with the new anchor; the object opened under the old one does not
  // count.
  EXPECT_EQ(handle.sequence, 1);
  EXPECT_EQ(qbsm1te(), QBSM1_OK);
}

}  // namespace
