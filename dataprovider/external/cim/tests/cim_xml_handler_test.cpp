// The CIM-XML reader over hand-written response and export bodies.
#include "gnxhost_cim/cim_xml_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/utf8_string.h"

namespace gnxhost {
namespace {

// A metric list: name, source property and raw type (1 string, 2 number).
class Metrics {
 public:
  Metrics& add(const char* name, const char* source, int32_t raw_type) {
    auto metric = std::make_unique<Metric>();
    metric->setPortavaName(name);
    metric->setMetricName(source);
    metric->setRawMetricType(raw_type);
    if (!list_.empty()) list_.back()->setNextElement(metric.get());
    list_.push_back(std::move(metric));
    return *this;
  }
  Metric& back() { return *list_.back(); }
  ListCursor cursor() const { return ListCursor(list_.empty() ? nullptr : list_.front().get()); }
  int32_t count() const { return static_cast<int32_t>(list_.size()); }

 private:
  std::vector<std::unique_ptr<Metric>> list_;
};

std::string Text(const ResultInstance& row, const char* name) {
  ResultMetric* value = row.getResultMetric(name);
  if (value == nullptr) return "<none>";
  if (value->isUTF8String()) return value->getUTF8StringData()->getUTF8Value();
  if (value->isNumberDouble()) return std::to_string(value->getMetricValueDouble());
  if (value->isNumber64()) return std::to_string(value->getMetricValue64());
  return std::to_string(value->getMetricValue());
}

std::string Instance(const std::string& properties) {
  return "<VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"C\"/><INSTANCE CLASSNAME=\"C\">" +
         properties + "</INSTANCE></VALUE.NAMEDINSTANCE>";
}

std::string Response(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
         "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE "
         "NAME=\"EnumerateInstances\">"
         "<IRETURNVALUE>" +
         inner + "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

struct Read {
  std::unique_ptr<CIMXMLHandler> handler;
  bool parsed = false;
};

Read ReadBody(std::string body, const Metrics& metrics) {
  ListCursor cursor = metrics.cursor();
  Read result{std::make_unique<CIMXMLHandler>(&cursor, metrics.count())};
  result.parsed = result.handler->read(body.data());
  return result;
}

TEST(CIMXMLHandler, PropertyValuesByType) {
  struct Case {
    const char* name;
    std::string property;
    int32_t raw_type;
    const char* expected;
  } cases[] = {
      {"boolean TRUE", "<PROPERTY NAME=\"P\" TYPE=\"boolean\"><VALUE>TRUE</VALUE></PROPERTY>", 2,
       "1"},
      {"boolean true", "<PROPERTY NAME=\"P\" TYPE=\"boolean\"><VALUE>true</VALUE></PROPERTY>", 2,
       "1"},
      {"boolean True", "<PROPERTY NAME=\"P\" TYPE=\"boolean\"><VALUE>True</VALUE></PROPERTY>", 2,
       "0"},
      {"boolean empty VALUE", "<PROPERTY NAME=\"P\" TYPE=\"boolean\"><VALUE></VALUE></PROPERTY>", 2,
       "-1"},
      {"boolean no VALUE text", "<PROPERTY NAME=\"P\" TYPE=\"boolean\"><VALUE/></PROPERTY>", 2,
       "-1"},
      {"datetime 1999",
       "<PROPERTY NAME=\"P\" TYPE=\"datetime\"><VALUE>19991231235959.000000+000</VALUE></PROPERTY>",
       1, "0991231235959000"},
      {"datetime 2024",
       "<PROPERTY NAME=\"P\" TYPE=\"datetime\"><VALUE>20240315103045.123456+060</VALUE></PROPERTY>",
       1, "1240315103045000"},
      {"datetime too short",
       "<PROPERTY NAME=\"P\" TYPE=\"datetime\"><VALUE>2024</VALUE></PROPERTY>", 1, "124000"},
      {"string array",
       "<PROPERTY.ARRAY NAME=\"P\" TYPE=\"string\"><VALUE.ARRAY><VALUE>a</VALUE><VALUE>b</VALUE>"
       "<VALUE>c</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>",
       1, "a,b,c"},
      {"uint8 array keeps its first",
       "<PROPERTY.ARRAY NAME=\"P\" TYPE=\"uint8\"><VALUE.ARRAY><VALUE>7</VALUE>"
       "<VALUE>8</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>",
       2, "7"},
      {"entities decoded",
       "<PROPERTY NAME=\"P\" TYPE=\"string\"><VALUE>a&amp;b&lt;</VALUE></PROPERTY>", 1, "a&b<"},
      {"missing string", "<PROPERTY NAME=\"Other\" TYPE=\"string\"><VALUE>x</VALUE></PROPERTY>", 1,
       ""},
      {"missing number", "<PROPERTY NAME=\"Other\" TYPE=\"uint32\"><VALUE>9</VALUE></PROPERTY>", 2,
       "0"},
      {"name compared exactly", "<PROPERTY NAME=\"p\" TYPE=\"uint32\"><VALUE>9</VALUE></PROPERTY>",
       2, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Metrics metrics;
    metrics.add("Column", "P", c.raw_type);
    Read read = ReadBody(Response(Instance(c.property)), metrics);
    EXPECT_TRUE(read.parsed);
    auto& rows = read.handler->getResultInstances();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(*rows[0], "Column"), c.expected);
  }
}

TEST(CIMXMLHandler, NamedInstancesInDocumentOrder) {
  Metrics metrics;
  metrics.add("Pid", "Handle", 2).add("Host", "CSName", 1);
  std::string named =
      "<VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"CIM_Process\">"
      "<KEYBINDING NAME=\"Handle\"><KEYVALUE VALUETYPE=\"string\">4</KEYVALUE></KEYBINDING>"
      "<KEYBINDING NAME=\"CSName\"><KEYVALUE VALUETYPE=\"string\">H1</KEYVALUE></KEYBINDING>"
      "</INSTANCENAME><INSTANCE CLASSNAME=\"CIM_Process\">"
      "<PROPERTY NAME=\"Handle\" TYPE=\"string\"><VALUE>4</VALUE></PROPERTY>"
      "<PROPERTY NAME=\"CSName\" TYPE=\"string\"><VALUE>H1</VALUE></PROPERTY>"
      "<PROPERTY NAME=\"Ignored\" TYPE=\"string\"><VALUE>zz</VALUE></PROPERTY>"
      "</INSTANCE></VALUE.NAMEDINSTANCE>";
  Read read = ReadBody(
      Response(named + Instance("<PROPERTY NAME=\"Handle\" TYPE=\"uint32\"><VALUE>12</VALUE>"
                                "</PROPERTY>")),
      metrics);
  auto& rows = read.handler->getResultInstances();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0]->getInstanceName(), "CIM_Process.Handle=\"4\",CSName=\"H1\"");
  EXPECT_EQ(Text(*rows[0], "Pid"), "4");
  EXPECT_EQ(Text(*rows[0], "Host"), "H1");
  EXPECT_STREQ(rows[1]->getInstanceName(), "C");
  EXPECT_EQ(Text(*rows[1], "Pid"), "12");
  EXPECT_EQ(Text(*rows[1], "Host"), "");
  EXPECT_EQ(read.handler->getErrorCode(), 0);
}

TEST(CIMXMLHandler, DerivedMetricsTakeNothingFromTheBody) {
  Metrics metrics;
  metrics.add("Raw", "P", 2).add("Sum", "P", 2);
  metrics.back().setOperands("Raw", "Raw", '+');
  Read read = ReadBody(
      Response(Instance("<PROPERTY NAME=\"P\" TYPE=\"uint32\"><VALUE>5</VALUE></PROPERTY>")),
      metrics);
  auto& rows = read.handler->getResultInstances();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(*rows[0], "Raw"), "5");
  EXPECT_EQ(Text(*rows[0], "Sum"), "<none>");
}

