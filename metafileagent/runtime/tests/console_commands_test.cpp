// Console commands as "DP_CONTROL" requests: what is answered before the console command
// server, the hand-over and the result of each command and status, and the SHOW reply.
#include "xdpudp/console_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "console_server.h"
#include "qtest/trace_capture.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/messages.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

std::string Message(int number, const char* insert = nullptr) {
  char text[257] = {};
  QAVP_ICU_GetMessage_srcc(text, sizeof text, number, insert);
  return text;
}

TEST(ConsoleCommands, Validation) {
  struct Case {
    const char* text;
    int index;
  } cases[] = {{"GETPORT", 0},    {"import", 3},   {"Refresh", 4}, {"SHOW", 5},
               {"LIST", 6},       {"shutdown", 7}, {"PING", 8},    {"LOADLIST", 14},
               {"GETDPTYPE", 18}, {"IMPORTX", 19}, {"IMPOR", 19},  {"", 19}};
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(QAVP_ValidateConsoleCommand(text.data()), c.index) << c.text;
  }
  EXPECT_EQ(QAVP_ValidateConsoleCommand(nullptr), 19);
}

class ConsoleAnchor : public ::testing::Test {
 protected:
  void SetUp() override {
    xdpudp::RegisterRuntimeTable();
    anchor_ = QAVP_StartupInitialization(1);
    ASSERT_NE(anchor_, nullptr);
    area_ = xdpudp::CreateConsoleControlArea();
    anchor_->pCCA = area_;
    server_ = std::make_unique<consoletest::CommandServer>(area_);
  }
  void TearDown() override {
    server_.reset();
    anchor_->pCCA = nullptr;
    xdpudp::ReleaseConsoleControlArea(area_);
    QAVP_ShutdownCleanUp(anchor_, 0);
    QAVP_ReleaseGlobalResources(anchor_, 0);
  }
  // ActionStatus and ActionResult of the command line as a "DP_CONTROL" parameter.
  std::pair<int, std::string> Run(const char* line) {
    ActionEntry* entry = QAVP_AllocateActionEntry(anchor_);
    entry->ActionName = xdpudp::CopyActionText("DP_CONTROL");
    entry->ActionParm = xdpudp::CopyActionText(line);
    QAVP_ScheduleRunConsoleCommand(anchor_, entry);
    std::pair<int, std::string> out{
        entry->ActionStatus, entry->ActionResult != nullptr ? entry->ActionResult : "(null)"};
    QAVP_ReleaseActionEntry(entry);
    return out;
  }
  ApplicationEntry* Application(const char* name) {
    ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor_, name, 1, nullptr);
    application->pMetaFileName = xdpudp::CopyActionText("orders.mdl");
    application->pMetaFileKey = xdpudp::CopyActionText("ORDERS.MDL");
    return application;
  }

  DP_Anchor* anchor_ = nullptr;
  ConsoleControlArea* area_ = nullptr;
  std::unique_ptr<consoletest::CommandServer> server_;
};

TEST_F(ConsoleAnchor, RequestsAnsweredWithoutTheServer) {
  qtest::TraceCapture trace("ERROR");
  Application("ORDERS");
  std::string missing = "Required input parameter file name not specified";
  struct Case {
    const char* line;
    int status;
    std::string result;
  } cases[] = {
      {"SHOW ORDERS", -1, Message(6)},
      {"list", -1, Message(6)},
      {"FROBNICATE x", -1, Message(6)},
      {"LOADLIST", -1, missing},
      {"DELETE   ", -1, missing},
      {"IMPORT ORDERS", 13, Message(21, "ORDERS")},
      {"IMPORT orders.mdl", 13, Message(21, "orders.mdl")},
      {"delete nothere", 13, Message(13)},
      {"refresh   'abc'", 13, Message(23)},
  };
  for (const Case& c : cases) {
    auto [status, result] = Run(c.line);
    EXPECT_EQ(status, c.status) << c.line;
    EXPECT_EQ(result, c.result) << c.line;
  }
  EXPECT_TRUE(trace.Has("Requested Refresh application <abc> not defined to FILE DP"))
      << "the quoted parameter is the text between the quotes";
  EXPECT_TRUE(server_->Commands().empty()) << "none of them reached the server";
  EXPECT_NE(Message(6), "") << "the message texts come from the bundle";
}

