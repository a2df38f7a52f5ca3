// The request texts against golden text, the escaping of values and Base64. Each case runs
// in a process of its own, so the first message of a case has the identifier 1.
#include "gnxhost_cim/cim_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace gnxhost {
namespace {

TEST(CIMMessages, EnumerateInstancesBodyIsByteExact) {
  for (const char* ns : {"root\\cimv2", "root/cimv2", "/root//cimv2/"}) {
    SCOPED_TRACE(ns);
    std::vector<std::string> parts = SplitCIMNamespace(ns);
    EXPECT_EQ(JoinCIMNamespace(parts, "/"), "root/cimv2");
    EXPECT_EQ(JoinCIMNamespace(parts, "%2F"), "root%2Fcimv2");
  }
  std::string first = BuildEnumerateInstances(SplitCIMNamespace("root\\cimv2"), "CIM_Process");
  EXPECT_EQ(first,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
            "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">\n"
            "<SIMPLEREQ>\n"
            "<IMETHODCALL NAME=\"EnumerateInstances\">\n"
            "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE "
            "NAME=\"cimv2\"/></LOCALNAMESPACEPATH>\n"
            "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"CIM_Process\"/></IPARAMVALUE>\n"
            "<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>FALSE</VALUE></IPARAMVALUE>\n"
            "<IPARAMVALUE NAME=\"DeepInheritance\"><VALUE>FALSE</VALUE></IPARAMVALUE>\n"
            "</IMETHODCALL>\n"
            "</SIMPLEREQ>\n"
            "</MESSAGE>\n"
            "</CIM>\n");
  std::string second = BuildEnumerateInstances({"root"}, "A\"<B");
  EXPECT_NE(second.find("<MESSAGE ID=\"2\" "), std::string::npos);
  EXPECT_NE(second.find("<CLASSNAME NAME=\"A&quot;&lt;B\"/>"), std::string::npos) << second;
}

TEST(CIMMessages, InstanceRequestsEscapeEveryValue) {
  std::string create =
      BuildCreateInstance({"root", "cimv2"}, "CIM_IndicationFilter",
                          {{"Name", "GNX CIM Listener"}, {"Query", "SELECT * WHERE a<'b'"}});
  EXPECT_EQ(create,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
            "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">\n"
            "<SIMPLEREQ>\n"
            "<IMETHODCALL NAME=\"CreateInstance\">\n"
            "<LOCALNAMESPACEPATH>\n<NAMESPACE NAME=\"root\"/>\n<NAMESPACE "
            "NAME=\"cimv2\"/>\n</LOCALNAMESPACEPATH>\n"
            "<IPARAMVALUE NAME=\"NewInstance\">\n"
            "<INSTANCE CLASSNAME=\"CIM_IndicationFilter\"\n"
            "><PROPERTY NAME=\"Name\" TYPE=\"string\"><VALUE>GNX CIM Listener</VALUE></PROPERTY>\n"
            "<PROPERTY NAME=\"Query\" TYPE=\"string\"><VALUE>SELECT * WHERE "
            "a&lt;&apos;b&apos;</VALUE></PROPERTY>\n"
            "</INSTANCE>\n"
            "</IPARAMVALUE>\n"
            "</IMETHODCALL>\n</SIMPLEREQ>\n</MESSAGE>\n</CIM>\n");
  std::string remove =
      BuildDeleteInstance({"root"}, "CIM_IndicationHandlerCIMXML", {{"SystemName", "h&1"}});
  EXPECT_NE(remove.find("<MESSAGE ID=\"2\" "), std::string::npos);
  EXPECT_NE(
      remove.find("<INSTANCENAME CLASSNAME=\"CIM_IndicationHandlerCIMXML\">\n"
                  "<KEYBINDING NAME=\"SystemName\"><KEYVALUE>h&amp;1</KEYVALUE></KEYBINDING>\n"
                  "</INSTANCENAME>\n</IPARAMVALUE>\n"),
      std::string::npos)
      << remove;
  std::string subscription = BuildCreateSubscription({"root"}, {{"Name", "F"}}, {{"Name", "H"}});
  EXPECT_NE(subscription.find(
                "<PROPERTY.REFERENCE NAME=\"Filter\" REFERENCECLASS=\"CIM_IndicationFilter\">\n"
                "<VALUE.REFERENCE>\n<INSTANCENAME CLASSNAME=\"CIM_IndicationFilter\">\n"
                "<KEYBINDING NAME=\"Name\">\n<KEYVALUE VALUETYPE=\"string\">F</KEYVALUE>\n"
                "</KEYBINDING>\n</INSTANCENAME>\n</VALUE.REFERENCE>\n</PROPERTY.REFERENCE>\n"),
            std::string::npos)
      << subscription;
  std::string answer = BuildExportResponse();
  EXPECT_NE(answer.find("<MESSAGE ID=\"4\" "), std::string::npos);
  EXPECT_NE(
      answer.find("<EXPMETHODRESPONSE NAME=\"ExportIndication\">\n<IRETURNVALUE></IRETURNVALUE>\n"),
      std::string::npos);
}

TEST(CIMMessages, SanitizeString) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a<b>c&d\"e'f", "a&lt;b&gt;c&amp;d&quot;e&apos;f"},
               {"tab\there", "tab&#9;here"},
               {"\x01\x1f", "&#1;&#31;"},
               {"caf\xe9", "caf\xe9"},
               {"", ""}};
  for (const Case& c : cases) {
    std::string out = "keep:";
    sanitizeString(c.in, &out);
    EXPECT_EQ(out, std::string("keep:") + c.out) << c.in;
  }
}

TEST(CIMMessages, EncodeBase64) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"u:p", "dTpw"},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"\xff\xfe\xfd", "//79"},
               {"user:secret", "dXNlcjpzZWNyZXQ="}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(EncodeBase64(c.in, &out));
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string untouched = "old";
  EXPECT_FALSE(EncodeBase64("", &untouched));
  EXPECT_FALSE(EncodeBase64(nullptr, &untouched));
  EXPECT_EQ(untouched, "old");
}

}  // namespace
}  // namespace gnxhost
