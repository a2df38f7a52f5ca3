// RPC status conversion and the context block's push and pop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sql1.h"

namespace {

// The writer callback has no other way to reach the test's lines, so this points at them while a
// test runs; while it is null, lines are dropped.
std::vector<std::string>* collected = nullptr;
void collect(void*, const char* line, size_t length) {
  if (collected != nullptr) collected->emplace_back(line, length);
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(RpcStatus, ConvertsAndTracesBothLines) {
  struct Case {
    uint32_t rpc;
    int32_t expected;
  };
  // Codes without an entry of their own fall back to 167, which 0x12345678 shows; 0x1C01000A gives
  // the same number.
  const Case cases[] = {
      {0, 150},          {0x10020001, 176}, {0x1002000B, 185}, {0x1C010001, 155},
      {0x1C01000F, 152}, {0x1C010011, 151}, {0x1C020003, 171}, {0x1C020006, 172},
      {0x1C040001, 174}, {0x1C01000A, 167}, {0x12345678, 167},
  };
  std::vector<std::string> lines;
  collected = &lines;
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  RAS1_SetWriter(collect, nullptr);
  for (const Case& c : cases) {
    // Lines are cleared for each code, or a line traced for an earlier one could satisfy the
    // check.
    lines.clear();
    EXPECT_EQ(qlbnccns(c.rpc), c.expected) << std::hex << c.rpc;
    char code[32];
    // The width of 8 pads with blanks and not zeros, so code 0 appears as seven blanks and a 0.
    snprintf(code, sizeof code, "RPX Status Code: %8x", c.rpc);
    EXPECT_TRUE(contains(lines, code)) << code;
    EXPECT_TRUE(contains(lines, "JQ/DS status returned: " + std::to_string(c.expected)));
  }
  lines.clear();
  EXPECT_EQ(vdm1nem("bind failed", 0x1C010005), 153);
  EXPECT_TRUE(contains(lines, "JQ/DS RPC Error: bind failed"));
  vdm1em("no interface");
  EXPECT_TRUE(contains(lines, "JQ/DS RPC Interface Error: no interface"));
  // The writer is removed before the local vector goes out of scope, so no later trace line is
  // written into it.
  RAS1_SetWriter(nullptr, nullptr);
  collected = nullptr;
}

TEST(ContextPush, CopiesSlotsAndPopsBack) {
  ASSERT_EQ(*_ctx1ab, nullptr);
  // A non-null start value proves that the call itself stores null when no context was active.
  void* previous = reinterpret_cast<void*>(1);
  ASSERT_EQ(qlbcxini(&previous), SQL1_OK);
  EXPECT_EQ(previous, nullptr);
  void** first = static_cast<void**>(*_ctx1ab);
  ASSERT_NE(first, nullptr);
  for (int slot = 0; slot < SQL1_CONTEXT_SLOTS; ++slot) EXPECT_EQ(first[slot], nullptr) << slot;
  int marker = 0;
  first[SQL1_SLOT_HOST_SERVICES] = &marker;
  first[SQL1_CONTEXT_SLOTS - 1] = &marker;

  void* outer = nullptr;
  ASSERT_EQ(qlbcxini(&outer), SQL1_OK);
  EXPECT_EQ(outer, first);
  void** second = static_cast<void**>(*_ctx1ab);
  EXPECT_NE(second, first);
  EXPECT_EQ(second[SQL1_SLOT_HOST_SERVICES], &marker);
  EXPECT_EQ(second[SQL1_CONTEXT_SLOTS - 1], &marker);  // the last slot is copied too

  // Popping makes the pointer it is given current again, so pushes are undone in reverse order
  // with the values they handed out. The final null leaves no context, which the first assertion
  // of this test relies on when it is repeated.
  qlbcxtrm(outer);
  EXPECT_EQ(*_ctx1ab, first);
  qlbcxtrm(nullptr);
  EXPECT_EQ(*_ctx1ab, nullptr);
}

}  // namespace
