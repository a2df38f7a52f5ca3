// The incremental reader: every case is fed whole and in fragments of 1, 2, 3, 7 and 64
// bytes and must give the same result each time.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "qtest/trace_capture.h"

namespace {

using qwbtest::Feed;
using qwbtest::FeedOptions;
using qwbtest::FeedResult;

const size_t kFragments[] = {0, 1, 2, 3, 7, 64};

struct RequestCase {
  const char* name;
  std::string input;
  QWB1_stc_t status;                  // status after the last byte
  std::vector<std::string> entities;  // entity of each complete message, in order
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::vector<RequestCase> RequestCases() {
  return {
      {"plain GET", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", QWB1_STC_ENDOFDATA, {""}},
      {"bare LF line ends", "GET /a HTTP/1.1\nHost: x\n\n", QWB1_STC_ENDOFDATA, {""}},
      {"pipelined", "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
       QWB1_STC_ENDOFDATA, {"", "abc"}},
      {"blank lines between requests", "GET /a HTTP/1.1\r\n\r\n\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
       QWB1_STC_ENDOFDATA, {"", ""}},
      {"sized body", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", QWB1_STC_ENDOFDATA, {"hello"}},
      {"zero length", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", QWB1_STC_ENDOFDATA, {""}},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       QWB1_STC_ENDOFDATA, {"hello"}},
      {"chunks with extension", "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n"
       "3;x=1\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", QWB1_STC_ENDOFDATA, {"abc0123456789"}},
      {"bad chunk prefix", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       QWB1_STC_BADCHUNKPREFIX, {}},
      {"chunk size with junk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5 x\r\n",
       QWB1_STC_BADCHUNKPREFIX, {}},
      {"chunk size overflow", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n",
       QWB1_STC_BADREQUEST, {}},
      {"missing chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n",
       QWB1_STC_CHUNKPREFIXEXPECTED, {}},
      {"chunk data overrun", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX\r\n",
       QWB1_STC_BADCHUNKSUFFIX, {}},
      {"trailer field", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n\r\n",
       QWB1_STC_BADCHUNKSUFFIX, {}},
      {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n", QWB1_STC_BADREQUEST, {}},
      {"signed length", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello", QWB1_STC_BADREQUEST, {}},
      {"length overflow", "POST / HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n", QWB1_STC_BADREQUEST, {}},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       QWB1_STC_BADREQUEST, {}},
      {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n", QWB1_STC_BADREQUEST, {}},
      {"entity over the limit", "POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n",
       QWB1_STC_REQUESTTOOLARGE, {}},
      {"line over the limit", "GET / HTTP/1.1\r\nX-Long: " + Repeat('a', 40000) + "\r\n\r\n",
       QWB1_STC_LINETOOLONG, {}},
      {"too many header lines", [] {
         std::string s = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 101; ++i) s += "X-N: " + std::to_string(i) + "\r\n";
         return s + "\r\n";
       }(), QWB1_STC_REQUESTTOOLARGE, {}},
      {"head over its limit", [] {
         std::string s = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 30; ++i) s += "X-B: " + Repeat('b', 3000) + "\r\n";
         return s + "\r\n";
       }(), QWB1_STC_REQUESTTOOLARGE, {}},
      {"white space over the head limit", Repeat(' ', 70000) + "GET / HTTP/1.1\r\n\r\n",
       QWB1_STC_REQUESTTOOLARGE, {}},
      {"blank lines over the head limit", Repeat('\n', 70000), QWB1_STC_REQUESTTOOLARGE, {}},
      // Transfer codings: the last one decides the framing.
      {"chunked after another coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n", QWB1_STC_ENDOFDATA, {"hello"}},
      {"codings over two lines", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n", QWB1_STC_ENDOFDATA, {"hello"}},
      {"codings with a length", "POST / HTTP/1.1\r\nTransfer-Encoding: identity, chunked\r\nContent-Length: 5\r\n\r\n"
       "hello", QWB1_STC_BADREQUEST, {}},
      {"chunked not last", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", QWB1_STC_BADREQUEST, {}},
      {"no chunked at all", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nhello", QWB1_STC_BADREQUEST, {}},
      {"chunked twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       QWB1_STC_BADREQUEST, {}},
  };
}

TEST(Receive, RequestsWholeAndInFragments) {
  for (const RequestCase& c : RequestCases()) {
    for (size_t fragment : kFragments) {
      FeedResult result = Feed(c.input, fragment);
      SCOPED_TRACE(std::string(c.name) + ", fragment " + std::to_string(fragment));
      EXPECT_EQ(result.status, c.status);
      ASSERT_EQ(result.messages.size(), c.entities.size());
      for (size_t i = 0; i < c.entities.size(); ++i) EXPECT_EQ(result.messages[i].entity, c.entities[i]);
    }
  }
}

TEST(Receive, HeadersAreStoredByCodeWithTrimmedValues) {
  const std::string input =
      "GET /x HTTP/1.1\r\nhost:  example:80  \r\nX-Own: v\r\nUser-Agent:t\r\nCookie: a=1\r\n\r\n";
  for (size_t fragment : kFragments) {
    FeedResult result = Feed(input, fragment);
    ASSERT_EQ(result.messages.size(), 1u) << fragment;
    const auto& message = result.messages[0];
    EXPECT_EQ(message.start_line, "GET /x HTTP/1.1");
    ASSERT_EQ(message.headers.size(), 4u);
    EXPECT_EQ(message.headers[0], std::make_pair(uint32_t{QWB1_HDR_HOST}, std::string("example:80")));
    // Unknown names keep the whole line under row 0.
    EXPECT_EQ(message.headers[1], std::make_pair(uint32_t{QWB1_HDR_UNKNOWN}, std::string("X-Own: v")));
    EXPECT_EQ(message.headers[2].second, "t");
    EXPECT_EQ(message.cookies, std::vector<std::string>{"a=1"});
  }
}

// With DETAIL and FLOW on, every head line and every stored header is traced: credentials,
// cookies, a header of a secret name and a query's password show masked, the rest as it came.
TEST(Receive, TheTraceOfAHeadMasksCredentialsAndCookies) {
  const std::string input =
      "GET /x?user=ops&password=S3cretQ HTTP/1.1\r\nHost: example\r\n"
      "Authorization: Basic UzNjcmV0QTpTM2NyZXRB\r\nProxy-Authorization: Basic S3cretP\r\n"
      "Cookie: session=S3cretC\r\nCookie2: $Version=1; id=S3cretD\r\nSet-Cookie: id=S3cretE\r\n"
      "X-Auth-Token: S3cretX\r\nPegasusAuthorization: S3cretG\r\nUser-Agent: plain-agent\r\n\r\n";
  for (const char* levels : {"ALL", "DETAIL FLOW"}) {
    qtest::TraceCapture trace(levels);
    FeedResult result = Feed(input, 0);
    ASSERT_EQ(result.messages.size(), 1u);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("add-header, \"plain-agent\""), std::string::npos) << text;
    EXPECT_NE(text.find("Inbound line: User-Agent: plain-agent"), std::string::npos) << text;
    EXPECT_NE(text.find("Inbound line: Authorization: ********"), std::string::npos) << text;
    EXPECT_EQ(text.find("S3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("UzNjcmV0"), std::string::npos) << text;
  }
}

TEST(Receive, SplitLineEndIsOneTerminator) {
  // CR at the end of one buffer, LF at the start of the next.
  for (size_t cut : {15u, 16u, 26u, 27u}) {
    std::string input = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
    qwbtest::FeedResult whole = Feed(input, 0);
    qwbtest::FeedResult split = Feed(input, cut);
    ASSERT_EQ(split.messages.size(), 1u) << cut;
    EXPECT_EQ(split.messages[0].headers, whole.messages[0].headers);
  }
}

TEST(Receive, HeadlessInputIsAnHtmlEntityReadToTheEnd) {
  for (size_t fragment : kFragments) {
    FeedResult result = Feed(" \r\n <html>body</html>", fragment);
    EXPECT_EQ(result.status, QWB1_STC_NOTREADY);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.partial.entity, "<html>body</html>");
    EXPECT_TRUE(result.link_flags & qwb::kLinkCloseAfter);
  }
}

TEST(Receive, HttpTenRequestClosesAfterwardsUnlessKeepAliveAsked) {
  FeedResult plain = Feed("GET / HTTP/1.0\r\n\r\n", 0);
  EXPECT_TRUE(plain.link_flags & qwb::kLinkCloseAfter);
  FeedResult kept = Feed("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 0);
  EXPECT_FALSE(kept.link_flags & qwb::kLinkCloseAfter);
}

// A head without entity or with a chunked one still says whether the connection stays:
// keeping one the peer is closing loses the next request sent on it.
TEST(Receive, EveryHeadSettlesWhetherTheConnectionCloses) {
  const FeedOptions response{false, 0, 0};
  const FeedOptions no_entity{false, qwb::kMsgNoEntity, 0};
  const FeedOptions interim{false, qwb::kMsgNoEntity | qwb::kMsgSkipHeaders, 0};
  const struct {
    const char* name;
    std::string input;
    FeedOptions options;
    bool close_after;
  } cases[] = {
      {"HTTP/1.0 answer to HEAD", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", no_entity, true},
      {"HTTP/1.0 not modified", "HTTP/1.0 304 Not Modified\r\n\r\n", no_entity, true},
      {"HTTP/1.0 answer to HEAD, kept alive",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 10\r\n\r\n", no_entity, false},
      {"HTTP/1.1 answer to HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", no_entity, false},
      {"HTTP/1.1 answer to HEAD, closing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", no_entity, true},
      {"chunked HTTP/1.0 answer", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       response, true},
      {"chunked HTTP/1.1 answer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       response, false},
      // The final answer after a 100 decides.
      {"skipped HTTP/1.0 continue", "HTTP/1.0 100 Continue\r\n\r\n", interim, false},
      {"chunked HTTP/1.0 request", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {}, true},
  };
  for (const auto& c : cases) {
    for (size_t fragment : kFragments) {
      SCOPED_TRACE(std::string(c.name) + ", fragment " + std::to_string(fragment));
      FeedResult result = Feed(c.input, fragment, c.options);
      EXPECT_EQ(result.status, QWB1_STC_ENDOFDATA);
      EXPECT_EQ(result.messages.size(), 1u);
      EXPECT_EQ((result.link_flags & qwb::kLinkCloseAfter) != 0, c.close_after);
    }
  }
}

struct ResponseCase {
  const char* name;
  std::string input;
  FeedOptions options;
  QWB1_stc_t status;
  size_t complete;
  std::string entity;  // of the complete message, or read so far
};

TEST(Receive, ResponsesWholeAndInFragments) {
  FeedOptions keep{false, 0, qwb::kLinkKeepAlive};
  FeedOptions keep_optional{false, qwb::kMsgOptionalLength, qwb::kLinkKeepAlive};
  FeedOptions closing{false, 0, qwb::kLinkKeepAlive | qwb::kLinkCloseAfter};
  FeedOptions closing_ignore{false, qwb::kMsgIgnoreLength, qwb::kLinkCloseAfter};
  FeedOptions no_entity{false, qwb::kMsgNoEntity, qwb::kLinkKeepAlive};
  const ResponseCase cases[] = {
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", keep, QWB1_STC_ENDOFDATA, 1, "ok"},
      {"stated zero length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
       keep, QWB1_STC_ENDOFDATA, 1, ""},
      {"no length on keep-alive", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nabc", keep,
       QWB1_STC_LENGTHREQUIRED, 0, ""},
      {"no length, length optional", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nabc",
       keep_optional, QWB1_STC_NOTREADY, 0, "abc"},
      {"no length on closing connection", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nabc",
       closing, QWB1_STC_NOTREADY, 0, "abc"},
      {"length ignored when closing", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nabc",
       closing_ignore, QWB1_STC_NOTREADY, 0, "abc"},
      {"no entity expected", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", no_entity,
       QWB1_STC_ENDOFDATA, 1, ""},
      {"no entity headers at all", "HTTP/1.1 204 No Content\r\n\r\n", keep, QWB1_STC_ENDOFDATA, 1, ""},
      {"chunked response", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       keep, QWB1_STC_ENDOFDATA, 1, "ok"},
      {"last coding not chunked: to the end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", keep,
       QWB1_STC_NOTREADY, 0, "abc"},
      {"codings with a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 2\r\n\r\nok",
       keep, QWB1_STC_BADREQUEST, 0, ""},
  };
  for (const ResponseCase& c : cases) {
    for (size_t fragment : kFragments) {
      SCOPED_TRACE(std::string(c.name) + ", fragment " + std::to_string(fragment));
      FeedResult result = Feed(c.input, fragment, c.options);
      EXPECT_EQ(result.status, c.status);
      ASSERT_EQ(result.messages.size(), c.complete);
      EXPECT_EQ(c.complete ? result.messages[0].entity : result.partial.entity, c.entity);
    }
  }
}

TEST(Receive, ContentTypeRegistersTheInboundMedia) {
  FeedResult result = Feed("POST / HTTP/1.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
                           "Content-Length: 1\r\n\r\nx", 3);
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(result.messages[0].media, QWB1_MEDIA_TEXT_XML);
  FeedResult plain = Feed("POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 0);
  EXPECT_EQ(plain.messages[0].media, QWB1_MEDIA_OCTET_STREAM);  // the default media
}

// Noise and mangled messages: the reader ends with a status, never a crash or an overrun
// (the sanitizers watch the second part).
TEST(Receive, ArbitraryBytesEndInAStatus) {
  const std::string seeds[] = {
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 3\r\nCookie: a=b\r\n\r\nabc",
      "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\n\r\n<html>"};
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    std::string input = seeds[round % 3];
    for (int edits = 0; edits < 8; ++edits) {
      size_t at = next() % input.size();
      switch (next() % 3) {
        case 0: input[at] = static_cast<char>(next() >> 16); break;
        case 1: input.erase(at, 1); break;
        default: input.insert(at, 1, "\r\n:;0a"[next() % 7]); break;
      }
      if (input.empty()) input = "x";
    }
    FeedOptions options;
    options.request = round % 3 != 2;
    options.entity_limit = 64;
    for (size_t fragment : {size_t{0}, size_t{1}, size_t{5}}) {
      FeedResult result = Feed(input, fragment, options);
      for (const auto& message : result.messages) EXPECT_LE(message.entity.size(), 64u);
    }
  }
}

}  // namespace
