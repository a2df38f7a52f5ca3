// Gateway documents: what a well-formed document builds, and a table of
// malformed documents with their statuses and located messages.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "gateway.h"
#include "qtr/qtr.h"

namespace {

const std::string kNs = std::string("xmlns=\"") + kGatewayNamespace + "\"";

void collect(void* context, const uint8_t* record, size_t length) {
  auto* text = static_cast<std::string*>(context);
  text->append(reinterpret_cast<const char*>(record + 1), length - 1);
  if (!(record[0] & BSS1_FORMAT_NOLINEEND)) text->push_back('\n');
}

class GatewayDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = getenv("QUENDAL_TEST_ROOT");
    directory_ = root ? root : "/tmp";
    mkdir(directory_.c_str(), 0755);
    ASSERT_EQ(BSS1_NewFormat(&target_, collect, &messages_), 0);
    QTR1_QueryNetwork(0, nullptr);  // the transport's set-up, with interface discovery
  }
  void TearDown() override {
    QTRBG_ReleaseGateway(gateway_);
    BSS1_EndFormat(target_);
  }
  // Tests run in parallel in one directory: each writes a file of its own.
  static std::string file_name() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    return "gateway_" + name + ".xml";
  }
  QTR1_stc_t load(const std::string& text) {
    path_ = directory_ + "/" + file_name();
    FILE* file = fopen(path_.c_str(), "w");
    fputs(text.c_str(), file);
    fclose(file);
    messages_.clear();
    QTRBG_ReleaseGateway(gateway_);
    gateway_ = nullptr;
    return QTRBG_ConfigurationLoader(path_.c_str(), target_, &gateway_);
  }

  std::string directory_, path_, messages_;
  BSS1_Format* target_ = nullptr;
  QTRBG_gdb_t* gateway_ = nullptr;
};

// A document with one zone: an entry that listens for clients, relaying
// over a connection to the far gateway.
std::string document(const std::string& zone_attributes, const std::string& interfaces,
                     const std::string& pools = "") {
  return "<gateway " + kNs + " name=\"g\">\n" + pools + "<zone name=\"z\" " + zone_attributes + ">\n" + interfaces +
         "</zone>\n</gateway>\n";
}

const std::string kEntry =
    "<interface name=\"up\" role=\"connect\">\n"
    "  <bind localport=\"0\">127.0.0.1<connection remoteport=\"7000\">127.0.0.1</connection></bind>\n"
    "  <interface name=\"clients\" role=\"proxy\"><bind service=\"web\">127.0.0.1:8080</bind></interface>\n"
    "</interface>\n";

TEST_F(GatewayDocument, BuildsGatewayZoneInterfacesAndEndpoints) {
  ASSERT_EQ(load(document("maxconn=\"16\"", kEntry, "<portpool name=\"p\">5000-5003 6000</portpool>\n")), 0u)
      << messages_;
  EXPECT_STREQ(gateway_->name, "g");
  EXPECT_EQ(gateway_->threads, 32u);
  ASSERT_NE(gateway_->pools, nullptr);
  EXPECT_EQ(gateway_->pools->count, 5);
  EXPECT_EQ(gateway_->pools->ports[3], 5003);
  EXPECT_EQ(gateway_->pools->ports[4], 6000);
  QTRBG_zdb_t* zone = gateway_->zones;
  ASSERT_NE(zone, nullptr);
  EXPECT_STREQ(zone->name, "z.g");
  EXPECT_EQ(zone->maxconn, 16u);
  EXPECT_EQ(zone->free_head, 1u) << "slot 0 is free first";
  EXPECT_EQ(zone->slots[0].link, 2u);
  EXPECT_EQ(zone->slots[15].link, 0u);
  EXPECT_EQ(zone->slots[5].cit & 0xFFF, 5u);
  QTRBG_idb_t* up = zone->interfaces;
  ASSERT_NE(up, nullptr);
  EXPECT_STREQ(up->name, "up.z.g");
  EXPECT_EQ(up->flags, IDB_RELAY | IDB_CONNECTING | IDB_UPSTREAM);
  ASSERT_NE(up->downstream, nullptr);
  EXPECT_STREQ(up->downstream->name, "clients.z.g");
  EXPECT_EQ(up->downstream->flags, IDB_DOWNSTREAM);
  QTRBG_bdb_t* bind = up->downstream->binds;
  ASSERT_NE(bind, nullptr);
  EXPECT_EQ(std::string(bind->service, bind->service_length), "web");
  ASSERT_NE(bind->locals, nullptr);
  EXPECT_EQ(bind->locals->port, 8080u);
  EXPECT_EQ(gateway_->fixed, bind->locals) << "a fixed local port joins the chain";
  ASSERT_NE(up->binds, nullptr);
  ASSERT_NE(up->binds->remotes, nullptr);
  EXPECT_EQ(up->binds->remotes->port, 7000u);
}

