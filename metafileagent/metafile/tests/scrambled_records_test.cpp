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
  ASSERT_EQ(written.size(), plain.size());
  EXPECT_EQ(written[0], plain[0]);
  EXPECT_EQ(written[1], plain[1]);
  EXPECT_EQ(written[3], "");
  for (size_t i = 2; i < plain.size(); ++i) {
    if (!plain[i].empty()) EXPECT_NE(written[i], plain[i]) << "record " << i << " stays plain";
    std::string record = written[i] + "\n";  // as a file read gives it
    RestoreMetafileRecord(record.data());
    EXPECT_EQ(record, plain[i] + "\n");
  }
  // The in-memory form drops the empty line; each record still restores.
  std::string text = "&ORDERS\n";
  for (size_t i = 1; i < written.size(); ++i) text += written[i] + "\n";
  QAVP_ConstructMemoryMetafile(anchor(), text.data());
  void* handle = anchor()->MetaFileRequestArea;
  ASSERT_NE(handle, nullptr);
  std::vector<std::string> restored;
  char buffer[4096];
  bool plainPart = true;
  while (QAVP_ReadMetaFile(anchor(), handle, buffer, sizeof buffer) != nullptr) {
    if (!plainPart) RestoreMetafileRecord(buffer);
    plainPart = plainPart && !StartsScrambledRecords(buffer);
    restored.emplace_back(buffer);
  }
  QAVP_CloseMetaFile(anchor(), handle);
  std::vector<std::string> expected;
  for (size_t i = 1; i < plain.size(); ++i)
    if (!plain[i].empty()) expected.push_back(plain[i]);
  EXPECT_EQ(restored, expected);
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
