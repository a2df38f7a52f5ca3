// Unpacking packed metafiles into text and telling the provider type a metafile needs,
// through libqavengine.so. Packed metafiles are made here with the utility library's
// scrambler, record by record, as a packing writer stores them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "product_profile.h"
#include "qavengine/extras.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "xdpudp/encodings.h"

namespace {

// The seed a packed record is scrambled with: its length, without its line end, times its
// sequence number in the file (the first record 0), written out here rather than taken
// from the engine.
int32_t PackedSeed(size_t length, size_t sequence) {
  return static_cast<int32_t>(static_cast<uint32_t>(length * sequence));
}

// The records joined with line ends; every record after the marker (the first record
// beginning with markerPrefix) scrambled as the engine packs it.
std::string Packed(const std::vector<std::string>& records, const std::string& markerPrefix) {
  std::string text;
  bool scrambling = false;
  for (size_t sequence = 0; sequence < records.size(); ++sequence) {
    std::string record = records[sequence];
    if (scrambling) {
      QAV0_EncipherRecord(record.data(), PackedSeed(record.size(), sequence));
    } else if (record.rfind(markerPrefix, 0) == 0) {
      scrambling = true;
    }
    text += record + "\n";
  }
  return text;
}

std::string Clear(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& record : records) text += record + "\n";
  return text;
}

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

