// The take-action table with servers that send commands and messages in the agent's
// code page instead of UTF-8: what is run, what the row reports, and how a message the
// command sets is converted.
#include "agent_test.h"

#include <memory>

#include "qgn/builtin_tables.h"

namespace agenttest {
namespace {

constexpr uint32_t kUtf8Value = 0x100000;  // flag bit of a UTF-8 threshold value

// One threshold element as the server sent it.
struct Sent {
  const char* column;
  int16_t version;
  uint32_t attribute;
  std::string value;
};

// Thresholds handed out element by element, with the version and flags the server gave.
class ServerThresholds : public Novem_Predicate {
 public:
  explicit ServerThresholds(std::vector<Sent> sent) : sent_(std::move(sent)) {}
  int CheckForException(vexo*, char*) override { return 1; }
  int GetFilterInfo(FLT1_FILTERINFO** out) override {
    if (next_ >= sent_.size()) {
      next_ = 0;
      return 63;
    }
    const Sent& s = sent_[next_++];
    info_ = FLT1_FILTERINFO{};
    info_.version = s.version;
    info_.compareOperator = 1;
    info_.columnName = s.column;
    info_.dataType = 452;
    info_.valueLen = static_cast<uint16_t>(s.value.size());
    info_.value = s.value.data();
    info_.attribute = s.attribute;
    *out = &info_;
    return 0;
  }
  int GetFilterInfoForColumn(const char*, FLT1_FILTERINFO**) override { return 2; }
  void ResetFilterIndex() override { next_ = 0; }
  void PrintSelf() override {}
  int BeginSample(int) override { return 0; }
  int EndSample(vexo*) override { return 0; }
  int PrefilterStatus() override { return 0; }
  int Kind() override { return 1; }

 private:
  std::vector<Sent> sent_;
  size_t next_ = 0;
  FLT1_FILTERINFO info_{};
};

// What the "cap:" command saw, and the message it sets.
struct CommandLog {
  std::mutex mutex;
  std::string message;
  std::vector<std::string> commands;
};
CommandLog& Log() {
  static CommandLog* log = new CommandLog();  // outlives command threads
  return *log;
}

long CaptureCommand(VexoAutomationCapsule* capsule) {
  std::string message;
  {
    std::lock_guard<std::mutex> guard(Log().mutex);
    Log().commands.emplace_back(capsule->Command());
    message = Log().message;
  }
  if (!message.empty()) capsule->SetMessage(message.data());
  capsule->SetResults(0);
  capsule->Request()->FinishedAutomationCommand(capsule);
  return 0;
}

std::string Times(int count, const std::string& text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// A byte that is no UTF-8, as a server in a Western code page sends "é", and what a
// translation into UTF-8 makes of it in the agent's UTF-8 code page.
const std::string kLocal = "\xE9";
const std::string kReplaced = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::vector<Sent> thresholds;
  std::string message;        // set by the command; empty: none
  std::string run;            // the command text that is run
  std::string clcmd;          // the CLCMD column
  std::string messageColumn;  // the MESSAGE column
};

class TakeActionCodePage : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    ASSERT_EQ(Register_CLACTRMT(), 0u);
    clact = RemoteManager::GetManager()->FindTableManager("QRM", "CLACTRMT");
    ASSERT_NE(clact, nullptr);
    ASSERT_EQ(Novem_RegisterCommandCallback("cap", &CaptureCommand), 0);
  }

  // Runs the case's request to its one row.
  void Run(const Case& c, uint32_t id) {
    {
      std::lock_guard<std::mutex> guard(Log().mutex);
      Log().message = c.message;
      Log().commands.clear();
    }
    StartDetail d = Detail(IntfDemand, 1000, "", "", new ServerThresholds(c.thresholds));
    ContextInfo context{id, 0};
    ASSERT_EQ(clact->AddRequest(std::move(d), &context), 0);
    ASSERT_TRUE(server.WaitFor([&](const auto& samples) {
      for (const auto& s : samples)
        if (s.proxyRequestId == id) return true;
      return false;
    }));
    SentSample sent;
    for (const auto& s : server.Samples())
      if (s.proxyRequestId == id) sent = s;
    ASSERT_EQ(sent.rows.size(), 1u);
    const char* row = sent.rows[0].data();
    EXPECT_EQ(Field(row, 0, 4), "0");
    EXPECT_EQ(Field(row, 306, 256), c.clcmd.substr(0, 256)) << "CLCMD keeps what was sent";
    EXPECT_EQ(Field(row, 4, 256), c.messageColumn.substr(0, 256));
    {
      std::lock_guard<std::mutex> guard(Log().mutex);
      EXPECT_EQ(Log().commands, std::vector<std::string>{c.run});
    }
    EXPECT_TRUE(WaitUntil([&] { return Gone(context.agentRequestId); }));
  }

  TableManager* clact = nullptr;
};

TEST_F(TakeActionCodePage, DownLevelCommandsAndMessages) {
  const std::string command = "cap:a" + kLocal;
  const std::string translated = "cap:a" + kReplaced;
  const std::string message = "m" + kLocal;
  const Case cases[] = {
      // A UTF-8 command is run as sent; the command's own message is translated.
      {"utf8", {{"CLCMD", 300, kUtf8Value, command}}, message, command, command, "m" + kReplaced},
      // Down-level: the command is translated for running, the message is kept as set.
      {"version 0", {{"CLCMD", 0, 0, command}}, message, translated, command, message},
      {"version 299", {{"CLCMD", 299, kUtf8Value, command}}, message, translated, command, message},
      {"no UTF-8 flag", {{"CLCMD", 300, 0, command}}, message, translated, command, message},
      // A down-level message alone makes the command's message stay untranslated; it
      // overwrites the start of the message sent and leaves the rest.
      {"down-level message",
       {{"CLCMD", 300, kUtf8Value, "cap:b"}, {"MESSAGE", 0, 0, "pre" + kLocal}},
       message,
       "cap:b",
       "cap:b",
       "m" + kLocal + "e" + kLocal},
      {"message sent, none set",
       {{"MESSAGE", 0, 0, "pre" + kLocal}, {"CLCMD", 300, kUtf8Value, "cap:c"}},
       "",
       "cap:c",
       "cap:c",
       "pre" + kLocal},
      // A translation that fills the command's 1023 bytes exactly is complete.
      {"exactly full",
       {{"CLCMD", 0, 0, "cap:xx" + Times(339, kLocal)}},
       "",
       "cap:xx" + Times(339, kReplaced),
       "cap:xx" + Times(339, kLocal),
       ""},
      // One that does not fit fails: the command is run as sent.
      {"too long",
       {{"CLCMD", 0, 0, "cap:" + Times(400, kLocal)}},
       "",
       "cap:" + Times(400, kLocal),
       "cap:" + Times(400, kLocal),
       ""},
      // A message whose translation takes three bytes for each byte still fits its
      // buffer; the column keeps its first 256 bytes.
      {"message tripled",
       {{"CLCMD", 300, kUtf8Value, "cap:d"}},
       Times(100, kLocal),
       "cap:d",
       "cap:d",
       Times(100, kReplaced)},
  };
  uint32_t id = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c, ++id);
  }
}

}  // namespace
}  // namespace agenttest
