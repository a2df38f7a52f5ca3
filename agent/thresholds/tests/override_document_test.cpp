// Override documents as the file and the "thresh:" command deliver them: what the reader
// builds, and how a situation read again merges into its listed tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "qfn/bss1.h"
#include "qgnlimits/thresholds.h"
#include "qtest/trace_capture.h"
#include "test_request.h"

using limitstest::Listed;

namespace {

using limitstest::Parse;

// One document and the tree it must leave. In a picture each key is a brace pair opening with
// column=value, the situation itself having an empty column, and each threshold is column:value,
// in document order. So {=G2 {NAME=a VALUE:7}} is situation G2 with one key that holds one
// threshold.
struct GrammarCase {
  const char* what;
  std::string document;
  const char* situation;
  std::string picture;
  const char* traced;  // a line the parse traces, or ""
};

// The list lasts as long as the process, so each document uses situation names of its own: a
// repeated name would merge into the earlier tree instead of showing what one document builds.
TEST(OverrideDocumentTest, GrammarBuildsTheTreeOfEachSituation) {
  const std::string longText(5000, 'x');
  const GrammarCase cases[] = {
      {"a root of any name carries the situations",
       "<overrides><situation name=\"G1A\"><threshold column=\"VALUE\" value=\"5\"/></situation>"
       "<situation name=\"G1B\"/></overrides>",
       "G1A", "{=G1A VALUE:5}", "Didn't find match for tag overrides."},
      {"the second situation of the same root", "<r><situation name=\"G1C\"/></r>", "G1C", "{=G1C}",
       "Didn't find match for r."},
      {"attribute names in any case",
       "<situation Name=\"G2\"><key COLUMN=\"name\" Value=\"a\"><threshold Column=\"value\" "
       "VALUE=\"7\"/></key></situation>",
       "G2", "{=G2 {NAME=a VALUE:7}}", ""},
      {"a 15-character column keeps 11, upper-cased",
       "<situation name=\"G3\"><threshold column=\"abcdefghijklmno\" value=\"1\"/></situation>",
       "G3", "{=G3 ABCDEFGHIJK:1}", ""},
      {"text wins over the value attribute, trimmed",
       "<situation name=\"G4\"><threshold column=\"VALUE\" value=\"1\">  42 \n</threshold>"
       "</situation>",
       "G4", "{=G4 VALUE:42}", "Threshold = 42"},
      {"a text of 5000 characters keeps 4001",
       "<situation name=\"G5\"><threshold column=\"VALUE\">" + longText +
           "</threshold></situation>",
       "G5", "{=G5 VALUE:" + longText.substr(0, 4001) + "}", ""},
      {"a default element without attributes matches every row",
       "<situation name=\"G6\"><default><threshold column=\"VALUE\" value=\"9\"/></default>"
       "</situation>",
       "G6", "{=G6 {= VALUE:9}}", "key element specified without a column or value!"},
      {"a situation without a name is read as DUMMY SIT",
       "<situation><threshold column=\"VALUE\" value=\"3\"/></situation>", "DUMMY SIT",
       "{=DUMMY SIT VALUE:3}", "situation element does not have a name attributes!"},
      {"a threshold without column or value", "<situation name=\"G7\"><threshold/></situation>",
       "G7", "{=G7 :}", ""},
      {"keys and thresholds outside every situation are not kept",
       "<r><key column=\"NAME\" value=\"a\"><threshold column=\"VALUE\">8</threshold></key>"
       "<situation name=\"G8\"><key column=\"NAME\" value=\"b\"/><threshold column=\"VALUE\" "
       "value=\"2\"/></situation></r>",
       "G8", "{=G8 {NAME=b} VALUE:2}", ""},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.what);
    qtest::TraceCapture trace;
    Parse(c.document);
    EXPECT_EQ(Listed(c.situation), c.picture);
    // An empty string makes no claim about the trace; it does not mean that nothing was traced.
    if (c.traced[0] != '\0') {
      EXPECT_TRUE(trace.Has(c.traced)) << trace.Text();
    }
  }
  // G1B came with the first case's document, whose row checks G1A alone.
  EXPECT_EQ(Listed("G1B"), "{=G1B}");
}

