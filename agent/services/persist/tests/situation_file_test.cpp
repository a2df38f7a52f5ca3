// The situation file: its bytes against a hand-laid fixture, and damaged files.
#include <algorithm>

#include "persist_test.h"
#include "qgn/node.h"
#include "situation_file.h"

namespace persisttest {
namespace {

TEST(SituationFileCodec, FixtureRecordsDecodeAndEncodeByteForByte) {
  std::vector<uint8_t> file = Fixture("situations.hex");
  // The header, a record with a filter plan (398 + 10 + 6 + 2 = 416) and a record with two
  // threshold entries (398 + 10 + 2 * 78 = 564).
  ASSERT_EQ(140u + 416u + 564u, file.size());
  persist::FileHeader header = persist::DecodeHeader(file.data());
  EXPECT_EQ(610u, header.version);
  EXPECT_EQ(0x5F000100, header.writeTime);
  EXPECT_EQ(2, header.recordCount);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 140),
            persist::EncodeHeader(0x5F000100, 2));

  SituationRecord plan;
  ASSERT_TRUE(persist::DecodeRecord(file.data() + 140, 416, &plan));
  EXPECT_STREQ("Disk_Low", plan.itemName);
  EXPECT_STREQ("1261217184500000", plan.lstDate);
  EXPECT_STREQ("R1", plan.ruleName);
  EXPECT_EQ(7u, plan.snLastUpd);
  EXPECT_EQ(0u, plan.reflex);
  EXPECT_EQ(0x5F000000u, plan.storedTime);
  // The name fills all 8 characters, so it is compared by length and not up to a NUL. The plan
  // bytes below are treated the same way.
  EXPECT_EQ(std::string("UNIXDISK"), std::string(plan.target.tableName, 8));
  EXPECT_EQ(2u, plan.sampleType);
  EXPECT_EQ(60000u, plan.interval);
  EXPECT_STREQ("HOSTA:KX1", plan.destination);
  EXPECT_EQ(10, plan.instructionLen);
  EXPECT_EQ(6, plan.filterPlanLen);
  EXPECT_EQ(2, plan.literalPoolLen);
  EXPECT_STREQ("SNLUPD(7)", plan.Instructions());
  EXPECT_EQ("PLAN01LP", std::string(reinterpret_cast<const char*>(plan.AfterInstructions()), 8));

  SituationRecord entries;
  // The second record starts at 140 + 416 = 556.
  ASSERT_TRUE(persist::DecodeRecord(file.data() + 556, 564, &entries));
  EXPECT_STREQ("Proc_Crit", entries.situationName);
  EXPECT_STREQ("ROOT", entries.ruleRoot);
  EXPECT_EQ(1u, entries.reflex);
  EXPECT_EQ(0, entries.filterPlanLen);
  EXPECT_EQ(2, entries.literalPoolLen);
  EXPECT_EQ(564u, entries.Length());
  // Skips the first 78-byte entry and the 2 operator bytes of the second to reach its column.
  EXPECT_STREQ("COUNT", reinterpret_cast<const char*>(entries.AfterInstructions() + 78 + 2));

  std::vector<uint8_t> again = persist::EncodeHeader(0x5F000100, 2);
  persist::EncodeRecord(plan, &again);
  persist::EncodeRecord(entries, &again);
  // Comparing all the bytes also covers fields not checked above. It relies on the fixture having
  // zeros for the cache links and pointers, which are ignored on reading and written as zeros.
  EXPECT_EQ(file, again);
}

// As 398 leaves 2 when divided by 4, a valid length must leave 2 as well. A text of 2 needs 3
// bytes with its NUL and gets 6; 65533 needs 65534, which still fits; 65534 would need 65538, too
// much for 16 bits, and gives 0.
TEST(SituationFileCodec, InstructionLengthKeepsTheDataFourByteAligned) {
  struct Case {
    size_t text;
    uint16_t length;
  } cases[] = {{0, 2},  {1, 2},  {2, 6},         {7, 10},        {9, 10},
               {10, 14}, {65529, 65530}, {65533, 65534}, {65534, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.length, persist::InstructionLength(c.text)) << c.text;
    // 0 means the text does not fit, so there is no data whose alignment could be checked.
    if (c.length != 0) {
      EXPECT_EQ(0u, (398u + c.length) % 4) << c.text;
    }
  }
}

