// The pipe driver's operations against a scripted stack: open and its local address, the
// endpoint setting, pipe status, new channel, send flags, receive statuses and delete.
#include "driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "qfn/bytes.h"
#include "qtest/child_process.h"
#include "qtr/driver.h"
#include "scripted_stack.h"
#include "test_environment.h"
#include "verbs.h"

namespace {

using namespace std::chrono_literals;

// The initialiser runs ahead of the test bodies, so the stack is chosen before any of them calls
// QTRAPPC_GetPAB. The lambda has no failing path, so the flag is true once it has run.
const bool environment_ready = [] {
  appc_test::UseStack(appc_test::TestRoot() + "/appc", "LOCAL NETA.LUB\n");
  return true;
}();

// Ends the listener that open starts at once.
void EndListeners(uint16_t verb, uint8_t* block) {
  // The default answer goes in first; the return code set on the next line must come after it to
  // be the one the listener sees.
  scripted::DefaultAnswer(verb, block);
  if (verb == QTRAPPC_RECEIVE_ALLOCATE) scripted::SetReturn(block, 0xF004, 0);
}

// Mode and program carry explicit lengths, while the alias is a terminated string. LOCAL has to
// match the name given to UseStack above.
QTRA_snacfg_t Config() {
  QTRA_snacfg_t config{};
  config.mode_length = 6;
  memcpy(config.mode, "#ZXMOD", 6);
  config.program_length = 7;
  memcpy(config.program, "QTRPIPE", 7);
  strcpy(config.alias, "LOCAL");
  return config;
}

class Driver : public testing::Test {
 protected:
  // Each test starts from an empty script and fresh records. Replacing the layer's sleep with a
  // function that does nothing keeps its waits from slowing the tests down.
  void SetUp() override {
    ASSERT_TRUE(environment_ready);
    ASSERT_NE(QTRAPPC_GetPAB()->status & QTRAPPC_INITIALISED, 0u) << "the stand-in did not start";
    QTRAPPC_GetPAB()->sleep = [](uint32_t) {};
    // Reset has to come before SetAnswer, because it puts the default answer back.
    scripted::Reset();
    scripted::SetAnswer(EndListeners);
    config_ = Config();
    record_ = {};
    // Nothing reads transport_ as a number. Its address is what matters, and the first test looks
    // for it in QTRA_TransportSlot.
    record_.transport = reinterpret_cast<void**>(&transport_);
    record_.transport_area = &family_;
    // The record points at config_ itself, so a test can change the configuration after SetUp and
    // the next Open reads the change.
    record_.context = &config_;
    record_.family = QTRS0_AddressFamily();
  }

  // Offers the buffer to the driver as a single address slot and expects the cursor to move past
  // it on success. The driver keeps a pointer to slot_, which points into the buffer, so the
  // buffer must live as long as the opened transport is used. A refused open returns at once, as
  // there is no listener to wait for.
  QTR1_stc_t Open(std::vector<uint8_t>& buffer) {
    slot_ = {static_cast<uint32_t>(buffer.size()), buffer.data()};
    QTR1_ad_t* cursor = &slot_;
    const QTR1_stc_t status = QTRA_Open(&record_, 0x2B, 0, &cursor);
    if (status == 0) {
      EXPECT_EQ(cursor, &slot_ + 1);
      // The listener that open starts takes its answer with its first verb. Until it has,
      // a Reset of the script would leave it the default answer, a conversation arriving
      // forever, and a thread still calling the stack when the process ends.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (scripted::CountOf(QTRAPPC_RECEIVE_ALLOCATE) == 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      // The loop ends on the verb or after 10 s; reading the count again tells the two apart.
      EXPECT_NE(scripted::CountOf(QTRAPPC_RECEIVE_ALLOCATE), 0u) << "the listener never listened";
    }
    return status;
  }

  // Copies the handle but shares what it points to: a later change to family_ or area_ in the test
  // is seen through the channel as well.
  QTRP_handle_t Channel() {
    QTRP_handle_t channel = record_;
    channel.channel_area = &area_;
    return channel;
  }

  // A partner address: network, LU, mode and program, blank-filled EBCDIC.
  static std::vector<uint8_t> Peer(const std::string& network, const std::string& lu) {
    // The 90 bytes are 2 for the endpoint, 8 each for network, LU and mode, and 64 for the
    // program, which starts at 26. 0x40 is the EBCDIC blank, so a part left empty is already
    // padded.
    std::vector<uint8_t> bytes(90, 0x40);
    bytes[0] = 0;
    // The endpoint is big-endian: bytes 0 and 135 read as 0x0087, which is 135.
    bytes[1] = 135;
    // Converts a copy, then writes it without padding or a length check, so each text must fit its
    // field: 8 bytes for the network, LU and mode.
    auto put = [&](size_t at, const std::string& text) {
      std::string field = text;
      QTRP1_ToEBCDIC(field.data(), static_cast<uint32_t>(field.size()));
      memcpy(bytes.data() + at, field.data(), field.size());
    };
    put(2, network);
    put(10, lu);
    put(18, "#ZXMOD");
    put(26, "QTRPIPE");
    return bytes;
  }

