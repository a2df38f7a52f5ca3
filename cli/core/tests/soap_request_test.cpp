// What the core hands to the SOAP client: the URL, the envelope, the user id in place of
// the marker, and the refusals before anything is sent.
#include "qclcore/soap_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "qclcore/dom_node.h"
#include "qclcore/statement.h"
#include "qclcore/xml_document.h"
#include "qtest/secret_forms.h"
#include "qtest/trace_capture.h"
#include "recording_client.h"

namespace {

// Ends inside the userid element, so each expected body goes on with the user id itself.
const std::string kHead = "<JQ_Export><filename>a</filename><request><JQ_Get><userid>";

// Owns the texts that a QCL_Connection only points to. hasPassword keeps a missing password,
// passed as null, apart from an empty one.
struct Connection {
  std::string protocol = "http://", port = "1920", host = "hub.example", userid = "SYSADMIN",
              password;
  bool hasPassword = false;
  // The record borrows this object's buffers, so the Connection must outlive it and its strings
  // must not change meanwhile. The 7 is the request timeout that the body test expects to find at
  // the client.
  QCL_Connection record() {
    return QCL_Connection{protocol.data(),
                          port.data(),
                          host.data(),
                          userid.data(),
                          hasPassword ? password.data() : nullptr,
                          QOP_HTTPOptions{7}};
  }
};

struct Sent {
  // No test expects -1, so a status that was never set cannot pass for a result.
  int status = -1;
  int flag = 0;
  std::string response;
};

// Runs one request and copies the outcome into plain values, so the tests have nothing to free. A
// null request lets the core build one from the SQL; otherwise the SQL is ignored.
Sent Issue(Connection& connection, const char* sql, const char* request = nullptr) {
  QCL_Connection record = connection.record();
  Sent sent;
  // Deliberately not null and not a real address: issueSoapRequest has to clear it itself, on the
  // refused paths too, or the reads and the free below would use address 1. The responseWasNull
  // check shows that it is cleared before the client is called.
  char* response = reinterpret_cast<char*>(1);
  sent.status = issueSoapRequest(&record, sql, request, &response, &sent.flag);
  if (response != nullptr) sent.response = response;
  // The answer belongs to the caller and comes from strdup in the recording client, hence free. A
  // null pointer is fine here.
  std::free(response);
  return sent;
}

TEST(IssueSoapRequest, TheBodyCarriesTheStatementWithTheUserId) {
  // The user id appears in two places under different rules. The userid element carries it whole,
  // while the marker takes at most its first 10 characters: ABCDEFGHIJKL stays as it is in the
  // element but becomes ABCDEFGHIJ in the SQL. Every marker is replaced, also in a preformed
  // request.
  struct Case {
    const char* name;
    const char* userid;
    const char* password;  // null: none
    const char* sql;
    const char* request;
    std::string body;
  } cases[] = {
      {"no password", "SYSADMIN", nullptr, "SELECT 1", nullptr,
       kHead + "SYSADMIN</userid><password></password><table>Y7SRV.UTCTIME</table><sql>SELECT 1"
               "</sql></JQ_Get></request></JQ_Export>"},
      {"12 characters cut to 10", "ABCDEFGHIJKL", nullptr, "X='&QIBUSER'", nullptr,
       kHead + "ABCDEFGHIJKL</userid><password></password><table>Y7SRV.UTCTIME</table>"
               "<sql>X='ABCDEFGHIJ'</sql></JQ_Get></request></JQ_Export>"},
      {"10 characters whole", "ABCDEFGHIJ", "pw", "&QIBUSER,&QIBUSER", nullptr,
       kHead + "ABCDEFGHIJ</userid><password>pw</password><table>Y7SRV.UTCTIME</table>"
               "<sql>ABCDEFGHIJ,ABCDEFGHIJ</sql></JQ_Get></request></JQ_Export>"},
      {"marker at the end", "U1", nullptr, "WHERE A=&QIBUSER", nullptr,
       kHead + "U1</userid><password></password><table>Y7SRV.UTCTIME</table>"
               "<sql>WHERE A=U1</sql></JQ_Get></request></JQ_Export>"},
      {"password as references", "U1", "a<b&c", "S", nullptr,
       kHead + "U1</userid><password>a&lt;b&amp;c</password><table>Y7SRV.UTCTIME</table>"
               "<sql>S</sql></JQ_Get></request></JQ_Export>"},
      {"preformed request", "U1", nullptr, "IGNORED", "<JQ_Affinity>&QIBUSER</JQ_Affinity>",
       "<JQ_Export><filename>a</filename><JQ_Affinity>U1</JQ_Affinity></JQ_Export>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording::Reset();
    Connection connection;
    connection.userid = c.userid;
    connection.hasPassword = c.password != nullptr;
    // A std::string cannot be assigned from null, so the pointer is tested first.
    if (c.password != nullptr) connection.password = c.password;
    Sent sent = Issue(connection, c.sql, c.request);
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.flag, 1);
    EXPECT_EQ(sent.response, "<ok/>");
    EXPECT_EQ(recording::Last().body, c.body);
    // The length counts the bytes of the body without a closing null.
    EXPECT_EQ(recording::Last().length, c.body.size());
    EXPECT_EQ(recording::Last().url, "http://hub.example:1920///malvo/soap");
    EXPECT_TRUE(recording::Last().responseWasNull);
    EXPECT_TRUE(recording::Last().hadOptions);
    EXPECT_EQ(recording::Last().requestTimeout, 7u);
  }
}

TEST(IssueSoapRequest, AFailedSendReturnsTheClientsStatusAndSetsTheFlag) {
  recording::Reset();
  // With a null answer the recording client leaves the response null, as for a send that brought
  // nothing back.
  recording::Next() = recording::Script{0x7C4C801D, nullptr};
  Connection connection;
  Sent sent = Issue(connection, "SELECT 1");
  EXPECT_EQ(sent.status, 0x7C4C801D);
  // The flag tells that the client was called, not that it succeeded, so it is 1 here as well.
  EXPECT_EQ(sent.flag, 1);
  EXPECT_EQ(sent.response, "");
}

// Nothing is sent for a user id that could end a literal or markup, nor for a body over
// the request limit; the flag stays as it was.
TEST(IssueSoapRequest, UnsafeUserIdsAndOversizedBodiesAreRefusedUnsent) {
  // The first six ids each hold one refused kind of character: either quote, either angle bracket,
  // ampersand or square bracket. The last case has a harmless id, and its SQL alone is as long as
  // the limit, so the envelope around it takes the body over.
  struct Case {
    const char* name;
    std::string userid;
    std::string sql;
  } cases[] = {
      {"quote", "O'X", "S"},
      {"double quote", "O\"X", "S"},
      {"less than", "A<B", "S"},
      {"greater than", "A>B", "S"},
      {"ampersand", "A&B", "S"},
      {"bracket", "A]]B", "S"},
      {"over the limit", "U1", std::string(QCL_REQUEST_LIMIT, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording::Reset();
    Connection connection;
    connection.userid = c.userid;
    Sent sent = Issue(connection, c.sql.c_str());
    // A refusal is told by status 1 together with an untouched flag; the call count proves that
    // the client was not reached.
    EXPECT_EQ(sent.status, 1);
    EXPECT_EQ(sent.flag, 0);
    EXPECT_EQ(recording::Last().calls, 0);
  }
  // The limit itself is allowed.
  recording::Reset();
  // Keeps the default user id and no password, because the envelope length below counts exactly
  // those texts. Changing the defaults of Connection means changing that sum too.
  Connection connection;
  const size_t envelope = kHead.size() + std::string(
                                             "SYSADMIN</userid><password></password><table>"
                                             "Y7SRV.UTCTIME</table><sql></sql></JQ_Get>"
                                             "</request></JQ_Export>")
                                             .size();
  // Envelope and filler add up to exactly QCL_REQUEST_LIMIT bytes; one more x would be refused.
  std::string sql(QCL_REQUEST_LIMIT - envelope, 'x');
  EXPECT_EQ(Issue(connection, sql.c_str()).status, 0);
  EXPECT_EQ(recording::Last().length, QCL_REQUEST_LIMIT);
}

TEST(IssueSoapRequest, TheTraceShowsNoPassword) {
  qtest::TraceCapture trace;
  recording::Reset();
  // Two secrets come back in the answer: a different password inside a password element, and the
  // connection's own password, escaped, in an element whose name gives no hint.
  recording::Next().answer = "<r><password>Stored1</password><x>Se&lt;cret9</x></r>";
  Connection connection;
  connection.hasPassword = true;
  connection.password = "Se<cret9";
  Sent sent = Issue(connection, "SELECT 1");
  EXPECT_EQ(sent.status, 0);
  // Shows that the request did write to the trace, so the two checks below do not pass on an empty
  // one.
  EXPECT_TRUE(trace.Has("password present"));
  EXPECT_FALSE(trace.Has("Stored1"));
  // The tail after the < is the same in the raw and the escaped form, so one search covers both
  // Se<cret9 and Se&lt;cret9.
  EXPECT_FALSE(trace.Has("cret9"));
}

// A deploy answer's configuration (a GETCONFIG reply's CONTEXT) with password fields in
// their exchanged and stored forms and the suite's other secret forms: none reaches the
// trace, neither in the answer's line nor in the values its reading sets.
TEST(IssueSoapRequest, ThePasswordFormsOfAnAnswersConfigurationStayOutOfTheTrace) {
  qtest::TraceCapture trace;
  recording::Reset();
  const std::string context =
      "INSTANCE=inst1 [ SECTION=DB [ { Password={DES:none:a}S3cretZq1A== }  "
      "{ account={AES256:keyfile:a}S3cretZq2 }  { PWD=S3cret }  { plain=visible } ] ]" +
      qtest::AllSecretForms();
  static std::string answer;  // the recording client keeps the pointer
  answer = "<r><ROW><COMMAND>GETCONFIG</COMMAND><CONTEXT>" + context + "</CONTEXT></ROW></r>";
  recording::Next().answer = answer.c_str();
  Connection connection;
  Sent sent = Issue(connection, "SELECT 1");
  EXPECT_EQ(sent.status, 0);
  // Masking is for the trace alone; the response must still hold the configuration byte for byte.
  EXPECT_NE(sent.response.find(context), std::string::npos) << "the caller gets it whole";
  const char* noAttributes[] = {nullptr};
  QOP_DOMNode node("CONTEXT", noAttributes);
  // Setting a node's value writes a trace line of its own, a second way for the secrets to get
  // out. The trace text is therefore taken only after this call.
  node.setValue(context.c_str(), static_cast<int>(context.size()));
  const std::string text = trace.Text();
  // A harmless field next to masked ones has to stay readable, so dropping the whole configuration
  // from the trace would fail here.
  EXPECT_NE(text.find("{ plain=visible }"), std::string::npos) << text;
  EXPECT_NE(text.find("value of <CONTEXT>"), std::string::npos) << text;
  EXPECT_FALSE(qtest::ShowsSecret(text)) << text;
}

TEST(HubStatement, LiteralsAndCdata) {
  // An empty optional means that the text is refused, not that it is written as empty.
  struct Case {
    const char* value;
    bool cdata;
    std::optional<std::string> written;
  } cases[] = {
      {"O'Brien & <Co>", false, "'O''Brien &amp; &lt;Co&gt;'"},
      {"O'Brien & <Co>", true, "'O''Brien & <Co>'"},
      {"tab\there", false, std::nullopt},
  };
  // The quote is doubled in both modes, but markup is escaped only outside CDATA, where references
  // would be read as plain text. A tab is refused here, while HubText below accepts it.
  for (const Case& c : cases) EXPECT_EQ(qcl::HubLiteral(c.value, c.cdata), c.written) << c.value;
  // The text's own ]]> would end the section, so it is split after ]] and the > opens the next
  // section.
  EXPECT_EQ(qcl::CdataSection("a]]>b"), "<![CDATA[a]]]]><![CDATA[>b]]>");
  EXPECT_EQ(qcl::CdataSection("plain"), "<![CDATA[plain]]>");
  // The hub's double-quoted texts, which the situation editors' inserts and updates carry.
  const Case texts[] = {
      {"say \"hi\" & <go>", false, "\"say \"\"hi\"\" &amp; &lt;go&gt;\""},
      {"say \"hi\" & <go> ]]>", true, "\"say \"\"hi\"\" & <go> ]]>\""},
      {"it's\tfine\n", true, "\"it's\tfine\n\""},
      {"", false, "\"\""},
      {"bell\a", true, std::nullopt},
      {"cut \xc3", false, std::nullopt},
      {"caf\xc3\xa9", false, "\"caf\xc3\xa9\""},
  };
  // Tab and line feed pass, other control characters such as the bell do not. A lone \xc3 is the
  // first half of a two-byte UTF-8 character and is refused; followed by \xa9 it is whole. With
  // cdata set, ]]> is left as it is, since CdataSection does the splitting.
  for (const Case& c : texts) EXPECT_EQ(qcl::HubText(c.value, c.cdata), c.written) << c.value;
  // Two terminators in a row need two splits and so give three sections.
  EXPECT_EQ(qcl::CdataSection("]]>]]>"), "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>");
  // A text in a LIKE pattern matches only itself: the hub's wildcards cannot be escaped.
  const std::pair<const char*, std::optional<std::string>> likes[] = {{"linhost", "linhost"},
                                                                      {"a_b%c", "a_b%c"},
                                                                      {"lin*", std::nullopt},
                                                                      {"h?st", std::nullopt},
                                                                      {"", ""}};
  // The * and ? are refused as wildcards, while _ and % count as ordinary characters and pass.
  for (const auto& [text, expected] : likes) EXPECT_EQ(qcl::LikeText(text), expected) << text;
  // What a parser reads back is the text, carriage returns included.
  for (const char* text : {"a\r\nb", "\r", "x]]>\r]]>y", "line\nend\n", ""}) {
    // XML line-end handling turns a raw \r or \r\n into \n, so a carriage return placed in the
    // section unchanged would not come back.
    const std::string element = "<v>" + qcl::CdataSection(text) + "</v>";
    QOP_XML document;
    ASSERT_EQ(document.parseMessage(element.c_str(), static_cast<int>(element.size())), QOP_XML_OK);
    // An element without text may give null, which counts as the empty text of the last case.
    const char* value = document.getRoot()->getValue();
    EXPECT_EQ(std::string(value != nullptr ? value : ""), text) << element;
  }
}

}  // namespace