TEST_F(ConsoleAnchor, ResultsByCommandAndTheServersStatus) {
  Application("ORDERS");
  struct Case {
    const char* line;
    int serverStatus;
    int status;
    std::string result;
  } cases[] = {
      {"IMPORT new.mdl", 0, 0, Message(20, "new.mdl")},
      {"IMPORT new.mdl", 17, 9, Message(71)},
      {"IMPORT new.mdl", 12, 0, Message(50)},
      {"IMPORT new.mdl", 15, 5, Message(67)},
      {"IMPORT new.mdl", 99 + 1, 0, Message(22)},
      {"DELETE ORDERS", 21, 13, Message(116)},
      {"DELETE ORDERS", 3, 0, Message(13)},
      {"REFRESH ORDERS", 0, 0, Message(27)},
      {"REFRESH ORDERS", 19, 13, Message(78)},
      {"TRAPCNFG traps", 10, 5, Message(44)},
      {"TRAPCNFG traps", 2, 13, Message(46)},
      {"LOADLIST nodes", 60, 0, Message(60)},
      {"LOADCOMM comm", 10, 5, Message(51)},
      {"PING", 3, 0, ""},
  };
  for (const Case& c : cases) {
    server_->Answer(c.serverStatus);
    auto [status, result] = Run(c.line);
    EXPECT_EQ(status, c.status) << c.line << " " << c.serverStatus;
    EXPECT_EQ(result, c.result) << c.line << " " << c.serverStatus;
  }
  EXPECT_EQ(server_->Commands().size(), std::size(cases));
  EXPECT_EQ(server_->Commands()[0], "IMPORT new.mdl") << "the whole line is handed over";
}

TEST_F(ConsoleAnchor, ShutdownIsAnsweredBeforeItIsHandedOver) {
  server_->Answer(0, true);
  auto [status, result] = Run("SHUTDOWN");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(result, Message(18));
  EXPECT_TRUE(server_->WaitForCommands(1, 5000));
  server_->Release();
}

