// Writing messages: head, framing of the entity, header checks, form codec and dates.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "engine_fixture.h"
#include "status_table.h"

namespace {

using qwbtest::OutputMessage;

std::string Body(const std::string& wire) {
  size_t at = wire.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : wire.substr(at + 4);
}

std::string Head(const std::string& wire) { return wire.substr(0, wire.find("\r\n\r\n") + 4); }

TEST(Output, UnsizedEntityIsChunkedOnHttp11AndCloseDelimitedOnHttp10) {
  struct Case {
    uint32_t version;
    size_t size;
  };
  for (Case c : {Case{QWB1_VERSION_11, 0}, Case{QWB1_VERSION_11, 5}, Case{QWB1_VERSION_11, 10000},
                 Case{QWB1_VERSION_10, 0}, Case{QWB1_VERSION_10, 10000}}) {
    SCOPED_TRACE("version " + std::to_string(c.version) + ", size " + std::to_string(c.size));
    OutputMessage out(c.version);
    std::string data;
    for (size_t i = 0; i < c.size; ++i) data += static_cast<char>('a' + i % 26);
    ASSERT_EQ(QWB1_CreateEntity(out.handle(), QWB1_MEDIA_TEXT_PLAIN, 0), QWB1_STC_OK);
    ASSERT_EQ(QWB1_Put(out.handle(), data.data(), static_cast<uint32_t>(data.size())), QWB1_STC_OK);
    ASSERT_EQ(out.End(), QWB1_STC_OK);
    EXPECT_EQ(out.last_buffers(), 1);
    std::string head = Head(out.wire());
    EXPECT_NE(head.find("Content-Type: text/plain\r\n"), std::string::npos);
    if (c.version == QWB1_VERSION_11) {
      EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
      std::string body;
      ASSERT_TRUE(qwbtest::Dechunk(Body(out.wire()), &body)) << Body(out.wire());
      EXPECT_EQ(body, data);
      EXPECT_FALSE(out.link()->flags & qwb::kLinkCloseAfter);
    } else {
      EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos);
      EXPECT_EQ(Body(out.wire()), data);
      EXPECT_TRUE(out.link()->flags & qwb::kLinkCloseAfter);
    }
  }
}

TEST(Output, DeclaredLengthIsWrittenAndChecked) {
  OutputMessage exact(QWB1_VERSION_11);
  ASSERT_EQ(QWB1_CreateEntity(exact.handle(), QWB1_MEDIA_TEXT_HTML, 5), QWB1_STC_OK);
  ASSERT_EQ(QWB1_Put(exact.handle(), "hello", 5), QWB1_STC_OK);
  EXPECT_EQ(exact.End(), QWB1_STC_OK);
  EXPECT_NE(exact.wire().find("Content-Length: 5\r\n"), std::string::npos);
  EXPECT_EQ(Body(exact.wire()), "hello");
  EXPECT_FALSE(exact.link()->flags & qwb::kLinkCloseAfter);

  OutputMessage short_entity(QWB1_VERSION_11);
  ASSERT_EQ(QWB1_CreateEntity(short_entity.handle(), QWB1_MEDIA_TEXT_HTML, 5), QWB1_STC_OK);
  ASSERT_EQ(QWB1_Put(short_entity.handle(), "hel", 3), QWB1_STC_OK);
  EXPECT_EQ(short_entity.End(), QWB1_STC_BADOUTBOUNDENTITYLENGTH);
  EXPECT_TRUE(short_entity.link()->flags & qwb::kLinkCloseAfter);  // the peer cannot resync
}

TEST(Output, HeadRequestGetsTheHeadOnly) {
  OutputMessage out(QWB1_VERSION_11, true);
  ASSERT_EQ(QWB1_CreateEntity(out.handle(), QWB1_MEDIA_TEXT_PLAIN, 7), QWB1_STC_OK);
  EXPECT_EQ(qwb::MessageOf(out.handle())->declared, 0u);
  EXPECT_EQ(QWB0_Transfer(out.message()), QWB1_STC_OUTBOUNDENTITYSUPPRESSED);
  EXPECT_TRUE(out.message()->flags & qwb::kMsgHeadEnded);
  out.End();
  EXPECT_NE(out.wire().find("Content-Length: 7\r\n"), std::string::npos);
  EXPECT_EQ(Body(out.wire()), "");
}

