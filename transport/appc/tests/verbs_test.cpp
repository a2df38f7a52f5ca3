// The verb layer against a scripted stack: partner names, ALLOCATE's attempts, the buffer
// pool's limit, result mapping and its trace, the program name, the received flags,
// CONVERT against the transport's table, and the bytes of every verb's control block.
#include "verbs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qfn/bytes.h"
#include "qtr/qtrp.h"
#include "scripted_stack.h"
#include "test_environment.h"

namespace {

// Runs while the program's globals are constructed, before main starts a test, so QAPPC_DIR and
// QAPPC_CONFIG are in the environment when SetUp first asks for the process block. Set inside a
// later test, they would come after that block had been built. The units line names the alias
// LOCAL, which SetUp passes to COM1_CreateLocalLu.
const bool environment_ready = [] {
  appc_test::UseStack(appc_test::TestRoot() + "/appc", "LOCAL NETA.LUB\n");
  return true;
}();

// A namespace variable because the process block's sleep is a plain function pointer, which can
// carry no captured state.
std::vector<uint32_t> sleeps;
void RecordSleep(uint32_t seconds) { sleeps.push_back(seconds); }

class Verbs : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(environment_ready);
    QTRAPPC_pab_t* pab = QTRAPPC_GetPAB();
    ASSERT_NE(pab->status & QTRAPPC_INITIALISED, 0u) << "the stand-in did not start";
    // With this hook a retry records its seconds and returns at once, so the tests can check the
    // pauses without waiting for them.
    pab->sleep = RecordSleep;
    sleeps.clear();
    scripted::Reset();
    ASSERT_EQ(COM1_CreateLocalLu(&lu_, "LOCAL", 5), 0);
  }
  void TearDown() override { scripted::StopTrace(); }

  // Looks the handle up and gives the use back at once, so the pointer is borrowed and must not be
  // kept past a call that can destroy the conversation. Null means the handle no longer resolves,
  // which the tests take as proof that the conversation is gone.
  QTRAPPC_ccb_t* Block(uint32_t conversation) {
    void* object = nullptr;
    if (RES1_Use(conversation, QTRAPPC_GetPAB()->ccb_class, &object) != 0) return nullptr;
    RES1_Drop(conversation);
    return static_cast<QTRAPPC_ccb_t*>(object);
  }

  // Sets the names COM1_Allocate needs, but does not allocate. It uses EXPECT because ASSERT
  // returns without a value and does not compile in a function that returns one.
  uint32_t Conversation(const char* partner = "NETA.LUC") {
    uint32_t conversation = 0;
    EXPECT_EQ(COM1_CreateConversation(lu_, &conversation, 0), 0);
    EXPECT_EQ(COM1_SetSyncLevel(conversation, 1), 0);
    EXPECT_EQ(COM1_SetPartnerLuName(conversation, partner, strlen(partner)), 0);
    EXPECT_EQ(COM1_SetModeName(conversation, "#zxmod", 6), 0);
    EXPECT_EQ(COM1_SetTpName(conversation, "T1", 2), 0);
    return conversation;
  }

  uint32_t lu_ = 0;
};