  int transport_ = 0;
  QTRA_family_t family_{};
  // Holds the channel's conversation handle. Tests clear it to start another channel on the same
  // transport.
  QTRA_channel_t area_{};
  QTRA_snacfg_t config_{};
  QTRP_handle_t record_{};
  QTR1_ad_t slot_{};
};

TEST_F(Driver, OpenNeedsAFullSlotAndFillsIt) {
  // One byte short of the 90 an address takes. The 0xEE filling shows that a refused open leaves
  // the buffer alone.
  std::vector<uint8_t> small(89, 0xEE);
  EXPECT_EQ(Open(small), QTR1_STC_BUFTOOSMALL);
  EXPECT_TRUE(scripted::Calls().empty()) << "nothing is created";
  EXPECT_EQ(small, std::vector<uint8_t>(89, 0xEE));

  // 30 bytes more than needed: the slot's length is cut from 120 to 90 and the 30 left over are
  // zeroed.
  std::vector<uint8_t> large(120, 0xEE);
  ASSERT_EQ(Open(large), 0);
  EXPECT_EQ(slot_.length, 90u);
  EXPECT_EQ(std::vector<uint8_t>(large.begin() + 90, large.end()), std::vector<uint8_t>(30, 0));
  // The local address, its EBCDIC bytes spelled out: endpoint 135, NETA, LUB, #ZXMOD, QTRPIPE.
  std::vector<uint8_t> expected = {0x00, 0x87, 0xD5, 0xC5, 0xE3, 0xC1, 0x40, 0x40, 0x40,
                                   0x40, 0xD3, 0xE4, 0xC2, 0x40, 0x40, 0x40, 0x40, 0x40,
                                   0x7B, 0xE9, 0xE7, 0xD4, 0xD6, 0xC4, 0x40, 0x40, 0xD8,
                                   0xE3, 0xD9, 0xD7, 0xC9, 0xD7, 0xC5};
  // The 33 bytes above end with the 7 of QTRPIPE at 26; 57 blanks complete its 64-byte field.
  expected.resize(90, 0x40);
  EXPECT_EQ(std::vector<uint8_t>(large.begin(), large.begin() + 90), expected);
  // The driver keeps the caller's slot itself, not a copy of it.
  EXPECT_EQ(family_.local, &slot_);
  EXPECT_EQ(*QTRA_TransportSlot(), record_.transport);
  EXPECT_EQ(scripted::CountOf(QTRAPPC_TP_STARTED), 1u);
}

TEST_F(Driver, OpenRefusesOverlongConfiguration) {
  struct Case {
    const char* what;
    void (*spoil)(QTRA_snacfg_t*);
    QTR1_stc_t status;
  } cases[] = {
      {"alias of 9", [](QTRA_snacfg_t* c) { memcpy(c->alias, "ABCDEFGHI", 9); },
       QTR1_STC_CANTCREATELOCALLU},
      {"mode of 9", [](QTRA_snacfg_t* c) { c->mode_length = 9; }, QTR1_STC_CANTDEFINELOCALTP},
      {"program of 65", [](QTRA_snacfg_t* c) { c->program_length = 65; },
       QTR1_STC_CANTDEFINELOCALTP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from a good configuration. A mode length of 9 left from the second case
    // would give the third its expected status without the program length being tested.
    config_ = Config();
    c.spoil(&config_);
    scripted::Reset();
    std::vector<uint8_t> buffer(90, 0xEE);
    EXPECT_EQ(Open(buffer), c.status);
    EXPECT_TRUE(scripted::Calls().empty());
  }
}

// The endpoint setting is read once per process: each value runs in a child.
TEST_F(Driver, PortSetting) {
  // The test plays both parts: with the variable set it is the child, which opens, prints its
  // endpoint and stops; without it, it is the parent that starts the children.
  if (const char* probe = getenv("QTRA_PORT_PROBE"); probe != nullptr) {
    std::vector<uint8_t> buffer(90);
    ASSERT_EQ(Open(buffer), 0);
    printf("endpoint %u\n", qfn::LoadBE16(buffer.data()));
    return;
  }
  struct Case {
    const char* value;
    unsigned endpoint;
  } cases[] = {{"0", 135}, {"65536", 135}, {"abc", 135}, {"5000", 5000}};
  // Zero, a value one past 65535 and a text that is no number all fall back to 135; 5000 is taken
  // as given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    qtest::ChildProcess child(
        {"/proc/self/exe", "--gtest_filter=Driver.PortSetting"},
        {"QTRA_PORT_PROBE=1", std::string("QTR_TRANSPORT=sna.pipe port:") + c.value});
    std::string line;
    // The child's test runner prints lines of its own first, so up to 20 are read until one begins
    // with "endpoint". If none does, the comparison below fails on the last line read.
    for (int i = 0; i < 20 && line.rfind("endpoint", 0) != 0; ++i) line = child.ReadLine();
    EXPECT_EQ(line, "endpoint " + std::to_string(c.endpoint));
  }
}

