// Column schema, column edit list and the export session driver.
#include "qys/schema.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "qys/attributes.h"
#include "qys/exporter.h"
#include "qys/source.h"
#include "test_support.h"

namespace {

using qys_test::PutLe32;

// DSKTAB as its attribute file names it, plus a column the file does not know.
void DescribeDisk(ColumnSchema* s) {
  // Each offset is the previous offset plus the previous length: 0, 4, 20, 26, 30 and 34. The last
  // column is 2 bytes long, so the input row is 36 bytes. The group and property names are passed
  // as null, so they have to come from the attribute file. The helper returns void because the
  // ASSERT macros can only be used in such a function.
  ASSERT_EQ(0u, s->describeProperty(0, 496, 0, nullptr, nullptr, nullptr, "DSKTAB", "TMZDIFF", 4, 0, 0, 0));
  ASSERT_EQ(0u, s->describeProperty(0, 452, 0, nullptr, nullptr, nullptr, "DSKTAB", "WRITETIME", 16, 0, 0, 4));
  ASSERT_EQ(0u, s->describeProperty(0, 452, 0, nullptr, nullptr, nullptr, "DSKTAB", "DISKNAME", 6, 0, 0, 20));
  ASSERT_EQ(0u, s->describeProperty(0, 496, 0, nullptr, nullptr, nullptr, "DSKTAB", "FREEPCT", 4, 0, 0, 26));
  ASSERT_EQ(0u, s->describeProperty(0, 496, 0, nullptr, nullptr, nullptr, "DSKTAB", "UNKNOWN", 4, 0, 0, 30));
  // SMALL has no attribute entry either, so the schema hides two of its six columns; tests that
  // count columns rely on this.
  ASSERT_EQ(0u, s->describeProperty(0, 500, 0, nullptr, nullptr, nullptr, "DSKTAB", "SMALL", 2, 0, 0, 34));
}

TEST(QysSchemaTest, ColumnsWithoutAttributeEntriesAreHiddenButBound) {
  ColumnSchema schema(QYS_FORMAT_BINARY);
  DescribeDisk(&schema);
  EXPECT_STREQ("Logical_Disk", schema.getObjectName());  // from the table through the attribute file
  EXPECT_STREQ("DSK", schema.getApplName());
  EXPECT_EQ(6, schema.getColumnCount());
  EXPECT_EQ(4, schema.getPropertyCount());  // TMZDIFF, WRITETIME, Disk_Name, Free_Percent
  // Hidden columns keep their place in the input row: the length reaches the end of SMALL, 34 + 2,
  // although SMALL is not a property.
  EXPECT_EQ(36, schema.getInputRowLength());
  // findColumn passes over hidden columns, while findAllColumn, given the name and its length,
  // finds them too.
  EXPECT_EQ(nullptr, schema.findColumn("UNKNOWN"));
  JQExporterColumn* unknown = schema.findAllColumn("UNKNOWN", 7);
  ASSERT_NE(nullptr, unknown);
  EXPECT_FALSE(unknown->visible());
  ASSERT_NE(nullptr, schema.getWriteTime());
  EXPECT_EQ("WRITETIME", schema.getWriteTime()->propertyName);
  EXPECT_EQ(1, schema.findProperty("Free_Percent")->scale);  // from the attribute file

  std::vector<uint8_t> in(36, 0);
  ASSERT_EQ(0u, schema.bindInputColumns(in.data()));
  // The hidden column is bound at its described offset, 30.
  EXPECT_EQ(in.data() + 30, unknown->inputData);
  // A schema takes one input row for its lifetime; a second bind is refused even when it gives the
  // same buffer.
  EXPECT_EQ(static_cast<JQXCode>(JQX_ColumnsAlreadyBound), schema.bindInputColumns(in.data()));
}

TEST(QysSchemaTest, BinaryRowsPadTextAndConvertNumbers) {
  ColumnSchema schema(QYS_FORMAT_BINARY);
  DescribeDisk(&schema);
  JQExporterColumn* free = schema.findProperty("Free_Percent");
  schema.setConvertNumeric(free);
  // The output starts as 0xEE, neither a blank nor a NUL, so a byte that the conversion skips
  // cannot pass for padding.
  std::vector<uint8_t> in(36, 0), out(256, 0xEE);
  ASSERT_EQ(0u, schema.bindInputColumns(in.data()));
  ASSERT_EQ(0u, schema.bindOutputColumns(out.data()));
  std::memcpy(in.data() + 4, "1261217101500000", 16);
  std::memcpy(in.data() + 20, "C:", 2);  // then NULs: padded with blanks
  // Scale 1 moves the decimal point one place: 12345 becomes "1234.5".
  PutLe32(in.data() + 26, 12345);
  // The second pass converts the same row again after the first has left its marks, such as the
  // padding flag on the column. The checks below see the output of the second pass.
  for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(0u, schema.transferData());
  JQExporterColumn* disk = schema.findProperty("Disk_Name");
  // Disk_Name is 6 bytes wide: the two characters stay and the four NULs behind them turn into
  // blanks.
  EXPECT_EQ("C:    ", std::string(reinterpret_cast<char*>(disk->outputData), 6));
  EXPECT_NE(0u, disk->flags & QYS_COL_PAD_REPORTED);
  EXPECT_EQ("1234.5", std::string(reinterpret_cast<char*>(free->outputData), 6));  // scale 1
  EXPECT_EQ(static_cast<JQXCode>(JQX_ColumnsAlreadyBound), schema.bindOutputColumns(out.data()));
}

TEST(QysSchemaTest, NumericTextUsesTheScale) {
  ColumnSchema schema(QYS_FORMAT_BINARY);
  JQExporterColumn* c = nullptr;
  ASSERT_EQ(0u, schema.describeProperty(0, 496, 0, "Grp", "Amount", nullptr, "T", "AMT", 4, 2, 9, 0, &c));
  // The scale belongs to the column and is set before the rows are converted; each step of it
  // divides the number by ten, so 12345 at scale 2 gives 123.45.
  c->scale = 2;
  schema.setConvertNumeric(c);
  std::vector<uint8_t> in(4), out(64, 0);
  schema.bindInputColumns(in.data());
  schema.bindOutputColumns(out.data());
  struct {
    int32_t value;
    const char* text;
  } cases[] = {{12345, "123.45"}, {-5, "-0.05"}, {0, "0.00"}};
  // All cases share one output buffer, and they run from longer to shorter text. "-0.05" is
  // written where "123.45" stood, so the rest of the field has to be cleared, or the string would
  // read "-0.055".
  for (const auto& k : cases) {
    PutLe32(in.data(), k.value);
    ASSERT_EQ(0u, schema.transferData());
    EXPECT_STREQ(k.text, reinterpret_cast<char*>(out.data())) << k.value;
  }
}

// Format 1 writes a number behind a blank, right-aligned in its display length: the 2-byte
// integers signed, as the 4-byte ones.
TEST(QysSchemaTest, DisplayRowsWriteNumbersAsText) {
  ColumnSchema schema(QYS_FORMAT_DISPLAY);
  DescribeDisk(&schema);
  JQExporterColumn* small = nullptr;
  // The names are given here instead of being looked up, which makes this column visible, unlike
  // SMALL in the same table. It starts at 36, right behind the row that DescribeDisk lays out, so
  // the input grows to 38 bytes.
  ASSERT_EQ(0u, schema.describeProperty(0, 500, 0, "Logical_Disk", "Small_Value", nullptr, "DSKTAB",
                                        "SMALLV", 2, 0, 0, 36, &small));
  // The expected texts below are 8 characters long because of this width: one leading blank and
  // then the number right-aligned in 7. For -5 that is the blank, five more blanks and "-5".
  ASSERT_EQ(7, small->displayLength);
  std::vector<uint8_t> in(38, 0), out(256, 0);
  // Both rows are bound after the last describeProperty call, so that the added column gets its
  // input and output places as well.
  schema.bindInputColumns(in.data());
  schema.bindOutputColumns(out.data());
  JQExporterColumn* free = schema.findProperty("Free_Percent");
  struct {
    int32_t free;
    int16_t small;
    const char* smallText;
  } cases[] = {{77, -5, "      -5"}, {-1, 32767, "   32767"}, {0, -32768, "  -32768"}};
  for (const auto& c : cases) {
    PutLe32(in.data() + 26, c.free);
    // The value is stored low byte first, going through uint16_t so that the bits of a negative
    // number are well defined: -5 is 0xFFFB and is stored as FB FF.
    in[36] = static_cast<uint8_t>(static_cast<uint16_t>(c.small) & 0xFF);
    in[37] = static_cast<uint8_t>(static_cast<uint16_t>(c.small) >> 8);
    ASSERT_EQ(0u, schema.transferData());
    const std::string freeText = std::to_string(c.free);
    // The expected text is built from the column's own display length, because that width is not
    // fixed by this test: the number is filled up with blanks on the left to displayLength + 1
    // characters.
    EXPECT_EQ(
        std::string(static_cast<size_t>(free->displayLength) + 1 - freeText.size(), ' ') + freeText,
        std::string(reinterpret_cast<char*>(free->outputData),
                    static_cast<size_t>(free->displayLength) + 1));
    EXPECT_EQ(c.smallText, std::string(reinterpret_cast<char*>(small->outputData), 8)) << c.small;
  }
}

// Attribute files of the case's own in place of the fixture's while the object lives.
class ScopedAttributeFiles {
 public:
  // The order matters. The temporary stream closes the file at the end of its statement, so the
  // text is on disk before ATTR1_Initialize runs. The old ATTRLIB value is copied before setenv,
  // since the pointer from getenv may not survive the change.
  explicit ScopedAttributeFiles(const std::string& text) {
    const std::filesystem::path dir = qys_test::CaseDirectory();
    std::ofstream(dir / "unix.atr") << text;
    if (const char* old = std::getenv("ATTRLIB")) old_ = old;
    setenv("ATTRLIB", dir.c_str(), 1);
    EXPECT_EQ(0, ATTR1_Initialize());
  }
  // Putting the variable back is not enough: the attribute files have to be loaded again, or later
  // tests would still look names up in this case's file.
  ~ScopedAttributeFiles() {
    setenv("ATTRLIB", old_.c_str(), 1);
    ATTR1_Initialize();
  }
  // Copying is ruled out because the destructor of a copy would put the old files back while the
  // first object is still in use.
  ScopedAttributeFiles(const ScopedAttributeFiles&) = delete;
  ScopedAttributeFiles& operator=(const ScopedAttributeFiles&) = delete;

