// Post messages into rows of the post table, on the library's test clock: the fields, the
// categories and their changes, the stamp against hand-written fixtures, numbers of a
// "QAVPOST" metafile, EBCDIC through the real converters, routing and a refused row.
#include "xdpudp/post_messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/codepage.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/post_provider.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

using xdpudp::testing::RecordingRuntime;
using xdpudp::testing::TestAnchor;

// 2010-03-04 05:06:07 (the test runs with TZ=UTC).
timespec FixedClock() { return {1267679167, 0}; }

// What the link double saw: one map of attribute name to value text per row sent.
using Row = std::map<std::string, std::string>;
std::vector<Row> rows;
std::mutex rows_lock;     // the link adds rows on the server's thread when a test runs one
int refused_outputs = 0;  // rows the link refuses before it takes one

std::string ValueText(const AttributeEntry* a) {
  if (QAVP_IsNumericAttributeType(a->AttrType) != 0 && a->MaxAttrValueSize == 4) {
    uint32_t raw = 0;
    memcpy(&raw, a->AttrValue, sizeof raw);
    return a->UnsignedInt != 0 ? std::to_string(raw) : std::to_string(static_cast<int32_t>(raw));
  }
  if (QAVP_IsNumericAttributeType(a->AttrType) != 0 && a->MaxAttrValueSize == 2) {
    int16_t raw = 0;
    memcpy(&raw, a->AttrValue, sizeof raw);
    return std::to_string(raw);
  }
  return std::string(a->AttrValue, static_cast<size_t>(a->ActualAttrValueSize));
}

// The link: registration and online succeed, a row is taken (after the refused ones).
void Link(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
  switch (source->SourceState) {
    case QAVP_Register:
      QAVP_UpdateSourceEntryState(source, QAVP_Ready);
      break;
    case QAVP_Ready:
      QAVP_UpdateSourceEntryState(source, QAVP_Active);
      break;
    case QAVP_Output:
      if (refused_outputs > 0) {
        --refused_outputs;
        QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
        break;
      }
      {
        Row row;
        for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
          row[a->AttrName] = ValueText(a);
        std::lock_guard<std::mutex> hold(rows_lock);
        rows.push_back(std::move(row));
      }
      QAVP_UpdateSourceEntryState(source, QAVP_Active);
      break;
    default:
      break;
  }
}

sockaddr_in6 V4(const char* text) {
  sockaddr_in6 address{};
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, text, &v4.sin_addr);
  memcpy(&address, &v4, sizeof v4);
  return address;
}

class PostMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
    table.QueueAndWaitDCHstatus = &Link;
    table.CheckAttributesPassFilters = &xdpudp::CheckAttributesPassFilters;
    QAVP_RegisterRuntimeServices(&table);
    xdpudp::SetClock(&FixedClock);
    xdpudp::ResetPostCategories();
    rows.clear();
    refused_outputs = 0;
    meta_ = qtest::FreshDirectory("post-meta");
    ASSERT_FALSE(meta_.empty());
    std::string path = meta_ + "/";
    anchor_->MetaPath = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(path.size() + 1)));
    memcpy(anchor_->MetaPath, path.c_str(), path.size());
    task_ = QAVP_InitializeProcessEntry(anchor_.get());
  }
  void TearDown() override {
    xdpudp::SetClock(nullptr);
    if (source_ != nullptr) source_->pOwnTask = nullptr;
    QAVP_ReleaseProcessResources(nullptr, task_);
  }

  SourceEntry* Define() {
    ApplicationEntry* application = QAVP_DefineDPpostApplication(anchor_.get());
    if (application == nullptr || application->pTE == nullptr) return nullptr;
    source_ = application->pTE->pSE;
    source_->pOwnTask = task_;
    return source_;
  }

  // The message posted from the sender; the stamp it got.
  std::string Post(std::string message, const char* sender = "127.0.0.2") {
    source_->pIOEntry->sourceAddr = V4(sender);
    return QAVP_LoadPostAttributeData(anchor_.get(), source_, message.data(),
                                      static_cast<int>(message.size()));
  }

  RecordingRuntime runtime_;
  TestAnchor anchor_{QAVP_DP_POST};
  std::string meta_;
  ProcessEntry* task_ = nullptr;
  SourceEntry* source_ = nullptr;
};

