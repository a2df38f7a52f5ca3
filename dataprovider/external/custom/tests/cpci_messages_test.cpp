// The custom-provider wire messages against hand-written golden lines, the line splitter
// on fragmented input, and the readers of the client's messages.
#include "gnxhost_custom/cpci_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gnxhost::cpci {
namespace {

RequestInfoEntry Filter(std::string name, std::string value, const char* op, const char* log_op) {
  RequestInfoEntry e{std::move(name), std::move(value), std::nullopt, std::nullopt};
  if (op) e.comparison = op;
  if (log_op) e.logical = log_op;
  return e;
}

TEST(CpciHostMessages, MatchTheGoldenLines) {
  const std::vector<RequestInfoEntry> none;
  const std::vector<RequestInfoEntry> two = {Filter("Name", "a<b & \"c\"", "EQ", "AND"),
                                             Filter("Line", "x\ny", nullptr, nullptr)};
  struct Case {
    const char* what;
    std::string got;
    const char* golden;
  } cases[] = {
      {"data, no filters", DataRequest(0, "R", nullptr, "G", nullptr),
       "<dataRequest id=\"0\" requestStartedID=\"R\"><attrGroup name=\"G\"/></dataRequest>\n"},
      {"data, subnode", DataRequest(7, "R", "S1", "G", nullptr),
       "<dataRequest id=\"7\" requestStartedID=\"R\" subnode=\"S1\"><attrGroup name=\"G\"/>"
       "</dataRequest>\n"},
      {"data, empty filter list", DataRequest(0, "R", nullptr, "G", &none),
       "<dataRequest id=\"0\" requestStartedID=\"R\" ><attrGroup name=\"G\"/></dataRequest>\n"},
      {"data, filters and subnode", DataRequest(3, "R", "S", "G", &two),
       "<dataRequest id=\"3\" requestStartedID=\"R\" subnode=\"S\" ><attrGroup name=\"G\"/>"
       "<requestInfo name=\"Name\" value=\"a&lt;b &amp; &quot;c&quot;\" op=\"EQ\" logOp=\"AND\"/>"
       "<requestInfo name=\"Line\" value=\"x&#10;y\"/></dataRequest>\n"},
      {"start", StartRequestInfo("G", "R", two, nullptr),
       "<startRequestInfo ag=\"G\" requestStartedID=\"R\">"
       "<requestInfo name=\"Name\" value=\"a&lt;b &amp; &quot;c&quot;\" op=\"EQ\" logOp=\"AND\"/>"
       "<requestInfo name=\"Line\" value=\"x&#10;y\"/></startRequestInfo>\n"},
      {"start, subnode", StartRequestInfo("G", "R", none, "S"),
       "<startRequestInfo ag=\"G\" requestStartedID=\"R\" subnode=\"S\"></startRequestInfo>\n"},
      {"stop", StopRequestInfo("G", "R", false, nullptr),
       "<stopRequestInfo ag=\"G\" requestStartedID=\"R\" shuttingDown=\"false\"/>\n"},
      {"stop, subnode, shutting down", StopRequestInfo("G", "R", true, "S"),
       "<stopRequestInfo ag=\"G\" requestStartedID=\"R\" shuttingDown=\"true\" subnode=\"S\"/>\n"},
      {"task, no user", TaskRequest(4, "DO it", nullptr, nullptr),
       "<taskRequest id=\"4\"><task command=\"DO it\" /></taskRequest>\n"},
      {"task, user, subnode", TaskRequest(5, "C", "U", "S"),
       "<taskRequest id=\"5\" subnode=\"S\"><task command=\"C\" user=\"U\"/></taskRequest>\n"},
      {"task, escaped command", TaskRequest(6, "echo '<a>'\n&", nullptr, nullptr),
       "<taskRequest id=\"6\"><task command=\"echo &apos;&lt;a&gt;&apos;&#10;&amp;\" />"
       "</taskRequest>\n"},
      // Every other attribute is escaped as well: names cannot break out of their quotes.
      {"escaped names", DataRequest(1, "r\"1", "s<1>", "G\" x=\"y", nullptr),
       "<dataRequest id=\"1\" requestStartedID=\"r&quot;1\" subnode=\"s&lt;1&gt;\">"
       "<attrGroup name=\"G&quot; x=&quot;y\"/></dataRequest>\n"},
      {"escaped user and ops", TaskRequest(2, "C", "a'b&c", nullptr),
       "<taskRequest id=\"2\"><task command=\"C\" user=\"a&apos;b&amp;c\"/></taskRequest>\n"},
      {"shutdown", Shutdown(), "<shutdown/>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.golden, c.got) << c.what;
  std::vector<RequestInfoEntry> ops = {Filter("N\"", "v", "<", "&")};
  EXPECT_EQ("<stopRequestInfo ag=\"&lt;G&gt;\" requestStartedID=\"R\" shuttingDown=\"false\"/>\n",
            StopRequestInfo("<G>", "R", false, nullptr));
  EXPECT_EQ(
      "<startRequestInfo ag=\"G\" requestStartedID=\"R\"><requestInfo name=\"N&quot;\" "
      "value=\"v\" op=\"&lt;\" logOp=\"&amp;\"/></startRequestInfo>\n",
      StartRequestInfo("G", "R", ops, nullptr));
}

TEST(CpciLineSplitter, HoldsPartialLinesAcrossReads) {
  std::vector<std::string> lines;
  auto collect = [&](std::string& line) { lines.push_back(line); };
  LineSplitter splitter(1024);
  // Two messages in one read.
  ASSERT_TRUE(splitter.feed("<a/>\n<b/>\n", 10, collect));
  EXPECT_EQ((std::vector<std::string>{"<a/>", "<b/>"}), lines);
  // One message over three reads; the text after the last line feed waits.
  lines.clear();
  ASSERT_TRUE(splitter.feed("<dataRe", 7, collect));
  ASSERT_TRUE(splitter.feed("sponse id=\"1", 12, collect));
  EXPECT_TRUE(lines.empty());
  ASSERT_TRUE(splitter.feed("\"/>\n<x", 6, collect));
  EXPECT_EQ((std::vector<std::string>{"<dataResponse id=\"1\"/>"}), lines);
  EXPECT_EQ(2u, splitter.held());
  // Empty lines are lines too.
  lines.clear();
  ASSERT_TRUE(splitter.feed("/>\n\n", 4, collect));
  EXPECT_EQ((std::vector<std::string>{"<x/>", ""}), lines);
}

TEST(CpciLineSplitter, EverySplitPointGivesTheSameLines) {
  const std::string stream =
      "<cpciRegister ver=\"5\"><attrGroupList><attrGroup name=\"G\" ver=\"1\"/></attrGroupList>"
      "</cpciRegister>\n<dataResponse id=\"0\"><attrGroup name=\"G\"><in><al><a v=\"x\"/></al>"
      "</in></attrGroup></dataResponse>\n";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::vector<std::string> lines;
    LineSplitter splitter(1024);
    auto collect = [&](std::string& line) { lines.push_back(line); };
    ASSERT_TRUE(splitter.feed(stream.data(), cut, collect));
    ASSERT_TRUE(splitter.feed(stream.data() + cut, stream.size() - cut, collect));
    ASSERT_EQ(2u, lines.size()) << "cut at " << cut;
    EXPECT_EQ(stream, lines[0] + "\n" + lines[1] + "\n");
  }
}

TEST(CpciLineSplitter, RefusesALineOverTheLimit) {
  LineSplitter splitter(8);
  auto ignore = [](std::string&) {};
  EXPECT_TRUE(splitter.feed("12345678\n", 9, ignore));  // exactly the limit
  EXPECT_TRUE(splitter.feed("1234", 4, ignore));
  EXPECT_FALSE(splitter.feed("56789", 5, ignore));  // held text grows past it
  LineSplitter other(8);
  EXPECT_FALSE(other.feed("123456789\n", 10, ignore));
}

TEST(CpciLineKinds, AreTakenFromTheLineStart) {
  struct Case {
    const char* line;
    LineKind kind;
  } cases[] = {{"<cpciRegister ver=\"5\">", LineKind::kRegister},
               {"<pureEvent>", LineKind::kPureEvent},
               {"<dataResponse id=\"1\">", LineKind::kDataResponse},
               {"<taskResponse id=\"1\" rc=\"0\"/>", LineKind::kTaskResponse},
               {"", LineKind::kUnrecognized},
               {" <dataResponse>", LineKind::kUnrecognized},
               {"<cpciRegiste", LineKind::kUnrecognized}};
  for (const Case& c : cases) EXPECT_EQ(c.kind, KindOf(c.line)) << c.line;
}

TEST(CpciRegisterReader, ReadsVersionThreadingAndGroups) {
  CPCRegisterXMLHandler plain;
  ASSERT_TRUE(
      plain.parse("<cpciRegister threaded=\"1\"><attrGroupList><attrGroup name=\"G\" "
                  "ver=\"1\"/></attrGroupList></cpciRegister>"));
  EXPECT_EQ(1, plain.version());
  EXPECT_TRUE(plain.threadedAsked());
  ASSERT_EQ(1u, plain.groups().size());
  EXPECT_EQ("G", plain.groups()[0].name);
  EXPECT_EQ("1", plain.groups()[0].version);

  CPCRegisterXMLHandler five;
  ASSERT_TRUE(
      five.parse("<cpciRegister ver=\"5\"><attrGroupList><attrGroup name=\"A&amp;B\"/>"
                 "<attrGroup ver=\"2\"/><attrGroup name=\"C\" ver=\"3\"/>"
                 "</attrGroupList></cpciRegister>"));
  EXPECT_EQ(5, five.version());
  EXPECT_FALSE(five.threadedAsked());
  ASSERT_EQ(2u, five.groups().size()) << "a group without a name is left out";
  EXPECT_EQ("A&B", five.groups()[0].name);
  EXPECT_EQ("C", five.groups()[1].name);

  // A message cut short keeps what was read before the error.
  CPCRegisterXMLHandler cut;
  EXPECT_FALSE(cut.parse("<cpciRegister ver=\"4\"><attrGroupList><attrGroup name=\"G\"/><attr"));
  EXPECT_EQ(4, cut.version());
  EXPECT_EQ(1u, cut.groups().size());
}

TEST(CpciResponseReader, ReadsRowsErrorsEventsAndTaskOutput) {
  CPCDataResponseXMLHandler rows;
  ASSERT_TRUE(rows.parse(
      "<dataResponse id=\"12\"><attrGroup name=\"G\"><in><al><a v=\"a&lt;b\"/><a v=\"2\"/></al>"
      "</in><instance><al><attr value=\"x&#10;y\"/></al></instance><error rc=\"7\"/>"
      "</attrGroup></dataResponse>"));
  EXPECT_EQ(12, rows.id());
  EXPECT_EQ("G", rows.attributeGroup());
  ASSERT_EQ(2u, rows.rows().size());
  EXPECT_EQ((std::vector<std::string>{"a<b", "2"}), rows.rows()[0]);
  EXPECT_EQ((std::vector<std::string>{"x\ny"}), rows.rows()[1]);
  EXPECT_TRUE(rows.hasError());
  EXPECT_EQ("7", rows.errorCode());

  CPCDataResponseXMLHandler event;
  ASSERT_TRUE(
      event.parse("<pureEvent subnode=\"S1\"><attrGroup name=\"E\"><a v=\"lost\"/><in><al>"
                  "<a v=\"1\"/></al></in></attrGroup></pureEvent>"));
  EXPECT_EQ("S1", event.subnode().value_or(""));
  EXPECT_FALSE(event.hasId());
  ASSERT_EQ(1u, event.rows().size()) << "a value before any row joins none";
  EXPECT_EQ((std::vector<std::string>{"1"}), event.rows()[0]);

  CPCDataResponseXMLHandler task;
  ASSERT_TRUE(
      task.parse("<taskResponse id=\"3\" rc=\"-4\"><output value=\"one\" inst=\"i1\"/>"
                 "<output value=\"two\"/><output value=\"&quot;3&quot;\" inst=\"i3\"/>"
                 "</taskResponse>"));
  EXPECT_EQ(3, task.id());
  EXPECT_TRUE(task.hasReturnCode());
  EXPECT_EQ(-4, task.taskReturnCode());
  EXPECT_EQ((std::vector<std::string>{"one", "two", "\"3\""}), task.outputValues());
  EXPECT_EQ((std::vector<std::string>{"i1", "", "i3"}), task.outputInstances());

  CPCDataResponseXMLHandler no_id;
  no_id.parse("<taskResponse rc=\"0\"/>");
  EXPECT_FALSE(no_id.hasId());
  CPCDataResponseXMLHandler bad_id;
  bad_id.parse("<dataResponse id=\"x1\"><attrGroup name=\"G\"/></dataResponse>");
  EXPECT_FALSE(bad_id.hasId());
}

}  // namespace
}  // namespace gnxhost::cpci
