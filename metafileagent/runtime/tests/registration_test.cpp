// The host's registration of its routines: results of each call and the routines kept.
#include <gtest/gtest.h>

#include <type_traits>

#include "gnxhost/log_monitor_engine.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/storage.h"

// The engine's calls have the types the log monitor binds them with.
static_assert(std::is_same_v<decltype(&QAVP_StartCommonProvider), QAVP_StartCommonProviderFn>);
static_assert(std::is_same_v<decltype(&QAVP_StopCommonProvider), QAVP_StopCommonProviderFn>);
static_assert(
    std::is_same_v<decltype(&QAVP_RegisterStatusCallback), QAVP_RegisterStatusCallbackFn>);
static_assert(std::is_same_v<decltype(&QAVP_RegisterDataCallback), QAVP_RegisterDataCallbackFn>);

namespace {

int DataOne(const char*, const char*, const char*, const char*, const QAVP_AttributePair*, int) {
  return 1;
}
int DataTwo(const char*, const char*, const char*, const char*, const QAVP_AttributePair*, int) {
  return 2;
}
int Status(const char*, const char*, const char*, int) { return 0; }
void Match() {}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0); }
  void TearDown() override { EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0); }
  DCHcomm* comm() { return (*static_cast<DP_Anchor**>(handle_))->CommHandle; }
  void* handle_ = nullptr;
};

TEST_F(Registration, ResultsOfEachCall) {
  DP_Anchor* none = nullptr;
  struct Case {
    const char* what;
    void* handle;
    bool withRoutine;
    int result;
  };
  const Case cases[] = {{"no handle", nullptr, true, 5},
                        {"handle without anchor", &none, true, 6},
                        {"no routine", handle_, false, 8},
                        {"registered", handle_, true, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(QAVP_RegisterDataCallback(c.handle, c.withRoutine ? DataOne : nullptr), c.result)
        << c.what;
    EXPECT_EQ(QAVP_RegisterStatusCallback(c.handle, c.withRoutine ? Status : nullptr), c.result)
        << c.what;
    EXPECT_EQ(QAVP_RegisterMatchCallback(c.handle, c.withRoutine ? Match : nullptr), c.result)
        << c.what;
  }
  EXPECT_EQ(comm()->pDataCallbackFunc.load(), &DataOne);
  EXPECT_EQ(comm()->pStatusCallbackFunc.load(), &Status);
  EXPECT_EQ(comm()->pMatchCallbackFunc.load(), &Match);
}

TEST_F(Registration, LaterRegistrationReplacesAndRefusalsKeep) {
  ASSERT_EQ(QAVP_RegisterDataCallback(handle_, DataOne), 0);
  ASSERT_EQ(QAVP_RegisterDataCallback(handle_, DataTwo), 0);
  EXPECT_EQ(comm()->pDataCallbackFunc.load(), &DataTwo);
  EXPECT_EQ(QAVP_RegisterDataCallback(handle_, nullptr), 8);
  EXPECT_EQ(comm()->pDataCallbackFunc.load(), &DataTwo);
}

TEST(RegistrationWithoutLink, AnchorWithoutCommHandleGivesSix) {
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 1);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(QAVP_RegisterDataCallback(&anchor, DataOne), 6);
  EXPECT_EQ(QAVP_RegisterStatusCallback(&anchor, Status), 6);
  EXPECT_EQ(QAVP_RegisterMatchCallback(&anchor, Match), 6);
  xdpudp::DestroyAnchor(anchor);
}

}  // namespace
