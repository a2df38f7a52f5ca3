// Hub answers as row arrays and single values.
#include "qclcore/soap_response.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qclcore/answers.h"

namespace {

// The rows of the answer as texts, freeing what the parser returned.
struct Rows {
  // The entries lie flat, row after row: with 3 columns, the second row's first value is entry 3.
  int status = -1;
  int count = 0;
  std::vector<std::string> entries;
};

// Collects the parser's result and releases it, so that a case can compare plain values even when
// parsing fails.
Rows Read(const std::string& answer, int columns) {
  Rows rows;
  char** array = nullptr;
  rows.status = parseSoapResponseIntoArray(answer.c_str(), &rows.count, columns, &array);
  // The array stays null when there is nothing to return; the statuses for no rows and for bad XML
  // both come with a count of 0.
  if (array != nullptr) {
    for (int i = 0; i < rows.count * columns; ++i) {
      // The placeholder keeps a missing entry distinct from an empty column, which has to be "".
      rows.entries.push_back(array[i] != nullptr ? array[i] : "<null>");
      std::free(array[i]);
    }
    // Each entry is an allocation of its own, so the array is freed only after all its texts.
    std::free(array);
  }
  return rows;
}

// Wraps rows in the hub's envelope. The OBJECT element beside DATA holds text too, and it must not
// turn up among the entries.
std::string Answer(const std::string& rows) {
  return "<SOAP-ENV:Envelope><SOAP-ENV:Body><SOAP-CHK:Success><TABLE name=\"O4SRV.X\">"
         "<OBJECT>X</OBJECT><DATA>" +
         rows +
         "</DATA></TABLE></SOAP-CHK:Success>"
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(SoapResponse, RowsComeBackInRowOrder) {
  const std::string big(1500, 'v');
  // Every row yields exactly the requested number of columns: a short one is filled with "", a
  // long one is cut. Blanks and tabs go only from the end of a value, so "  x  \t" keeps its two
  // leading blanks. Status 5 means well-formed but without rows, 6 means not XML.
  struct Case {
    const char* name;
    std::string answer;
    int columns;
    int status;
    int count;
    std::vector<std::string> entries;
  } cases[] = {
      {"two rows",
       Answer("<ROW><A>a1</A><B>b1</B><C>c1</C></ROW><ROW><A>a2</A><B>b2</B><C>c2</C></ROW>"),
       3,
       0,
       2,
       {"a1", "b1", "c1", "a2", "b2", "c2"}},
      {"trailing blanks and tab", Answer("<ROW><A>  x  \t</A></ROW>"), 1, 0, 1, {"  x"}},
      {"empty column", Answer("<ROW><A></A><B/></ROW>"), 2, 0, 1, {"", ""}},
      {"short row",
       Answer("<ROW><A>1</A></ROW><ROW><A>2</A><B>3</B></ROW>"),
       2,
       0,
       2,
       {"1", "", "2", "3"}},
      {"long row", Answer("<ROW><A>1</A><B>2</B><C>3</C></ROW>"), 2, 0, 1, {"1", "2"}},
      {"row without columns", Answer("<ROW/>"), 1, 0, 1, {""}},
      {"long value", Answer("<ROW><A>" + big + "</A></ROW>"), 1, 0, 1, {big}},
      {"no rows", Answer(""), 3, 5, 0, {}},
      {"not XML", "<a><b></a>", 3, 6, 0, {}},
  };
  for (const Case& c : cases) {
    Rows rows = Read(c.answer, c.columns);
    EXPECT_EQ(rows.status, c.status) << c.name;
    EXPECT_EQ(rows.count, c.count) << c.name;
    EXPECT_EQ(rows.entries, c.entries) << c.name;
  }
}

TEST(SoapResponse, ChildValuesAreFoundInAnyCase) {
  // The first row holds two matches that differ only in case, and the first one wins. The Empty
  // element is only in the second row, so the search must go on past a row whose column lacks the
  // inner element.
  const std::string answer = Answer(
      "<ROW><SITNAME>S1</SITNAME><Affinities><aff>first</aff><AFF>second</AFF></Affinities></ROW>"
      "<ROW><SITNAME>S2</SITNAME><affinities><Empty/></affinities></ROW>");
  struct Case {
    const char* column;
    const char* inner;
    const char* value;  // null: none found
  } cases[] = {
      {"AFFINITIES", "AFF", "first"},
      {"affinities", "empty", ""},
      {"AFFINITIES", "missing", nullptr},
      {"NOCOLUMN", "AFF", nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a made-up non-null pointer, so a miss passes only if the function itself sets it
    // to null.
    char* value = reinterpret_cast<char*>(1);
    // The status is 0 whether or not the child is found; only the pointer tells the two apart. An
    // element that is there but empty gives "", not null.
    EXPECT_EQ(parseChildValueFromSoapResponse(c.column, c.inner, answer.c_str(), &value), 0);
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr) << c.column << "/" << c.inner;
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, c.value);
    }
    std::free(value);
  }
  char* value = nullptr;
  // Only an answer that cannot be parsed gives a status other than 0; the answer without rows
  // below counts as an ordinary miss.
  EXPECT_EQ(parseChildValueFromSoapResponse("A", "B", "<a>", &value), 6);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(parseChildValueFromSoapResponse("A", "B", Answer("").c_str(), &value), 0);
  EXPECT_EQ(value, nullptr);
}

}  // namespace

