// Every control block the verb layer builds, byte by byte against hand-written fixtures:
// a fixture lists the bytes set over a zero-filled block; addresses are checked apart.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "qtr/qtrp.h"
#include "scripted_stack.h"
#include "test_environment.h"
#include "verbs.h"

namespace {

const bool environment_ready = [] {
  appc_test::UseStack(appc_test::TestRoot() + "/appc", "LOCAL NETA.LUB\n");
  return true;
}();

using Bytes = std::vector<uint8_t>;

// Hex pairs separated by blanks; "tp" stands for the 8 bytes of a program identifier,
// "id" for the conversation identifier 0x2A in machine order, "40*n" for n blanks.
Bytes Hex(const std::string& text, const uint8_t* tp) {
  Bytes bytes;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    if (text.compare(at, 2, "tp") == 0) {
      bytes.insert(bytes.end(), tp, tp + 8);
      at += 2;
    } else if (text.compare(at, 2, "id") == 0) {
      for (uint8_t b : {0x2A, 0, 0, 0}) bytes.push_back(b);
      at += 2;
    } else if (text.compare(at, 3, "40*") == 0) {
      size_t end = 0;
      // The number ends at the first character that is no digit, and end counts its digits:
      // "40*14" gives 14 blanks and moves on by 3 + 2 characters.
      const int count = std::stoi(text.substr(at + 3), &end);
      bytes.insert(bytes.end(), count, 0x40);
      at += 3 + end;
    } else {
      bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)));
      at += 2;
    }
  }
  return bytes;
}

// Bytes not listed are expected to be zero, so a stray byte anywhere in the block fails the
// comparison.
struct Fixture {
  size_t size;
  std::map<size_t, std::string> fields;  // offset: bytes
  std::vector<size_t> addresses;         // offsets of 8-byte addresses, not compared
};

// Builds the expected block from the fixture and compares it with the recorded one. A failed
// ASSERT leaves this function only; the calling test goes on.
void ExpectBlock(const Bytes& block, const Fixture& fixture, const uint8_t* tp) {
  ASSERT_EQ(block.size(), fixture.size);
  Bytes expected(fixture.size, 0);
  for (const auto& [offset, text] : fixture.fields) {
    Bytes bytes = Hex(text, tp);
    // Checked before the copy, which would otherwise write past the end of the block for a fixture
    // with a field too long.
    ASSERT_LE(offset + bytes.size(), expected.size());
    std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
  }
  Bytes actual = block;
  for (size_t offset : fixture.addresses) {
    // An address differs from run to run, so it only has to be non-null. It is then zeroed to
    // match the expected block, where it is not listed.
    uint64_t address = 0;
    memcpy(&address, actual.data() + offset, 8);
    EXPECT_NE(address, 0u) << "address at " << offset;
    memset(actual.data() + offset, 0, 8);
  }
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "byte " << i;
}

class Golden : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(environment_ready);
    ASSERT_NE(QTRAPPC_GetPAB()->status & QTRAPPC_INITIALISED, 0u) << "the stand-in did not start";
    QTRAPPC_GetPAB()->sleep = [](uint32_t) {};
    // Emptied before the local unit is created, so that the verbs of that creation stay on record
    // for LocalLuVerbs.
    scripted::Reset();
    ASSERT_EQ(COM1_CreateLocalLu(&lu_, "LOCAL", 5), 0);
  }
  // Searches from the newest call back, so a verb issued twice yields its latest block. With none
  // found, the test is marked failed and an empty call is returned, static so that the reference
  // stays valid.
  const scripted::Call& Last(uint16_t verb) {
    const auto& calls = scripted::Calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->verb == verb) return *it;
    static scripted::Call none;
    ADD_FAILURE() << "no verb " << verb;
    return none;
  }
  uint32_t lu_ = 0;
};