class ExtrasTest : public ::testing::Test {
 protected:
  // The unpacker starts the engine as a stand-alone provider, which reads its product
  // profile.
  static void SetUpTestSuite() { extrastest::UseProductProfile("PRODUCT_CODE=vq\n"); }
  void SetUp() override {
    dir_ = qtest::FreshDirectory("qavengine_extras");
    ASSERT_FALSE(dir_.empty());
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The unpacker's result and what it printed.
  int Unpack(const std::string& path, std::string* output) {
    testing::internal::CaptureStdout();
    int result = QAVP_UnpackMetafileToText(path.empty() ? nullptr : path.c_str());
    *output = testing::internal::GetCapturedStdout();
    return result;
  }
  std::string dir_;
};

const std::vector<std::string> kOrders = {
    "//APPL ORDERS",
    "//NAME Orders K 300 AddTimeStamp",
    "//SOURCE FILE /var/log/orders.log PSWD=Orange7",
    "//ATTRIBUTES ';'",
    "Order_Id D 16 KEY",
    "Amount C 999999 Amount in cents",
};

TEST_F(ExtrasTest, UnpackWritesTheMarkerAndTheRestoredRecordsOwnerOnly) {
  std::vector<std::string> records = {"* written by the packer", "//QUENDAL"};
  records.insert(records.end(), kOrders.begin(), kOrders.end());
  std::string packed = Packed(records, "//QUENDAL");
  ASSERT_EQ(packed.find("Order_Id"), std::string::npos) << "the fixture is packed";
  std::string metafile = Write("orders.mdl", packed);
  std::string output;
  EXPECT_EQ(Unpack(metafile, &output), 0);
  std::string text = dir_ + "/orders.txt";
  // The comment before the marker is not written.
  EXPECT_EQ(Read(text), Clear({records.begin() + 1, records.end()}));
  EXPECT_NE(output.find("094I"), std::string::npos) << output;
  EXPECT_NE(output.find(text), std::string::npos) << output;
  struct stat status {};
  ASSERT_EQ(stat(text.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "the text may hold a source's password";
}

std::string TypeOf(const std::string& path);

// A metafile packed by hand with length times sequence number, and the same metafile
// packed by the writer program: both unpack to the clear text from the marker on.
TEST_F(ExtrasTest, HandPackedAndWriterPackedMetafilesUnpack) {
  std::string fixtures =
      std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/fixtures/metafile";
  std::string clear = Read(fixtures + "/packed_rows_clear.mdl");
  std::string handPacked = Read(fixtures + "/packed_rows.mdl");
  ASSERT_FALSE(clear.empty());
  ASSERT_EQ(handPacked.find("//APPL PACKED"), std::string::npos) << "the fixture is packed";
  std::string fromMarker = clear.substr(clear.find("//QUENDAL"));
  std::string output;
  ASSERT_EQ(Unpack(Write("hand.mdl", handPacked), &output), 0);
  EXPECT_EQ(Read(dir_ + "/hand.txt"), fromMarker);

  std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavmdl_writer";
  ASSERT_TRUE(qtest::RunProgram({writer, dir_ + "/written.mdl"}, clear).has_value())
      << "the writer did not run";
  EXPECT_EQ(Read(dir_ + "/written.mdl"), handPacked) << "the writer packs as the fixture";
  ASSERT_EQ(Unpack(dir_ + "/written.mdl", &output), 0);
  EXPECT_EQ(Read(dir_ + "/written.txt"), fromMarker);
  EXPECT_EQ(TypeOf(dir_ + "/written.mdl"), "FILE") << "the detection restores it too";
}

TEST_F(ExtrasTest, UnpackReplacesAnSnmpMarkerWithoutTextByTheTextMarker) {
  std::vector<std::string> records = {"//SNMP MIB=host.mib ENTERPRISE", "//APPL HOSTS",
                                      "//NAME Hosts S 60", "Agent_Info D 64"};
  std::string output;
  ASSERT_EQ(Unpack(Write("hosts.mdl", Packed(records, "//SNMP")), &output), 0);
  EXPECT_EQ(Read(dir_ + "/hosts.txt"),
            Clear({"//SNMP TEXT", "//APPL HOSTS", "//NAME Hosts S 60", "Agent_Info D 64"}));
}

TEST_F(ExtrasTest, UnpackNamesTheTextFileAfterTheMetafile) {
  struct Case {
    const char* metafile;
    const char* text;
  } cases[] = {
      {"a.txt", "a.out"},
      {"b.TXT", "b.out"},
      {"c.mdl", "c.txt"},
      {"d", "d.txt"},
      {"dotted.dir/e", "dotted.dir/e.txt"},
  };
  mkdir((dir_ + "/dotted.dir").c_str(), 0700);
  std::string packed = Packed({"//QUENDAL", "//APPL X"}, "//QUENDAL");
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Unpack(Write(c.metafile, packed), &output), 0) << c.metafile;
    EXPECT_EQ(Read(dir_ + "/" + c.text), "//QUENDAL\n//APPL X\n") << c.metafile;
  }
  EXPECT_FALSE(Exists(dir_ + "/dotted.txt")) << "a directory's dot is no extension";
}

TEST_F(ExtrasTest, UnpackWithoutMarkerOrMetafile) {
  std::string output;
  EXPECT_EQ(Unpack(Write("plain.mdl", Clear(kOrders)), &output), 0);
  EXPECT_FALSE(Exists(dir_ + "/plain.txt"));
  EXPECT_EQ(output.find("094I"), std::string::npos) << output;

  EXPECT_EQ(Unpack(dir_ + "/missing.mdl", &output), -1);
  EXPECT_NE(output.find("095E"), std::string::npos) << output;
  EXPECT_EQ(Unpack("", &output), -1);
  EXPECT_NE(output.find("022E"), std::string::npos) << output;
  EXPECT_NE(output.find("095E"), std::string::npos) << output;
}

// The type a metafile needs, or "" when none is found (the buffer then stays as it was).
std::string TypeOf(const std::string& path) {
  char type[8] = "-";
  int found = QAVP_GetDPtypeFromMetafile(path.c_str(), type, 1);
  if (found == 0) {
    EXPECT_STREQ(type, "-") << path;
    return "";
  }
  EXPECT_EQ(found, 1);
  return type;
}

TEST_F(ExtrasTest, TypeOfClearMetafiles) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    const char* type;
  } cases[] = {
      {"file.mdl", kOrders, "FILE"},
      {"trap.mdl", {"//APPL T", "//NAME T E 0", "//SOURCE TRAP", "//ATTRIBUTES", "A D 4"}, "SNMP"},
      {"api.mdl", {"//APPL T", "//NAME T E 0", "//SOURCE API x"}, "APIS"},
      {"apis.mdl", {"//APPL T", "//NAME T E 0", "//source\tapis"}, "APIS"},
      {"script.mdl", {"//APPL T", "//NAME T P 60", "//SOURCE SCRIPT ls"}, "SCRP"},
      {"sock.mdl", {"//APPL T", "//NAME T E 0", "//SOURCE SOCK"}, "SOCK"},
      {"odbc.mdl", {"//APPL T", "//NAME T P 60", "//SOURCE ODBC db"}, "ODBC"},
      {"snmp.mdl", {"//APPL T", "//NAME T P 60", "//SOURCE SNMP"}, "SNMP"},
      // An unknown type token and an incomplete statement: the next //SOURCE decides.
      {"bad.mdl", {"//APPL T", "//SOURCE BOGUS", "//SOURCE", "//SOURCE FILE x"}, "FILE"},
      // Without //SOURCE the first attribute decides.
      {"guess.mdl", {"//APPL T", "//NAME T E 0", "//ATTRIBUTES", "Name D 8"}, "APIS"},
      {"later.mdl",
       {"//APPL T", "//NAME T E 0", "//ATTRIBUTES", "Name D 8", "//NAME U P 60", "//SOURCE ODBC db",
        "//ATTRIBUTES", "X D 8"},
       "ODBC"},
      {"agent.mdl", {"//APPL T", "//ATTRIBUTES", "Agent_Info D 8", "agent_name D 8"}, "SNMP"},
      {"agent2.mdl", {"//APPL T", "//ATTRIBUTES", "Agent_Info D 8", "Other D 8"}, "APIS"},
      {"QAVpost_x.mdl", {"//APPL T", "//ATTRIBUTES", "Post_Time D 8", "X D 8"}, "POST"},
      {"notpost.mdl", {"//APPL T", "//ATTRIBUTES", "Post_Time D 8", "X D 8"}, "APIS"},
      // //QUENDAL after another statement is ignored: what follows is clear text.
      {"late.mdl", {"//APPL T", "//QUENDAL", "//NAME T E 0", "//SOURCE SOCK"}, "SOCK"},
      // Comments and blank records do not count.
      {"comments.mdl", {"* //SOURCE ODBC", "//* //SOURCE ODBC", "", "\t", "//SOURCE FILE"}, "FILE"},
      {"nothing.mdl", {"//APPL T", "//NAME T E 0"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeOf(Write(c.name, Clear(c.records))), c.type) << c.name;
}

TEST_F(ExtrasTest, TypeOfPackedMetafiles) {
  std::vector<std::string> quendal = {"* packed", "//QUENDAL"};
  quendal.insert(quendal.end(), kOrders.begin(), kOrders.end());
  EXPECT_EQ(TypeOf(Write("q.mdl", Packed(quendal, "//QUENDAL"))), "FILE");

  std::vector<std::string> snmp = {"//SNMP ENTERPRISE", "//APPL T", "//NAME T E 0",
                                   "//SOURCE SOCK"};
  EXPECT_EQ(TypeOf(Write("s.mdl", Packed(snmp, "//SNMP"))), "SOCK");
  // With TEXT the records after //SNMP are clear.
  EXPECT_EQ(TypeOf(Write("t.mdl", Clear({"//SNMP TEXT", "//APPL T", "//SOURCE ODBC"}))), "ODBC");
}

// A metafile packed by the engine's writer program reads as the one packed here.
TEST_F(ExtrasTest, WriterProgramsMetafileUnpacksAndTellsItsType) {
  std::vector<std::string> records = {"//QUENDAL"};
  records.insert(records.end(), kOrders.begin(), kOrders.end());
  std::string metafile = dir_ + "/written.mdl";
  std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavmdl_writer";
  ASSERT_TRUE(qtest::RunProgram({writer, metafile}, Clear(records)).has_value())
      << "the metafile writer did not run";
  EXPECT_EQ(Read(metafile), Packed(records, "//QUENDAL"));
  EXPECT_EQ(TypeOf(metafile), "FILE");
  std::string output;
  EXPECT_EQ(Unpack(metafile, &output), 0);
  EXPECT_EQ(Read(dir_ + "/written.txt"), Clear(records));
}

TEST_F(ExtrasTest, TypeOfMissingOrUnnamedMetafile) {
  qtest::TraceCapture trace("ERROR");
  EXPECT_EQ(TypeOf(dir_ + "/missing.mdl"), "");
  // The call's own anchor is released with the database environment and block first: the
  // ODBC provider's, which have nothing to free here (no placeholder speaks).
  EXPECT_FALSE(trace.Has("free a ODBC SQL environment"));
  EXPECT_FALSE(trace.Has("free a ODBC management block"));
  char type[8] = "-";
  EXPECT_EQ(QAVP_GetDPtypeFromMetafile("", type, 1), 0);
  EXPECT_EQ(QAVP_GetDPtypeFromMetafile(nullptr, type, 1), 0);
  EXPECT_STREQ(type, "-");
}

}  // namespace
