// The utility library against the real outside programs: openssl's DER writer and reader,
// coreutils base64 and date, ICU's uconv. A missing program fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "xdpudp/ber.h"
#include "xdpudp/codepage.h"
#include "xdpudp/encodings.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string RunPeer(const std::vector<std::string>& arguments, const std::string& input = "") {
  std::optional<std::string> output = qtest::RunProgram(arguments, input);
  if (!output) ADD_FAILURE() << arguments[0] << " did not run (is it installed?)";
  return output.value_or("");
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(OpensslPeer, IntegersMatchDer) {
  for (int32_t value : {-129, -200, 70000, 127, 128, -1, 0, -2147483647 - 1}) {
    Bytes der = ToBytes(RunPeer({"openssl", "asn1parse", "-genstr", "INTEGER:" + std::to_string(value),
                             "-noout", "-out", "/dev/stdout"}));
    Bytes ours(8, 0);
    uint8_t* cursor = ours.data();
    ASSERT_GT(QAV0_FormatBERintegerType(&cursor, ours.data() + ours.size(), 0x02, value), 0);
    EXPECT_EQ(Bytes(ours.data(), cursor), der) << value;
    uint8_t* read = der.data();
    int32_t back = 0;
    ASSERT_EQ(QAV0_ExtractBERinteger(&read, der.data() + der.size(), &back), 1) << value;
    EXPECT_EQ(back, value);
  }
}

TEST(OpensslPeer, IdentifiersBothWays) {
  // Identifiers openssl has no name for, so that it prints them dotted.
  for (const char* oid : {"1.3.6.1.4.1.200", "1.3.6.1.2.1.1.3.0", "2.39.4294967295",
                          "1.3.6.1.4.1.2.6.15.1", "0.9.2342.19200300.100.1.99"}) {
    // Ours to openssl's reader.
    uint8_t* encoded = nullptr;
    int32_t length = 0;
    ASSERT_EQ(QAV0_FormatOIDfromString(oid, &encoded, &length), 1) << oid;
    std::string parsed = RunPeer({"openssl", "asn1parse", "-inform", "DER", "-in", "/dev/stdin"},
                             std::string(reinterpret_cast<char*>(encoded), length));
    EXPECT_NE(parsed.find(std::string(":") + oid + "\n"), std::string::npos) << parsed;
    // openssl's writer to ours.
    Bytes der = ToBytes(RunPeer({"openssl", "asn1parse", "-genstr", std::string("OID:") + oid, "-noout",
                             "-out", "/dev/stdout"}));
    EXPECT_EQ(Bytes(encoded, encoded + length), der) << oid;
    QAV0_FreeStorage(&encoded);
    uint8_t* cursor = der.data();
    int32_t content_length = 0;
    uint8_t* content = nullptr;
    ASSERT_EQ(QAV0_ExtractBERfield(&cursor, der.data() + der.size(), &content_length, &content), 0x06);
    int32_t count = 0;
    uint32_t* ids = QAV0_DecodeOIDfromBER(content, content_length, &count);
    ASSERT_NE(ids, nullptr);
    std::string dotted;
    for (int i = 0; i < count; ++i) dotted += (i ? "." : "") + std::to_string(ids[i]);
    EXPECT_EQ(dotted, oid);
    QAV0_FreeStorage(&ids);
  }
}

TEST(CoreutilsPeer, Base64OfRandomTexts) {
  std::mt19937 random(47);
  for (int round = 0; round < 40; ++round) {
    size_t length = 1 + random() % 381;
    if (round == 0) length = 381;
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(1 + random() % 255);
    std::string expected = RunPeer({"base64", "-w", "0"}, text);
    char ours[520];
    ASSERT_EQ(QAV0_EncodeBase64(text.c_str(), ours, sizeof ours), 1);
    EXPECT_EQ(ours, expected) << "length " << length;
    char back[400];
    ASSERT_EQ(QAV0_DecodeBase64(expected.c_str(), back, sizeof back), 1);
    EXPECT_EQ(back, text);
  }
}

TEST(CoreutilsPeer, WeekDaysOf1991To2009) {
  // Every 13th day over the table's years, named by date in one run.
  std::string dates;
  std::vector<std::string> stamps;
  for (time_t t = 662688000; t < 1262304000; t += 13 * 86400) {  // 1991-01-01 .. 2009-12-31
    struct tm day {};
    gmtime_r(&t, &day);
    char date[16], stamp[17];
    strftime(date, sizeof date, "%Y-%m-%d", &day);
    snprintf(stamp, sizeof stamp, "%03d%02d%02d000000000", day.tm_year, day.tm_mon + 1, day.tm_mday);
    dates += std::string(date) + "\n";
    stamps.push_back(stamp);
  }
  std::string names = RunPeer({"date", "-u", "-f", "-", "+%A"}, dates);
  size_t at = 0;
  for (const std::string& stamp : stamps) {
    size_t end = names.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    char ours[16] = {};
    int length = QAV0_QuendalTimeToWeekDay(stamp.c_str(), ours);
    EXPECT_EQ(std::string(ours, length), names.substr(at, end - at)) << stamp;
    at = end + 1;
  }
}

TEST(UconvPeer, EbcdicTableAndCheckSum) {
  std::string ascii;
  for (int b = 0; b < 128; ++b) ascii += static_cast<char>(b);
  std::string icu = RunPeer({"uconv", "-f", "US-ASCII", "-t", "ibm-37"}, ascii);
  ASSERT_EQ(icu.size(), 128u);
  std::string ours = ascii;
  QAV0_ConvertDataToNetwork(ours.data(), 128);
  // The table follows code page 037 except for line feed, '[', ']' and '^'.
  const std::map<int, uint8_t> kExceptions = {{0x0A, 0x15}, {'[', 0xAD}, {']', 0xBD}, {'^', 0x5F}};
  for (int b = 0; b < 128; ++b) {
    auto exception = kExceptions.find(b);
    uint8_t expected = exception != kExceptions.end() ? exception->second : static_cast<uint8_t>(icu[b]);
    EXPECT_EQ(static_cast<uint8_t>(ours[b]), expected) << "ASCII " << b;
  }
  // EBCDIC input through the real table: ICU's code page 037 text of every byte the
  // table produces comes back as the ASCII it stands for (the exceptions aside).
  std::string back = icu;
  QAV0_ConvertDataToLocal(back.data(), 128);
  for (int b = 0; b < 128; ++b) {
    if (kExceptions.count(b) != 0 || b == 0x7F || (b >= 0x1C && b <= 0x1F)) continue;
    EXPECT_EQ(static_cast<uint8_t>(back[b]), b) << "EBCDIC of ASCII " << b;
  }
  // The check sum of a text equals the unconverted check sum of its EBCDIC form from ICU.
  std::string text = "SOURCE FILE /var/log/messages; ATTRIBUTES 'x'=(1,2) {a|b} ~ok!";
  std::string ebcdic = RunPeer({"uconv", "-f", "US-ASCII", "-t", "ibm-37"}, text);
  EXPECT_EQ(QAV0_ComputeCheckSum(text.data(), static_cast<int>(text.size()), 0),
            QAV0_ComputeCheckSum(ebcdic.data(), static_cast<int>(ebcdic.size()), 1));
}

}  // namespace
