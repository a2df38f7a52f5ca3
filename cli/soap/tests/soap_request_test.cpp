// Request texts through the parser into definitions, and the set-ups of JQ_Get and of the
// status, activation, message and threshold methods, without a server: the fields each
// element fills, the limits, the rows the status methods write, the override documents
// (equal to the hand-written fixtures the agents' plug-in reads too).
#include "qsoap/soap_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "qclcore/xml_document.h"
#include "qsoap/catalog.h"
#include "qsoap/email_request.h"
#include "qsoap/hub.h"
#include "qsoap/route_request.h"
#include "recording_request.h"

namespace {

// An object "Rows" (APP.ROWS) with the attributes Name, Value and AttrName.
class Catalog : public testing::Environment {
 public:
  void SetUp() override {
    auto table = std::make_unique<WSQL_Table>("APP.ROWS", "Rows", "");
    const char* columns[][2] = {{"NAME", "Name"}, {"VALUE", "Value"}, {"ATTRNAME", "AttrName"}};
    for (auto& column : columns) {
      auto made = std::make_unique<WSQL_Column>(column[0], column[1]);
      made->setType(452);
      table->addColumn(std::move(made));
    }
    ASSERT_EQ(0, WSQL_getCatalog()->AddTable(std::move(table)));
  }
};
const auto* const kCatalog = testing::AddGlobalTestEnvironment(new Catalog);

struct Parsed {
  soaptest::RecordingRequest http{"POST"};
  QOP_XML document;
  WSQL_RequestDef def;
  const char* action = nullptr;
  int status = -1;
  explicit Parsed(const std::string& text) {
    const char* body = text.c_str();
    uint32_t length = static_cast<uint32_t>(text.size());
    def.clientHost = "127.0.0.1";
    status = WSQL_ParseSoapRequest(&http, nullptr, &body, &length, &def, &action, &document);
  }
  std::string fault() const { return http.faultString() ? http.faultString() : ""; }
};

std::string Envelope(const std::string& body) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">" + body +
         "</SOAP-ENV:Envelope>";
}

TEST(SoapParse, MethodElementFoundOnTheFirstChildChain) {
  const std::string get = "<JQ_Get><table>APP.ROWS</table><target>N1</target></JQ_Get>";
  Parsed bare(get);
  Parsed wrapped(Envelope("<SOAP-ENV:Body>" + get + "</SOAP-ENV:Body>"));
  Parsed nested("<request>" + get + "</request>");
  for (Parsed* p : {&bare, &wrapped, &nested}) {
    EXPECT_EQ(0, p->status);
    EXPECT_EQ(WSQL_METHOD_JQGET | WSQL_ACTION_START, p->def.sql.method);
    EXPECT_EQ(WSQL_FLAG_SOAP, p->def.marker & WSQL_FLAG_SOAP);
    EXPECT_EQ("APP.ROWS", p->def.sql.table);
    EXPECT_STREQ("start", p->action);
  }
  // A header block first: no method element on the chain.
  Parsed header(Envelope("<SOAP-ENV:Body><Header/>" + get + "</SOAP-ENV:Body>"));
  EXPECT_EQ(0, header.status);
  EXPECT_EQ(0u, header.def.sql.method & WSQL_METHOD_CODE_MASK);
  Parsed noBody(Envelope("<SOAP-ENV:Header/>"));
  EXPECT_EQ(1, noBody.status);
  EXPECT_EQ("Invalid SOAP message", noBody.fault());
  Parsed broken("<JQ_Get><table>");
  EXPECT_EQ(1, broken.status);
  EXPECT_EQ("XML parse error", broken.fault());
}