TEST(OverrideDocumentTest, SituationReadAgainReplacesValuesAndAppendsWhatIsNew) {
  qtest::TraceCapture trace;
  Parse(
      "<situation name=\"M1\"><key column=\"NAME\" value=\"a\"><threshold column=\"VALUE\" "
      "value=\"1\"/></key><threshold column=\"VALUE\" value=\"2\"/></situation>");
  Parse(
      "<situation name=\"M1\"><key column=\"NAME\" value=\"a\"><threshold column=\"VALUE\" "
      "value=\"10\"/><threshold column=\"COUNT\" value=\"3\"/></key><key column=\"NAME\" "
      "value=\"b\"><threshold column=\"VALUE\" value=\"4\"/></key></situation>");
  // In key a, VALUE goes from 1 to 10 and COUNT is appended. VALUE:2 stays because the second
  // document has no threshold at that level, and key b, matching nothing, lands after it rather
  // than beside key a.
  EXPECT_EQ(Listed("M1"), "{=M1 {NAME=a VALUE:10 COUNT:3} VALUE:2 {NAME=b VALUE:4}}");
  EXPECT_TRUE(trace.Has("Updating existing list entry for sitname <M1>"));
  EXPECT_TRUE(trace.Has("Updating threshold to <10>, prev value <1> for column <VALUE>"));

  // Twice in one document: the second merges into the first; a key without children
  // changes nothing.
  Parse(
      "<r><situation name=\"M2\"><threshold column=\"VALUE\" value=\"1\"/><key column=\"NAME\" "
      "value=\"a\"><threshold column=\"VALUE\" value=\"5\"/></key></situation>"
      "<situation name=\"M2\"><threshold column=\"VALUE\" value=\"6\"/><key column=\"NAME\" "
      "value=\"a\"/></situation></r>");
  // Situations are applied in document order, so 6 replaces 1, while key a keeps its 5.
  EXPECT_EQ(Listed("M2"), "{=M2 VALUE:6 {NAME=a VALUE:5}}");
}

// A command whose document breaks off is refused whole: not even the situations closed
// before the break are listed or merged.
TEST(OverrideDocumentTest, BrokenCommandChangesNothing) {
  qtest::TraceCapture trace;
  // BM is listed beforehand so that the broken document holds both a merge, 2 over 1, and a new
  // name, B1.
  Parse("<situation name=\"BM\"><threshold column=\"VALUE\" value=\"1\"/></situation>");
  ASSERT_EQ(Listed("BM"), "{=BM VALUE:1}");
  // The text ends inside B2's key tag, when B1 and BM are already closed and waiting in the
  // reader's state. The nonzero status makes ParseCommandText skip ApplyClosedSituations, and they
  // are dropped with that state.
  Parse(
      "<r><situation name=\"B1\"/><situation name=\"BM\"><threshold column=\"VALUE\" "
      "value=\"2\"/></situation><situation name=\"B2\"><key column=\"NAME\"");
  EXPECT_EQ(Listed("B1"), "");
  EXPECT_EQ(Listed("BM"), "{=BM VALUE:1}");
  EXPECT_EQ(Listed("B2"), "");
  EXPECT_TRUE(trace.Has("Parse error ")) << trace.Text();
  Parse("");
  EXPECT_TRUE(trace.Has("Input string or length invalid. Abort request."));
}

// ---- the file ----

class OverrideFileTest : public ::testing::Test {
 protected:
  // The directory is shared by these tests and is not emptied afterwards; writing a name again
  // replaces its text.
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const char* root = getenv("QUENDAL_TEST_ROOT");
    std::filesystem::path dir =
        std::filesystem::path(root != nullptr ? root : "/tmp") / "override_file";
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before a reader gets the path.
    std::ofstream(path) << text;
    return path;
  }
  // Points VEXO_THRESHOLDS at the path, runs the plug-in's own read and returns its status. The
  // variable belongs to the whole process, so reads must follow one another.
  uint32_t Read(const std::filesystem::path& path) {
    std::string assignment = "VEXO_THRESHOLDS=" + path.string();
    BSS1_PutEnv(assignment.c_str());
    return QGN_InitializePredicateParser();
  }
};