TEST_F(PostMessages, TheBuiltInApplicationHasItsFiveAttributes) {
  SourceEntry* source = Define();
  ASSERT_NE(source, nullptr);
  ApplicationEntry* application = anchor_->pFirstAE;
  EXPECT_STREQ(application->ApplName, "VUD");
  EXPECT_STREQ(application->pMetaFileName, "QAVPOST");
  EXPECT_STREQ(source->pOwnTable->TableName, "dpPost");
  EXPECT_EQ(source->pOwnTable->DataType, 'S');
  EXPECT_EQ(source->pOwnTable->TTL, 3600);
  EXPECT_EQ(source->BuiltInSource, 1) << "take-action commands stay with the engine";
  ASSERT_NE(source->pSourceNodeName, nullptr);
  EXPECT_TRUE(std::string(source->pSourceNodeName).ends_with("POSTdp"));
  std::vector<std::string> attributes;
  for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    attributes.push_back(std::string(a->AttrName) + " " + a->AttrType + " " +
                         std::to_string(a->MaxAttrValueSize));
  EXPECT_EQ(attributes,
            (std::vector<std::string>{"Post_Time T 16", "Post_Origin D 32", "Post_Ack_Stamp D 28",
                                      "Post_Text D 512", "Post_Category D 16"}));
}

TEST_F(PostMessages, SettingsNameTheApplicationAndGlobalizationMakesTheTextUnicode) {
  setenv("QAVP_POST_APPL_NAME", "MSGS", 1);
  setenv("QAVP_POST_GROUP_NAME", "Inbox", 1);
  setenv("QAVP_POST_APPL_TTL", "60", 1);
  anchor_->GlobalizationEnabled = 1;
  SourceEntry* source = Define();
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(anchor_->pFirstAE->ApplName, "MSGS");
  EXPECT_STREQ(source->pOwnTable->TableName, "Inbox");
  EXPECT_EQ(source->pOwnTable->TTL, 60);
  EXPECT_EQ(source->pATR->pNext->pNext->pNext->AttrType, 'U');
}

// The stamp of a post from 127.0.0.2 at 2010-03-04 05:06:07: the address last byte
// first, the time, the letter and the check sum of "disk full" computed by hand
// (0x356F = 13679).
TEST_F(PostMessages, ARowAndItsStampMatchTheFixture) {
  ASSERT_NE(Define(), nullptr);
  EXPECT_EQ(Post("disk full;W"), "0200007F100304050607W13679");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["Post_Text"], "disk full");
  EXPECT_EQ(rows[0]["Post_Category"], "Warning");
  EXPECT_EQ(rows[0]["Post_Time"].substr(0, 13), "1100304050607");
  EXPECT_EQ(rows[0]["Post_Ack_Stamp"], "0200007F100304050607W13679");
  EXPECT_EQ(rows[0]["Post_Origin"], "127.0.0.2") << "an unnamed sender is its address";
}

