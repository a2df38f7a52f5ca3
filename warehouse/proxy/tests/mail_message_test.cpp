// The readers of what a mail server sends: POP3 status lines, the parts of an export
// message as the e-mail exporter writes them, the schema part's bounds, the sender list
// and the qysyoz.cfg lines.
#include "qysware/mail_message.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "qys/platform.h"
#include "qys/timer.h"
#include "qysware/pass_gate.h"

namespace {

std::string Base64(const std::string& bytes) {
  char* text = nullptr;
  size_t length = 0;
  JQBase64::encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text, &length);
  std::string out(text, length);
  JQFree(text);
  std::string crlf;
  for (char c : out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// A message laid out as the e-mail exporter sends it in notification mode.
std::string ExportMessage(const std::string& schema, const std::string& customer,
                          const std::string& rows) {
  const std::string b = "------------D4E7174EE6B10BEA26B3111C";
  auto part = [&](const std::string& name, const std::string& body) {
    return "\r\n--" + b + "\r\nContent-type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-transfer-encoding: base64\r\n\r\n" + Base64(body) + "\r\n";
  };
  return "From:cust7@example.org\r\nX-Jq-Exporter-Version: 100\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"" +
         b + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n\r\n--" + b +
         "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n\r\n" + part("Schema", schema) +
         part("YOZCust", customer) + part("NTPROCSSR", rows) + "\r\n--" + b + "--\r\n";
}

TEST(Pop3Replies, StatusPairs) {
  struct Case {
    const char* reply;
    bool ok;
    int64_t first, second;
  } cases[] = {
      {"+OK 3 4711\r\n", true, 3, 4711},
      {"+OK 0 0\r\n", true, 0, 0},
      {"+OK 2 320 octets\r\n", true, 2, 320},
      {"-ERR no such message\r\n", false, 0, 0},
      {"+OK\r\n", false, 0, 0},
      {"+OK 1\r\n", false, 0, 0},
      {"+OK -1 5\r\n", false, 0, 0},
      {"+OK 1 99999999999\r\n", false, 0, 0},
      {"+OK 1x 5\r\n", false, 0, 0},
      {"+OK 1\r\n 5\r\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t a = -7, b = -7;
    EXPECT_EQ(QYSParsePop3Pair(c.reply, &a, &b), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(a, c.first) << c.reply;
      EXPECT_EQ(b, c.second) << c.reply;
    }
  }
}

TEST(MailHeaders, ExporterMarkAndSender) {
  std::string message = ExportMessage("X n 1 4 1\nA 4 496 0 0 0\n", "cust7", "abcd");
  std::string_view headers = QYSMailHeaders(message);
  EXPECT_TRUE(QYSIsExporterMessage(headers));
  EXPECT_EQ(QYSMailFromAddress(headers), "cust7@example.org");
  EXPECT_FALSE(QYSIsExporterMessage("From: a@b\r\nSubject: X-Jq\r\n"));
  // The mark in the body of an ordinary message does not count.
  EXPECT_FALSE(
      QYSIsExporterMessage(QYSMailHeaders("From: a@b\r\n\r\nX-Jq-Exporter-Version: 100\r\n")));
  EXPECT_EQ(QYSMailFromAddress("from: Proxy A <Cust7@Example.ORG>\r\n"), "cust7@example.org");
  EXPECT_EQ(QYSMailFromAddress("Subject: x\r\n"), "");
  EXPECT_EQ(QYSMailFromAddress("From: two words\r\n"), "");
}

TEST(MailHeaders, SenderList) {
  struct Case {
    const char* list;
    const char* address;
    bool allowed;
  } cases[] = {
      {"cust7@example.org", "cust7@example.org", true},
      {" a@b , CUST7@example.org", "cust7@EXAMPLE.org", true},
      {"a@b,c@d", "cust7@example.org", false},
      {"", "cust7@example.org", false},
      {"cust7@example.org", "", false},
      {",,", "", false},
      {"cust7@example.org.evil", "cust7@example.org", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QYSSenderAllowed(c.list, c.address), c.allowed) << c.list << " / " << c.address;
}

TEST(ExportMessage, PartsDecoded) {
  std::string rows(300, 'r');
  QYSExportMessage parts;
  ASSERT_EQ(QYSParseExportMessage(ExportMessage("SCHEMA TEXT\n", "cust7", rows), &parts), 0);
  EXPECT_EQ(parts.boundary, "------------D4E7174EE6B10BEA26B3111C");
  EXPECT_EQ(parts.schema, "SCHEMA TEXT\n");
  EXPECT_EQ(parts.customer, "cust7");
  EXPECT_EQ(parts.partName, "NTPROCSSR");
  EXPECT_EQ(std::string(parts.rows.begin(), parts.rows.end()), rows);
}

TEST(ExportMessage, MissingMarkersAre44) {
  std::string good = ExportMessage("S\n", "c", "rows");
  auto without = [&](const std::string& what, const std::string& with) {
    std::string m = good;
    m.replace(m.find(what), what.size(), with);
    return m;
  };
  const std::string cases[] = {
      without("boundary=\"", "boundary="),
      without("name=\"Schema\"", "name=\"Schemb\""),
      without("name=\"YOZCust\"", "name=\"Other\""),
      good.substr(0, good.find("boundary=\"") + 14),
      good.substr(0, good.rfind("name=\"NTPROCSSR\"")),
      good.substr(0, good.rfind("name=\"NTPROCSSR\"") + 12),
      "",
  };
  for (const std::string& m : cases) {
    QYSExportMessage parts;
    EXPECT_EQ(QYSParseExportMessage(m, &parts), JQX_MessageParseError) << m.size();
  }
}

TEST(SchemaPart, ReadWithinBounds) {
  QYSSchemaPart schema;
  ASSERT_EQ(
      QYSParseSchemaPart("NTPROCSSR n1 2 12 3\r\nCPU 4 496 0 0 0\nNAME 8 452 0 0 4\n", 36, &schema),
      0);
  EXPECT_EQ(schema.object, "NTPROCSSR");
  EXPECT_EQ(schema.rowLength, 12);
  EXPECT_EQ(schema.rowCount, 3);
  ASSERT_EQ(schema.columns.size(), 2u);
  EXPECT_EQ(schema.columns[1].property, "NAME");
  EXPECT_EQ(schema.columns[1].dataType, 452);
  EXPECT_EQ(schema.columns[1].offset, 4);
}

TEST(SchemaPart, Refusals) {
  const std::string longName(65, 'N');
  struct Case {
    std::string text;
    size_t data;
  } cases[] = {
      {"NTPROCSSR n1 2 12\nCPU 4 496 0 0 0\n", 36},          // four header fields
      {"NTPROCSSR n1 2 12 3 extra\nCPU 4 496 0 0 0\n", 36},  // six header fields
      {"NTPROCSSR n1 2 12 4\nCPU 4 496 0 0 0\n", 36},        // rows past the data
      {"NTPROCSSR n1 2 0 0\nCPU 4 496 0 0 0\n", 36},         // row length 0
      {"NTPROCSSR n1 2 12 3\nCPU 4 496 0 0 10\n", 36},       // column past the row
      {"NTPROCSSR n1 2 12 3\nCPU 4 496 0 0\n", 36},          // five column fields
      {"NTPROCSSR n1 2 12 3\nCPU -4 496 0 0 0\n", 36},       // negative length
      {"NTPROCSSR n1 2 12 3\nCPU 4 496 0 0 99999\n", 36},    // offset beyond 16 bits
      {"NTPROCSSR n1 2 12 3\n", 36},                         // no column
      {longName + " n1 2 12 3\nCPU 4 496 0 0 0\n", 36},      // object name too long
      {"NTPROCSSR n1 2 12 3\n" + longName + " 4 496 0 0 0\n", 36},
      {"NTPROCSSR n1 2 2147483647 32767\nCPU 4 496 0 0 0\n", 1u << 20},
      {"", 0},
  };
  for (const Case& c : cases) {
    QYSSchemaPart schema;
    EXPECT_EQ(QYSParseSchemaPart(c.text, c.data, &schema), JQX_SchemaFormatError) << c.text;
  }
}

TEST(CustomerPart, Printable1To32) {
  EXPECT_TRUE(QYSValidCustomer("cust7"));
  EXPECT_TRUE(QYSValidCustomer(std::string(32, 'c')));
  EXPECT_FALSE(QYSValidCustomer(""));
  EXPECT_FALSE(QYSValidCustomer(std::string(33, 'c')));
  EXPECT_FALSE(QYSValidCustomer("cu st"));
  EXPECT_FALSE(QYSValidCustomer(std::string("cu\0st", 5)));
  EXPECT_FALSE(QYSValidCustomer("cust\n"));
}

TEST(MailerLines, TableAndStatement) {
  struct Case {
    const char* line;
    JQXCode status;
    const char* table;
    const char* statement;
  } cases[] = {
      {"WHLOG ignored words SELECT * FROM WAREHOUSELOG\n", 0, "WHLOG",
       "SELECT * FROM WAREHOUSELOG"},
      {"  T2\tSELECT ORIGINNODE FROM WAREHOUSELOG\r\n", 0, "T2",
       "SELECT ORIGINNODE FROM WAREHOUSELOG"},
      {"T3 select * from WAREHOUSELOG\n", JQX_MailerLineError, "", ""},
      {"ONLYTABLE\n", JQX_MailerLineError, "", ""},
      {"   \n", JQX_MailerLineError, "", ""},
      {"", JQX_MailerLineError, "", ""},
  };
  for (const Case& c : cases) {
    std::string table, statement;
    EXPECT_EQ(QYSParseMailerLine(c.line, &table, &statement), c.status) << c.line;
    EXPECT_EQ(table, c.table);
    EXPECT_EQ(statement, c.statement);
  }
}

}  // namespace

namespace {

// The mailer task's timer (QYS_YOZHOUR 2, the task's flags): the first pass comes at the
// next 02:00, the same day or the next.
TEST(MailerSchedule, FirstPassAtTheNextStartHour) {
  constexpr uint32_t kMailerFlags = QYS_TIMER_REPEAT | QYS_TIMER_IMMEDIATE;
  const time_t day = 1'766'102'400;  // 2025-12-19 00:00 UTC
  struct Case {
    time_t now;
    time_t first;
  } cases[] = {
      {day + 3600 + 1800, day + 2 * 3600},              // 01:30: today
      {day + 2 * 3600 + 1800, day + 86400 + 2 * 3600},  // 02:30: tomorrow
      {day + 2 * 3600, day + 86400 + 2 * 3600},         // 02:00 itself: tomorrow
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.first, JQTimerElement::firstPop(c.now, 86400, 2, kMailerFlags)) << c.now - day;
}

// The timer starts a mail task's pass each period on a thread of its own, whether or not
// the last pass has ended: a pass that comes while one runs does not run (two would load
// the same mailbox message twice), the next one after it does, and none after the close.
TEST(MailPasses, OnePassAtATime) {
  PassGate gate;
  ASSERT_TRUE(gate.enter());
  bool second = true;
  std::thread overlapping([&] { second = gate.enter(); });
  overlapping.join();
  EXPECT_FALSE(second) << "a second pass ran beside the first";
  gate.leave();
  ASSERT_TRUE(gate.enter());
  gate.leave();
  EXPECT_TRUE(gate.closeAndWait(std::chrono::seconds(1)));
  EXPECT_FALSE(gate.enter());
}

}  // namespace