 private:
  std::string old_;
};

// Three text columns of the group: C1 and C2 with the two property names, and C3, hidden,
// with the first one again.
void DescribeNameColumns(ColumnSchema* schema, const char* object, const char* first,
                         const char* second) {
  // The three columns are 8 bytes each, at offsets 0, 8 and 16. No table name is passed, so a
  // conversion that needs one has to take it from the schema or from the attribute files.
  ASSERT_EQ(0u,
            schema->describeProperty(0, 452, 0, object, first, nullptr, nullptr, "C1", 8, 0, 0, 0));
  ASSERT_EQ(
      0u, schema->describeProperty(0, 452, 0, object, second, nullptr, nullptr, "C2", 8, 0, 0, 8));
  ASSERT_EQ(0u, schema->describeProperty(QYS_COL_HIDDEN, 452, 0, object, first, nullptr, nullptr,
                                         "C3", 8, 0, 0, 16));
}

// The visible property names of the schema, in order, and those of the hidden columns.
std::vector<std::string> PropertyNames(ColumnSchema* schema, bool visible) {
  // The look-up goes through findAllColumn because C3 is hidden and findColumn would not return
  // it. A column that is not found is left out, so the result then differs from the expected list.
  std::vector<std::string> names;
  for (const char* column : {"C1", "C2", "C3"})
    if (JQExporterColumn* c = schema->findAllColumn(column, 2);
        c != nullptr && c->visible() == visible)
      names.push_back(c->propertyName);
  return names;
}

// Names a down-level server sends: the groups DISK and USER become their tables, and the
// properties DISK and USER their newer names; a hidden column keeps its name.
TEST(QysSchemaTest, DownLevelServerNamesAreConverted) {
  // Result 92 means that the object was renamed, 91 that a rename was due but no table name was
  // known, and 0 that the object name stays. "user" shows that the group name is matched without
  // regard to case. With 0 the properties are still converted; with 91 they are left as they were
  // sent.
  struct Case {
    const char* object;
    const char* table;
    JQXCode result;
    const char* objectAfter;
    std::vector<std::string> visibleAfter;
  } cases[] = {
      {"DISK", "DSKTAB", 92, "DSKTAB", {"Disk_Name", "User_Name"}},
      {"user", "SNAPTAB", 92, "SNAPTAB", {"Disk_Name", "User_Name"}},
      {"USER", nullptr, 91, "USER", {"DISK", "USER"}},
      {"Logical_Disk", "DSKTAB", 0, "Logical_Disk", {"Disk_Name", "User_Name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    // The capture is created before the check runs, so that it sees the messages written during
    // it.
    qtest::TraceCapture trace("ERROR FLOW");
    ColumnSchema schema(QYS_FORMAT_BINARY, nullptr, c.table, c.object);
    DescribeNameColumns(&schema, c.object, "DISK", "USER");
    // Both strings start with a marker, which shows whether the check wrote to them; it does so
    // only when it returns 92.
    std::string oldName = "untouched", newName = "untouched";
    EXPECT_EQ(c.result, schema.checkDownLevelServer(&oldName, &newName));
    EXPECT_STREQ(c.objectAfter, schema.getObjectName());
    EXPECT_EQ(c.visibleAfter, PropertyNames(&schema, true));
    // C3 carries the same property name as C1, yet only the visible one is converted.
    EXPECT_EQ(std::vector<std::string>{"DISK"}, PropertyNames(&schema, false));
    if (c.result == 92) {
      // The old name is reported as the caller wrote it, so "user" stays in lower case.
      EXPECT_EQ(c.object, oldName);
      EXPECT_EQ(c.table, newName);
      EXPECT_TRUE(trace.Has(std::string("Converting object name \"") + c.object +
                            "\" to table name \"" + c.table + "\"."));
    } else {
      EXPECT_EQ("untouched", oldName);
      EXPECT_EQ("untouched", newName);
    }
    if (c.result == 91)
      EXPECT_TRUE(trace.Has(std::string("Required table name not found for object name \"") +
                            c.object + "\"."));
  }
}

// Names an older exporter sends: a group UNIXDISK or UNIXUSER that the attribute files know
// only as a table becomes that table's group, and the properties DISK_NAME and USER_NAME
// that the group does not know become Disk and User (those it knows stay).
TEST(QysSchemaTest, DownLevelExporterNamesAreConverted) {
  // This file gives group Unix_Disk the properties Disk and User_Name. DISK_NAME is not among them
  // and becomes Disk, while USER_NAME matches User_Name apart from case and stays. The object has
  // to live through the whole loop, as every case looks names up in these files.
  ScopedAttributeFiles files(
      "appl UXD\ntabl UNIXDISK\nentr\nname Unix_Disk.Disk\ncolu DISKNM\n"
      "entr\nname Unix_Disk.User_Name\ncolu OWNER\n");
  struct Case {
    const char* object;
    JQXCode result;
    const char* objectAfter;
    std::vector<std::string> visibleAfter;
  } cases[] = {
      {"unixdisk", 92, "Unix_Disk", {"Disk", "USER_NAME"}},
      // Known by its group name: no rename, and the status of the last look-up (USER_NAME,
      // which the group knows).
      {"Unix_Disk", 0, "Unix_Disk", {"Disk", "USER_NAME"}},
      // Neither a group nor a table of the attribute files.
      {"UNIXUSER", JQX_InternalError, "UNIXUSER", {"DISK_NAME", "USER_NAME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    // No table name is given: the new group name has to come from the attribute files, where
    // "unixdisk" is found as table UNIXDISK.
    ColumnSchema schema(QYS_FORMAT_BINARY, nullptr, nullptr, c.object);
    DescribeNameColumns(&schema, c.object, "DISK_NAME", "USER_NAME");
    std::string oldName = "untouched", newName = "untouched";
    EXPECT_EQ(c.result, schema.checkDownLevelExporter(&oldName, &newName));
    EXPECT_STREQ(c.objectAfter, schema.getObjectName());
    EXPECT_EQ(c.visibleAfter, PropertyNames(&schema, true));
    EXPECT_EQ(std::vector<std::string>{"DISK_NAME"}, PropertyNames(&schema, false));
    // On a rename the two strings receive the name as sent and the group name that replaced it;
    // with any other result both keep the marker.
    EXPECT_EQ(c.result == 92 ? c.object : "untouched", oldName);
    EXPECT_EQ(c.result == 92 ? c.objectAfter : "untouched", newName);
  }
}

TEST(QysSchemaTest, WideColumnsBecomeUcs2) {
  ColumnSchema schema(QYS_FORMAT_BINARY);
  JQExporterColumn* c = nullptr;
  ASSERT_EQ(0u, schema.describeProperty(QYS_COL_WIDE, 1022, 0, "Grp", "Label", nullptr, "T", "LBL", 4, 0, 0, 0, &c));
  // The four input bytes hold three characters, since C3 84 is the UTF-8 form of one letter. The
  // output is therefore 6 bytes, two for each character with the low byte first.
  std::vector<uint8_t> in = {0xC3, 0x84, 'b', ' '}, out(64, 0xEE);  // "Äb "
  schema.bindInputColumns(in.data());
  schema.bindOutputColumns(out.data());
  ASSERT_EQ(0u, schema.transferData());
  // The trailing blank is kept as a character of its own, because the column is not marked as a
  // long one.
  std::vector<uint8_t> expected = {0xC4, 0x00, 'b', 0x00, ' ', 0x00};
  EXPECT_EQ(expected, std::vector<uint8_t>(out.begin(), out.begin() + 6));
}

// A counted-string column gives its text only where the schema asks for it (the database
// exporter); elsewhere it is padded as every character column is. A column too narrow for
// the length word holds no text.
TEST(QysSchemaTest, CountedStringsGiveTheirTextWhenAsked) {
  // A counted value starts with a 2-byte length, low byte first. Length 3 takes "abc" and drops
  // the "d" behind it. Length 9 is cut to the 6 bytes that are left and then ends at the NUL,
  // which gives "ab". In a column of 2 bytes nothing follows the length, and in one of 1 byte the
  // length does not fit, so both come out blank. When not asked, the value is cut at its first
  // NUL, the second byte of the length, so only the 3 remains.
  struct Case {
    bool asked;
    int16_t width;
    std::vector<uint8_t> in;
    std::string out;
  } cases[] = {
      {true, 8, {3, 0, 'a', 'b', 'c', 'd', 0, 0}, "abc     "},
      {true, 8, {9, 0, 'a', 'b', 0, 'd', 'e', 'f'}, "ab      "},  // the text ends at a NUL
      {true, 2, {1, 0}, "  "},
      {true, 1, {'x'}, " "},
      {false, 8, {3, 0, 'a', 'b', 'c', 0, 0, 0}, "\x03       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ColumnSchema schema(QYS_FORMAT_BINARY);
    JQExporterColumn* column = nullptr;
    ASSERT_EQ(0u, schema.describeProperty(0, 460, 0, "Grp", "Note", nullptr, "T", "NOTE", c.width,
                                          0, 0, 0, &column));
    if (c.asked) schema.setFlags(QYS_SCH_COUNTED_TEXT);
    std::vector<uint8_t> in = c.in, out(64, 0xEE);
    schema.bindInputColumns(in.data());
    schema.bindOutputColumns(out.data());
    ASSERT_EQ(0u, schema.transferData());
    // Exactly the column's width is compared, so padding that stops short would show up as 0xEE.
    EXPECT_EQ(c.out,
              std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(c.width)));
  }
}

TEST(QysSchemaTest, EditListKeepsOnlyListedAttributes) {
  std::filesystem::path dir = qys_test::CaseDirectory();
  std::string list =
      "* comment line\n"
      " indented comment\n"
      "\n"
      "Logical_Disk.Disk_Name ; trailing comment\n"
      "Logical_Disk.TMZDIFF\n"
      "NoDot\n"
      "Other_Group.*\n";
  qys_test::WriteBytes(dir / "columns.lst", std::vector<uint8_t>(list.begin(), list.end()));
  ColumnEditList edits;
  ASSERT_EQ(0u, edits.buildList((dir / "columns.lst").c_str()));
  // Three lines count: the two Logical_Disk names and the wildcard. Comments, the empty line and
  // the name without a dot do not.
  EXPECT_EQ(3, edits.validEntries());
  EXPECT_TRUE(edits.findColumn("Other_Group", "Anything"));

  ColumnSchema schema(QYS_FORMAT_BINARY);
  DescribeDisk(&schema);
  // Editing sets a flag on the columns that are not listed and leaves them in the schema, which is
  // why findProperty still returns Free_Percent below. The columns removed are WRITETIME and
  // Free_Percent; the hidden ones are still counted as exported.
  ASSERT_EQ(0u, edits.editColumnList(&schema));
  EXPECT_EQ(2 + 2, schema.getExportedColumnCount());  // six described, two visible ones removed
  EXPECT_NE(0u, schema.findProperty("Free_Percent")->flags & QYS_COL_REMOVED);
  EXPECT_EQ(0u, schema.findProperty("Disk_Name")->flags & QYS_COL_REMOVED);

  ColumnEditList missing;
  // A list file that does not exist is no error; it gives an empty list.
  EXPECT_EQ(0u, missing.buildList((dir / "none.lst").c_str()));
  EXPECT_EQ(0, missing.validEntries());
}

// A source of scripted rows with one visible property.
class ScriptedSource : public JQDataSource {
 public:
  explicit ScriptedSource(int rows) : JQDataSource(nullptr), rows_(rows) {}
  JQXCode initInstance() override { return 0; }
  // The format is stored first because describeColumns creates the schema with it. Describing here
  // means that schema_ is set by the time open hands it out.
  JQXCode startSession(JQDataExporter*, int32_t format) override {
    format_ = format;
    return describeColumns();
  }
  JQXCode open(ColumnSchema** schema) override {
    *schema = schema_;
    return 0;
  }
  // The rows carry 1, 2, 3 and so on, written into the buffer that the schema reads from. With 5
  // rows the sixth call reports the end of the data, and so does any later call.
  JQXCode fetch() override {
    if (fetched_ >= rows_) return JQX_EndOfData;
    PutLe32(row_, ++fetched_);
    return 0;
  }
  JQXCode close(JQXCode status) override {
    closedWith = status;
    closed = true;
    return 0;
  }
  JQXCode endSession() override { return 0; }
  JQXCode describeColumns() override {
    schema_ = new ColumnSchema(format_);
    // The column name has no attribute entry, so visibility depends on the property name passed
    // here. With null the column stays hidden and the schema has nothing to export.
    schema_->describeProperty(0, 496, 0, "Grp", withProperty ? "Count" : nullptr, "APPL", "TAB", "UNKNOWNCOL", 4, 0,
                              0, 0);
    // The schema keeps pointing into row_, so this object must outlive any use of the schema.
    schema_->bindInputColumns(row_);
    specifyConnectionParameters("Grp", "APPL", "TAB");
    return 0;
  }
  // Read while the session starts, so a test has to set it before driveExport.
  bool withProperty = true;
  bool closed = false;
  // Starts at a value other than 0, so that a close that did not happen cannot be taken for one
  // with success.
  JQXCode closedWith = 999;

 private:
  int rows_;
  int fetched_ = 0;
  uint8_t row_[4] = {};
};

class ScriptedExporter : public JQDataExporter {
 public:
  ScriptedExporter() : JQDataExporter(2, nullptr) {}
  JQXCode startSession() override {
    ++derivedStarts;
    return 0;
  }
  JQXCode extractRouteParameters(const uint8_t*, size_t) override { return 0; }
  JQXCode exportRow() override { return 0; }
  // The output row is bound once the sample begins, when the exporter already holds the source's
  // schema.
  JQXCode beginSample() override { return schema_->bindOutputColumns(out_); }
  // Rows are counted from 1, so failRow 3 fails the third row and failRow 0 fails none.
  JQXCode processRow() override { return ++rows == failRow ? JQX_DBError : 0; }
  JQXCode endSample() override { return endSampleStatus; }
  // The base class does its own work first; its result is dropped so that the test alone decides
  // how this stage ends.
  JQXCode endProcessSample(JQXCode status) override {
    JQDataExporter::endProcessSample(status);
    return endProcessStatus;
  }
  int derivedStarts = 0;
  int rows = 0;
  int failRow = 0;
  JQXCode endSampleStatus = 0;
  JQXCode endProcessStatus = 0;

 private:
  uint8_t out_[64] = {};
};

TEST(QysSessionTest, StagesAndTheirResults) {
  // The exported count shows how far a run got. A bad format is refused before the exporter
  // starts, so the count stays -1 and the source is not closed. A failing row or endSample gives
  // 0, even though rows were processed before it. A failing endProcessSample keeps the 5, because
  // the sample itself was complete by then.
  struct {
    const char* name;
    int rows;
    int format;
    bool property;
    int failRow;
    JQXCode endSample;
    JQXCode endProcess;
    JQXCode status;
    int32_t exported;
    bool closed;
  } cases[] = {
      {"all rows", 5, 2, true, 0, 0, 0, 0, 5, true},
      {"no rows", 0, 2, true, 0, 0, 0, 0, 0, true},
      {"bad format", 5, 3, true, 0, 0, 0, JQX_InvalidOutputFormat, -1, false},
      {"no properties", 5, 2, false, 0, 0, 0, JQX_NoProperties, 0, true},
      {"third row fails", 5, 2, true, 3, 0, 0, JQX_DBError, 0, true},
      {"endSample fails", 5, 2, true, 0, JQX_SMTPError, 0, JQX_SMTPError, 0, true},
      {"endProcessSample fails", 5, 2, true, 0, 0, JQX_DSError, JQX_DSError, 5, true},
  };
  for (const auto& c : cases) {
    // Each case needs a new source and a new exporter, since both count their calls and rows.
    ScriptedSource source(c.rows);
    source.withProperty = c.property;
    ScriptedExporter exporter;
    exporter.failRow = c.failRow;
    exporter.endSampleStatus = c.endSample;
    exporter.endProcessStatus = c.endProcess;
    // A value that no run reports, to tell a count of 0 from one that was not written.
    int32_t exported = -1;
    EXPECT_EQ(c.status, exporter.driveExport(&source, c.format, &exported)) << c.name;
    EXPECT_EQ(c.exported, exported) << c.name;
    EXPECT_EQ(c.closed, source.closed) << c.name;
    // The status given to close equals the one driveExport returns, even when endProcessSample
    // fails, so the source is closed after that stage.
    if (c.closed) EXPECT_EQ(c.status, source.closedWith) << c.name;  // the source hears the outcome
    EXPECT_EQ(c.format == 3 ? 0 : 1, exporter.derivedStarts) << c.name;
  }
}

TEST(QysSessionTest, NullSourceExportsNothing) {
  JQNullSource source;
  ScriptedExporter exporter;
  int32_t exported = -1;
  // An empty schema has no property to export.
  EXPECT_EQ(static_cast<JQXCode>(JQX_NoProperties), exporter.driveExport(&source, 2, &exported));
  // The count is written as 0 here too, in place of the -1 it started with.
  EXPECT_EQ(0, exported);
  EXPECT_EQ(static_cast<JQXCode>(JQX_EndOfData), source.fetch());
}

TEST(QysSessionTest, NamesSetOnTheExporterAreKept) {
  ScriptedSource source(1);
  ScriptedExporter exporter;
  // The object name set here wins over the source's "Grp", while the application name, left null,
  // is filled from the source's "APPL" during the export.
  exporter.specifyTarget("Mine", nullptr, "");
  int32_t exported = 0;
  ASSERT_EQ(0u, exporter.driveExport(&source, 2, &exported));
  EXPECT_STREQ("Mine", exporter.getObjectName());
  EXPECT_STREQ("APPL", exporter.getApplName());
  EXPECT_STREQ("TAB", exporter.getTableName());
}

}  // namespace