namespace {

// The hub's fault answers, as the engine writes them (a client or a server faultcode, the
// text escaped), and answers that are no fault.
TEST(HubFaults, AFaultIsReadWithItsTextAndWhomItBlames) {
  const std::string open =
      "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"urn:e\"><SOAP-ENV:Body>";
  const std::string close = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  // The client mark comes from the faultcode, with or without its prefix, and is false when there
  // is none, as in the escaped case. A fault without a faultstring still counts as one, with an
  // empty text. The word Fault as a column value or as bare text does not.
  struct Case {
    const char* what;
    std::string answer;
    bool fault;
    std::string text;
    bool client;
  };
  const Case cases[] = {
      {"a refused logon",
       open +
           "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>MALVO logon "
           "validation failed.</faultstring><detail>sysadmin</detail></SOAP-ENV:Fault>" +
           close,
       true, "MALVO logon validation failed.", true},
      {"a request the server could not carry out",
       open +
           "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Unable to start "
           "request (5)</faultstring></SOAP-ENV:Fault>" +
           close,
       true, "Unable to start request (5)", false},
      {"an escaped text",
       open + "<SOAP-ENV:Fault><faultstring>a&lt;b&gt;&amp;c</faultstring></SOAP-ENV:Fault>" +
           close,
       true, "a<b>&c", false},
      {"no text", open + "<SOAP-ENV:Fault><faultcode>Client</faultcode></SOAP-ENV:Fault>" + close,
       true, "", true},
      {"rows",
       open +
           "<SOAP-CHK:Success><TABLE><DATA><ROW><A>Fault</A></ROW></DATA></TABLE>"
           "</SOAP-CHK:Success>" +
           close,
       false, "", false},
      {"an empty result", open + "<SOAP-CHK:Success><TABLE></TABLE></SOAP-CHK:Success>" + close,
       false, "", false},
      {"no XML", "Fault", false, "", false},
  };
  for (const Case& c : cases) {
    const auto fault = qcl::HubFault(c.answer.c_str());
    // Has to end the test on a mismatch, because the lines below read through the optional.
    ASSERT_EQ(c.fault, fault.has_value()) << c.what;
    if (!fault) continue;
    EXPECT_EQ(c.text, fault->text) << c.what;
    EXPECT_EQ(c.client, fault->client) << c.what;
  }
  // No answer at all is accepted as input and is not a fault.
  EXPECT_FALSE(qcl::HubFault(nullptr).has_value());
}

TEST(HubFaults, TheFaultMessageCarriesTheTextAsOneParameter) {
  // The @ separates the fields of the message, so one inside the text is replaced by its
  // full-width form, and line breaks become blanks. That keeps the text a single parameter.
  EXPECT_EQ("015E@C@1@MALVO logon validation failed.",
            qcl::HubFaultMessage("MALVO logon validation failed."));
  // The parameter's separator and line breaks do not split or break the request.
  EXPECT_EQ("015E@C@1@a\xEF\xBC\xA0" "b c d", qcl::HubFaultMessage("a@b\nc\rd"));
  // A long text is cut at 256 bytes, never inside a character.
  const std::string euro = "\xe2\x82\xac";  // 3 bytes
  // 254 bytes and one 3-byte character make 257, over the limit of 256, so the character is
  // dropped whole and 254 bytes remain. With 253 the first one ends exactly at 256 and stays, and
  // only the second is cut.
  std::string text(254, 'x');
  text += euro + euro;
  const std::string message = qcl::HubFaultMessage(text);
  EXPECT_EQ("015E@C@1@" + std::string(254, 'x'), message);
  EXPECT_EQ("015E@C@1@" + std::string(253, 'x') + euro,
            qcl::HubFaultMessage(std::string(253, 'x') + euro + euro));
}

}  // namespace
