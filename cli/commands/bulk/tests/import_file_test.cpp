// A bulk file read back as tables of cases: the checks of plain situation and policy
// files, the columns and values built from them, the refused names and ciphers, the
// statements, and the bytes read through the Unicode I/O library.
#include "qclbulk/import_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qbscore/cry.h"
#include "qclbulk/recovery_file.h"
#include "qclcore/text_utilities.h"
#include "qclcore/xml_document.h"

namespace {

using qcl::bulk::ImportObject;
using qcl::bulk::ObjectKind;
using Columns = std::vector<std::pair<std::string, std::string>>;

// A plain situation row that passes the checks, with 27 columns. The order matters to the tests:
// LSTUSRPRF stands at index 13, where one test erases it, and TEXT comes last, where others drop
// or replace it through back().
Columns SituationColumns() {
  return {{"SITNAME", "Disk_Low"},
          {"ADVISE", "*NONE"},
          {"AFFINITIES", ""},
          {"ALERTLIST", "*NO"},
          {"AUTOSOPT", "YNY"},
          {"AUTOSTART", "*YES"},
          {"CMD", ""},
          {"DESTNODE", ""},
          {"HUB", ""},
          {"LOCFLAG", ""},
          {"LSTCCSID", "en_US"},
          {"LSTDATE", "1261229120000000"},
          {"LSTRELEASE", ""},
          {"LSTUSRPRF", "olduser"},
          {"NOTIFYARGS", ""},
          {"NOTIFYOPTS", ""},
          {"OBJECTLOCK", ""},
          {"PDT", "*IF *VALUE x *LT 10"},
          {"PRNAMES", ""},
          {"QIBSCOPE", "E"},
          {"REEV_DAYS", ""},
          {"REEV_TIME", ""},
          {"REFLEXOK", ""},
          {"SENDMSGQ", ""},
          {"SITINFO", "SEV=Critical"},
          {"SOURCE", ""},
          {"TEXT", ""}};
}

// Values are pasted in without escaping, so a caller has to pass text that is already valid XML,
// such as "Restart &amp; notify".
std::string Row(const Columns& columns) {
  std::string row = "<ROW>";
  for (const auto& [tag, value] : columns) row += "<" + tag + ">" + value + "</" + tag + ">";
  return row + "</ROW>";
}

std::string SituationText(const Columns& columns, const char* root = "TABLE") {
  return std::string("<") + root + ">" + Row(columns) + "</" + root + ">";
}

// Works on its own copy, so the caller's list is unchanged. A tag that is not in the list changes
// nothing and raises no error, so a misspelt one would leave the case testing the unmodified row.
Columns Replaced(Columns columns, const std::string& tag, const std::string& value) {
  for (auto& column : columns)
    if (column.first == tag) column.second = value;
  return columns;
}

// A policy's description row with 20 columns. Unlike the plain situation row it carries
// QIBCLASSID, here empty, and it already includes DISTRIBUTION.
Columns Description(const std::string& name) {
  return {{"PCYNAME", name},
          {"PCYOPT", "N"},
          {"TEXT", "Restart &amp; notify"},
          {"AFFINITIES", ""},
          {"HUB", ""},
          {"HNOCOL", ""},
          {"LOCFLAG", ""},
          {"LSTCCSID", ""},
          {"OBJECTLOCK", ""},
          {"QIBSCOPE", ""},
          {"SOURCE", ""},
          {"QIBCLASSID", ""},
          {"AUTOSTART", "*YES"},
          {"COMPOPT", "*NO"},
          {"LMTRESTART", "*NO"},
          {"LSTDATE", "1"},
          {"LSTRELEASE", ""},
          {"LSTUSRPRF", "x"},
          {"RESERVED", ""},
          {"DISTRIBUTION", "a,b"}};
}

// An activity row with 16 columns, deliberately usable as unsorted input: PCYNAME comes first and
// LSTDATE follows TYPESTR, so a sorted result cannot come from the input order.
Columns Activity(const std::string& policy, const std::string& name) {
  return {{"PCYNAME", policy}, {"ACTINFO", ""},   {"ACTINFO2", ""}, {"ACTNAME", name},
          {"ATTRIBUTES", ""},  {"AUTOSOPT", ""},  {"CCTKEY", ""},   {"CMD", "run"},
          {"LOCFLAG", ""},     {"PREDSPECS", ""}, {"SOURCE", ""},   {"TYPESTR", "*ACT"},
          {"LSTDATE", "1"},    {"NOCOL", ""},     {"NOCOL1", ""},   {"RESERVED", ""}};
}

// Each inner vector becomes one TABLE, and an empty vector gives a table without rows. Tags and
// rows stand on lines of their own, which the enciphered policy case relies on because it
// enciphers the text line by line.
std::string PolicyText(const std::vector<std::vector<std::string>>& tables) {
  std::string text = "<POLICY>\n";
  for (const auto& rows : tables) {
    text += "<TABLE>\n";
    for (const std::string& row : rows) text += row + "\n";
    text += "</TABLE>\n";
  }
  return text + "</POLICY>\n";
}

// Returns -1 when the text does not parse, which keeps a malformed test text apart from the
// validator's own results, 0 and 6. The document has to stay alive while the validator walks its
// tree.
int ValidateSituation(const std::string& text) {
  QOP_XML document;
  if (document.parseMessage(text.c_str(), static_cast<int>(text.size())) != 0) return -1;
  return qcl::bulk::validateSitExport(document.getRoot());
}

std::string Cipher(const std::string& text) {
  char* cipher = nullptr;
  // The buffer handed back is the caller's to release with CRY_Free, so the text is copied into a
  // string first. A null buffer gives an empty string after the failure is recorded.
  EXPECT_EQ(0, writeToEncriptfile(text.c_str(), &cipher));
  std::string out = cipher != nullptr ? cipher : "";
  if (cipher != nullptr) CRY_Free(cipher);
  return out;
}

TEST(ImportChecks, PlainSituationFiles) {
  Columns more = SituationColumns();
  // DISTRIBUTION and a second DESTNODE bring the row to 29 columns, one more than the 28 that are
  // accepted.
  more.emplace_back("DISTRIBUTION", "a");
  more.emplace_back("DESTNODE", "");
  Columns fewer = SituationColumns();
  fewer.pop_back();
  Columns classId = SituationColumns();
  // The last column is replaced, not added to, so the row still has 27 columns. The refusal
  // therefore comes from the column's name and not from the count; the unknown column below works
  // the same way.
  classId.back() = {"QIBCLASSID", "5140"};
  Columns unknown = SituationColumns();
  unknown.back() = {"OTHER", ""};
  struct Case {
    const char* what;
    std::string text;
    int result;
  };
  // REEV_TIME is read as six digits of hours, minutes and seconds: 235959 passes, 240000 has too
  // high an hour, 006000 has 60 minutes and 12345 is one digit short. REEV_DAYS ends at 999. Both
  // may be empty, as they are in the unmodified row. An empty HUB or ALERTLIST passes too, while
  // an empty AUTOSTART, SITNAME or PDT does not.
  const Case cases[] = {
      {"27 children", SituationText(SituationColumns()), 0},
      {"28 with DISTRIBUTION", SituationText([] {
         Columns c = SituationColumns();
         // DISTRIBUTION is the one column allowed beyond the 27, so this row is built apart from
         // the one with 29.
         c.emplace_back("DISTRIBUTION", "a");
         return c;
       }()),
       0},
      {"26 children", SituationText(fewer), 6},
      {"29 children", SituationText(more), 6},
      {"root not TABLE", SituationText(SituationColumns(), "TABLES"), 6},
      {"QIBCLASSID", SituationText(classId), 6},
      {"AUTOSTART empty", SituationText(Replaced(SituationColumns(), "AUTOSTART", "")), 6},
      {"AUTOSTART *SYN", SituationText(Replaced(SituationColumns(), "AUTOSTART", "*SYN")), 0},
      {"ALERTLIST empty", SituationText(Replaced(SituationColumns(), "ALERTLIST", "")), 0},
      {"HUB empty", SituationText(Replaced(SituationColumns(), "HUB", "")), 0},
      {"HUB X", SituationText(Replaced(SituationColumns(), "HUB", "X")), 6},
      {"SITNAME empty", SituationText(Replaced(SituationColumns(), "SITNAME", "")), 6},
      {"PDT empty", SituationText(Replaced(SituationColumns(), "PDT", "")), 6},
      {"QIBSCOPE two", SituationText(Replaced(SituationColumns(), "QIBSCOPE", "EE")), 6},
      {"REEV_TIME 240000", SituationText(Replaced(SituationColumns(), "REEV_TIME", "240000")), 6},
      {"REEV_TIME 12345", SituationText(Replaced(SituationColumns(), "REEV_TIME", "12345")), 6},
      {"REEV_TIME 235959", SituationText(Replaced(SituationColumns(), "REEV_TIME", "235959")), 0},
      {"REEV_TIME 006000", SituationText(Replaced(SituationColumns(), "REEV_TIME", "006000")), 6},
      {"REEV_DAYS 1000", SituationText(Replaced(SituationColumns(), "REEV_DAYS", "1000")), 6},
      {"REEV_DAYS -1", SituationText(Replaced(SituationColumns(), "REEV_DAYS", "-1")), 6},
      {"REEV_DAYS 999", SituationText(Replaced(SituationColumns(), "REEV_DAYS", "999")), 0},
      {"an unknown column", SituationText(unknown), 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, ValidateSituation(c.text)) << c.what;
}

// This check takes the text and parses it itself, so it has two kinds of failure: 8 for text that
// is not XML and 6 for XML with the wrong shape or values.
TEST(ImportChecks, PlainPolicyFiles) {
  const std::string description = Row(Description("P1"));
  const std::string first = Row(Activity("P1", "A1")), second = Row(Activity("P1", "A2"));
  struct Case {
    const char* what;
    std::string text;
    int result;
  };
  Columns badStart = Replaced(Description("P1"), "AUTOSTART", "");
  // The first table holds the description and the second the activities, at least one of them, and
  // each activity repeats the policy's PCYNAME. Swapped rows, a third table, an activity of P2
  // under P1 or an empty second table all give 6.
  const Case cases[] = {
      {"two tables", PolicyText({{description}, {first, second}}), 0},
      {"activity first", PolicyText({{first}, {description, second}}), 6},
      {"three tables", PolicyText({{description}, {first}, {second}}), 6},
      {"another PCYNAME", PolicyText({{description}, {first, Row(Activity("P2", "A2"))}}), 6},
      {"no activity", PolicyText({{description}, {}}), 6},
      {"AUTOSTART empty", PolicyText({{Row(badStart)}, {first}}), 6},
      {"a row of 17",
       PolicyText({{description}, {first, "<ROW>" + std::string(17 * 7, ' ') + "</ROW>"}}), 6},
      {"not XML", "<POLICY><TABLE>", 8},
      {"another root", "<TABLE><TABLE></TABLE><TABLE></TABLE></TABLE>", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, qcl::bulk::validatePcyExport(c.text)) << c.what;
}

// Pairs the two parallel vectors by index, so they must be equally long. A column that occurred
// twice would show only its last value here, which is why the test also checks the number of
// columns.
std::map<std::string, std::string> Values(const ImportObject& object) {
  std::map<std::string, std::string> values;
  for (size_t i = 0; i < object.columns.size(); ++i) values[object.columns[i]] = object.values[i];
  return values;
}

TEST(ImportValues, SituationDefaultsAndAppendedColumns) {
  ImportObject object;
  ASSERT_EQ(0, qcl::bulk::ProcessImportText(ObjectKind::kSituation,
                                            SituationText(SituationColumns()), &object));
  const auto values = Values(object);
  // Empty columns are not all treated alike: REEV_TIME, REEV_DAYS, CMD and SENDMSGQ receive
  // defaults, while TEXT and DESTNODE stay empty. The "olduser" of the file is replaced by the
  // &QIBUSER placeholder, and the AUTOSOPT the file sets is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"REEV_TIME", "001500"},   {"REEV_DAYS", "0"},     {"CMD", "*NONE"},
      {"SENDMSGQ", "*NONE"},     {"TEXT", ""},           {"DESTNODE", ""},
      {"LSTUSRPRF", "&QIBUSER"}, {"QIBCLASSID", "5140"}, {"SITNAME", "Disk_Low"},
      {"AUTOSOPT", "YNY"}};
  for (const auto& [column, value] : cases) EXPECT_EQ(value, values.at(column)) << column;
  // The 27 columns of the file and the appended QIBCLASSID make 28.
  EXPECT_EQ(28u, object.columns.size());  // LSTUSRPRF in its place, QIBCLASSID appended
  EXPECT_EQ("QIBCLASSID", object.columns.back());
  EXPECT_FALSE(object.carriesDistribution());

  Columns without = SituationColumns();
  // Erasing by index depends on the column order in SituationColumns. With DISTRIBUTION added the
  // row is back at 27 columns, so it still passes the count check for plain files.
  without.erase(without.begin() + 13);  // LSTUSRPRF
  without.emplace_back("DISTRIBUTION", " a , ,b ");
  const std::string text = SituationText(without);
  // Without LSTUSRPRF, plain (26 columns and DISTRIBUTION) or enciphered, the user's
  // column comes at the end.
  ASSERT_EQ(0, qcl::bulk::ProcessImportText(ObjectKind::kSituation, text, &object));
  EXPECT_EQ((std::vector<std::string>{"LSTUSRPRF", "QIBCLASSID"}),
            std::vector<std::string>(object.columns.end() - 2, object.columns.end()));
  // A situation is enciphered as one text, whereas a policy is enciphered line by line.
  ASSERT_EQ(0, qcl::bulk::ProcessImportText(ObjectKind::kSituation, Cipher(text), &object));
  EXPECT_EQ((std::vector<std::string>{"LSTUSRPRF", "QIBCLASSID"}),
            std::vector<std::string>(object.columns.end() - 2, object.columns.end()));
  EXPECT_TRUE(object.carriesDistribution());
  // Each node in the distribution gets a statement of its own. From " a , ,b " the blanks are
  // trimmed and the empty entry is dropped, which leaves two statements, for "a" and "b".
  const auto statements = qcl::bulk::BuildStatements(ObjectKind::kSituation, object);
  ASSERT_TRUE(statements);
  ASSERT_EQ(2u, statements->distribution.size());
  EXPECT_NE(std::string::npos, statements->distribution[0].find("\"a\" ,\"5140\""));
  EXPECT_NE(std::string::npos, statements->distribution[1].find("\"b\" ,\"5140\""));
}

TEST(ImportValues, PolicyBlanksAndSortedActivities) {
  ImportObject object;
  ASSERT_EQ(0, qcl::bulk::ProcessImportText(
                   ObjectKind::kPolicy,
                   PolicyText({{Row(Description("P1"))},
                               {Row(Activity("P1", "A1")), Row(Activity("P1", "A2"))}}),
                   &object));
  const auto values = Values(object);
  // An empty policy column becomes a single blank, unlike a situation's empty TEXT, which stays
  // empty.
  EXPECT_EQ(" ", values.at("HNOCOL"));
  EXPECT_EQ("5130", values.at("QIBCLASSID"));
  EXPECT_EQ("&QIBUSER", values.at("LSTUSRPRF"));
  EXPECT_EQ("Restart & notify", values.at("TEXT"));
  // DISTRIBUTION is no column of the policy's own row, so it is taken out of the columns and kept
  // in its own field.
  EXPECT_EQ(0u, values.count("DISTRIBUTION"));
  EXPECT_EQ("a,b", object.distribution);
  // Activity columns are sorted by name, and one list serves every activity. The values of each
  // activity must follow the same order.
  EXPECT_EQ((std::vector<std::string>{"ACTINFO", "ACTINFO2", "ACTNAME", "ATTRIBUTES", "AUTOSOPT",
                                      "CCTKEY", "CMD", "LOCFLAG", "LSTDATE", "NOCOL", "NOCOL1",
                                      "PCYNAME", "PREDSPECS", "RESERVED", "SOURCE", "TYPESTR"}),
            object.activityColumns);
  ASSERT_EQ(2u, object.activities.size());
  // Positions refer to the sorted columns: index 2 is ACTNAME and index 0 is ACTINFO, whose empty
  // value has become a blank.
  EXPECT_EQ("A2", object.activities[1][2]);
  EXPECT_EQ(" ", object.activities[1][0]);
}

// The limits differ by kind. A situation name may have 31 characters and a policy name 32, and one
// more gives 6 for either.
TEST(ImportNames, LongNamesAndCiphersAreRefused) {
  const std::string name31(31, 's'), policy32(32, 'p');
  const std::string policyLines =
      PolicyText({{Row(Description(policy32))}, {Row(Activity(policy32, "A1"))}});
  std::string enciphered;
  // An enciphered policy file has one cipher per line, so each line is enciphered separately and
  // followed by its newline.
  for (const std::string& line : qcl::bulk::DocumentLines(policyLines))
    enciphered += Cipher(line) + "\n";
  std::string oneBad = enciphered;
  // The broken cipher becomes the second line, between lines that decipher well. The whole file
  // must then be refused, not read with that line left out.
  oneBad.insert(oneBad.find('\n') + 1, "{AESbroken}\n");
  Columns classId = SituationColumns();
  // A plain file with QIBCLASSID is refused, but the same text enciphered gives 0, so that rule
  // for plain files does not apply to deciphered text. A name is still required there, as the last
  // case shows.
  classId.back() = {"QIBCLASSID", "1"};
  struct Case {
    const char* what;
    ObjectKind kind;
    std::string text;
    int result;
  };
  const Case cases[] = {
      {"situation of 31", ObjectKind::kSituation,
       SituationText(Replaced(SituationColumns(), "SITNAME", name31)), 0},
      {"situation of 32", ObjectKind::kSituation,
       SituationText(Replaced(SituationColumns(), "SITNAME", name31 + "X")), 6},
      {"policy of 32", ObjectKind::kPolicy, policyLines, 0},
      {"policy of 33", ObjectKind::kPolicy,
       PolicyText({{Row(Description(policy32 + "X"))}, {Row(Activity(policy32 + "X", "A"))}}), 6},
      {"enciphered policy", ObjectKind::kPolicy, enciphered, 0},
      {"one line not deciphered", ObjectKind::kPolicy, oneBad, 6},
      {"situation not deciphered", ObjectKind::kSituation, "{AESnothing}", 6},
      {"enciphered with QIBCLASSID", ObjectKind::kSituation, Cipher(SituationText(classId)), 0},
      {"not XML", ObjectKind::kSituation, "<TABLE><ROW>", 8},
      {"enciphered without a name", ObjectKind::kSituation, Cipher("<TABLE><ROW/></TABLE>"), 6},
  };
  for (const Case& c : cases) {
    // A new object for each case keeps the values of one file out of the next.
    ImportObject object;
    EXPECT_EQ(c.result, qcl::bulk::ProcessImportText(c.kind, c.text, &object)) << c.what;
  }
}

// Quoting depends on the statement. The SELECT and the deletion use single quotes and double the
// one in "it's", while the INSERT uses double quotes and doubles those in "say "hi"". In the
// INSERT, TEXT and PDT also get the N prefix.
TEST(ImportStatements, QuotingAndWrapping) {
  ImportObject object;
  object.name = "it's";
  object.columns = {"SITNAME", "TEXT", "LSTUSRPRF", "PDT"};
  // Values match the columns by index. The TEXT value combines a double quote, "]]>", "&" and "<",
  // so one string exercises both the SQL quoting and the CDATA split.
  object.values = {"it's", "say \"hi\" ]]> & <", "&QIBUSER", "*IF"};
  object.distribution = "a&b";
  const auto statements = qcl::bulk::BuildStatements(ObjectKind::kSituation, object);
  ASSERT_TRUE(statements);
  EXPECT_EQ("SELECT SITNAME FROM Y7SRV.TSITDESC WHERE SITNAME ='it''s'", statements->exists[0]);
  EXPECT_EQ(
      "<![CDATA[INSERT INTO Y7SRV.TSITDESC(SITNAME ,TEXT ,LSTUSRPRF ,PDT) VALUES (\"it's\" ,N\"say "
      "\"\"hi\"\" ]]]]><![CDATA[> & <\" ,\"&QIBUSER\" ,N\"*IF\")]]>",
      statements->insert);
  ASSERT_EQ(1u, statements->distribution.size());
  // The distribution statement is not wrapped in CDATA, so the "&" of the node "a&b" has to be
  // written as a reference. In the wrapped INSERT above, "&" and "<" stand as they are.
  EXPECT_EQ(
      "INSERT INTO Y7SRV.TOBJACCL(ACTIVATION ,HUB ,LOCFLAG ,LSTDATE ,LSTRELEASE ,LSTUSRPRF ,NETID "
      ",NODEL ,OBJCLASS ,OBJECTLOCK ,OBJNAME ,QIBCLASSID) VALUES (\"\" ,\"Y\" ,\"\" ,\"\" ,\"\" "
      ",\"&QIBUSER\" ,\"\" ,\"a&amp;b\" ,\"5140\" ,\"\" ,\"it's\" ,\"5535\")",
      statements->distribution[0]);
  EXPECT_NE(std::string::npos, statements->deletions[0].find("AND SITNAME='it''s'"));
  // A column name that is no plain name, or a value with a control character, makes no
  // statement.
  object.columns[1] = "TEXT) VALUES (1";
  EXPECT_FALSE(qcl::bulk::BuildStatements(ObjectKind::kSituation, object));
  // The valid column name is put back first, so the next refusal can only come from the control
  // character in the value.
  object.columns[1] = "TEXT";
  object.values[1] = std::string("bell\a");
  EXPECT_FALSE(qcl::bulk::BuildStatements(ObjectKind::kSituation, object));
}

TEST(ImportRead, BytesThroughTheUnicodeLibrary) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/importXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string path = std::string(folder) + "/one.xml";
  // The two-byte "é" and the three-byte snowman check that the text comes back as the same UTF-8
  // bytes after passing through the library's 16-bit units.
  const std::string text = "<TABLE>Mémoire ☃ " + std::string(5000, 'x') + "</TABLE>\n";
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, out);
  std::fputs(text.c_str(), out);
  std::fclose(out);
  std::string read;
  EXPECT_EQ(0, qcl::bulk::ReadImportFile(path, &read));  // over several 2048-unit buffers
  EXPECT_EQ(text, read);
  const std::string link = std::string(folder) + "/link.xml";
  ASSERT_EQ(0, symlink(path.c_str(), link.c_str()));
  // A link is refused with 9 although the file it leads to was read just before. A missing file
  // and a directory give the same result.
  EXPECT_EQ(9, qcl::bulk::ReadImportFile(link, &read));
  EXPECT_EQ(9, qcl::bulk::ReadImportFile(std::string(folder) + "/none.xml", &read));
  EXPECT_EQ(9, qcl::bulk::ReadImportFile(folder, &read));
  // Opening for writing cuts the file to zero bytes, and an empty file gives 8.
  out = std::fopen(path.c_str(), "w");
  std::fclose(out);
  EXPECT_EQ(8, qcl::bulk::ReadImportFile(path, &read));
  // truncate extends the file to one byte over the limit without the test writing that much data.
  // Being too large gives 6, not the 8 of an empty file.
  ASSERT_EQ(0, truncate(path.c_str(), qcl::bulk::kImportFileLimit + 1));
  EXPECT_EQ(6, qcl::bulk::ReadImportFile(path, &read));
  // rmdir removes only an empty directory, so the link and the file have to go first.
  unlink(link.c_str());
  unlink(path.c_str());
  rmdir(folder);
}