TEST_F(Golden, LocalLuVerbs) {
  // Sent by SetUp when it created the local unit, not by this test.
  const auto& started = Last(QTRAPPC_TP_STARTED);
  std::string program(QTRAPPC_GetPAB()->program_name, 64);
  QTRP1_ToEBCDIC(program.data(), 64);
  std::string programHex;
  // The unsigned type matters: an EBCDIC letter such as 0xD8 in a signed char would print as
  // FFFFFFD8. The four characters of pair hold two digits, a blank and the terminator.
  for (unsigned char c : program) {
    char pair[4];
    snprintf(pair, sizeof pair, "%02X ", c);
    programHex += pair;
  }
  // The alias at 12 stays ASCII, padded with 0x20, while the program name at 28 is EBCDIC.
  ExpectBlock(started.block, {92, {{0, "14"}, {12, "4C 4F 43 41 4C 20 20 20"}, {28, programHex}}},
              nullptr);
  // The identifier TP_STARTED answered goes into GET_TP_PROPERTIES.
  const auto& properties = Last(QTRAPPC_GET_TP_PROPERTIES);
  uint8_t first_tp[8];
  memcpy(first_tp, properties.block.data() + 12, 8);
  EXPECT_EQ(first_tp[0], 0x11);
  ExpectBlock(properties.block, {156, {{0, "17"}, {12, "tp"}}}, first_tp);

  // The mode is given in lower case and must arrive in upper case: E9 E7 D4 D6 C4 is ZXMOD. The
  // limits 32, 1 and 1 become three little-endian 16-bit values at 68.
  ASSERT_EQ(COM1_InitializeSessionLimit(lu_, "NETA.LUC", 8, "#zxmod", 6, 32, 1, 1), 0);
  ExpectBlock(Last(QTRAPPC_SESSION_LIMITS).block,
              {80,
               {{0, "15"},
                {36, "D5 C5 E3 C1 4B D3 E4 C3 40*9"},
                {54, "7B E9 E7 D4 D6 C4 40 40"},
                {68, "20 00 01 00 01 00"}}},
              nullptr);
  // A partner without a network goes in without a dot: 3 bytes of LUC and 14 blanks fill the 17.
  ASSERT_EQ(COM1_ResetSessionLimit(lu_, "LUC", 3, "#ZXMOD", 6, 1), 0);
  ExpectBlock(
      Last(QTRAPPC_SESSION_LIMITS).block,
      {80,
       {{0, "15"}, {36, "D3 E4 C3 40*14"}, {54, "7B E9 E7 D4 D6 C4 40 40"}, {76, "03 00 00 00"}}},
      nullptr);
  // An empty partner name is refused, and so is a mode of 9 characters, one more than its field
  // holds.
  EXPECT_EQ(COM1_ResetSessionLimit(lu_, "", 0, "#ZXMOD", 6, 1), COM1_BADARG);
  EXPECT_EQ(COM1_ResetSessionLimit(lu_, "LUC", 3, "#ZXMODXYZ", 9, 1), COM1_BADARG);
}