TEST_F(PostMessages, FieldsAndCategories) {
  struct Case {
    const char* categories;  // QAVP_POST_CATEGORY, or null
    std::string message;
    const char* text;
    const char* category;
    char letter;
  } cases[] = {
      {nullptr, "no category", "no category", "Information", 'I'},
      {nullptr, "disk full;Z", "disk full", "Information", 'I'},
      {nullptr, ";;;disk full;;;c;;", "disk full", "Critical", 'C'},
      {nullptr, "disk full;", "disk full", "Information", 'I'},
      {nullptr, "up;network down", "up", "Network", 'N'},
      {nullptr, "", "", "Information", 'I'},
      {"X=Extra,W=", "disk full;W", "disk full", "Information", 'I'},
      {"X=Extra,W=", "disk full;x", "disk full", "Extra", 'X'},
      {"'A=Alarm, Q=Queue'", "q;Q", "q", "Queue", 'Q'},
      {"A=Alarm", "a;A", "a", "Alarm", 'A'},
      {"===", "a;A", "a", "Alert", 'A'},
      {"I=", "a", "a", "Information", 'I'},
  };
  for (const Case& c : cases) {
    xdpudp::ResetPostCategories();
    if (c.categories != nullptr) xdpudp::ApplyPostCategoryChanges(c.categories);
    TestAnchor anchor(QAVP_DP_POST);
    ApplicationEntry* application = QAVP_DefineDPpostApplication(anchor.get());
    ASSERT_NE(application, nullptr);
    SourceEntry* source = application->pTE->pSE;
    source->pOwnTask = task_;
    source->pIOEntry->sourceAddr = V4("127.0.0.2");
    rows.clear();
    std::string stamp = QAVP_LoadPostAttributeData(anchor.get(), source, c.message.data(),
                                                   static_cast<int>(c.message.size()));
    source->pOwnTask = nullptr;
    ASSERT_EQ(rows.size(), 1u) << c.message;
    EXPECT_EQ(rows[0]["Post_Text"], c.text) << c.message;
    EXPECT_EQ(rows[0]["Post_Category"], c.category) << c.message;
    ASSERT_EQ(stamp.size(), 26u) << c.message;
    EXPECT_EQ(stamp[20], c.letter) << c.message;
  }
}

TEST_F(PostMessages, CategoryChangesFillFreeSlotsUntilNoneIsLeft) {
  xdpudp::ApplyPostCategoryChanges("B=b1,E=e1,F=f1,G=g1,H=h1,J=j1,K=k1,w=Warn");
  std::vector<xdpudp::PostCategory> table = xdpudp::PostCategories();
  EXPECT_EQ(table[7], (xdpudp::PostCategory{'W', "Warn"}));
  EXPECT_EQ(table[10], (xdpudp::PostCategory{'B', "b1"}));
  EXPECT_EQ(table[15], (xdpudp::PostCategory{'J', "j1"}));
  EXPECT_EQ(xdpudp::FindPostCategory('k'), -1) << "a seventeenth letter finds no slot";
  xdpudp::ApplyPostCategoryChanges("E=,K=k1");
  EXPECT_EQ(xdpudp::FindPostCategory('K'), 11) << "the slot E left is taken";
}

TEST_F(PostMessages, TextsAreCutToTheirAttributesAndTheStampSumsTheCutText) {
  ASSERT_NE(Define(), nullptr);
  std::string longText(600, 'x');
  std::string stamp = Post(longText + ";W");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["Post_Text"], std::string(512, 'x'));
  EXPECT_EQ(stamp, xdpudp::MakePostAckStamp(V4("127.0.0.2"), "1100304050607000", 'W',
                                            std::string(512, 'x')));
  // A category text is cut to the category's 16 bytes.
  xdpudp::ApplyPostCategoryChanges("Q=" + std::string(40, 'q'));
  Post("t;Q");
  EXPECT_EQ(rows.back()["Post_Category"], std::string(16, 'q'));
}

// Numbers of a "QAVPOST" metafile's own attributes, read within their fields.
TEST_F(PostMessages, NumbersOfAPostMetafile) {
  std::ofstream(meta_ + "/QAVPOST.mdl") << "//APPL POSTX\n//NAME Msgs S 300\n//SOURCE BASE post\n"
                                           "//ATTRIBUTES ';'\n"
                                           "Post_Time T 16\nPost_Origin D 32\nPost_Ack_Stamp D 26\n"
                                           "Post_Text D 64\nPost_Category D 16\n"
                                           "Wide C 4294967295\nSigned C 2147483647\n"
                                           "Short C 999\n";
  SourceEntry* source = Define();
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(anchor_->pFirstAE->ApplName, "POSTX");

  struct Case {
    std::string fields;
    const char* wide;
    const char* signedValue;
    const char* shortValue;
  } cases[] = {
      {"4294967295;-12;7", "4294967295", "-12", "7"},
      {"12345678901;12345678901;99999", "2147483647", "2147483647", "32767"},
      {"4294967296;3000000000;-5", "0", "2147483647", "-5"},
      {"12abc;junk;  42", "12", "0", "42"},
      {"", "0", "0", "0"},
  };
  for (const Case& c : cases) {
    rows.clear();
    Post("text;W;" + c.fields);
    ASSERT_EQ(rows.size(), 1u) << c.fields;
    EXPECT_EQ(rows[0]["Wide"], c.wide) << c.fields;
    EXPECT_EQ(rows[0]["Signed"], c.signedValue) << c.fields;
    EXPECT_EQ(rows[0]["Short"], c.shortValue) << c.fields;
  }
}