TEST_F(ConsoleAnchor, WaitsForTheServerEndAtAStopOrAfterTheirBound) {
  server_->Answer(0, true);
  std::thread stopper([&] {
    server_->WaitForCommands(1, 5000);
    anchor_->ShutdownInProgress = 1;
  });
  auto [status, result] = Run("IMPORT new.mdl");
  stopper.join();
  EXPECT_EQ(status, -1) << "a stop ends the wait for the server";
  anchor_->ShutdownInProgress = 0;
  server_->Release();

  // The 300-s bound on the library's clock.
  static std::atomic<time_t> now{1000000};
  xdpudp::SetClock([] { return timespec{now.load(), 0}; });
  area_->CommandStatus = kConsoleCommandPending;  // a command the server never ends
  std::thread clock([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    now += xdpudp::kConsoleWaitSeconds;
  });
  auto begin = std::chrono::steady_clock::now();
  std::tie(status, result) = Run("IMPORT other.mdl");
  clock.join();
  xdpudp::SetClock(nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  area_->CommandStatus = 0;
}

TEST_F(ConsoleAnchor, WithoutAControlAreaNothingCanTakeTheCommand) {
  anchor_->pCCA = nullptr;
  auto [status, result] = Run("IMPORT new.mdl");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(result, Message(6));
  anchor_->pCCA = area_;
}

TEST_F(ConsoleAnchor, ShowReply) {
  ApplicationEntry* application = Application("ORDERS");
  TableEntry* table =
      QAVP_InitializeTableEntry(application, "T1", "P", "60", nullptr, anchor_->DPtype);
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor_, table, "BASE", nullptr, nullptr, nullptr);
  SourceEntry* unnamed =
      QAVP_InitializeSourceEntry(anchor_, table, "BASE", nullptr, nullptr, nullptr);
  ASSERT_TRUE(source != nullptr && unnamed != nullptr);
  QAV0_FreeStorage(&source->pSourceNodeName);
  source->pSourceNodeName = xdpudp::CopyActionText("host1");
  QAV0_FreeStorage(&unnamed->pSourceNodeName);
  char display[] = "D";
  char counter[] = "C";
  char timeType[] = "T";
  ASSERT_NE(
      QAVP_InitializeAttrEntry(anchor_, source, "Name", display, "32", 1, 0, nullptr, nullptr),
      nullptr);
  ASSERT_NE(
      QAVP_InitializeAttrEntry(anchor_, source, "Count", counter, nullptr, 0, 1, nullptr, nullptr),
      nullptr);
  ASSERT_NE(
      QAVP_InitializeAttrEntry(anchor_, source, "Since", timeType, nullptr, 1, 1, nullptr, nullptr),
      nullptr);
  char* reply = QAVP_ConstructShowReply(application);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply,
               "2 0;ORDERS.MDL;1;ORDERS;2;T1;Poll Data TTL=60;3;API;host1;"
               "4;Name;Display Type Max Size 32 KEY;4;Count;Counter Type ATOMIC;"
               "4;Since;Time Type KEY ATOMIC;3;API;-;");
  QAV0_FreeStorage(&reply);

  // Many attributes: a reply in parts, each extension point marked.
  char gauge[] = "G";
  for (int i = 0; i < 80; ++i) {
    std::string name = "Attribute_" + std::to_string(i);
    QAVP_InitializeAttrEntry(anchor_, source, name.c_str(), gauge, nullptr, 0, 0, nullptr, nullptr);
  }
  reply = QAVP_ConstructShowReply(application);
  ASSERT_NE(reply, nullptr);
  std::string text = reply;
  QAV0_FreeStorage(&reply);
  EXPECT_EQ(text.substr(0, 2), "1 ");
  size_t first = text.find("@0 ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(first, 950u) << "past the first limit";
  EXPECT_LT(first, 1000u);
  EXPECT_EQ(text.substr(first + 3, 2), "4;") << "an attribute follows the mark";
  size_t second = text.find("@0 ", first + 3);
  ASSERT_NE(second, std::string::npos);
  // The next limit is the length before the first mark plus 950: the entry before the
  // second mark began within it, the mark comes past it.
  EXPECT_GT(second, first + 950);
  EXPECT_LE(text.rfind(";4;", second - 2) + 1, first + 950);
  EXPECT_EQ(text.substr(text.size() - 8), "3;API;-;");

  // A name longer than the room left in the buffer: it grows without a mark.
  const std::string longName(2500, 'n');
  unnamed->pSourceNodeName = xdpudp::CopyActionText(longName.c_str());
  reply = QAVP_ConstructShowReply(application);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(reply), text.substr(0, text.size() - 2) + longName + ";");
  QAV0_FreeStorage(&reply);
}

TEST(ShowReply, ExtendedByAThousandWithTheContinuationMark) {
  const char* kText = "2 0;ABC;1;app;";
  auto* reply = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(kText) + 1)));
  strcpy(reply, kText);
  EXPECT_EQ(QAVP_ExtendShowReplyBuffer(&reply), static_cast<int>(strlen(kText)) + 950);
  EXPECT_STREQ(reply, "2 0;ABC;1;app;@0 ");
  QAV0_FreeStorage(&reply);
  char* empty = nullptr;
  EXPECT_EQ(QAVP_ExtendShowReplyBuffer(&empty), 950);
  EXPECT_STREQ(empty, "@0 ");
  QAV0_FreeStorage(&empty);
}

}  // namespace