// A name with a dot goes to the 17-byte qualified field and one without to the 8-byte alias, each
// padded with blanks while the other field stays zero. NET.LU is 6 characters, so 11 blanks
// follow. NETWORKID is refused because its 9 letters exceed an 8-byte part, and NETA. because
// nothing follows the dot. The empty name is accepted as an alias of 8 blanks.
TEST_F(Verbs, PartnerNames) {
  struct Case {
    const char* name;
    int result;
    const char* alias;      // expected alias field, or null for all zero
    const char* qualified;  // expected qualified field, or null for all zero
  } cases[] = {
      {"NET.LU", 0, nullptr, "NET.LU           "},
      {"NETWORKID.LU", 1, nullptr, nullptr},
      {"NETA.", 1, nullptr, nullptr},
      {"ALIASNM", 0, "ALIASNM ", nullptr},
      {"", 0, "        ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t conversation = 0;
    ASSERT_EQ(COM1_CreateConversation(lu_, &conversation, 0), 0);
    EXPECT_EQ(COM1_SetPartnerLuName(conversation, c.name, strlen(c.name)), c.result);
    QTRAPPC_ccb_t* ccb = Block(conversation);
    ASSERT_NE(ccb, nullptr);
    // For a refused name the conversation must still exist, but its fields are not checked.
    if (c.result != 0) continue;
    const std::string zero8(8, '\0'), zero17(17, '\0');
    EXPECT_EQ(std::string(ccb->alias, 8), c.alias ? c.alias : zero8);
    EXPECT_EQ(std::string(ccb->partner, 17), c.qualified ? c.qualified : zero17);
    EXPECT_EQ(std::string(ccb->mode, 8), "        ");
  }
}

// The stack refuses each ALLOCATE with primary 0x0003 and secondary 0x10. The qualified partner is
// expected to be tried 3 times with a 2-second pause between attempts, hence 2 sleeps; the alias
// gets one attempt and no pause.
TEST_F(Verbs, AllocateAttempts) {
  struct Case {
    const char* partner;
    size_t attempts;
    std::vector<uint32_t> sleeps;
  } cases[] = {{"NETA.LUC", 3, {2, 2}}, {"PARTNER", 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partner);
    uint32_t conversation = Conversation(c.partner);
    // Cleared after the conversation is set up, so the counts below cover COM1_Allocate alone.
    scripted::Reset();
    sleeps.clear();
    scripted::SetAnswer([](uint16_t verb, uint8_t* block) {
      scripted::DefaultAnswer(verb, block);
      if (verb == QTRAPPC_ALLOCATE) scripted::SetReturn(block, 0x0003, 0x10);
    });
    EXPECT_EQ(COM1_Allocate(conversation), COM1_VERBFAILED);
    EXPECT_EQ(scripted::CountOf(QTRAPPC_ALLOCATE), c.attempts);
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(Block(conversation), nullptr) << "a failed allocation destroys the conversation";
    // Its program, taken from the LU before the verb, ends with the block.
    EXPECT_EQ(scripted::CountOf(QTRAPPC_TP_ENDED), 1u);
  }
}

// No program name is set here. The call must fail before a verb reaches the stack, and it still
// destroys the conversation, so a caller cannot add the name and try again on the same handle.
TEST_F(Verbs, AllocateNeedsProgramAndPartner) {
  uint32_t conversation = 0;
  ASSERT_EQ(COM1_CreateConversation(lu_, &conversation, 0), 0);
  ASSERT_EQ(COM1_SetPartnerLuName(conversation, "NETA.LUC", 8), 0);
  EXPECT_EQ(COM1_Allocate(conversation), COM1_NOTREADY);
  EXPECT_EQ(scripted::CountOf(QTRAPPC_ALLOCATE), 0u);
  EXPECT_EQ(Block(conversation), nullptr);
}

// Lengths around the 16-bit limit of 65535. Receiving 65537 finds no buffer and sending 65536 is
// refused, both without a verb. Receiving 65536 is accepted, with the length field at offset 30
// held at 0xFFFF.
TEST_F(Verbs, LengthsBeyondTheFields) {
  uint32_t conversation = Conversation();
  ASSERT_EQ(COM1_Allocate(conversation), 0);
  scripted::Reset();
  std::vector<uint8_t> buffer(70000);
  uint32_t what, length, status, rts;
  EXPECT_EQ(COM1_Receive(conversation, buffer.data(), 65537, &what, &length, &status, &rts),
            COM1_NOMEMORY);
  EXPECT_EQ(COM1_SendData(conversation, buffer.data(), 65536, &rts), COM1_BADARG)
      << "a send longer than the 16-bit field is refused, not cut";
  EXPECT_EQ(scripted::Calls().size(), 0u);
  // A receive of 65536 fits the pool's largest class; the field says 65535.
  EXPECT_EQ(COM1_Receive(conversation, buffer.data(), 65536, &what, &length, &status, &rts), 0);
  ASSERT_EQ(scripted::Calls().size(), 1u);
  EXPECT_EQ(qfn::LoadLE16(scripted::Calls()[0].block.data() + 30), 0xFFFF);
}

// Primary code 0x0009 on a FLUSH means a quiet failure: no verb error line in the trace, yet the
// conversation is destroyed, so a second flush on the same handle fails too.
TEST_F(Verbs, DeallocatedByPartnerIsQuiet) {
  uint32_t conversation = Conversation();
  ASSERT_EQ(COM1_Allocate(conversation), 0);
  scripted::SetAnswer([](uint16_t verb, uint8_t* block) {
    scripted::DefaultAnswer(verb, block);
    if (verb == QTRAPPC_FLUSH) scripted::SetReturn(block, 0x0009, 0);
  });
  scripted::CaptureTrace("ERROR DETAIL");
  EXPECT_EQ(COM1_Flush(conversation), COM1_QUIETFAILURE);
  for (const std::string& line : scripted::TraceLines())
    EXPECT_EQ(line.find("APPC verb error"), std::string::npos) << line;
  EXPECT_EQ(Block(conversation), nullptr) << "the conversation ended with its identifier";
  EXPECT_NE(COM1_Flush(conversation), COM1_OK);
}

// The result depends on the verb as well as the codes: 0x0002 with 0x506 gives 10 for verb 22 but
// 9 for verb 1, and 0x0014 gives 10 for verb 18 but 9 for verb 15.
TEST_F(Verbs, ResultMappingAndVerbNames) {
  struct Case {
    uint16_t verb, primary;
    uint32_t secondary;
    int result;
  } cases[] = {
      {11, 0x0000, 0, 0},     {11, 0x0009, 0, 10}, {22, 0x0002, 0x506, 10}, {1, 0x0002, 0x506, 9},
      {22, 0x0002, 0x509, 9}, {6, 0xF003, 0, 8},   {22, 0xF004, 7, 8},      {18, 0x0014, 0, 10},
      {15, 0x0014, 0, 9},     {11, 0x0005, 0, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QTRAPPC_MapResult(c.verb, c.primary, c.secondary), c.result)
        << c.verb << " " << c.primary;
  EXPECT_STREQ(QTRAPPC_VerbName(1), "ALLOCATE");
  EXPECT_STREQ(QTRAPPC_VerbName(24), "SEND_CONVERSATION");
  EXPECT_STREQ(QTRAPPC_VerbName(21), "?");
  EXPECT_STREQ(QTRAPPC_VerbName(2), "?");

  scripted::SetAnswer([](uint16_t verb, uint8_t* block) {
    scripted::DefaultAnswer(verb, block);
    if (verb == QTRAPPC_SESSION_LIMITS) scripted::SetReturn(block, 0x0001, 0x1234);
  });
  scripted::CaptureTrace("ERROR DETAIL");
  // Verb 21 has no entry among the names, so the traced line shows a question mark followed by its
  // code, 21 being 0x15.
  EXPECT_EQ(COM1_InitializeSessionLimit(lu_, "NETA.LUC", 8, "#ZXMOD", 6, 32, 1, 1), 9);
  bool traced = false;
  for (const std::string& line : scripted::TraceLines())
    traced |= line.find("APPC verb error: ?(0x0015) pri-rc(0x0001) sec-rc(0x00001234)") !=
              std::string::npos;
  EXPECT_TRUE(traced);
}

// The name is the last 64 characters of the file, with letters upper-cased, other characters
// (digits too) turned into dots, and blanks behind. The second case has 10 + 64 + 1 = 75
// characters, so the first 11 fall away and 63 letters and the dotted digit remain. The result has
// no terminating null, so it is compared by length.
TEST(ProgramName, LettersKeptOthersDotted) {
  struct Case {
    std::string file;
    std::string name;
  } cases[] = {
      {"/opt/quendal2/bin/qlbtool 1", ".OPT.QUENDAL..BIN.QLBTOOL.."},
      {std::string(10, 'a') + std::string(64, 'b') + "9", std::string(63, 'B') + "."},
      {"", ""},
  };
  for (const Case& c : cases) {
    char name[64];
    QTRAPPC_ProgramName(c.file.c_str(), name);
    std::string expected = c.name;
    expected.resize(64, ' ');
    EXPECT_EQ(std::string(name, 64), expected) << c.file;
  }
}

// 0x0200 wins over 0x0400, so 0x0600 gives what 2. In the low bits 4 wins over the rest, so 0x0007
// gives status 4, while 0x0003 gives 3. Both halves are read independently: 0x0201 gives 2 and 1.
TEST_F(Verbs, ReceivedFlags) {
  struct Case {
    uint16_t flags;
    uint32_t what, status;
  } cases[] = {
      {0x0200, 2, 0}, {0x0400, 1, 0}, {0x0600, 2, 0}, {0x0000, 0, 0}, {0x0204, 2, 4},
      {0x0007, 0, 4}, {0x0003, 0, 3}, {0x0002, 0, 2}, {0x0001, 0, 1}, {0x0201, 2, 1},
  };
  uint32_t conversation = Conversation();
  ASSERT_EQ(COM1_Allocate(conversation), 0);
  for (const Case& c : cases) {
    scripted::SetAnswer([&](uint16_t verb, uint8_t* block) {
      scripted::DefaultAnswer(verb, block);
      // Plays the stack's part in a receive: flags at 24, the request-to-send byte at 28, the
      // received length at 32, and the data written to the buffer whose address the verb layer put
      // at 40.
      memcpy(block + 24, &c.flags, 2);
      block[28] = 1;
      const uint16_t got = 3;
      memcpy(block + 32, &got, 2);
      uint64_t address;
      memcpy(&address, block + 40, 8);
      memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), "abc", 3);
    });
    char buffer[16] = {};
    // 9 is not an expected value in any case, so an output the call leaves unwritten shows up.
    uint32_t what = 9, length = 9, status = 9, rts = 9;
    EXPECT_EQ(COM1_Receive(conversation, buffer, sizeof buffer, &what, &length, &status, &rts), 0);
    EXPECT_EQ(what, c.what) << std::hex << c.flags;
    EXPECT_EQ(status, c.status) << std::hex << c.flags;
    EXPECT_EQ(rts, 1u);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(buffer, "abc");
  }
}