// EBCDIC made by ICU's uconv: it alone is translated; other scripts and punctuation
// stay as sent.
TEST_F(PostMessages, OnlyEbcdicIsTranslated) {
  std::optional<std::string> ebcdic =
      qtest::RunProgram({"uconv", "-f", "utf-8", "-t", "cp037"}, "DISK FULL;W", 30);
  ASSERT_TRUE(ebcdic.has_value() && !ebcdic->empty()) << "uconv (icu-devtools) is needed";
  struct Case {
    std::string message;
    bool ebcdic;
  } cases[] = {{*ebcdic, true},
               {"\xd0\x94\xd0\xb8\xd1\x81\xd0\xba \xd0\xbf\xd0\xbe\xd0\xbb\xd0\xbe\xd0\xbd", false},
               {"!!!", false},
               {"disk full;W", false},
               {std::string("\xff\xfe", 2), true},
               {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_CheckDataConversion(c.message.data(), static_cast<int>(c.message.size())),
              c.ebcdic)
        << c.message;
  std::string local = *ebcdic;
  QAV0_ConvertDataToLocal(local.data(), static_cast<int>(local.size()));
  ASSERT_NE(Define(), nullptr);
  std::string stamp = Post(local);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["Post_Text"], "DISK FULL");
  EXPECT_EQ(rows[0]["Post_Category"], "Warning");
  EXPECT_EQ(stamp, "0200007F100304050607W63023");  // the sum of "DISK FULL" by hand
}

TEST_F(PostMessages, ARefusedRowIsRetriedThroughTheOnlineStep) {
  ASSERT_NE(Define(), nullptr);
  refused_outputs = 1;
  Post("first;W");
  EXPECT_TRUE(rows.empty()) << "the refused row is not sent again";
  EXPECT_EQ(source_->SourceState, QAVP_Active) << "brought online again";
  Post("second;W");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["Post_Text"], "second");
}

TEST_F(PostMessages, ARowIsRetriedNoLongerOnceTheServerStops) {
  ASSERT_NE(Define(), nullptr);
  QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
  table.QueueAndWaitDCHstatus = [](DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    // A link that never takes the source; the stop ends the retries.
    if (ProcessEntry* task = source->pOwnTask; task != nullptr)
      task->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  };
  QAVP_RegisterRuntimeServices(&table);
  EXPECT_EQ(Post("x;W").size(), 26u);
}

// The server thread's steps with the link double: a refused registration, a source that
// stays Pending, and a served port that only the engine's wake-up ends.
class PostServerSteps : public PostMessages {
 protected:
  // Starts the post server on its own process entry; the count of entries before.
  int Start(ProcessEntry** entry) {
    int before = ProcessCount();
    EXPECT_EQ(QAVP_CreateProcess(anchor_.get(), QAVP_DP_POST, nullptr, &QAVP_PostServer, 0, entry),
              1);
    return before;
  }
  int ProcessCount() {
    BSS1_GetLock(&anchor_->GlobalProcessLock);
    int count = anchor_->ProcessCount;
    BSS1_ReleaseLock(&anchor_->GlobalProcessLock);
    return count;
  }
  // True when the server's entry was released within the time.
  bool Ended(int before, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ProcessCount() != before)
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
};