TEST_F(Driver, PipeStatusSessions) {
  std::vector<uint8_t> buffer(90);
  ASSERT_EQ(Open(buffer), 0);
  auto peer = Peer("", "LUC");
  QTRP1_pipe_t pipe{};
  pipe.peer = {90, peer.data()};
  // Of the operations tried here, just 1 and 5 reach the stack; these others report success
  // without a verb.
  for (uint32_t op : {0u, 2u, 3u, 4u, 6u, 7u, 99u}) {
    scripted::Reset();
    EXPECT_EQ(QTRA_PipeStatus(&record_, &pipe, op), 0u);
    EXPECT_TRUE(scripted::Calls().empty()) << "operation " << op;
  }
  scripted::Reset();
  EXPECT_EQ(QTRA_PipeStatus(&record_, &pipe, 1), 0u);
  ASSERT_EQ(scripted::CountOf(QTRAPPC_SESSION_LIMITS), 1u);
  // A reference into the recorded calls, so it must be used up before the next Reset.
  const auto& init = scripted::Calls().back().block;
  // The partner field has 17 bytes: 8 for the network, the dot, and 8 for the LU.
  std::string partner(reinterpret_cast<const char*>(init.data() + 36), 17);
  std::string expected = ".LUC";
  expected.resize(17, ' ');
  QTRP1_ToEBCDIC(expected.data(), 17);
  EXPECT_EQ(partner, expected) << "an empty network part leaves the dot first";
  EXPECT_EQ(qfn::LoadLE16(init.data() + 68), 32);
  scripted::Reset();
  EXPECT_EQ(QTRA_PipeStatus(&record_, &pipe, 5), 0u);
  ASSERT_EQ(scripted::CountOf(QTRAPPC_SESSION_LIMITS), 1u);
  // The 3 at 76 marks the reset that operation 5 sends, through the same verb that operation 1
  // uses to set limits.
  EXPECT_EQ(qfn::LoadLE32(scripted::Calls().back().block.data() + 76), 3u);
}

TEST_F(Driver, NewChannelSteps) {
  std::vector<uint8_t> buffer(90);
  ASSERT_EQ(Open(buffer), 0);
  auto peer = Peer("NETA", "LUC");
  QTR1_ad_t address{90, peer.data()};
  QTRP_handle_t channel = Channel();
  ASSERT_EQ(QTRA_NewChannel(&channel, &address, nullptr), 0u);
  EXPECT_NE(area_.conversation, 0u);
  // The allocation is the last verb of a successful new channel, and the listener has already
  // ended, so the newest call is the one wanted.
  const auto& allocate = scripted::Calls().back().block;
  std::string partner(reinterpret_cast<const char*>(allocate.data() + 161), 17);
  std::string expected = "NETA.LUC";
  expected.resize(17, ' ');
  QTRP1_ToEBCDIC(expected.data(), 17);
  EXPECT_EQ(partner, expected);

  // The stack refusing the allocation; the handle stays for delete to end.
  area_ = {};
  scripted::SetAnswer([](uint16_t verb, uint8_t* block) {
    EndListeners(verb, block);
    if (verb == QTRAPPC_ALLOCATE) scripted::SetReturn(block, 0x0003, 0x10);
  });
  EXPECT_EQ(QTRA_NewChannel(&channel, &address, nullptr), QTR1_STC_CANTALLOCATECONVERSATION);
  EXPECT_NE(area_.conversation, 0u);
  // An LU the layer does not know: the conversation cannot be created.
  area_ = {};
  // The channel shares family_ with the record, so clearing the LU here reaches the next call.
  family_.lu = 0;
  EXPECT_EQ(QTRA_NewChannel(&channel, &address, nullptr), QTR1_STC_CANTCREATECONVERSATION);
}

