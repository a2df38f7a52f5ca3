// Error reporting, time stamps, text helpers and Base64.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qys/base.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qys/config.h"
#include "qys/email.h"
#include "qys/history_source.h"
#include "qys/rpc_address.h"
#include "qys/schema.h"
#include "qys/source.h"
#include "qys/timer.h"

namespace {

struct Recorded {
  JQXCode code = 0;
  uint32_t severity = 0;
  std::string originnode, product, table, object;
};

class RecordingStatistics : public VozOze {
 public:
  void errorReport(JQXCode code, uint32_t severity, int32_t, const char* originnode, const char* product,
                   const char* table, const char* object, int32_t, const char*, int32_t, const char*, const char*, int,
                   const char*, const char*) override {
    last = Recorded{code, severity, originnode, product, table, object};
  }
  Recorded last;
};

TEST(QysBaseTest, CodeAndSeverityNames) {
  struct {
    JQXCode code;
    const char* name;
  } codes[] = {{0, "JQX_Success"},   {18, "JQX_EndOfData"},     {58, "JQX_NoProperties"},
               {221, "JQX_SampleLogStatusError"}, {59, "UNKNOWN"}, {90, "UNKNOWN"}, {222, "UNKNOWN"}};
  for (const auto& c : codes) EXPECT_STREQ(c.name, VozOze::translateErrorCode(c.code)) << c.code;
  EXPECT_STREQ("JQX_Informational", VozOze::translateSeverityCode(1));
  EXPECT_STREQ("JQX_Fatal", VozOze::translateSeverityCode(5));
  EXPECT_STREQ("UNKNOWN", VozOze::translateSeverityCode(0));
  EXPECT_STREQ("UNKNOWN", VozOze::translateSeverityCode(6));
}

TEST(QysBaseTest, SetErrorAdjustsSeverityAndNames) {
  RecordingStatistics statistics;
  TheSelfStatistics = &statistics;
  JQExporterBase base;
  TheGlobalParms->setNodeName("Proxy:HOST:HD");
  struct {
    JQXCode code;
    uint32_t severity;
    const char* originnode;
    uint32_t recorded;
    const char* recordedNode;
    const char* recordedProduct;
  } cases[] = {
      {8, 3, "Node1", 5, "Node1", "N/A"},
      {75, 3, "Node1", 5, "Node1", "N/A"},
      {32, 3, "Node1", 4, "Node1", "N/A"},
      {32, 2, "Node1", 2, "Node1", "N/A"},
      {32, 2, "DOZ", 2, "Proxy:HOST:HD", "QYS"},
      {32, 2, nullptr, 2, "N/A", "N/A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, base.setError(c.code, c.severity, 0, c.originnode, nullptr, "", nullptr, 0, nullptr, 0, __FILE__,
                                     __func__, __LINE__, nullptr, nullptr));
    EXPECT_EQ(c.recorded, statistics.last.severity);
    EXPECT_EQ(c.recordedNode, statistics.last.originnode);
    EXPECT_EQ(c.recordedProduct, statistics.last.product);
    EXPECT_EQ("N/A", statistics.last.table);
  }
  TheSelfStatistics = nullptr;
}

TEST(QysBaseTest, TimestampsAreSixteenLocalDigits) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct tm when {};
  when.tm_year = 108;
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  char out[17] = {};
  JQExporterBase::genTimestamp2(timegm(&when), out);
  EXPECT_STREQ("1080203140509000", out);
  char now[17] = {}, dayAgo[17] = {};
  JQExporterBase::genTimestamp(0, 0, 0, 0, now);
  JQExporterBase::genTimestamp(-1, 0, 0, 0, dayAgo);
  EXPECT_LT(std::string(dayAgo), std::string(now));
  EXPECT_EQ(std::string("000"), std::string(now + 13));
}