TEST_F(OverrideFileTest, FileLargerThanOnePieceIsReadWhole) {
  // Situations spread over several 10,240-byte pieces, one element split by a piece end.
  std::string text = "<overrides>\n";
  for (int i = 0; i < 400; ++i) {
    // The padding runs from 0 to 78 spaces, for example 65 for i = 5 and 0 for i = 7, so the
    // elements do not fall at regular distances from the piece ends.
    text += "<situation name=\"F" + std::to_string(i) + "\"><threshold column=\"VALUE\">" +
            std::to_string(i) + "</threshold></situation>" + std::string(i % 7 * 13, ' ') + "\n";
  }
  text += "</overrides>\n";
  // Two pieces hold 20,480 bytes, so a text this long needs at least three, one of them neither
  // first nor last.
  ASSERT_GT(text.size(), 30000u);
  EXPECT_EQ(Read(Write("large.xml", text)), 0u);
  EXPECT_EQ(Listed("F0"), "{=F0 VALUE:0}");
  EXPECT_EQ(Listed("F399"), "{=F399 VALUE:399}");
}

TEST_F(OverrideFileTest, MissingBrokenAndEmptyFilesFail) {
  qtest::TraceCapture trace;
  // Writing x only gets the directory made and its path known; nothing here writes missing.xml.
  std::filesystem::path missing = Write("x", "").parent_path() / "missing.xml";
  EXPECT_EQ(Read(missing), static_cast<uint32_t>(ENOENT));
  EXPECT_TRUE(trace.Has("Unable to open user threshold file: " + missing.string()));

  std::filesystem::path broken =
      Write("broken.xml", "<r>\n<situation name=\"FB1\"/>\n<situation name=\"FB2\">\n<key");
  uint32_t status = Read(broken);
  EXPECT_NE(status, 0u);
  // Unlike a broken command, a broken file keeps the situations closed before the break. FB2 was
  // still open, so it is not listed.
  EXPECT_EQ(Listed("FB1"), "{=FB1}");
  EXPECT_EQ(Listed("FB2"), "");
  EXPECT_TRUE(trace.Has("Parse error ")) << trace.Text();
  EXPECT_TRUE(trace.Has(" in " + broken.string() + ", line ")) << trace.Text();

  // The file opens, but a document without a root element is not well-formed XML, so the failure
  // comes from the parse.
  EXPECT_NE(Read(Write("empty.xml", "")), 0u);
}

// A FIFO, a directory or a device at the file's path is no file to read: refused at once,
// with its reason traced, never waited on (a FIFO's open would wait for a writer).
TEST_F(OverrideFileTest, WhatIsNoRegularFileIsRefusedAtOnce) {
  const std::filesystem::path dir = Write("x", "").parent_path();
  const std::filesystem::path fifo = dir / "fifo.xml";
  // mkfifo fails on a name that exists, and the directory outlives a run, so a FIFO left by an
  // earlier one has to go first.
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each would trouble a plain reader differently: the FIFO blocks in open, the directory opens
  // but cannot be read as a file, and /dev/zero has no end.
  for (const std::filesystem::path& path : {fifo, dir, std::filesystem::path("/dev/zero")}) {
    qtest::TraceCapture trace;
    // The read gets a thread of its own so that the test can stop waiting for it. A future from
    // std::async blocks in its destructor until the thread ends, so a stuck read has to be
    // released before this pass is left.
    auto read = std::async(std::launch::async, [&] { return Read(path); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the waiting open go before failing.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // Closing gives the released reader an end of file. The non-blocking open fails when nobody
      // has the FIFO open for reading, hence the check.
      if (writer >= 0) close(writer);
      ADD_FAILURE() << path << " was waited on";
      read.wait();
      continue;
    }
    // All three kinds share one status, which differs from the ENOENT of a missing file.
    EXPECT_EQ(read.get(), static_cast<uint32_t>(EINVAL)) << path;
    EXPECT_TRUE(trace.Has("Unable to open user threshold file: " + path.string())) << path;
    EXPECT_TRUE(trace.Has("not a regular file")) << path << trace.Text();
  }
}

}  // namespace
