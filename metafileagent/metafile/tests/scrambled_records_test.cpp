// Scrambled metafiles: the marker statements, and the writer program's records restored
// by the engine from a file and from the in-memory form.
#include "xdpudp/scrambled_records.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qtest/case_directory.h"
#include "xdpudp/encodings.h"
#include "xdpudp/metafile_reader.h"

namespace xdpudp::testing {
namespace {

std::string WriterProgram() {
  return std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavmdl_writer";
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the writer over the plain lines; its exit status, *out its lines.
int Write(const std::vector<std::string>& plain, std::vector<std::string>* out) {
  std::string dir = qtest::NamedDirectory("writer", true);
  std::ofstream input(dir + "/plain.mdl");
  for (const std::string& line : plain) input << line << "\n";
  input.close();
  std::string command = "'" + WriterProgram() + "' '" + dir + "/out.mdl' < '" + dir + "/plain.mdl'";
  int status = std::system(command.c_str());
  *out = Lines(dir + "/out.mdl");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ScrambledRecords, TheStatementsAfterWhichRecordsAreScrambled) {
  struct Case {
    const char* record;
    bool starts;
  };
  const Case cases[] = {
      {"//QUENDAL", true},
      {"//quendal anything", true},
      {"  //QUENDAL", true},
      {"//SNMP", true},
      {"//SNMP TEXT", false},
      {"//snmp\ttext", false},
      {"//SNMP TEXTX", true},
      {"//SNMPX", false},
      {"//APPL ORDERS", false},
      {"* //QUENDAL", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(StartsScrambledRecords(c.record), c.starts) << c.record;
  EXPECT_FALSE(StartsScrambledRecords(nullptr));
}

class WriterTest : public ModelTest {};

TEST_F(WriterTest, RecordsAfterTheMarkerRestoreFromFileAndMemory) {
  const std::vector<std::string> plain = {"* a comment before the marker",
                                          "//QUENDAL",
                                          "//APPL ORDERS Orders @The help",
                                          "",
                                          "//NAME Table1 K 300",
                                          "//ATTRIBUTES ';'",
                                          "Status D 32 KEY @Status; of it",
                                          "* comments are scrambled too"};
  std::vector<std::string> written;
  ASSERT_EQ(Write(plain, &written), 0);
  // The empty line is left out, so that the file and the in-memory form number their
  // records alike.
  std::vector<std::string> expected;
  for (const std::string& line : plain)
    if (!line.empty()) expected.push_back(line);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_EQ(written[0], expected[0]);
  EXPECT_EQ(written[1], expected[1]);
  for (size_t i = 2; i < expected.size(); ++i) {
    EXPECT_NE(written[i], expected[i]) << "record " << i << " stays plain";
    std::string record = written[i] + "\n";  // as a file read gives it
    RestoreMetafileRecord(record.data(), static_cast<int64_t>(i));
    EXPECT_EQ(record, expected[i] + "\n");
  }
  // The in-memory form: its name line, then the records from the marker on.
  std::string text = "&ORDERS\n";
  for (size_t i = 0; i < written.size(); ++i) text += written[i] + "\n";
  QAVP_ConstructMemoryMetafile(anchor(), text.data());
  void* handle = anchor()->MetaFileRequestArea;
  ASSERT_NE(handle, nullptr);
  std::vector<std::string> restored;
  char buffer[4096];
  bool plainPart = true;
  for (int64_t sequence = 0; QAVP_ReadMetaFile(anchor(), handle, buffer, sizeof buffer) != nullptr;
       ++sequence) {
    if (!plainPart) RestoreMetafileRecord(buffer, sequence);
    plainPart = plainPart && !StartsScrambledRecords(buffer);
    restored.emplace_back(buffer);
  }
  QAVP_CloseMetaFile(anchor(), handle);
  EXPECT_EQ(restored, expected);
}

// The seed is the record's length times its sequence number (the first record 0): a
// record scrambled with that product by hand restores, and another position does not.
TEST(ScrambledRecords, SeedIsLengthTimesSequenceNumber) {
  const struct {
    size_t length;
    int64_t sequence;
    int32_t seed;
  } cases[] = {{12, 0, 0},
               {12, 1, 12},
               {12, 3, 36},
               {0, 5, 0},
               {4096, 1048576, 0},  // 2^32 wraps to 0
               {65536, 40000, static_cast<int32_t>(0x9C400000u)}};
  for (const auto& c : cases)
    EXPECT_EQ(MetafileRecordSeed(c.length, c.sequence), c.seed) << c.length << "x" << c.sequence;
  std::string plain = "//APPL ORDERS";
  std::string record = plain;
  QAV0_EncipherRecord(record.data(), static_cast<int32_t>(plain.size() * 2));
  std::string elsewhere = record;
  RestoreMetafileRecord(record.data(), 2);
  EXPECT_EQ(record, plain);
  RestoreMetafileRecord(elsewhere.data(), 3);
  EXPECT_NE(elsewhere, plain);
}

// The writer packs a metafile byte for byte as the fixture packed by hand with length
// times sequence number, and the fixture's records restore to its clear text.
TEST_F(WriterTest, WriterPacksAsTheHandPackedFixture) {
  std::string fixtures =
      std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/fixtures/metafile";
  std::vector<std::string> clear = Lines(fixtures + "/packed_rows_clear.mdl");
  std::vector<std::string> packed = Lines(fixtures + "/packed_rows.mdl");
  ASSERT_EQ(clear.size(), packed.size());
  std::vector<std::string> written;
  ASSERT_EQ(Write(clear, &written), 0);
  EXPECT_EQ(written, packed);
  bool scrambled = false;
  for (size_t i = 0; i < packed.size(); ++i) {
    std::string record = packed[i];
    if (scrambled) RestoreMetafileRecord(record.data(), static_cast<int64_t>(i));
    scrambled = scrambled || StartsScrambledRecords(record.c_str());
    EXPECT_EQ(record, clear[i]) << "record " << i;
  }
}

TEST_F(WriterTest, PlainSnmpTextAndOverlongRecords) {
  const std::vector<std::string> text = {"//SNMP TEXT", "//APPL MIB", "//NAME T P 60"};
  std::vector<std::string> written;
  ASSERT_EQ(Write(text, &written), 0);
  EXPECT_EQ(written, text);
  const std::vector<std::string> snmp = {"//SNMP", "//APPL MIB"};
  ASSERT_EQ(Write(snmp, &written), 0);
  EXPECT_NE(written[1], snmp[1]);
  EXPECT_EQ(Write({"//QUENDAL", std::string(4096, 'x')}, &written), 1);
}

}  // namespace
}  // namespace xdpudp::testing