TEST(Output, EntityDeclarationErrors) {
  OutputMessage twice(QWB1_VERSION_11);
  ASSERT_EQ(QWB1_CreateEntity(twice.handle(), QWB1_MEDIA_TEXT_PLAIN, 0), QWB1_STC_OK);
  EXPECT_EQ(QWB1_CreateEntity(twice.handle(), QWB1_MEDIA_TEXT_PLAIN, 0), QWB1_STC_ENTITYCREATIONPERFORMED);

  OutputMessage not_allowed(QWB1_VERSION_11);
  not_allowed.message()->flags &= ~qwb::kMsgEntityAllowed;
  EXPECT_EQ(QWB1_CreateEntity(not_allowed.handle(), 2, 0), QWB1_STC_ENTITYCREATIONUNAVAILABLE);

  OutputMessage bad_code(QWB1_VERSION_11);
  EXPECT_EQ(QWB1_CreateEntity(bad_code.handle(), 900000, 0), QWB1_STC_BADMEDIACODE);

  OutputMessage headless(QWB1_VERSION_09);
  EXPECT_EQ(QWB1_CreateEntity(headless.handle(), QWB1_MEDIA_TEXT_PLAIN, 0), QWB1_STC_MEDIANOTALLOWED);
  EXPECT_EQ(QWB1_CreateEntity(headless.handle(), QWB1_MEDIA_TEXT_HTML, 0), QWB1_STC_OK);
  ASSERT_EQ(QWB1_Put(headless.handle(), "<p>", 3), QWB1_STC_OK);
  headless.End();
  EXPECT_EQ(headless.wire(), "<p>");  // no head at all

  OutputMessage undeclared(QWB1_VERSION_11);
  EXPECT_EQ(QWB1_Put(undeclared.handle(), "x", 1), QWB1_STC_ENTITYNOTCREATED);
}

TEST(Output, HeaderListRefusesLineBreaksAndBadCodes) {
  OutputMessage out(QWB1_VERSION_11);
  const char* injected = "a\r\nSet-Cookie: evil=1";
  QWB1_header_t list[] = {{QWB1_HDR_LOCATION, 4, "/one"},
                          {QWB1_HDR_LOCATION, static_cast<uint32_t>(strlen(injected)), injected},
                          {QWB1_HDR_PRAGMA, 2, "x\n"},
                          {71, 1, "x"},
                          {QWB1_HDR_SERVER, 0, "skipped"},
                          {QWB1_HDR_EXPIRES, 1, "0"}};
  QWB1_stc_t status = QWB0_SendHeaders(out.message(), 6, list);
  EXPECT_NE(status, QWB1_STC_OK);
  QWB1_CreateEntity(out.handle(), QWB1_MEDIA_TEXT_PLAIN, 0);
  QWB0_Transfer(out.message());
  out.End();
  const std::string& wire = out.wire();
  EXPECT_NE(wire.find("Location: /one\r\n"), std::string::npos);
  EXPECT_NE(wire.find("Expires: 0\r\n"), std::string::npos);
  EXPECT_EQ(wire.find("evil"), std::string::npos);
  EXPECT_EQ(wire.find("Pragma"), std::string::npos);
  EXPECT_EQ(wire.find("skipped"), std::string::npos);
  EXPECT_TRUE(out.message()->headers_sent[QWB1_HDR_EXPIRES / 8] & (1u << (QWB1_HDR_EXPIRES % 8)));
}

// Head lines are written as the formatter wrote them: after formatted text still waiting
// (here half a line), every line ending in CR LF, a listed value up to a NUL byte in it,
// numbers in decimal.
TEST(Output, HeadLinesFollowFormattedTextInOrder) {
  OutputMessage out(QWB1_VERSION_11);
  ASSERT_EQ(QWB0_Printf(out.message(), "X-First: %d\nX-Part: ", 1), QWB1_STC_OK);
  QWB1_header_t list[] = {{QWB1_HDR_LOCATION, 5, "ab\0cd"}, {QWB1_HDR_EXPIRES, 1, "0"}};
  ASSERT_EQ(QWB0_SendHeaders(out.message(), 2, list), QWB1_STC_OK);
  ASSERT_EQ(QWB0_Entity(out.message(), QWB1_MEDIA_TEXT_PLAIN, 4294967299ull), QWB1_STC_OK);
  ASSERT_EQ(QWB0_Transfer(out.message()), QWB1_STC_OK);
  out.End();
  const std::string& wire = out.wire();
  EXPECT_EQ(wire.substr(0, wire.find("\r\n\r\n") + 4),
            "X-First: 1\r\nX-Part: Location: ab\r\nExpires: 0\r\nContent-Type: text/plain\r\n"
            "Content-Length: 4294967299\r\n\r\n");
}