TEST_F(Driver, SendFlagsReceiveStatusesAndDelete) {
  std::vector<uint8_t> buffer(90);
  ASSERT_EQ(Open(buffer), 0);
  auto peer = Peer("NETA", "LUC");
  QTR1_ad_t address{90, peer.data()};
  QTRP_handle_t channel = Channel();
  ASSERT_EQ(QTRA_NewChannel(&channel, &address, nullptr), 0u);
  uint8_t data[4] = {1, 2, 3, 4};
  struct SendCase {
    uint32_t flags;
    size_t flushes, turns;
  } sends[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 0, 1}};
  for (const SendCase& c : sends) {
    scripted::Reset();
    EXPECT_EQ(QTRA_Send(&channel, data, 4, c.flags), 0u);
    EXPECT_EQ(scripted::CountOf(QTRAPPC_FLUSH), c.flushes) << c.flags;
    EXPECT_EQ(scripted::CountOf(QTRAPPC_PREPARE_TO_RECEIVE), c.turns) << c.flags;
  }
  // Deleting a channel that only sent ends its program.
  scripted::Reset();
  EXPECT_EQ(QTRA_DeleteChannel(&channel), 0u);
  EXPECT_EQ(scripted::CountOf(QTRAPPC_TP_ENDED), 1u);
  EXPECT_EQ(scripted::CountOf(QTRAPPC_DEALLOCATE), 0u);
  EXPECT_EQ(area_.conversation, 0u);

  area_ = {};
  ASSERT_EQ(QTRA_NewChannel(&channel, &address, nullptr), 0u);
  // Status 1 without data: 0 bytes at once.
  uint16_t answer_flags = 0x0001;
  // The answer below captures both variables by reference, so assigning to them changes what the
  // next receive gets without a new script.
  uint16_t answer_length = 0;
  scripted::SetAnswer([&](uint16_t verb, uint8_t* block) {
    EndListeners(verb, block);
    if (verb != QTRAPPC_RECEIVE_AND_WAIT) return;
    memcpy(block + 24, &answer_flags, 2);
    memcpy(block + 32, &answer_length, 2);
  });
  uint8_t in[64];
  // 99 is there to be overwritten: the receive must store the 0 itself.
  uint32_t length = 99;
  EXPECT_EQ(QTRA_Receive(&channel, in, sizeof in, &length, 0), 0u);
  EXPECT_EQ(length, 0u);
  // Status 4 with data: the data, then disconnected without a verb.
  answer_flags = 0x0204;
  answer_length = 5;
  // Saved beforehand, because the receive that ends the conversation clears the handle in area_.
  const uint32_t conversation = area_.conversation;
  // ClearCalls forgets the recorded verbs but keeps the answer in place; Reset would drop it.
  scripted::ClearCalls();
  EXPECT_EQ(QTRA_Receive(&channel, in, sizeof in, &length, 0), 0u);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(scripted::CountOf(QTRAPPC_CONFIRMED), 1u);
  EXPECT_EQ(area_.conversation, 0u);
  void* object = nullptr;
  EXPECT_NE(RES1_Use(conversation, QTRAPPC_GetPAB()->ccb_class, &object), 0)
      << "the ended conversation's block is released at once";
  scripted::ClearCalls();
  EXPECT_EQ(QTRA_Receive(&channel, in, sizeof in, &length, 0), QTR1_STC_DISCONNECTED);
  EXPECT_TRUE(scripted::Calls().empty());

  // A channel that has received deallocates when deleted.
  area_ = {};
  ASSERT_EQ(QTRA_NewChannel(&channel, &address, nullptr), 0u);
  // 0x0201 is data with status 1, the turn. The conversation stays open, so the delete below has
  // something to deallocate.
  answer_flags = 0x0201;
  answer_length = 2;
  EXPECT_EQ(QTRA_Receive(&channel, in, sizeof in, &length, 0), 0u);
  scripted::ClearCalls();
  EXPECT_EQ(QTRA_DeleteChannel(&channel), 0u);
  ASSERT_EQ(scripted::CountOf(QTRAPPC_DEALLOCATE), 1u);
  // Then the released block ends its program as a block's, not as a terminated conversation.
  for (const scripted::Call& call : scripted::Calls())
    if (call.verb == QTRAPPC_TP_ENDED) EXPECT_EQ(call.block[20], 0);
  // The deallocation must come first; a TP_ENDED recorded with it can only follow.
  EXPECT_EQ(scripted::Calls().front().verb, QTRAPPC_DEALLOCATE);
}

// The sizes must equal those of the two structures the fixture hands over as areas, and open and
// receive must be the very functions called directly above.
TEST(DriverVector, Layout) {
  const QTRP1_dvt_t* vector = QTRA0_Vector();
  EXPECT_EQ(vector->flags, 0u);
  EXPECT_EQ(vector->transport_size, sizeof(QTRA_family_t));
  EXPECT_EQ(vector->channel_size, sizeof(QTRA_channel_t));
  EXPECT_EQ(vector->prefix_size, 0u);
  EXPECT_EQ(vector->open, QTRA_Open);
  EXPECT_EQ(vector->receive, QTRA_Receive);
  EXPECT_EQ(vector->bind, nullptr);
  EXPECT_EQ(vector->setup, nullptr);
}

}  // namespace