// The recovery file gives back every character of every row it holds and the hub it came
// from, and takes no text that is not one of the command's files.
TEST(RecoveryFile, EveryValueComesBackAndForeignTextsAreRefused) {
  qcl::bulk::SavedObject policy;
  policy.name = "Pcy \"one\" & <two>";
  policy.hub = "https://hub.example:3661";
  policy.user = "ops \"a\"";
  // An XML reader turns a literal CR LF into a single LF, so this value comes back unchanged only
  // if the carriage return is written in a form that survives parsing.
  policy.row = qcl::bulk::HubRow{{"PCYNAME", "TEXT", "RESERVED"}, {"Pcy", "a\r\nb", ""}};
  // A value of blanks alone must not be trimmed or dropped. In the second activity "&#10;" is five
  // ordinary characters and must not come back as a line break, and "]]>" must not end anything
  // early.
  policy.activities = {{{"ACTNAME", "CMD"}, {"Act_1", " \t\n"}},
                       {{"ACTNAME", "CMD"}, {"Act_2", "x]]>y&#10;"}}};
  policy.distribution = "Primary:h1:NT,*ALL";
  // The situation leaves user, activities and distribution empty, so the loop also covers a file
  // in which these parts have nothing to hold.
  qcl::bulk::SavedObject situation;
  situation.name = "Disk/Low:WD";
  situation.hub = "http://127.0.0.1:1920";
  situation.row = qcl::bulk::HubRow{{"SITNAME", "PDT"}, {"Disk/Low:WD", "\n"}};
  for (const auto& saved : {policy, situation}) {
    SCOPED_TRACE(saved.name);
    const std::string text = qcl::bulk::RecoveryText("batchloadplan", saved);
    qcl::bulk::SavedObject back;
    ASSERT_EQ(0, qcl::bulk::ReadRecoveryText("batchloadplan", text, &back)) << text;
    EXPECT_EQ(saved.name, back.name);
    EXPECT_EQ(saved.hub, back.hub);
    EXPECT_EQ(saved.user, back.user);
    // This has to stop the test on a mismatch, because the next lines dereference both rows.
    ASSERT_EQ(saved.row.has_value(), back.row.has_value());
    EXPECT_EQ(saved.row->values, back.row->values);
    EXPECT_EQ(saved.row->columns, back.row->columns);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(saved.activities.size(), back.activities.size());
    for (size_t i = 0; i < saved.activities.size(); ++i)
      EXPECT_EQ(saved.activities[i].values, back.activities[i].values);
    EXPECT_EQ(saved.distribution, back.distribution);
    // Another command's file is not this one's.
    EXPECT_EQ(6, qcl::bulk::ReadRecoveryText("batchloadwatch", text, &back));
  }
  // Most of these texts are complete but for one fault, so each shows a single rule: a name, a hub
  // and a DISTRIBUTION element are required, a column must have a plain name, which "A-B" is not,
  // and a ROW must be of a known kind. Empty text gives 6 as well, not a separate result.
  const char* refused[] = {
      "",
      "<RECOVERY command=\"batchloadplan\" hub=\"h\"><DISTRIBUTION/></RECOVERY>",   // no name
      "<RECOVERY command=\"batchloadplan\" name=\"x\"><DISTRIBUTION/></RECOVERY>",  // no hub
      "<RECOVERY command=\"batchloadplan\" name=\"x\" hub=\"h\"/>",  // no distribution
      "<RECOVERY command=\"batchloadplan\" name=\"x\" hub=\"h\"><ROW kind=\"object\">"
      "<A-B>1</A-B></ROW><DISTRIBUTION/></RECOVERY>",
      "<RECOVERY command=\"batchloadplan\" name=\"x\" hub=\"h\"><ROW kind=\"other\"/>"
      "<DISTRIBUTION/></RECOVERY>",
      "<TABLE><ROW/></TABLE>",
  };
  for (const char* text : refused) {
    qcl::bulk::SavedObject back;
    EXPECT_EQ(6, qcl::bulk::ReadRecoveryText("batchloadplan", text, &back)) << text;
  }
}

