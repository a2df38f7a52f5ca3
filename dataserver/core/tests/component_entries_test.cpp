// The component entries pass through to the base services' module loader; the internal
// caller's credentials block is one constant block holding no password.
#include <gtest/gtest.h>

#include <cstring>

#include "qbscore/cnt1.h"
#include "qlbcore/sql1.h"

namespace {

int probeCalls = 0;
void Probe() { ++probeCalls; }

TEST(ComponentEntries, RegistrationReachesTheModuleLoader) {
  ASSERT_EQ(CNT1_Initialize(), 0u);
  EXPECT_EQ(qlbcnmnt(nullptr, nullptr), 1u);  // the loader's own refusal, passed on
  CNT1_entry_t entries[1] = {};
  std::strcpy(entries[0].name, "qlbprobe");
  entries[0].address = reinterpret_cast<void*>(&Probe);
  CNT1_component_t component = {};
  std::strcpy(component.name, "QLBTEST");
  component.entries = entries;
  component.count = 1;
  ASSERT_EQ(qlbcnmnt(&component, nullptr), 0u);
  void* address = nullptr;
  int32_t reason = 0;
  ASSERT_EQ(CNT1_Load("QLBTEST", "qlbprobe", &address, &reason), 0u) << reason;
  ASSERT_EQ(address, reinterpret_cast<void*>(&Probe));
  reinterpret_cast<void (*)()>(address)();
  EXPECT_EQ(probeCalls, 1);
  EXPECT_EQ(qlbcndsp(), CNT1_DisplayModules());
  qlbcnt1h();
  CNT1_Terminate();
}

TEST(ComponentEntries, InternalCallerBlock) {
  const SQL1_Credentials* block = sql1cpli();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sql1cpli(), block);
  const char noPassword[16] = {};
  EXPECT_EQ(std::memcmp(block->password, noPassword, sizeof noPassword), 0);
  EXPECT_NE(block->userId[0], '\0');
}

}  // namespace
