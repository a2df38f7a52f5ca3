#include <gtest/gtest.h>

#include <string>

#include "qfn/ras1.h"
#include "qtest/trace_capture.h"
#include "recording_request.h"

namespace {

using soaptest::RecordingRequest;

TEST(SoapHttpRequest, EscapedAppendReplacesTheFiveCharacters) {
  RecordingRequest request;
  EXPECT_EQ(request.appendText("x"), 0);
  EXPECT_EQ(request.appendEscapedText("a<b&c"), 0);
  EXPECT_EQ(request.addEscapedText("\"'>"), 0);
  EXPECT_STREQ(request.textBuffer()->data(), "xa&lt;b&amp;c&quot;&apos;&gt;");
  EXPECT_EQ(request.textBuffer()->length(), 29u);
}

TEST(SoapHttpRequest, EscapedTextEndingAtTheCapacityGrowsOnce) {
  RecordingRequest request;
  request.newTextBuffer(16);  // 15 usable bytes
  ASSERT_EQ(request.textBuffer()->capacity(), 15u);
  EXPECT_EQ(request.appendEscapedText("xyza<b&c"), 0);  // 15 characters once escaped
  EXPECT_STREQ(request.textBuffer()->data(), "xyza&lt;b&amp;c");
  EXPECT_EQ(request.textBuffer()->length(), 15u);
  EXPECT_EQ(request.textBuffer()->capacity(), 29u);  // grown once, to twice the size
}

TEST(SoapHttpRequest, ParametersAreSplitFromTheRawQuery) {
  struct Case {
    const char* raw;
    int count;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const Case cases[] = {
      {"a%26b=c", 1, {{"a&b", "c"}}},  // an encoded "&" stays inside its name
      {"x=a+b%21", 1, {{"x", "a b!"}}},
      {"action=login&page", 2, {{"action", "login"}, {"page", ""}}},
      {"k=v%3Dw&z=%2", 2, {{"k", "v=w"}, {"z", "%2"}}},
      {"e=%C3%A9", 1, {{"e", "\xC3\xA9"}}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    RecordingRequest request("GET", "/soap/", c.raw);
    ASSERT_EQ(request.parseQueryString(), c.count) << c.raw;
    ASSERT_EQ(request.getParameterCount(), c.count);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(request.getParameters()[i].name, c.pairs[i].first) << c.raw;
      EXPECT_EQ(request.getParameters()[i].value, c.pairs[i].second) << c.raw;
    }
  }
}

TEST(SoapHttpRequest, GetParameterIsExactAndSeesTwentyPairs) {
  std::string query = "action=first";
  for (int i = 1; i < 25; ++i) query += "&p" + std::to_string(i) + "=" + std::to_string(i);
  RecordingRequest request("GET", "/soap/", query);
  EXPECT_EQ(request.parseQueryString(), 20);
  EXPECT_STREQ(request.getParameter("action"), "first");
  EXPECT_EQ(request.getParameter("Action"), nullptr);
  EXPECT_STREQ(request.getParameter("p19"), "19");
  EXPECT_EQ(request.getParameter("p20"), nullptr);  // the 21st pair is not seen
}

TEST(SoapHttpRequest, FlushWritesTheTextAndEmptiesTheBuffer) {
  RecordingRequest request;
  request.appendText("<row/>");
  EXPECT_EQ(request.flushText(), 0);
  EXPECT_EQ(request.textBuffer()->length(), 0u);
  request.appendText("b");
  EXPECT_EQ(request.flushTextUTF8(), 0);
  ASSERT_EQ(request.writes.size(), 2u);
  EXPECT_EQ(request.writes[0], "<row/>");
  EXPECT_EQ(request.writes[1], "b");
}

TEST(SoapHttpRequest, ErrorPageShowsTheCodeAboveTheBase) {
  RecordingRequest request;
  EXPECT_EQ(request.writeErrorPage(QWB1_STC_NOTFOUND, "Unable to start request.", 1), 0);
  EXPECT_EQ(request.media, WSQL_MEDIA_HTML);
  EXPECT_EQ(request.body,
            "<HTML><HEAD><TITLE>Request Failed</TITLE></HEAD><BODY><H2>Request Failed:</H2>"
            "<TABLE><TR><TH>Error Code</TH><TH>Status</TH><TH>Message</TH></TR><TD>25</TD>"
            "<TD>1</TD><TD>Unable to start request.</TD></TABLE></BODY></HTML>");
}

// QOP_MAXRESPONSE is 65536 for this program: the buffer stops there, and an append past
// it fails as a failed growth does.
TEST(SoapHttpRequest, TextBufferStopsAtTheResponseLimit) {
  RecordingRequest request;
  const std::string piece(4096, 'r');
  int status = 0;
  int appended = 0;
  while (status == 0 && appended < 64) {
    status = request.appendText(piece.c_str());
    if (status == 0) ++appended;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(appended, 15);  // 15 pieces fit below 65536 with the NUL
  EXPECT_LE(request.textBuffer()->capacity() + 1, 65536u);
  EXPECT_EQ(request.appendEscapedText(piece.c_str()), 1);
  request.setMemoryError();
  EXPECT_STREQ(request.faultString(), "Unable to obtain memory.");
  EXPECT_EQ(request.errorWord(), WSQL_SERVER_FAULT);
}

TEST(SoapHttpRequest, DumpMasksSecretParameters) {
  qtest::TraceCapture trace("ALL");
  RecordingRequest request("GET", "/soap/", "userid=sysadmin&password=s%3Dcret77&x=1");
  request.dump();
  const std::string lines = trace.Text();
  EXPECT_NE(lines.find("QueryString=userid=sysadmin&password="), std::string::npos) << lines;
  EXPECT_EQ(lines.find("cret77"), std::string::npos) << lines;
  EXPECT_NE(lines.find("&x=1"), std::string::npos) << lines;
}

}  // namespace