// Every object has a file of its own, whose name stays in the Bulk directory; the listing
// takes the command's files only (the older file of the command's name among them).
TEST(RecoveryFile, EachObjectHasAFileOfItsOwn) {
  // The object's name is percent-encoded byte by byte, so "é" gives %C3%A9. A dot becomes %2E,
  // which keeps ".." from acting as a path, and "%" itself becomes %25, so an encoded name cannot
  // coincide with another object's literal one.
  struct Case {
    const char* object;
    const char* file;
  } cases[] = {
      {"Memory_MZ", "batchloadwatch.Memory_MZ.recovery"},
      {"Disk/Low:WD", "batchloadwatch.Disk%2FLow%3AWD.recovery"},
      {"..", "batchloadwatch.%2E%2E.recovery"},
      {"a b%", "batchloadwatch.a%20b%25.recovery"},
      {"Mé", "batchloadwatch.M%C3%A9.recovery"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.file, qcl::bulk::RecoveryFileName("batchloadwatch", c.object)) << c.object;
    EXPECT_TRUE(qcl::bulk::IsRecoveryFileName("batchloadwatch", c.file)) << c.file;
    // The command's name is part of the file name, so the files of two commands can lie side by
    // side without either listing the other's.
    EXPECT_FALSE(qcl::bulk::IsRecoveryFileName("batchloadplan", c.file)) << c.file;
  }
  EXPECT_TRUE(qcl::bulk::IsRecoveryFileName("batchloadwatch", "batchloadwatch.recovery"));
  // Refused are a name with something after ".recovery", one with an empty object part between the
  // dots, one whose command name runs on without a dot, a plain directory name, and the ending
  // alone.
  for (const char* other : {"batchloadwatch.Memory_MZ.recovery.a1B2c3", "batchloadwatch..recovery",
                            "batchloadwatchX.recovery", "SITUATION", ".recovery"})
    EXPECT_FALSE(qcl::bulk::IsRecoveryFileName("batchloadwatch", other)) << other;
}

}  // namespace
