// The file format's pieces as tables: object names, placement by affinity, CDATA wrapping,
// the distribution element, the documents' lines and the bytes of a file.
#include "qclbulk/bulk_format.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qclcore/xml_document.h"

namespace {

using qcl::bulk::ObjectKind;

// A situation name has "/" turned into "#" and ":" into "@" before it is judged, so "a/b" gives
// "a#b.xml", while a policy name is taken unchanged and its "/" refuses it. Only a leading dot
// counts against a name: "x." is accepted and keeps its dot before the extension.
TEST(ObjectFileName, NamesAndRefusedNames) {
  struct Case {
    ObjectKind kind;
    const char* name;
    const char* file;  // null: refused
  };
  const Case cases[] = {
      {ObjectKind::kSituation, "Disk/Low:WD", "Disk#Low@WD.xml"},
      {ObjectKind::kSituation, "../x", nullptr},  // "..#x" begins with "."
      {ObjectKind::kSituation, "a/b", "a#b.xml"},
      {ObjectKind::kPolicy, "a/b", nullptr},  // policies keep their "/"
      {ObjectKind::kPolicy, "P:1", "P:1.xml"},
      {ObjectKind::kPolicy, "..", nullptr},
      {ObjectKind::kPolicy, ".", nullptr},
      {ObjectKind::kPolicy, ".hidden", nullptr},
      {ObjectKind::kPolicy, "", nullptr},
      {ObjectKind::kSituation, "a\\b", nullptr},
      {ObjectKind::kSituation, "tab\there", nullptr},
      {ObjectKind::kSituation, "x.", "x..xml"},
  };
  for (const Case& c : cases) {
    const auto file = qcl::bulk::ObjectFileName(c.kind, c.name);
    // The result is an optional. The value_or text makes an unexpected refusal show up as a
    // mismatch instead of reading an empty optional.
    if (c.file == nullptr)
      EXPECT_FALSE(file) << c.name;
    else
      EXPECT_EQ(file.value_or("(refused)"), c.file) << c.name;
  }
}

// The type is the first product code without its leading letter, so {"QMZ", "QWD"} gives "MZ".
// When no usable code is found, the answer falls back to "Others" instead of failing.
TEST(TypeDirectoryName, FromTheAffinity) {
  // The hub's answers by affinity; an affinity not here fails the call.
  const std::map<std::string, std::vector<std::string>> hub = {
      {"00000000000000000000000000000W00", {"QWD"}},
      {"0000000000000000000000000000U000", {"UNKNOWN"}},
      {"000000000000000000000000000N0000", {}},
      {"00000000000000000000000000T00000", {"Q../"}},
      {"0000000000000000000000000S000000", {"QMZ", "QWD"}},
  };
  const qcl::bulk::ProductLookup lookup = [&](const std::string& affinity,
                                              std::vector<std::string>* products) {
    const auto found = hub.find(affinity);
    // A nonzero return is a failed call and leaves the products untouched. That differs from the N
    // affinity, whose call succeeds with an empty list, yet both end in "Others".
    if (found == hub.end()) return 1;
    *products = found->second;
    return 0;
  };
  // The map matches whole keys, so "W00 and more" can give "WD" only if the affinity is cut before
  // the lookup is called.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Others"},
      {std::string(32, '#'), "Others"},
      {"8000000000000000000000000000000000000000000", "LX"},  // the built-in table
      {"00000000000000000000000000000W00", "WD"},
      {"00000000000000000000000000000W00 and more", "WD"},  // 32 characters count
      {"0000000000000000000000000000U000", "Others"},
      {"000000000000000000000000000N0000", "Others"},
      {"00000000000000000000000000T00000", "Others"},  // no directory of the hub's making
      {"0000000000000000000000000S000000", "MZ"},
      {"0000000000000000000000000R000000", "Others"},  // the look-up fails
  };
  for (const auto& [affinity, type] : cases)
    EXPECT_EQ(qcl::bulk::TypeDirectoryName(affinity, lookup), type) << affinity;
}

// A row of the hub's answer, parsed as the export reads it.
std::string RowOf(const std::string& answer) {
  // A failed parse is recorded but does not end the helper, because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  QOP_XML document;
  EXPECT_EQ(document.parseMessage(answer.c_str(), static_cast<int>(answer.size())), 0);
  QOP_DOMNode* row = document.getRoot();
  return qcl::bulk::RowText(row);
}