TEST_F(GatewayDocument, InheritanceKeywordsAndEnvelopes) {
  std::string interfaces =
      "<interface name=\"r\">\n"
      "  <bind>\n   127.0.0.1:9000   (127.0.0.1):9001 127.0.0.1:9000\n  </bind>\n"
      "  <interface name=\"d\" role=\"li\"><bind error=\"ignore\">(127.0.0.1 host:12ab</bind></interface>\n"
      "</interface>\n";
  ASSERT_EQ(load(document("role=\"lis\"", interfaces)), 0u) << messages_;
  QTRBG_idb_t* relay = gateway_->zones->interfaces;
  EXPECT_EQ(relay->flags & IDB_RELAY, IDB_RELAY) << "the zone's role reaches the interface";
  uint32_t count = 0;
  for (QTRBG_edb_t* e = relay->binds->locals; e; e = e->next) ++count;
  EXPECT_EQ(count, 2u) << "the same fixed address twice in one list is one endpoint";
  EXPECT_NE(messages_.find("Unsupported address envelope \"(127.0.0.1\""), std::string::npos) << messages_;
  EXPECT_NE(messages_.find("localport must be numeric: \"host:12ab\""), std::string::npos) << messages_;
}

struct Malformed {
  const char* name;
  std::string text;
  QTR1_stc_t status;
  const char* message;  // part of what is printed
};