TEST(Output, FormattedLinesEndInCrLfAndEscapingReplacesMarkup) {
  OutputMessage out(QWB1_VERSION_10);
  QWB1_CreateEntity(out.handle(), QWB1_MEDIA_TEXT_HTML, 0);
  ASSERT_EQ(QWB1_Printf(out.handle(), "one\ntwo %d\n", 2), QWB1_STC_OK);
  BSS1_FlushFormat(out.message()->formatter);
  ASSERT_EQ(QWB0_Put(out.message(), "<a href=\"x&y\">", 14, qwb::kPutEscape), QWB1_STC_OK);
  out.End();
  EXPECT_EQ(Body(out.wire()), "one\r\ntwo 2\r\n&lt;a href=&quot;x&amp;y&quot;&gt;");
}

// A message holding text as its received entity.
class InboundForm {
 public:
  explicit InboundForm(const std::string& text, uint32_t media = QWB1_MEDIA_FORM) {
    qwb::MessageInit(&message_, nullptr, nullptr);
    message_.inbound_media = media;
    message_.flags |= qwb::kMsgEntityReceived;
    QTR1_buffer_t* buffer = nullptr;
    QTR1_GetBuffer(&buffer, qwb::Base()->pool, static_cast<uint32_t>(text.size() + 1));
    memcpy(buffer->data, text.data(), text.size());
    buffer->length = static_cast<uint32_t>(text.size());
    buffer->link = nullptr;
    message_.entity_first = message_.entity_last = buffer;
    message_.inbound_length = static_cast<uint32_t>(text.size());
  }
  ~InboundForm() { QWB0_EndActivity(&message_); }
  QWB1_handle_t handle() { return &message_; }

 private:
  qwb::Message message_{};
};