// A document nested deeper than 256 elements, of more than 65,536 elements, or whose model
// would take more than 32 MiB (its attributes and values counted) is refused as an XML
// parse error while it is read: the document holds none of it.
TEST(SoapParse, DocumentsPastTheirBoundsAreRefusedBeforeTheModelHoldsThem) {
  auto nested = [](size_t depth) {
    std::string text = "<JQ_Get><table>APP.ROWS</table>";
    for (size_t i = 1; i < depth; ++i) text += "<a>";
    for (size_t i = 1; i < depth; ++i) text += "</a>";
    return text + "</JQ_Get>";
  };
  auto wide = [](size_t elements) {
    std::string text = "<JQ_Get><table>APP.ROWS</table>";
    text.reserve(elements * 4 + 64);
    for (size_t i = 2; i < elements; ++i) text += "<a/>";
    return text + "</JQ_Get>";
  };
  auto attributed = [](size_t elements, size_t attributes) {
    std::string text = "<JQ_Get><table>APP.ROWS</table>";
    for (size_t e = 0; e < elements; ++e) {
      text += "<a";
      for (size_t a = 0; a < attributes; ++a) text += " b" + std::to_string(a) + "=''";
      text += "/>";
    }
    return text + "</JQ_Get>";
  };
  auto valued = [](size_t bytes) {
    return "<JQ_Get><table>APP.ROWS</table><a>" + std::string(bytes, 'v') + "</a></JQ_Get>";
  };
  const struct {
    const char* name;
    std::string text;
    const char* refused;  // the detail's reason, or null for a document read whole
  } cases[] = {
      {"256 deep", nested(256), nullptr},
      {"257 deep", nested(257), "elements nested too deeply"},
      {"65,536 elements", wide(65536), nullptr},
      {"65,537 elements", wide(65537), "too many elements"},
      {"7 MB, a million deep", nested(1000000), "elements nested too deeply"},
      {"7 MB, 1.75 million wide", wide(1750000), "too many elements"},
      {"60,000 elements of 2 attributes", attributed(60000, 2), nullptr},
      {"60,000 elements of 7 attributes", attributed(60000, 7), "document model too large"},
      {"7.9 MB, 1,000 elements of 1,000 attributes", attributed(1000, 1000),
       "document model too large"},
      {"a value of 24 MiB", valued(24 << 20), nullptr},
      {"a value of 33 MiB", valued(33 << 20), "document model too large"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    Parsed parsed(c.text);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (c.refused == nullptr) {
      EXPECT_EQ(0, parsed.status) << c.name << ": " << parsed.fault();
      EXPECT_NE(nullptr, parsed.document.getRoot()) << c.name;
      continue;
    }
    EXPECT_EQ(1, parsed.status) << c.name;
    EXPECT_EQ("XML parse error", parsed.fault()) << c.name;
    const std::string detail = parsed.http.faultDetail() ? parsed.http.faultDetail() : "";
    EXPECT_NE(std::string::npos, detail.find(c.refused)) << c.name << ": " << detail;
    EXPECT_EQ(nullptr, parsed.document.getRoot()) << c.name;
    EXPECT_LT(seconds, 1.0) << c.name;
  }
}

TEST(SoapParse, ElementsAndTheirLimits) {
  struct Case {
    const char* name;
    std::string text;
    int status;
  };
  const std::string u16(16, 'u'), u17(17, 'u');
  std::string elevenParma, tenParma;
  for (int i = 0; i < 11; ++i) elevenParma += "<parma>P" + std::to_string(i) + ";v</parma>";
  for (int i = 0; i < 10; ++i) tenParma += "<parma>P" + std::to_string(i) + ";v</parma>";
  const Case cases[] = {
      {"16-character user id", "<JQ_Get><userid>" + u16 + "</userid></JQ_Get>", 0},
      {"17-character user id", "<JQ_Get><userid>" + u17 + "</userid></JQ_Get>", 1},
      {"17-character password", "<JQ_Get><password>" + u17 + "</password></JQ_Get>", 1},
      {"ten parma", "<JQ_Get>" + tenParma + "</JQ_Get>", 0},
      {"eleven parma", "<JQ_Get>" + elevenParma + "</JQ_Get>", 1},
      {"parma without semicolon", "<JQ_Get><parma>x</parma></JQ_Get>", 1},
      {"filter with one semicolon", "<JQ_Get><filter>A;EQ</filter></JQ_Get>", 1},
      {"$yymmdd$ passes", "<JQ_Get><afilter>Name;EQ;$yymmdd$</afilter></JQ_Get>", 0},
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(c.status, p.status) << c.name;
  }
  Parsed month("<JQ_Get><afilter>Name;EQ;$mmyy$</afilter></JQ_Get>");
  EXPECT_NE(0, month.status);
  EXPECT_EQ("Invalid afilter date/time stamp variable.", month.fault());

  Parsed both(
      "<JQ_Get><filter>NAME;EQ;a</filter><filter>VALUE;GT;2</filter>"
      "<afilter>Name;EQ;b</afilter></JQ_Get>");
  ASSERT_EQ(2u, both.def.sql.filters.size());
  EXPECT_EQ("NAME", both.def.sql.filters[0].name);
  EXPECT_EQ("GT", both.def.sql.filters[1].op);
  EXPECT_EQ(0, both.def.sql.filters[1].kind);

  Parsed all("<JQ_Get><target>*ALL</target></JQ_Get>");
  Parsed lower("<JQ_Get><target>*all</target></JQ_Get>");
  EXPECT_NE(0u, all.def.marker & WSQL_MARKER_ALL_NODES);
  EXPECT_EQ(0u, lower.def.marker & WSQL_MARKER_ALL_NODES);
  ASSERT_EQ(1u, all.def.sql.parameters.size());
  EXPECT_EQ("NODELIST", all.def.sql.parameters[0].first);

  Parsed login("<JQ_Login/>");
  EXPECT_EQ(0u, login.def.sql.method & WSQL_METHOD_CODE_MASK);
  Parsed loginAction("<JQ_Login><action>update</action></JQ_Login>");
  EXPECT_EQ(WSQL_METHOD_ACTION, loginAction.def.sql.method & WSQL_METHOD_CODE_MASK);
  EXPECT_STREQ("update", loginAction.action);
  Parsed email("<JQ_Email><table>x</table></JQ_Email>");
  EXPECT_EQ(WSQL_METHOD_EMAIL, email.def.sql.method);
  EXPECT_TRUE(email.def.sql.table.empty());  // file-driven: the request reads the document

  Parsed persistent(
      "<JQ_Get persist=\"YES\" handle=\"42\"><attribute>Rows.Attr-Name</attribute>"
      "<attribute>Value</attribute></JQ_Get>");
  EXPECT_NE(0u, persistent.def.elementFlags & WSQL_ELEMENT_PERSISTENT);
  EXPECT_EQ("42", persistent.def.handle);
  EXPECT_EQ("Rows", persistent.def.sql.table);
  EXPECT_NE(0u, persistent.def.elementFlags & WSQL_ELEMENT_OBJECT_NAME);
  EXPECT_EQ((std::vector<std::string>{"Attr-Name", "Value"}), persistent.def.sql.columns);
  EXPECT_EQ(1, persistent.def.sql.columnNaming);

  Parsed row(
      "<JQ_Get><action>insert</action><table>APP.ROWS</table><row><column name=\"NAME\">a</column>"
      "<column>no name</column><column name=\"VALUE\">7</column></row></JQ_Get>");
  EXPECT_EQ((std::vector<std::string>{"NAME", "VALUE"}), row.def.sql.columns);
  EXPECT_EQ((std::vector<std::string>{"a", "7"}), row.def.sql.values);
}

struct Prepared {
  WSQL_Hub hub{"HUB", "soap", "HUB", nullptr};
  Parsed parsed;
  int status;
  explicit Prepared(const std::string& text, bool defaults = true) : parsed(text) {
    hub.setServerPath("ip:127.0.0.1[1]", "HUB_NODE");
    status = parsed.status;
    const uint32_t code = parsed.def.sql.method & WSQL_METHOD_CODE_MASK & ~WSQL_METHOD_ACTION;
    if (status != 0) return;
    if (code == WSQL_METHOD_JQGET)
      status = WSQL_SetupGetMethod(&parsed.http, &parsed.def);
    else if (defaults)
      status = WSQL_SetupMethodDefaults(&parsed.http, &hub, &parsed.def, WSQL_DEFAULTS_SIZE, code);
  }
  const WSQL_RequestDef& def() const { return parsed.def; }
  std::string value(const char* column) const {
    for (size_t i = 0; i < def().sql.columns.size(); ++i)
      if (def().sql.columns[i] == column) return def().sql.values[i];
    return "<none>";
  }
};

TEST(GetSetup, NodeListAndNames) {
  Prepared plain("<JQ_Get><object>Rows</object><attribute>Attr-Name</attribute></JQ_Get>");
  EXPECT_EQ(0, plain.status);
  ASSERT_EQ(1u, plain.def().sql.parameters.size());
  EXPECT_EQ("*ALL", plain.def().sql.parameters[0].second);
  EXPECT_TRUE(plain.def().sql.allNodes);
  EXPECT_EQ("AttrName", plain.def().sql.columns[0]);  // cleaned in place

  Prepared targeted(
      "<JQ_Get><table>APP.ROWS</table><target>N1</target><column>NAME</column></JQ_Get>");
  EXPECT_EQ(0, targeted.status);
  EXPECT_EQ(1u, targeted.def().sql.parameters.size());  // only the target's

  struct Case {
    const char* text;
    const char* fault;
  };
  const Case misses[] = {
      {"<JQ_Get><object>Rows</object><attribute>No-Such</attribute></JQ_Get>",
       "JQ_Get attribute \"No-Such\" Not Found."},
      {"<JQ_Get><table>APP.ROWS</table><column>NOPE</column></JQ_Get>",
       "JQ_Get column \"NOPE\" Not Found."},
      {"<JQ_Get><object>Rows</object><afilter>Nope;EQ;1</afilter></JQ_Get>",
       "JQ_Get filter attribute \"Nope\" Not Found."},
      {"<JQ_Get><table>APP.ROWS</table><filter>NOPE;EQ;1</filter></JQ_Get>",
       "JQ_Get filter column \"NOPE\" Not Found."},
      {"<JQ_Get><object>Nothing</object><attribute>Name</attribute></JQ_Get>",
       "JQ_Get object \"Nothing\" Not Found."},
      {"<JQ_Get><table>APP.NONE</table><column>X</column></JQ_Get>",
       "JQ_Get table \"APP.NONE\" Not Found."},
  };
  for (const Case& c : misses) {
    Prepared s(c.text);
    EXPECT_EQ(400, s.status) << c.text;
    EXPECT_EQ(c.fault, s.parsed.fault()) << c.text;
  }
  Prepared history(
      "<JQ_Get><object>Rows</object><history>Yes</history><attribute>write_time</attribute></"
      "JQ_Get>");
  EXPECT_EQ(0, history.status);
  Prepared unknownBare("<JQ_Get><table>APP.NONE</table></JQ_Get>");
  EXPECT_EQ(0, unknownBare.status);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "<parma>P" + std::to_string(i) + ";v</parma>";
  Prepared full("<JQ_Get><table>APP.ROWS</table>" + ten + "</JQ_Get>");
  EXPECT_EQ(7, full.status);
  EXPECT_EQ("Unable to obtain memory.", full.parsed.fault());
}

TEST(MethodDefaults, StatusRows) {
  Prepared alert("<JQ_Alert><name>SIT1</name><source>SRC</source><userid>bob</userid></JQ_Alert>");
  ASSERT_EQ(0, alert.status) << alert.parsed.fault();
  EXPECT_EQ("Y7SRV.TSITSTSH", alert.def().sql.table);
  EXPECT_EQ("0", alert.value("TYPE"));
  EXPECT_EQ("HUB_NODE", alert.value("NODE"));
  EXPECT_EQ("Y", alert.value("DELTASTAT"));
  EXPECT_EQ("USR=bob;DATA=No data was provided~", alert.value("RESULTS"));
  EXPECT_EQ(16u, alert.value("LCLTMSTMP").size());
  EXPECT_EQ(alert.value("LCLTMSTMP"), alert.value("GBLTMSTMP"));
  EXPECT_EQ("  ", alert.value("LOCFLAG"));
  EXPECT_TRUE(alert.def().statusSelection.empty());
  EXPECT_EQ(0u, alert.def().marker & WSQL_MARKER_DEFAULTS_ADDED);

  Prepared ack(
      "<JQ_Acknowledge><name>SIT1</name><source>SRC</source><expire>30</expire><data>seen</data>"
      "</JQ_Acknowledge>");
  ASSERT_EQ(0, ack.status) << ack.parsed.fault();
  EXPECT_EQ("30", ack.value("GBLTMSTMP"));
  const std::string results = ack.value("RESULTS");
  for (const char* part :
       {"USR=127.0.0.1;IUS=127.0.0.1;GTM=", ";LTM=", ";ATM=", ";EXP=30;TXT=seen;~"})
    EXPECT_NE(std::string::npos, results.find(part)) << results;
  EXPECT_EQ("A", ack.value("DELTASTAT"));
  EXPECT_EQ(
      "SELECT SITNAME, ORIGINNODE, ATOMIZE, TYPE, NODE, DELTASTAT FROM Y7SRV.ISITSTSH AT "
      "(\"*HUB\") WHERE SITNAME = ? AND ORIGINNODE = ? AND DELTASTAT = ?",
      ack.def().statusSelection);

  Prepared reset("<JQ_Reset><name>SIT2</name></JQ_Reset>");
  ASSERT_EQ(0, reset.status) << reset.parsed.fault();
  const std::vector<std::string> first(reset.def().sql.columns.begin(),
                                       reset.def().sql.columns.begin() + 5);
  EXPECT_EQ((std::vector<std::string>{"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE", "NODE"}), first);
  EXPECT_EQ("", reset.value("ORIGINNODE"));
  EXPECT_EQ("N", reset.value("DELTASTAT"));
  EXPECT_EQ(
      "SELECT SITNAME, ORIGINNODE, ATOMIZE, TYPE, NODE, DELTASTAT FROM Y7SRV.ISITSTSH AT "
      "(\"*HUB\") WHERE SITNAME = ? AND DELTASTAT = ?",
      reset.def().statusSelection);
  ASSERT_EQ(2u, reset.def().sql.filters.size());
  EXPECT_EQ("Y", reset.def().sql.filters[1].value);

  // With filters of the call's own the values go into the selection as literals.
  Prepared literal("<JQ_Resurface><name>S\"1</name><filter>A;EQ;1</filter></JQ_Resurface>");
  ASSERT_EQ(0, literal.status) << literal.parsed.fault();
  EXPECT_NE(std::string::npos,
            literal.def().statusSelection.find("WHERE SITNAME = \"S\"\"1\" AND DELTASTAT = \"A\""))
      << literal.def().statusSelection;

  Prepared attributes(
      "<JQ_Alert><name>SIT3</name><source>S</source><data><Rows.Name>x</Rows.Name>"
      "<Rows.Value>9</Rows.Value></data></JQ_Alert>");
  ASSERT_EQ(0, attributes.status) << attributes.parsed.fault();
  EXPECT_EQ("*PREDICATE=SYSTEM.PARMA(\"SITNAME\", \"SIT3\", 4);ROWS.NAME=x;ROWS.VALUE=9~",
            attributes.value("RESULTS"));
  const std::pair<const char*, const char*> refused[] = {
      {"<Bare>x</Bare>", "Invalid alert attribute.  Must be of form object.attribute."},
      {"<Nothing.Name>x</Nothing.Name>", "Invalid alert attribute.  Object name not found."},
      {"<Rows.Nope>x</Rows.Nope>", "Invalid alert attribute.  Attribute name not found."}};
  for (const auto& [data, fault] : refused) {
    Prepared s(std::string("<JQ_Alert><name>S</name><source>S</source><data>") + data +
               "</data></JQ_Alert>");
    EXPECT_EQ(1, s.status) << data;
    EXPECT_EQ(fault, s.parsed.fault());
  }
}

TEST(MethodDefaults, ActivationAndMessages) {
  Prepared activate(
      "<JQ_Activate><name>SIT</name><type>policy</type><userid>averyverylonguser</userid></"
      "JQ_Activate>");
  EXPECT_EQ(1, activate.status);  // 17 characters
  Prepared on(
      "<JQ_Activate><name>SIT</name><type>policy</type><userid>operator12345</userid></"
      "JQ_Activate>");
  ASSERT_EQ(0, on.status) << on.parsed.fault();
  EXPECT_EQ("Y7SRV.TOBJACCL", on.def().sql.table);
  EXPECT_EQ("SIT", on.value("OBJNAME"));
  EXPECT_EQ("5130", on.value("OBJCLASS"));
  EXPECT_EQ("HUB_NODE", on.value("NODEL"));
  EXPECT_EQ("operator12", on.value("LSTUSRPRF"));
  EXPECT_EQ("R", on.value("OPERATION"));
  EXPECT_EQ("5625", on.value("QIBCLASSID"));

  Prepared wto("<JQ_WTO><data>disk full</data><category>ops</category></JQ_WTO>");
  ASSERT_EQ(0, wto.status);
  EXPECT_EQ("Y7SRV.CLACTLCL", wto.def().sql.table);
  ASSERT_EQ(2u, wto.def().sql.filters.size());
  EXPECT_EQ("ACTSECURE", wto.def().sql.filters[0].name);
  EXPECT_EQ("message:severity= ;Category=ops;message=disk full", wto.def().sql.filters[1].value);
  for (const char* element : {"severity", "category"}) {
    Prepared split(std::string("<JQ_WTO><data>d</data><") + element + ">a;message=x</" + element +
                   "></JQ_WTO>");
    EXPECT_EQ(1, split.status) << element;
    EXPECT_EQ("Method default values processing error", split.parsed.fault());
  }
}

std::string Fixture(const char* name) {
  std::ifstream in(std::string(QUENDAL_SOURCE) + "/tests/fixtures/thresholds/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MethodDefaults, ThresholdForms) {
  struct Case {
    const char* fixture;
    std::string elements;
  };
  const Case cases[] = {
      {"key_and_default.txt",
       "<name>JQ_KeyDefault</name><keyname>Rows.Name</keyname><keyvalue>a</keyvalue>"
       "<thresholdname>Value</thresholdname><thresholdvalue>30</thresholdvalue>"
       "<thresholddefault>40</thresholddefault>"},
      {"key_without_default.txt",
       "<name>JQ_Key</name><keyname>Rows.Name</keyname><keyvalue>b</keyvalue>"
       "<thresholdname>Rows.Value</thresholdname><thresholdvalue>50</thresholdvalue>"},
      {"default_without_key.txt",
       "<name>JQ_Default</name><thresholdname>Rows.Value</thresholdname>"
       "<thresholdvalue>60</thresholdvalue><thresholddefault>70</thresholddefault>"},
      {"neither.txt",
       "<name>JQ_Plain</name><thresholdname>Rows.Value</thresholdname>"
       "<thresholdvalue>80</thresholdvalue>"},
      {"overrides_document.txt",
       "<overrides><situation name=\"JQ_Doc\"><key column=\"NAME\" value=\"a\">"
       "<threshold column=\"VALUE\">20</threshold></key></situation></overrides>"},
  };
  for (const Case& c : cases) {
    Prepared s("<JQ_Thresholds><target>N1</target>" + c.elements + "</JQ_Thresholds>");
    ASSERT_EQ(0, s.status) << c.fixture << ": " << s.parsed.fault();
    EXPECT_EQ("Y7SRV.CLACTRMT", s.def().sql.table);
    ASSERT_EQ(2u, s.def().sql.filters.size());
    EXPECT_EQ("CLCMD", s.def().sql.filters[1].name);
    EXPECT_EQ(Fixture(c.fixture), s.def().sql.filters[1].value) << c.fixture;
  }
}

TEST(MethodDefaults, ThresholdValuesStayValues) {
  // A value holding "><" stays one attribute value; names are cut on whole characters.
  const std::string longName = "JQ_" + std::string(28, 'x') + "\xC3\xA9" + "tail";  // é at 31
  Prepared s("<JQ_Thresholds><target>N1</target><name>" + longName +
             "</name><keyname>Rows.Name</keyname><keyvalue>a\"&gt;&lt;key column=\"X</keyvalue>"
             "<thresholdname>Rows.Value</thresholdname><thresholdvalue>1&lt;/threshold&gt;</"
             "thresholdvalue>"
             "</JQ_Thresholds>");
  ASSERT_EQ(0, s.status) << s.parsed.fault();
  const std::string command = s.def().sql.filters[1].value;
  ASSERT_EQ(0u, command.rfind("thresh:", 0));
  const std::string document = command.substr(7);
  QOP_XML parsed;
  ASSERT_EQ(0, parsed.parseMessage(document.c_str(), static_cast<int>(document.size())))
      << document;
  int32_t keys = 0;
  ASSERT_EQ(0, parsed.getArray("key", &keys));
  EXPECT_EQ(1, keys);
  char* value = nullptr;
  ASSERT_EQ(0, parsed.getAttribute("value", &value));
  EXPECT_STREQ("a\"><key column=\"X", value);
  char* threshold = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(0, parsed.getElementValue("threshold", &threshold, &length, nullptr));
  EXPECT_EQ("1</threshold>", std::string(threshold, length));
  ASSERT_EQ(0, parsed.getElementValue("situation", nullptr, nullptr, nullptr));
  char* name = nullptr;
  ASSERT_EQ(0, parsed.getAttribute("name", &name));
  EXPECT_EQ("JQ_" + std::string(28, 'x'), std::string(name));  // 31 bytes: é not split
  EXPECT_EQ("abc", wsql::CutUtf8("abc\xE2\x82\xAC", 5));
  EXPECT_EQ("abc\xE2\x82\xAC", wsql::CutUtf8("abc\xE2\x82\xAC", 6));

  Prepared unknown(
      "<JQ_Thresholds><target>N1</target><name>S</name><thresholdname>Rows.Nope</thresholdname>"
      "<thresholdvalue>1</thresholdvalue></JQ_Thresholds>");
  EXPECT_EQ(400, unknown.status);
  EXPECT_EQ("Invalid thresholdname for JQ_Thresholds method.", unknown.parsed.fault());
}

}  // namespace

namespace {

TEST(RouteRequest, BodyContentAndListedHosts) {
  const std::pair<std::string, std::string> bodies[] = {
      {"<SOAP-ENV:Envelope><SOAP-ENV:Body><ROW>1</ROW></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "<ROW>1</ROW>"},
      {"<SOAP-ENV:Envelope><SOAP-ENV:Body x=\"1\">\n <a/><b/></SOAP-ENV:Body>", "<a/><b/>"},
      {"<plain>xml</plain>", "<plain>xml</plain>"},
      {"<SOAP-ENV:Body><a/>", "<SOAP-ENV:Body><a/>"},  // no end tag: whole
      {"<SOAP-ENV:Body", "<SOAP-ENV:Body"},
  };
  for (const auto& [answer, content] : bodies)
    EXPECT_EQ(content, std::string(wsql::SoapBodyContent(answer))) << answer;
  const std::pair<const char*, bool> endpoints[] = {
      {"http://127.0.0.1:1920/soap", true},
      {"HTTPS://LOCALHOST/x", true},
      {"http://[::1]:80/", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.2/", false},
      {"http://localhost.evil/", false},
      {"http://u:p@localhost/", false},
      {"gopher://localhost/", false},
      {"http://[::1/", false},
      {"http:///x", false},
  };
  for (const auto& [endpoint, allowed] : endpoints)
    EXPECT_EQ(allowed, wsql::RouteAllowed(endpoint, "localhost,127.0.0.1 ::1")) << endpoint;
}

// Without QOP_ROUTE_HOSTS and QOP_MAIL_SERVERS (this test's environment sets neither) the
// engine relays to nobody, its own host's loopback services included: no connection is
// made to the listener waiting there.
TEST(SoapRoute, NothingIsRelayedOrMailedUnlessTheSettingsNameIt) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(listener, 4));
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size));
  const std::string port = std::to_string(ntohs(address.sin_port));
  const struct {
    std::string text;
    const char* fault;
  } calls[] = {
      {"<JQ_Redirect><request endpoint=\"http://127.0.0.1:" + port +
           "/\"><SOAP-ENV:Envelope><SOAP-ENV:Body/></SOAP-ENV:Envelope></request></JQ_Redirect>",
       "Unable to redirect SOAP request."},
      {"<JQ_EMail><server>127.0.0.1:" + port +
           "</server><sender>a@b</sender><receiver>c@d</receiver></JQ_EMail>",
       "Unable to email data."},
      {"<JQ_EMail><server>localhost</server><sender>a@b</sender><receiver>c@d</receiver>"
       "</JQ_EMail>",
       "Unable to email data."},
  };
  WSQL_Hub hub("HUB", "soap", "HUB", nullptr);
  for (const auto& call : calls) {
    soaptest::RecordingRequest http("POST");
    QOP_XML document;
    ASSERT_EQ(QOP_XML_OK,
              document.parseMessage(call.text.c_str(), static_cast<int>(call.text.size())));
    if (call.text.rfind("<JQ_Redirect>", 0) == 0)
      WSQL_RouteRequest(&hub, &http, &document).processRequest();
    else
      WSQL_EMailRequest(&hub, &http, &document).processRequest();
    EXPECT_STREQ(call.fault, http.faultString()) << call.text;
  }
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);  // nobody came
  EXPECT_EQ(EAGAIN, errno);
  close(listener);
}

}  // namespace