const Malformed kMalformed[] = {
    {"NoZones", "<gateway " + kNs + " name=\"g\"/>", QTR1_STC_NOZONESINGATEWAY, "(1,0,<gateway>): Gateway \"g\" contains no zones"},
    {"NoInterfaces", document("", ""), QTR1_STC_NOINTERFACESINZONE, "<zone>): Zone \"z.g\" contains no interfaces"},
    {"NoDownstream", document("", "<interface name=\"i\" role=\"listen\"><bind>*:9</bind></interface>\n"),
     QTR1_STC_NODOWNSTREAMINTERFACES, "Interface \"i.z.g\" contains no downstream interfaces"},
    {"Nesting",
     document("", "<interface name=\"i\" role=\"listen\"><interface name=\"d\" role=\"proxy\">"
                  "<interface name=\"x\" role=\"proxy\"/></interface></interface>\n"),
     QTR1_STC_DOWNSTREAMNESTING, "Interface not allowed within downstream interface \"d.z.g\""},
    {"MaxconnHigh", document("maxconn=\"4097\"", kEntry), QTR1_STC_XMLATTROUTOFRANGE, "out of range: 8<=4097<=4096"},
    {"MaxconnLow", document("maxconn=\"7\"", kEntry), QTR1_STC_XMLATTROUTOFRANGE,
     "(2,0,<zone maxconn=\"7\">): Attribute 'maxconn' out of range: 8<=7<=4096"},
    {"MaxconnText", document("maxconn=\"12x\"", kEntry), QTR1_STC_XMLATTRNONNUMERIC, "value must be numeric: 12x"},
    {"RoleAmbiguous", document("role=\"l\"", "<interface name=\"i\"/>"), QTR1_STC_XMLATTRKEYWORDAMBIG,
     "Attribute 'role' value ambiguous: \"l\""},
    {"RoleInvalid", document("", "<interface name=\"i\" role=\"x\"/>"), QTR1_STC_XMLATTRKEYWORDINVALID,
     "<interface role=\"x\">): Attribute 'role' value invalid"},
    {"RoleMissing", document("", "<interface name=\"i\"/>"), QTR1_STC_XMLATTRREQUIRED, "Attribute 'role' not found"},
    {"NameDigit", "<gateway " + kNs + " name=\"9gw\"/>", QTR1_STC_INVALIDNAMEFORMAT, "Name contains illegal characters: \"9gw\""},
    {"NameMinus", "<gateway " + kNs + " name=\"gw-1\"/>", QTR1_STC_INVALIDNAMEFORMAT, "illegal characters: \"gw-1\""},
    {"NameLong", "<gateway " + kNs + " name=\"" + std::string(128, 'n') + "\"/>", QTR1_STC_INVALIDNAMEFORMAT,
     "Name exceeds 127 characters"},
    {"PoolZero", document("", kEntry, "<portpool name=\"p\">0</portpool>"), QTR1_STC_XMLDOCUMENTERROR,
     "Port value expression error: 0 < 0 <= 0 <= 65535"},
    {"PoolReversed", document("", kEntry, "<portpool name=\"p\">10-5</portpool>"), QTR1_STC_XMLDOCUMENTERROR,
     "0 < 10 <= 5 <= 65535"},
    {"PoolTooWide", document("", kEntry, "<portpool name=\"p\">1000-2025</portpool>"), QTR1_STC_XMLDOCUMENTERROR,
     "0 < 1000 <= 2025 <= 65535"},
    {"PoolText", document("", kEntry, "<portpool name=\"p\">12a</portpool>"), QTR1_STC_XMLDOCUMENTERROR,
     ",'12a'): Invalid numeric expression: 12a"},
    {"PoolEmpty", document("", kEntry, "<portpool name=\"p\"></portpool>"), QTR1_STC_XMLDOCUMENTERROR,
     "Port pool contains no values"},
    {"PoolTwice", document("", kEntry, "<portpool name=\"p\">1</portpool><portpool name=\"p\">2</portpool>"),
     QTR1_STC_XMLDOCUMENTERROR, "Port pool \"p\" already declared"},
    {"PoolUndeclared",
     document("", "<interface name=\"up\" role=\"connect\"><bind localport=\"nopool\">127.0.0.1"
                  "<connection remoteport=\"7\">127.0.0.1</connection></bind>"
                  "<interface name=\"c\" role=\"proxy\"><bind service=\"s\">*:80</bind></interface></interface>"),
     QTR1_STC_XMLELEMENTINCONSISTENCY, "Port pool \"nopool\" not defined"},
    {"RemoteWithoutPort",
     document("", "<interface name=\"up\" role=\"connect\"><bind>127.0.0.1<connection>127.0.0.1</connection></bind>"
                  "<interface name=\"c\" role=\"proxy\"><bind service=\"s\">*:80</bind></interface></interface>"),
     QTR1_STC_ENDPOINTREQUIRED, "Ephemeral (0) remoteport not allowed"},
    {"ListeningPortZero", document("", "<interface name=\"i\" role=\"listen\"><bind>127.0.0.1</bind>"
                                       "<interface name=\"c\" role=\"proxy\"><bind service=\"s\">*:80</bind></interface></interface>"),
     QTR1_STC_ENDPOINTREQUIRED, "Ephemeral (0) localport not allowed"},
    {"NoConnection", document("", "<interface name=\"up\" role=\"connect\"><bind>127.0.0.1</bind>"
                                  "<interface name=\"c\" role=\"proxy\"><bind service=\"s\">*:80</bind></interface></interface>"),
     QTR1_STC_NEEDCONNECTIONTAG, "Connection markup omitted"},
    {"NoService", document("", "<interface name=\"i\" role=\"listen\"><bind>*:9</bind>"
                               "<interface name=\"c\" role=\"proxy\"><bind>*:80</bind></interface></interface>"),
     QTR1_STC_XMLATTRREQUIRED, "Attribute 'service' not found"},
    {"LocalPortConflict", document("", "<interface name=\"i\" role=\"listen\"><bind>127.0.0.1:9</bind>"
                                       "<interface name=\"c\" role=\"proxy\"><bind service=\"s\">127.0.0.1:9</bind></interface></interface>"),
     QTR1_STC_DUPLICATELOCALBINDING, "Local port conflict: 9"},
    {"HostUnconvertible", document("", "<interface name=\"i\" role=\"listen\"><bind>no.such.host.invalid:9</bind>"
                                       "<interface name=\"c\" role=\"proxy\"><bind service=\"s\">*:80</bind></interface></interface>"),
     QTR1_STC_NAMENOTFOUND, "Unable to convert IPV4 address: \"no.such.host.invalid\""},
    {"ZoneAtTop", "<zone " + kNs + " name=\"z\"/>", QTR1_STC_XMLDOCUMENTERROR, "Element zone not allowed at ROOT"},
    {"GatewayInZone", "<gateway " + kNs + " name=\"g\"><zone name=\"z\"><gateway name=\"x\"/></zone></gateway>",
     QTR1_STC_XMLDOCUMENTERROR, "Element gateway not allowed at zone"},
    {"UnknownElement", "<gateway " + kNs + " name=\"g\"><route/></gateway>", QTR1_STC_XMLDOCUMENTERROR,
     "Element not recognized: route\nElement route not allowed at gateway"},
    {"TextInZone", "<gateway " + kNs + " name=\"g\">\n<zone name=\"z\">\n  stray\n</zone></gateway>",
     QTR1_STC_XMLDOCUMENTERROR, "data not allowed within zone near line 2, col 0"},
    {"CutOff", "<gateway " + kNs + " name=\"g\"><zone name=\"z\">", QTR1_STC_XMLDOCUMENTERROR, "XML Error"},
    {"ForeignOnly", "<other><thing/></other>", QTR1_STC_NOGATEWAYDEFINITIONS, "did not contain Portrim gateway elements"},
    {"ForeignNamespaceInside", "<gateway " + kNs + " name=\"g\"><x:zone xmlns:x=\"urn:other\"/></gateway>",
     QTR1_STC_XMLDOCUMENTERROR, "Namespace not recognized: urn:other"},
};