TEST(QysBaseTest, TrimTrailingBlanksKeepsTheFirstCharacter) {
  struct {
    const char* text;
    int length;
    int expected;
  } cases[] = {{"ab  ", 0, 2}, {"   ", 0, 1}, {"ab", 0, 2}, {"a b ", 4, 3}};
  for (const auto& c : cases) {
    char buffer[16] = {};
    std::strcpy(buffer, c.text);
    EXPECT_EQ(c.expected, JQExporterBase::trimTrailingBlanks(buffer, c.length)) << '"' << c.text << '"';
  }
  char padded[8] = {'x', ' ', '\0', ' ', '\0', '\0', '\0', '\0'};
  EXPECT_EQ(1, JQExporterBase::trimTrailingBlanks(padded, 5));
}

TEST(QysBaseTest, Base64LinesOfSeventySix) {
  struct {
    size_t length;
    const char* expectedEnd;
    size_t textLength;
  } cases[] = {{0, "", 0}, {1, "AA==\n", 5}, {57, "AAAA\n", 77}, {58, "AA==\n", 77 + 5}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.length, 0);
    char* text = nullptr;
    size_t textLength = 0;
    ASSERT_EQ(0, JQBase64::encode(bytes.data(), bytes.size(), &text, &textLength));
    EXPECT_EQ(c.textLength, textLength) << c.length;
    std::string s(text, textLength);
    EXPECT_EQ(0u, s.size() < 5 ? 0u : s.compare(s.size() - 5, 5, c.expectedEnd)) << s;
    if (c.length == 57) EXPECT_EQ(76u, s.find('\n'));
    JQFree(text);
  }
}

TEST(QysBaseTest, Base64DecodeSkipsLineBreaks) {
  const std::string sample = "History rows travel as base64 attachments of the mail.";
  char* text = nullptr;
  size_t textLength = 0;
  ASSERT_EQ(0, JQBase64::encode(reinterpret_cast<const uint8_t*>(sample.data()), sample.size(), &text, &textLength));
  std::string broken(text, textLength);
  broken.insert(10, "\r\n");
  broken.insert(30, "\n");
  JQFree(text);
  uint8_t* bytes = nullptr;
  size_t length = 0;
  ASSERT_EQ(0, JQBase64::decode(broken.data(), broken.size(), &bytes, &length));
  EXPECT_EQ(sample.size() + 1, length);  // counts the NUL
  EXPECT_EQ(sample, std::string(reinterpret_cast<char*>(bytes)));
  JQFree(bytes);
}

}  // namespace

// Every export class takes its storage from JQMalloc: new objects start zero-filled, and
// the class-level operators leave the rest of the process's allocation alone.
template <typename T>
constexpr bool UsesExportStorage() {
  using New = void* (*)(size_t);
  using Delete = void (*)(void*) noexcept;
  return static_cast<New>(&T::operator new) == static_cast<New>(&JQStorage::operator new) &&
         static_cast<Delete>(&T::operator delete) == static_cast<Delete>(&JQStorage::operator delete);
}

TEST(QysBaseTest, ExportObjectsComeFromZeroFilledStorage) {
  EXPECT_TRUE(UsesExportStorage<JQEMailExporter>());
  EXPECT_TRUE(UsesExportStorage<JQHistorySource>());
  EXPECT_TRUE(UsesExportStorage<JQNullSource>());
  EXPECT_TRUE(UsesExportStorage<ColumnSchema>());
  EXPECT_TRUE(UsesExportStorage<JQExporterConfiguration>());
  EXPECT_TRUE(UsesExportStorage<JQTimer>());
  EXPECT_TRUE(UsesExportStorage<JQRPCAddressList>());
  EXPECT_TRUE(UsesExportStorage<JQGlobalParameters>());
  EXPECT_TRUE(UsesExportStorage<JQEventLog>());
  EXPECT_TRUE(UsesExportStorage<JQBase64>());

  for (size_t size : {size_t{1}, size_t{64}, size_t{4096}}) {
    auto* bytes = static_cast<unsigned char*>(JQStorage::operator new(size));
    std::vector<unsigned char> zeros(size, 0);
    EXPECT_EQ(std::memcmp(bytes, zeros.data(), size), 0) << size;
    std::memset(bytes, 0xAB, size);
    JQStorage::operator delete(bytes);
  }
}