TEST(CIMXMLHandler, ErrorsAndBrokenBodies) {
  Metrics metrics;
  metrics.add("Column", "P", 2);
  {
    Read read = ReadBody(
        "<CIM><MESSAGE><SIMPLERSP><IMETHODRESPONSE NAME=\"EnumerateInstances\">"
        "<ERROR CODE=\"6\" DESCRIPTION=\"CIM_ERR_NOT_FOUND: no such class\"/>"
        "</IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>",
        metrics);
    EXPECT_EQ(read.handler->getErrorCode(), 6);
    EXPECT_EQ(read.handler->getErrorDescription(), "CIM_ERR_NOT_FOUND: no such class");
    EXPECT_TRUE(read.handler->getResultInstances().empty());
  }
  {
    std::string first =
        Instance("<PROPERTY NAME=\"P\" TYPE=\"uint32\"><VALUE>1</VALUE></PROPERTY>");
    std::string body = Response(
        first + Instance("<PROPERTY NAME=\"P\" TYPE=\"uint32\"><VALUE>2</VALUE></PROPERTY>"));
    body.resize(body.find("<VALUE>2"));  // cut inside the second instance
    Read read = ReadBody(body, metrics);
    EXPECT_FALSE(read.parsed);
    ASSERT_EQ(read.handler->getResultInstances().size(), 1u);
    EXPECT_EQ(Text(*read.handler->getResultInstances()[0], "Column"), "1");
  }
}

TEST(CIMXMLHandler, ExportedIndicationGivesOneRowWithoutName) {
  Metrics metrics;
  metrics.add("Message", "Text", 1);
  Read read = ReadBody(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
      "<MESSAGE ID=\"9\" PROTOCOLVERSION=\"1.0\"><SIMPLEEXPREQ><EXPMETHODCALL "
      "NAME=\"ExportIndication\">"
      "<EXPPARAMVALUE NAME=\"NewIndication\"><INSTANCE CLASSNAME=\"CIM_AlertIndication\">"
      "<PROPERTY NAME=\"Text\" TYPE=\"string\"><VALUE>disk full</VALUE></PROPERTY>"
      "</INSTANCE></EXPPARAMVALUE></EXPMETHODCALL></SIMPLEEXPREQ></MESSAGE></CIM>",
      metrics);
  auto& rows = read.handler->getResultInstances();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_STREQ(rows[0]->getInstanceName(), "");
  EXPECT_EQ(Text(*rows[0], "Message"), "disk full");
}

TEST(CIMXMLHandler, ReaderWithoutMetricsKeepsNamesAndErrors) {
  Read read;
  std::string body = Response(
      "<INSTANCENAME CLASSNAME=\"CIM_IndicationFilter\"><KEYBINDING NAME=\"Name\">"
      "<KEYVALUE VALUETYPE=\"string\">GNX</KEYVALUE></KEYBINDING></INSTANCENAME>");
  read.handler = std::make_unique<CIMXMLHandler>(nullptr, 0);
  EXPECT_TRUE(read.handler->read(body.data()));
  EXPECT_EQ(read.handler->getInstanceName(), "CIM_IndicationFilter.Name=\"GNX\"");
  EXPECT_TRUE(read.handler->getResultInstances().empty());
}

}  // namespace
}  // namespace gnxhost