TEST(Form, EncodingEscapesSeparatorsAndDecodingRestoresThem) {
  OutputMessage out(QWB1_VERSION_10);
  out.message()->flags |= 0;
  ASSERT_EQ(QWB1_EncodeEntity(out.handle(), "a", 1, "x y&z", 5), QWB1_STC_OK);
  ASSERT_EQ(QWB1_EncodeEntity(out.handle(), "n", 1, "%=+\x01", 4), QWB1_STC_OK);
  out.End();
  EXPECT_NE(out.wire().find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
  std::string body = Body(out.wire());
  EXPECT_EQ(body, "a=x+y%26z&n=%25%3d%2b%01");

  InboundForm in(body);
  uint32_t media = 0, length = 0;
  ASSERT_EQ(QWB1_OpenEntity(in.handle(), &media, &length), QWB1_STC_OK);
  EXPECT_EQ(media, QWB1_MEDIA_FORM);
  char name[16], value[64];
  uint32_t name_length = sizeof name, value_length = sizeof value;
  ASSERT_EQ(QWB1_DecodeEntity(in.handle(), name, &name_length, value, &value_length), QWB1_STC_OK);
  EXPECT_EQ(std::string(name, name_length), "a");
  EXPECT_EQ(std::string(value, value_length), "x y&z");
  name_length = sizeof name, value_length = sizeof value;
  ASSERT_EQ(QWB1_DecodeEntity(in.handle(), name, &name_length, value, &value_length), QWB1_STC_OK);
  EXPECT_EQ(std::string(value, value_length), "%=+\x01");
  name_length = sizeof name, value_length = sizeof value;
  EXPECT_EQ(QWB1_DecodeEntity(in.handle(), name, &name_length, value, &value_length), QWB1_STC_ENDOFDATA);
}

TEST(Form, LongValuesGoOutInPieces) {
  OutputMessage out(QWB1_VERSION_11);
  std::string value(3000, '&');
  ASSERT_EQ(QWB1_EncodeEntity(out.handle(), "k", 1, value.data(), 3000), QWB1_STC_OK);
  out.End();
  std::string body;
  ASSERT_TRUE(qwbtest::Dechunk(Body(out.wire()), &body));
  EXPECT_EQ(body.size(), 2 + 3 * 3000u);
}

TEST(Form, MalformedPairsAreRefused) {
  const char* bad[] = {"=x", "a=b=c", "abc", "a=%4", "a=%zz", "a&b=1"};
  for (const char* text : bad) {
    InboundForm in(text);
    ASSERT_EQ(QWB1_OpenEntity(in.handle(), nullptr, nullptr), QWB1_STC_OK);
    char name[16], value[16];
    uint32_t name_length = sizeof name, value_length = sizeof value;
    EXPECT_EQ(QWB1_DecodeEntity(in.handle(), name, &name_length, value, &value_length),
              QWB1_STC_BADENCODING)
        << text;
    EXPECT_EQ(name_length, 0u);
    EXPECT_EQ(value_length, 0u);
  }
  InboundForm other("a=1", QWB1_MEDIA_TEXT_PLAIN);
  QWB1_OpenEntity(other.handle(), nullptr, nullptr);
  char name[4], value[4];
  uint32_t n = 4, v = 4;
  EXPECT_EQ(QWB1_DecodeEntity(other.handle(), name, &n, value, &v), QWB1_STC_MEDIANOTALLOWED);
}

TEST(Entity, OpenOnceThenReadToTheEnd) {
  InboundForm in("0123456789", QWB1_MEDIA_TEXT_PLAIN);
  char buffer[4];
  uint32_t length = sizeof buffer;
  EXPECT_EQ(QWB1_Get(in.handle(), buffer, &length), QWB1_STC_ENTITYNOTOPEN);
  uint32_t media = 0, size = 0;
  ASSERT_EQ(QWB1_OpenEntity(in.handle(), &media, &size), QWB1_STC_OK);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(QWB1_OpenEntity(in.handle(), &media, &size), QWB1_STC_INBOUNDENTITYUNAVAILABLE);
  std::string all;
  for (;;) {
    length = sizeof buffer;
    QWB1_stc_t status = QWB1_Get(in.handle(), buffer, &length);
    if (status == QWB1_STC_ENDOFDATA) break;
    ASSERT_EQ(status, QWB1_STC_OK);
    all.append(buffer, length);
  }
  EXPECT_EQ(all, "0123456789");
}

TEST(Entity, ActivityOptionsBeforeTheEntityOnly) {
  OutputMessage out(QWB1_VERSION_11);
  uint32_t value = QWB1_ACTIVITY_OUTBOUND_BINARY, old = 7;
  EXPECT_EQ(QWB1_ActivityOptions(out.handle(), 0, &value, &old), QWB1_STC_BADSTRUCTURELENGTH);
  EXPECT_EQ(QWB1_ActivityOptions(out.handle(), 5, &value, &old), QWB1_STC_BADSTRUCTURELENGTH);
  ASSERT_EQ(QWB1_ActivityOptions(out.handle(), 4, &value, &old), QWB1_STC_OK);
  EXPECT_EQ(old, 0u);
  ASSERT_EQ(QWB1_ActivityOptions(out.handle(), 4, nullptr, &old), QWB1_STC_OK);
  EXPECT_EQ(old, value);
  QWB1_CreateEntity(out.handle(), QWB1_MEDIA_TEXT_PLAIN, 0);
  EXPECT_EQ(QWB1_ActivityOptions(out.handle(), 4, &value, &old), QWB1_STC_INVALIDACTIVITYSTATE);
  QWB0_Transfer(out.message());
  EXPECT_TRUE(out.message()->flags & qwb::kMsgOutboundBinary);  // asked for, though text
}

TEST(Dates, Rfc1123FormIsFixed) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},  // leap day of a century year
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},  // before the epoch
      {-86400 * 5, "Sat, 27 Dec 1969 00:00:00 GMT"},
      {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
      {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
      {4107542399, "Sun, 28 Feb 2100 23:59:59 GMT"},  // 2100 is no leap year
      {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
      {5106931200, "Thu, 01 Nov 2131 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const Case& c : cases) {
    char text[40];
    qwb::GenerateUTS(text, sizeof text, static_cast<time_t>(c.seconds));
    EXPECT_STREQ(text, c.text) << c.seconds;
    // The same as the C library's calendar.
    time_t seconds = static_cast<time_t>(c.seconds);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char expected[64];
    strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    EXPECT_STREQ(text, expected) << c.seconds;
  }
  // And across four centuries on both sides of the epoch, in steps that visit every
  // weekday, month end and leap day.
  for (int64_t seconds = -4000000000; seconds < 13000000000; seconds += 86400 * 7 + 3601 * 5 + 1) {
    char text[40], expected[64];
    qwb::GenerateUTS(text, sizeof text, static_cast<time_t>(seconds));
    time_t value = static_cast<time_t>(seconds);
    struct tm utc {};
    gmtime_r(&value, &utc);
    strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    ASSERT_STREQ(text, expected) << seconds;
  }
  // A buffer too small for the whole date gets as much as fits, ended.
  char small[12];
  qwb::GenerateUTS(small, sizeof small, static_cast<time_t>(0));
  EXPECT_STREQ(small, "Thu, 01 Jan");
}

}  // namespace