// The characters both code tables agree on: letters, digits, blank and the specials of
// SNA names.
TEST(Convert, AgainstTheTransportTable) {
  std::string shared = " $#@.";
  for (char c = 'A'; c <= 'Z'; ++c) shared += c;
  for (char c = 'a'; c <= 'z'; ++c) shared += c;
  for (char c = '0'; c <= '9'; ++c) shared += c;
  std::string ours = shared;
  std::string transport = shared;
  ASSERT_EQ(QTRAPPC_TranslateBuffer(ours.data(), ours.size(), 0, 0), 0);
  QTRP1_ToEBCDIC(transport.data(), transport.size());
  EXPECT_EQ(ours, transport);
  ASSERT_EQ(QTRAPPC_TranslateBuffer(ours.data(), ours.size(), 1, 0), 0);
  EXPECT_EQ(ours, shared);

  std::string mode = "#zxmod";
  ASSERT_EQ(QTRAPPC_TranslateBuffer(mode.data(), mode.size(), 0, 1), 0);
  std::string upper = "#ZXMOD";
  QTRP1_ToEBCDIC(upper.data(), upper.size());
  EXPECT_EQ(mode, upper) << "set 1 upper-cases first";
  // The byte 0x01 is outside the characters CONVERT accepts, so the verb fails and the call
  // returns 1.
  std::string refused = "a\x01";
  EXPECT_EQ(QTRAPPC_TranslateBuffer(refused.data(), refused.size(), 0, 0), 1);
}

// Destroying a handle while a use is held succeeds, but from then on new uses and setters are
// refused. The earlier use stays valid to drop, which is how a thread still working on a
// conversation can finish after another has destroyed it.
TEST_F(Verbs, DestroyedHandleTakesNoNewUse) {
  uint32_t conversation = Conversation();
  void* object = nullptr;
  ASSERT_EQ(RES1_Use(conversation, QTRAPPC_GetPAB()->ccb_class, &object), 0);
  ASSERT_EQ(RES1_Destroy(conversation), 0);
  EXPECT_NE(RES1_Use(conversation, QTRAPPC_GetPAB()->ccb_class, &object), 0);
  EXPECT_NE(COM1_SetTpName(conversation, "T2", 2), 0);
  EXPECT_EQ(RES1_Drop(conversation), 0);
}

}  // namespace
