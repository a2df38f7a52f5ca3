// Deployment descriptor files: the newest one found, read into the model, and the rules a
// document must keep.
#include "qplprobe/descriptor_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qfn/safety.h"
#include "qtest/trace_capture.h"

namespace {

using QPL::String;

// Follows a deployment descriptor from a directory to the model: getAgentMetaFile picks a file
// name for a product, and buildAgent reads a file into an Agent and answers with a code. The tests
// write small files into directories of their own, call one of the two and look at the name, the
// model or the code together with the captured error trace. In the codes seen here 0 is success,
// -1 text that is not well-formed XML, -2 an empty or missing file and -3 a document that breaks a
// rule. The helper here only makes the library's strings comparable with narrow literals.
std::string Narrow(const String& s) { return static_cast<const char*>(s.c_str()); }

// Deletes what an earlier run left and makes the directory anew, so that no old file can win the
// search for the newest one. The path comes back with a slash at its end, and callers append file
// names directly. QUENDAL_TEST_ROOT must be set, because a std::string cannot be built from the
// null pointer getenv returns otherwise.
std::string FreshDirectory(const std::string& name) {
  std::string dir = std::string(std::getenv("QUENDAL_TEST_ROOT")) + "/" + name;
  std::system(("rm -rf " + qfn::ShellQuote(dir) + " && mkdir -p " + qfn::ShellQuote(dir)).c_str());
  return dir + "/";
}

// The stream is a temporary that is closed at the end of the statement, so the text is on disk
// before the caller goes on.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The example descriptor, shared with the depot lookup's tests.
std::string Descriptor() {
  // QUENDAL_SOURCE_DIR must be set as well, for the same reason as the test root.
  std::ifstream in(std::string(std::getenv("QUENDAL_SOURCE_DIR")) +
                   "/tests/fixtures/deploy/x9_dd_062000000.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An ASSERT would need a function returning void, so this one only reports, and the caller goes
  // on with the empty text.
  EXPECT_FALSE(text.empty()) << "the descriptor fixture could not be read";
  return text;
}

TEST(QplDescriptorFiles, TheNewestFileIsChosen) {
  // The later name wins: 062000000 over 061000000, 06100 over 0610, and 162000000 over 062000000.
  // Letter case counts in prefix and extension alike, so in the third row 0620.XML and
  // A_dd_0630.xml do not match and 0600 is chosen although its number is the lowest.
  struct Case {
    std::vector<std::string> files;
    const char* product;
    const char* expected;
  } cases[] = {
      {{"a_dd_061000000.xml", "a_dd_062000000.xml"}, "a", "a_dd_062000000.xml"},
      {{"a_dd_0610.xml", "a_dd_06100.xml"}, "a", "a_dd_06100.xml"},
      {{"a_dd_0620.XML", "A_dd_0630.xml", "a_dd_0600.xml"}, "a", "a_dd_0600.xml"},
      {{"nt_dd_162000000.xml", "nt_dd_062000000.xml"}, "nt", "nt_dd_162000000.xml"},
      {{}, "a", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each row a directory of its own, newest0 to newest4, so files of one row
    // cannot be found by the next.
    std::string dir = FreshDirectory("newest" + std::to_string(n++));
    for (const std::string& file : c.files) Write(dir + file, "<x/>");
    String name;
    // The call must return true exactly when a name is expected: the first character of an empty
    // expectation is the terminating zero, which makes the comparison false.
    EXPECT_EQ(QPL::DuvezUvudavi::getAgentMetaFile(String(dir.c_str()), String(c.product), name),
              *c.expected != 0);
    EXPECT_EQ(Narrow(name), c.expected);
  }
  qtest::TraceCapture capture("ERROR");
  String name;
  EXPECT_FALSE(QPL::DuvezUvudavi::getAgentMetaFile(String("/no/such/dir/"), String("a"), name));
  // A directory that cannot be listed gives false like an empty one, but leaves a trace with the
  // system's error number, 2 for a missing directory.
  EXPECT_TRUE(capture.Has("FSI1_NewList error 2"));
}

TEST(QplDescriptorFiles, ADescriptorBecomesTheModel) {
  std::string dir = FreshDirectory("model");
  Write(dir + "x9_dd_062000000.xml", Descriptor());
  QPL::Agent agent;
  ASSERT_EQ(QPL::DuvezUvudavi::buildAgent(String((dir + "x9_dd_062000000.xml").c_str()), agent), 0);
  EXPECT_EQ(Narrow(agent.getId()), "x9");
  ASSERT_NE(agent.getDescription(), nullptr);
  EXPECT_EQ(Narrow(agent.getDescription()->getMsgKey()), "KX9_DESC");

  const QPL::Section* basic = agent.getSection(String("basic"));
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(Narrow(basic->getLabel()->getDefaultText()), "Basic");
  EXPECT_EQ(Narrow(basic->getSectionLabel()->getDefaultText()), "Basic");
  // The list mixes constants (meta type 1) and properties (meta type 2) behind one base type, so
  // the kind is checked before the cast to Property.
  std::vector<int> kinds;
  std::vector<const QPL::Property*> properties;
  for (const QPL::MetaPropertyList* node = basic->getProperties(); node; node = node->next) {
    kinds.push_back(node->entry->getMetaType());
    if (node->entry->getMetaType() == 2)
      properties.push_back(static_cast<const QPL::Property*>(node->entry));
  }
  // Constants and properties alternate in one list; collecting them by kind would give 1, 1, 2, 2.
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(properties[0]->getType(), QPL::Property::NUMERIC);
  EXPECT_FALSE(properties[0]->isRequired());
  EXPECT_EQ(Narrow(properties[0]->getDefaultValue()), "5");
  EXPECT_EQ(properties[1]->getType(), QPL::Property::OTHER) << "type names compare exactly";
  EXPECT_TRUE(properties[1]->isRequired());

  const QPL::Section* port = agent.getSection(String("Port"));
  ASSERT_NE(port, nullptr);
  ASSERT_NE(port->getKeyProperty(), nullptr);
  EXPECT_TRUE(port->supportsDefaultInstance());
  ASSERT_NE(port->getKeyProperty()->getSupportedPlatforms(), nullptr);
  EXPECT_EQ(port->getKeyProperty()->getSupportedPlatforms()->getSize(), 2u);
  const auto* mode = static_cast<const QPL::Property*>(port->getProperties()->entry);
  EXPECT_EQ(mode->getType(), QPL::Property::RESTRICTED);
  EXPECT_EQ(mode->getRestrictedValues()->getSize(), 2u);
  EXPECT_EQ(Narrow(port->getSectionLabel()->getDefaultText()), "Ports")
      << "the repeatable comes last";
  EXPECT_EQ(Narrow(port->getIdLabel()->getDefaultText()), "Port id");
  // A lookup by name on the agent does not find a section called nested.
  EXPECT_EQ(agent.getSection(String("nested")), nullptr);
}

TEST(QplDescriptorFiles, DocumentsThatDoNotConform) {
  // A row names the first complaint expected for its body. A missing type on a keyProperty is
  // reported under the name <property>, so searching the trace for the element as written would
  // miss it.
  struct Case {
    const char* body;  // inside the root, after a valid id unless it brings its own
    const char* message;
  } cases[] = {
      {"<id>a</id><id>b</id>", "Document root requires exactly one element <id>"},
      {"", "Document root requires exactly one element <id>"},
      {"<id>a</id><section/>", "<section> requires the attribute name"},
      {"<id>a</id><section name='s'><constant/></section>",
       "<constant> requires the attribute name"},
      {"<id>a</id><section name='s'><constant name='c'/></section>",
       "<constant> requires the attribute value"},
      {"<id>a</id><section name='s'><property type='x'/></section>",
       "<property> requires the attribute name"},
      {"<id>a</id><section name='s'><keyProperty name='k'/></section>",
       "<property> requires the attribute type"},
      {"<id>a</id><section name='s'><property name='p' type='t'><values><value "
       "name='v'><label/></value></values></property></section>",
       "<values> needs at least two <value> elements"},
      {"<id>a</id><section name='s'><property name='p' "
       "type='t'><values><value><label/></value><x/></values></property></section>",
       "<value> requires the attribute name"},
      {"<id>a</id><section name='s'><property name='p' type='t'><values><value "
       "name='v'/><x/></values></property></section>",
       "<value> requires element named <label>"},
      {"<id>a</id><section name='s'><property name='p' "
       "type='t'><platforms><arch/></platforms></property></section>",
       "<arch> requires the attribute name"},
      {"<id>a</id><section name='s'><repeatable><idLabel/></repeatable></section>",
       "<repeatable> requires element <sectionLabel>"},
      {"<id>a</id><section name='s'><repeatable><sectionLabel/></repeatable></section>",
       "<repeatable> requires element <idLabel>"},
  };
  std::string dir = FreshDirectory("conform");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Each document begins with a valid section ahead of the body, so the rules are tested with a
    // section already read. The root is called r, which shows that its name is not among the
    // rules.
    Write(dir + "d.xml", std::string("<r><section name='first'/>") + c.body + "</r>");
    // Created inside the loop so that a message from an earlier row cannot satisfy this one.
    qtest::TraceCapture capture("ERROR");
    QPL::Agent agent;
    // The rows differ in their message only; the code is -3 for each.
    EXPECT_EQ(QPL::DuvezUvudavi::buildAgent(String((dir + "d.xml").c_str()), agent), -3);
    EXPECT_TRUE(
        capture.Has(std::string("XML does not conform to AgentConfig.xsd schema: ") + c.message));
  }
  // Unlike a repeated id, a repeated productDescription does not fail the document.
  Write(dir + "d.xml",
        "<r><id>a</id><productDescription/><productDescription/><section name='s'/></r>");
  QPL::Agent twice;
  EXPECT_EQ(QPL::DuvezUvudavi::buildAgent(String((dir + "d.xml").c_str()), twice), 0);
  EXPECT_EQ(twice.getDescription(), nullptr) << "two descriptions: both ignored";

  // The closing tag of r arrives while id is still open, so the text is not well-formed and the
  // rules are never the question.
  Write(dir + "bad.xml", "<r><id>a</r>");
  QPL::Agent agent;
  EXPECT_EQ(QPL::DuvezUvudavi::buildAgent(String((dir + "bad.xml").c_str()), agent), -1);
  Write(dir + "empty.xml", "");
  // An empty file and a missing one share a code, so a caller cannot tell them apart by it.
  EXPECT_EQ(QPL::DuvezUvudavi::buildAgent(String((dir + "empty.xml").c_str()), agent), -2);
  EXPECT_EQ(QPL::DuvezUvudavi::buildAgent(String((dir + "missing.xml").c_str()), agent), -2);
}

}  // namespace