TEST_F(Golden, ReceiveAllocate) {
  scripted::SetAnswer([](uint16_t verb, uint8_t* block) {
    scripted::DefaultAnswer(verb, block);
    if (verb == QTRAPPC_RECEIVE_ALLOCATE) scripted::SetReturn(block, 0xF004, 0);
  });
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T9", 2, 0, [](void*) {}), 0);
  // The listener issues its verb on a thread of its own, so the test polls for it, for about 2 s
  // at most.
  for (int i = 0; i < 200 && scripted::CountOf(QTRAPPC_RECEIVE_ALLOCATE) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ExpectBlock(Last(QTRAPPC_RECEIVE_ALLOCATE).block, {156, {{0, "16"}, {12, "E3 F9 40*62"}}},
              nullptr);
}

TEST_F(Golden, ConversationVerbs) {
  uint32_t conversation = 0;
  ASSERT_EQ(COM1_CreateConversation(lu_, &conversation, 0), 0);
  ASSERT_EQ(COM1_SetSyncLevel(conversation, 1), 0);
  ASSERT_EQ(COM1_SetPartnerLuName(conversation, "NETA.LUC", 8), 0);
  ASSERT_EQ(COM1_SetModeName(conversation, "#zxmod", 6), 0);
  ASSERT_EQ(COM1_SetTpName(conversation, "T1", 2), 0);
  ASSERT_EQ(COM1_Allocate(conversation), 0);
  const auto& allocate = Last(QTRAPPC_ALLOCATE);
  // Copied out, because the later verbs of this conversation must all carry the identifier sent
  // here.
  uint8_t tp[8];
  memcpy(tp, allocate.block.data() + 12, 8);
  ExpectBlock(allocate.block,
              {212,
               {{0, "01 00 01"},
                {12, "tp"},
                {25, "01 00 00 02"},
                {48, "7B E9 E7 D4 D6 C4 40 40 E3 F1 40*62"},
                {161, "D5 C5 E3 C1 4B D3 E4 C3 40*9"}}},
              tp);

  uint32_t rts = 0;
  ASSERT_EQ(COM1_SendData(conversation, "hello", 5, &rts), 0);
  // The program identifier fills 12 to 19 and the conversation identifier 20 to 23. The length 5
  // is at 26 and the address of the data at 32.
  ExpectBlock(Last(QTRAPPC_SEND_DATA).block,
              {40, {{0, "0F 00 01"}, {12, "tp id"}, {26, "05 00"}}, {32}}, tp);
  ASSERT_EQ(COM1_Flush(conversation), 0);
  ExpectBlock(Last(QTRAPPC_FLUSH).block, {24, {{0, "06 00 01"}, {12, "tp id"}}}, tp);
  ASSERT_EQ(COM1_PrepareToReceive(conversation), 0);
  ExpectBlock(Last(QTRAPPC_PREPARE_TO_RECEIVE).block,
              {28, {{0, "0A 00 01"}, {12, "tp id"}, {24, "01"}}}, tp);
  char buffer[256];
  uint32_t what, length, status;
  ASSERT_EQ(COM1_Receive(conversation, buffer, 256, &what, &length, &status, &rts), 0);
  // The last two bytes of the run at 26 fall on 30 and 31: 00 01 is 0x0100 in little-endian order,
  // the 256 bytes of room in buffer.
  ExpectBlock(Last(QTRAPPC_RECEIVE_AND_WAIT).block,
              {48, {{0, "0B 00 01"}, {12, "tp id"}, {26, "01 00 00 00 00 01"}}, {40}}, tp);
  ASSERT_EQ(COM1_Confirmed(conversation), 0);
  ExpectBlock(Last(QTRAPPC_CONFIRMED).block, {24, {{0, "04 00 01"}, {12, "tp id"}}}, tp);
  ASSERT_EQ(COM1_Deallocate(conversation), 0);
  ExpectBlock(Last(QTRAPPC_DEALLOCATE).block, {32, {{0, "05 00 01"}, {12, "tp id"}, {25, "01"}}},
              tp);

  uint32_t second = 0;
  ASSERT_EQ(COM1_CreateConversation(lu_, &second, 0), 0);
  // A name without a dot is sent as an alias: ASCII at 40, with the 17-byte field at 161 left
  // zero. No mode is set either, so its 8 bytes at 48 are EBCDIC blanks.
  ASSERT_EQ(COM1_SetPartnerLuName(second, "PARTNER", 7), 0);
  ASSERT_EQ(COM1_SetTpName(second, "T1", 2), 0);
  ASSERT_EQ(COM1_Allocate(second), 0);
  const auto& by_alias = Last(QTRAPPC_ALLOCATE);
  uint8_t second_tp[8];
  memcpy(second_tp, by_alias.block.data() + 12, 8);
  EXPECT_NE(memcmp(second_tp, tp, 8), 0) << "each allocation takes a program of its own";
  ExpectBlock(
      by_alias.block,
      {212,
       {{0, "01 00 01"}, {12, "tp"}, {28, "02"}, {40, "50 41 52 54 4E 45 52 20 40*8 E3 F1 40*62"}}},
      second_tp);
  ASSERT_EQ(COM1_TerminateConversation(second), 0);
  // Byte 20 is 1 for a terminated conversation; the driver's tests expect 0 there when a deleted
  // channel's block is released.
  ExpectBlock(Last(QTRAPPC_TP_ENDED).block, {24, {{0, "13"}, {12, "tp"}, {20, "01"}}}, second_tp);
}

TEST_F(Golden, Convert) {
  // Three characters and a terminator; the length of 3 passed below leaves the terminator out of
  // the conversion.
  char text[4] = "T1 ";
  ASSERT_EQ(QTRAPPC_TranslateBuffer(text, 3, 0, 1), 0);
  Bytes block = scripted::LastConvert();
  uint64_t source = 0, target = 0;
  memcpy(&source, block.data() + 16, 8);
  memcpy(&target, block.data() + 24, 8);
  // ExpectBlock only requires the two addresses to be non-null, so their values are compared here
  // first.
  EXPECT_EQ(source, reinterpret_cast<uintptr_t>(text));
  EXPECT_EQ(target, source) << "converted in place";
  ExpectBlock(block, {32, {{0, "1A 00"}, {12, "00 01 03 00"}}, {16, 24}}, nullptr);
  EXPECT_EQ(std::string(text, 3), "\xE3\xF1\x40");
}

}  // namespace