TEST(RowText, WrappingAndDistribution) {
  std::string row = RowOf(
      "<ROW n=\"a&quot;b\"><SITNAME>S&amp;1</SITNAME><TEXT>a &lt;b&gt; ]]&gt; c</TEXT>"
      "<PDT>&lt;PDT&gt;</PDT><CMD/></ROW>");
  // Only the '>' of "]]>" is a reference: one more could cut a blank off when read.
  EXPECT_EQ(row,
            "<ROW n=\"a&quot;b\"><SITNAME>S&amp;1</SITNAME><TEXT>a &lt;b> ]]&gt; c</TEXT>"
            "<PDT>&lt;PDT></PDT><CMD></CMD></ROW>");
  // Wrapping decodes the references and puts the plain text into CDATA. A section cannot contain
  // "]]>", so that text is split: "]]" closes the first section's content and ">" opens the next
  // one.
  EXPECT_EQ(qcl::bulk::wrapString(&row, "TEXT"), 0);
  // The CDATA section holds "<PDT>": the PDT element is the one outside it.
  EXPECT_EQ(qcl::bulk::wrapString(&row, "PDT"), 0);
  // An empty element is wrapped as well and gets an empty section, with result 0.
  EXPECT_EQ(qcl::bulk::wrapString(&row, "CMD"), 0);
  EXPECT_EQ(row,
            "<ROW n=\"a&quot;b\"><SITNAME>S&amp;1</SITNAME><TEXT><![CDATA[a <b> ]]]]><![CDATA[> "
            "c]]></TEXT><PDT><![CDATA[<PDT>]]></PDT><CMD><![CDATA[]]></CMD></ROW>");
  const std::string before = row;
  // A tag the row does not have gives 9, and the row must stay as it was.
  EXPECT_EQ(qcl::bulk::wrapString(&row, "ADVISE"), 9);
  EXPECT_EQ(row, before);
  EXPECT_EQ(qcl::bulk::InsertDistribution(&row, "a<b,c"), 0);
  EXPECT_NE(row.find("<DISTRIBUTION>a&lt;b,c</DISTRIBUTION></ROW>"), std::string::npos);
  // The distribution goes directly before the closing ROW tag, so a row without that tag has no
  // place for it and gives 9.
  std::string noEnd = "<ROW>";
  EXPECT_EQ(qcl::bulk::InsertDistribution(&noEnd, "x"), 9);
}

TEST(Documents, LinesAndBytes) {
  // Ten lines agree with a POLICY pair and two TABLE pairs, six lines in all, around one
  // description row and three activity rows. The newline that ends the last row must not add an
  // empty line.
  const std::string policy =
      qcl::bulk::PolicyDocument("<ROW/>", "<ROW>1</ROW>\n<ROW>2</ROW>\n<ROW>3</ROW>\n");
  EXPECT_EQ(qcl::bulk::DocumentLines(policy).size(), 10u);
  EXPECT_EQ(qcl::bulk::DocumentLines(policy).back(), "</POLICY>");
  std::string bytes;
  ASSERT_TRUE(qcl::bulk::EncodeFile({qcl::bulk::SituationDocument("<ROW>\xc3\xa9</ROW>")}, &bytes));
  EXPECT_EQ(bytes, "<TABLE><ROW>\xc3\xa9</ROW></TABLE>\n");  // UTF-8, no byte-order mark
  // Each document line ends in a newline, the last one too, and the buffer's earlier content is
  // replaced.
  ASSERT_TRUE(qcl::bulk::EncodeFile({"a", "b"}, &bytes));
  EXPECT_EQ(bytes, "a\nb\n");
  // The byte ff cannot occur in UTF-8. It is written as the replacement character U+FFFD, and the
  // call still succeeds.
  ASSERT_TRUE(qcl::bulk::EncodeFile({"bad \xff byte"}, &bytes));
  EXPECT_EQ(bytes, "bad \xef\xbf\xbd byte\n");
}

TEST(Distribution, StatementAndNodes) {
  // The name is escaped twice, for SQL and for XML: the quote in "it's<" is doubled and the "<"
  // becomes a reference, which gives "it''s&lt;".
  EXPECT_EQ(qcl::bulk::DistributionStatement(ObjectKind::kSituation, "it's<").value_or(""),
            "SELECT NODEL FROM Y7SRV.TOBJACCL WHERE OBJNAME='it''s&lt;' AND OBJCLASS = '5140' "
            "AND SYSTEM.PARMA(\"QIBNODE\", \"QBRISVANE\", 32)");
  EXPECT_NE(qcl::bulk::DistributionStatement(ObjectKind::kPolicy, "p").value_or("").find("'5130'"),
            std::string::npos);
  // A line break in the name yields no statement at all.
  EXPECT_FALSE(qcl::bulk::DistributionStatement(ObjectKind::kPolicy, "a\nb"));
  EXPECT_EQ(qcl::bulk::DistributionNodes("<TABLE><DATA><ROW><NODEL>a</NODEL></ROW>"
                                         "<ROW><NODEL>b</NODEL></ROW></DATA></TABLE>"),
            "a,b");
  EXPECT_EQ(qcl::bulk::DistributionNodes("<TABLE></TABLE>"), "");
}

}  // namespace