TEST_F(PostServerSteps, ARefusedRegistrationEndsTheProviderWithMessage87) {
  QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
  table.QueueAndWaitDCHstatus = [](DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  };
  QAVP_RegisterRuntimeServices(&table);
  ProcessEntry* entry = nullptr;
  int before = Start(&entry);
  ASSERT_TRUE(Ended(before, 10000));
  EXPECT_EQ(anchor_->JobTermination, 1);
  EXPECT_EQ(anchor_->pFirstAE, nullptr) << "the application is released";
  std::vector<xdpudp::testing::ValidationMessage> validations = runtime_.Validations();
  EXPECT_NE(std::find(validations.begin(), validations.end(),
                      xdpudp::testing::ValidationMessage{87, "(null)"}),
            validations.end());
}

TEST_F(PostServerSteps, APendingSourceWaitsUntilTheServerIsStopped) {
  QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
  table.QueueAndWaitDCHstatus = [](DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    if (source->SourceState == QAVP_Register) QAVP_UpdateSourceEntryState(source, QAVP_Pending);
  };
  QAVP_RegisterRuntimeServices(&table);
  ProcessEntry* entry = nullptr;
  int before = Start(&entry);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(anchor_->SocketSelectActive, 0) << "no port is served before the source is Ready";
  entry->ThreadControl = QAVP_SHUTDOWN_PROCESS;
  EXPECT_TRUE(Ended(before, 1000)) << "the online wait sees the stop";
  EXPECT_EQ(anchor_->JobTermination, 0);
}

TEST_F(PostServerSteps, AServedPortEndsOnlyWithTheEnginesWakeUp) {
  qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
  close(probe.fd);
  setenv("QAVP_POST_DP_PORT", std::to_string(probe.port).c_str(), 1);
  ProcessEntry* entry = nullptr;
  int before = Start(&entry);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (anchor_->SocketSelectActive == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(anchor_->SocketSelectActive, 1) << "the post port is served";
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(probe.port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (std::string datagram :
       {std::string("*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*"), std::string("served;W")})
    sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server),
           sizeof server);
  close(s);
  auto taken = [] {
    std::lock_guard<std::mutex> hold(rows_lock);
    return rows;
  };
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (taken().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<Row> served = taken();
  ASSERT_EQ(served.size(), 1u) << "the wake-up text from a sender is no post and no stop";
  EXPECT_EQ(served[0]["Post_Text"], "served");
  entry->ThreadControl = QAVP_SHUTDOWN_PROCESS;
  xdpudp::SendSelectInterrupt(anchor_.get(), QAVP_DP_POST, "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*");
  EXPECT_TRUE(Ended(before, 1000));
  EXPECT_EQ(anchor_->SocketSelectActive, 0);
  EXPECT_EQ(anchor_->PostServerWakeFd, 0);
}

TEST(PostStamp, AddressesOfBothFamilies) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
  EXPECT_EQ(xdpudp::MakePostAckStamp(v6, "1100304050607000", 'I', "disk full"),
            "B80D0120100304050607I13679");
  EXPECT_EQ(xdpudp::MakePostAckStamp(V4("10.1.2.3"), "1991231235959999", 'D', ""),
            "0302010A991231235959D00000");
}

TEST(PostFields, SplittingAtTheDelimiter) {
  struct Case {
    std::string message;
    std::string delimiter;
    size_t most;
    std::vector<std::string> fields;
  } cases[] = {
      {"a;b;c", ";", 8, {"a", "b", "c"}},
      {";;a;;b;", ";", 8, {"a", "b"}},
      {"a;b;c", ";", 2, {"a", "b"}},
      {"a||b|c", "||", 8, {"a", "b|c"}},
      {"abc", "", 8, {"abc"}},
      {";;;", ";", 8, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view f : xdpudp::SplitPostFields(c.message, c.delimiter, c.most))
      got.emplace_back(f);
    EXPECT_EQ(got, c.fields) << c.message;
  }
}

}  // namespace