class GatewayMalformed : public GatewayDocument, public ::testing::WithParamInterface<Malformed> {};

TEST_P(GatewayMalformed, FailsWithItsStatusAndLocatedMessage) {
  const Malformed& c = GetParam();
  EXPECT_EQ(load(c.text), c.status) << messages_;
  EXPECT_EQ(gateway_, nullptr);
  EXPECT_NE(messages_.find(c.message), std::string::npos) << messages_;
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayDocument, ReaderEdges) {
  messages_.clear();
  EXPECT_EQ(QTRBG_ConfigurationLoader((directory_ + "/missing.xml").c_str(), target_, &gateway_),
            QTR1_STC_GATEWAYCONFIGFILENOTFOUND);
  // A gateway inside a foreign document, and a line longer than one read.
  std::string wrapped = "<outer><gateway " + kNs + " name=\"g\" comment=\"" + std::string(3000, 'c') + "\">" +
                        document("", kEntry).substr(document("", kEntry).find('\n') + 1) + "</outer>";
  ASSERT_EQ(load(wrapped), 0u) << messages_;
  EXPECT_STREQ(gateway_->name, "g");
}

TEST_F(GatewayDocument, BindTextKeepsItsOwnTextOnly) {
  std::string text = "<gateway " + kNs + " name=\"g\"><zone name=\"z\"><interface name=\"i\" role=\"listen\">"
                     "<bind>  host1\nhost2  <connection>c1</connection></bind></interface></zone></gateway>";
  path_ = directory_ + "/" + file_name();
  FILE* file = fopen(path_.c_str(), "w");
  fputs(text.c_str(), file);
  fclose(file);
  QTRBG_document_t* parsed = nullptr;
  ASSERT_EQ(QTRBG_ConfigParser(path_.c_str(), &parsed, target_), 0u) << messages_;
  const QTRBG_element_t* bind = parsed->root->children->children->children;
  ASSERT_NE(bind, nullptr);
  EXPECT_STREQ(bind->name, "bind");
  EXPECT_EQ(std::string(bind->text, bind->text_length), "host1\nhost2");
  EXPECT_STREQ(bind->children->text, "c1");
  QTRBG_ReleaseHeap(parsed->heap);
}

}  // namespace