// The manager reads the fixture (contexts and active flags cleared, trailing blanks of
// the name removed) and writes it back unchanged but for the write time.
TEST_F(PersistTest, FileIsReadAndRewrittenUnchanged) {
  std::vector<uint8_t> file = Fixture("situations.hex");
  // The manager reads the dirty copy, but its output is compared with the clean bytes, so each
  // change made here has to be undone on loading.
  std::vector<uint8_t> dirty = file;
  dirty[140 + 12] = 1;                        // record 1 active
  dirty[140 + 384] = 0x11;                    // and running as <0x11,0x22>
  dirty[140 + 388] = 0x22;
  // The name field is at offset 16 of the record and "Proc_Crit" has 9 characters, so the blanks
  // go right behind it.
  memcpy(&dirty[556 + 16 + 9], "   ", 3);     // record 2's name with trailing blanks
  WriteFile(File(), dirty);

  PersistSituation* manager = Manager();
  ASSERT_EQ(2, manager->NumSituations());
  std::vector<SituationRecord> records = manager->Records();
  EXPECT_FALSE(records[0].Active());
  EXPECT_EQ(0u, records[0].context.proxyRequestId);
  EXPECT_EQ(0u, records[0].context.agentRequestId);
  EXPECT_STREQ("Proc_Crit", records[1].itemName);

  ASSERT_EQ(0, manager->writePersistSituation());
  std::vector<uint8_t> written = ReadFile(File());
  // Has to hold before the comparison below: std::mismatch walks written for the full length of
  // file.
  ASSERT_EQ(file.size(), written.size());
  int32_t now = BSS1_GetTime(nullptr);
  // Bytes 4 to 7 are the little-endian write time. The top byte is widened to unsigned first, so
  // that shifting it by 24 cannot run into the sign bit of an int.
  int32_t stamp = static_cast<int32_t>(written[4] | written[5] << 8 | written[6] << 16 |
                                       static_cast<uint32_t>(written[7]) << 24);
  EXPECT_LE(std::abs(now - stamp), 5);
  // Puts the fixture's write time back, as it is the one field allowed to differ.
  memcpy(&written[4], &file[4], 4);
  EXPECT_EQ(file, written) << "first difference at "
                           << std::mismatch(file.begin(), file.end(), written.begin()).first -
                                  file.begin();
}

// A damaged file keeps the records before the damage and reads as status 4; a length
// word no record can have allocates nothing.
TEST_F(PersistTest, DamagedFilesKeepTheRecordsBeforeTheDamage) {
  const std::vector<uint8_t> file = Fixture("situations.hex");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
    int kept;
  };
  // Overwrites bytes of a copy without changing its size, so the patch must end within the file.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> copy = file;
    memcpy(&copy[at], bytes.data(), bytes.size());
    return copy;
  };
  // A file too short for its header counts as empty, with status 0, while damage after the header
  // gives 4. Offset 558 leaves 2 of the 4 bytes of the second length word. The 7 put into a length
  // field no longer adds up to 416 bytes. The X replaces the NUL after the 9 characters of
  // "SNLUPD(7)".
  std::vector<Case> cases = {
      {"whole file", file, 0, 2},
      {"header only", std::vector<uint8_t>(file.begin(), file.begin() + 140), 0, 0},
      {"short header", std::vector<uint8_t>(file.begin(), file.begin() + 100), 0, 0},
      {"cut in the second record", std::vector<uint8_t>(file.begin(), file.end() - 10), 4, 1},
      {"cut in a length word", std::vector<uint8_t>(file.begin(), file.begin() + 558), 4, 1},
      {"huge length", patched(556, {0xF0, 0xFF, 0xFF, 0xFF}), 4, 1},
      {"length below the fixed part", patched(140, {0x10, 0, 0, 0}), 4, 0},
      {"length fields disagree", patched(140 + 394, {0x07, 0}), 4, 0},
      {"instructions without NUL", patched(140 + 398 + 9, {'X'}), 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("VEXO_SIT_FILE", "direct.str", 1);
    // The constructor loads whatever file it finds. With none there the manager starts empty, and
    // the explicit load below gives both the status and the whole count.
    std::filesystem::remove(dir_ / "direct.str");
    PersistSituation manager;
    WriteFile(dir_ / "direct.str", c.bytes);
    EXPECT_EQ(c.status, manager.loadPersistSituation());
    EXPECT_EQ(c.kept, manager.NumSituations());
  }
}

TEST_F(PersistTest, FileNameFollowsTheOriginNodeAndStaysInItsDirectory) {
  EXPECT_EQ("psit_HOSTA_KX1.str", PersistSituationFileName("HOSTA:KX1"));
  EXPECT_EQ("psit_h_example_com_X2.str", PersistSituationFileName("h.example.com:X2"));
  // Dots, slashes, backslashes and colons each become an underscore, so no node name can lead out
  // of the directory. Here "../" gives three, after the one of "psit_".
  EXPECT_EQ("psit____etc_passwd.str", PersistSituationFileName("../etc/passwd"));
  EXPECT_EQ("psit__x.str", PersistSituationFileName("\\x"));

  // The name is built from the node only when this variable is unset. Both settings must be in
  // place before Manager() reads them.
  unsetenv("VEXO_SIT_FILE");
  ASSERT_EQ(0, Novem_SetOriginnode("n1.lab:KX3"));
  PersistSituation* manager = Manager();
  EXPECT_EQ((dir_ / "psit_n1_lab_KX3.str").string(), manager->Path());
  Started s = Situation("Sit_A", "", 5);
  ASSERT_EQ(0, Store(manager, s));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "psit_n1_lab_KX3.str"));
}

TEST_F(PersistTest, SwitchedOffManagerReadsNothingAndStoresNothing) {
  // Written before the manager exists, so that a count of 0 means the file was left unread and not
  // that it was missing.
  WriteFile(File(), Fixture("situations.hex"));
  setenv("VEXO_SIT_MGR", "no", 1);
  PersistSituation* manager = Manager();
  EXPECT_EQ(0, manager->IsEnabled());
  EXPECT_EQ(PersistSituation::kSwitchedOff, manager->DisableReason());
  EXPECT_EQ(0, manager->NumSituations());
  Started s = Situation("Sit_A", "", 5);
  EXPECT_EQ(0, Store(manager, s));
  EXPECT_EQ(0, manager->NumSituations());
  // Switching off by setting leaves the file byte for byte as it was, unlike DisableManager, which
  // empties it.
  EXPECT_EQ(Fixture("situations.hex"), ReadFile(File()));
}

}  // namespace
}  // namespace persisttest
