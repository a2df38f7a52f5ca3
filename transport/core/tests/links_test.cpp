// Client links: bind, call, unbind, and handles that are stale or foreign.
#include "core_fixture.h"
#include "endpoints.h"
#include "qfn/res1.h"
#include "registry.h"

namespace {

using namespace coretest;

class TrcoreLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMemNetwork();
    ASSERT_EQ(QTR1_ServerNew(&server_, 64, 0, 0, 0), QTR1_STC_OK);
    uint8_t address[32];
    uint32_t length = sizeof address;
    ASSERT_EQ(QTR1_ServerBind(server_, kDgram, 0, nullptr, address, &length), QTR1_STC_OK);
    address_.assign(reinterpret_cast<char*>(address), length);
  }
  void TearDown() override { QTR1_ServerDelete(server_); }
  QTR1_server_t* server_ = nullptr;
  std::string address_;
};

TEST_F(TrcoreLinks, ALinkOpensCircuitsUntilItIsUnbound) {
  uint32_t link = 0;
  ASSERT_EQ(QTR1_LinkBind(&link, Bytes(address_), Length(address_)), QTR1_STC_OK);
  ASSERT_NE(link, 0u);
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_LinkCall(&circuit, link, 0), QTR1_STC_OK);
  ASSERT_NE(circuit, nullptr);
  EXPECT_EQ(QTR1_Send(circuit, "via link", 8), QTR1_STC_OK);
  EXPECT_EQ(QTR1_AddressCompare(circuit->address, circuit->address_length, Bytes(address_),
                                Length(address_), QTR1_COMPARE_ENDPOINT | QTR1_COMPARE_HOST),
            QTR1_STC_OK);
  ASSERT_EQ(QTR1_LinkUnbind(link), QTR1_STC_OK);
  // The circuit outlives the link; the handle does not.
  EXPECT_EQ(QTR1_Send(circuit, "still", 5), QTR1_STC_OK);
  EXPECT_EQ(QTR1_Drop(circuit), QTR1_STC_OK);
  QTR1_ccb_t* after = nullptr;
  EXPECT_EQ(QTR1_LinkCall(&after, link, 0), QTR1_STC_BADLINKHANDLE);
  EXPECT_EQ(QTR1_LinkUnbind(link), QTR1_STC_BADLINKHANDLE);
  EXPECT_EQ(QTR1_LinkUnbind(0), QTR1_STC_BADLINKHANDLE);
}

TEST_F(TrcoreLinks, BindingAnUnregisteredProtocolFailsWithLinkZero) {
  std::string record = Record(0x0057, 1, 80);
  uint32_t link = 77;
  EXPECT_EQ(QTR1_LinkBind(&link, Bytes(record), Length(record)), QTR1_STC_PROTSEQPROTOCOLINVALID);
  EXPECT_EQ(link, 0u);
}

TEST_F(TrcoreLinks, AnUnbindDuringACallExpiresTheLinkForThatCall) {
  uint32_t link = 0;
  ASSERT_EQ(QTR1_LinkBind(&link, Bytes(address_), Length(address_)), QTR1_STC_OK);
  // A call that has taken its use of the link but not yet looked at it.
  void* object = nullptr;
  ASSERT_EQ(RES1_Use(link, qtr::LocateSDB(false)->ble_class, &object), 0);
  ASSERT_EQ(QTR1_LinkUnbind(link), QTR1_STC_OK);
  EXPECT_EQ(QTR1_LinkUnbind(link), QTR1_STC_EXPIREDLINKHANDLE);
  QTR1_ccb_t* circuit = nullptr;
  EXPECT_EQ(QTR1_LinkCall(&circuit, link, 0), QTR1_STC_EXPIREDLINKHANDLE);
  EXPECT_EQ(circuit, nullptr);
  // The last use releases the element; the handle is gone for good.
  EXPECT_EQ(RES1_Drop(link), 0);
  EXPECT_EQ(QTR1_LinkCall(&circuit, link, 0), QTR1_STC_BADLINKHANDLE);
}

TEST_F(TrcoreLinks, AHandleOfAnotherClassIsRefused) {
  RES1_Class other = 0;
  ASSERT_EQ(RES1_Register(&other, nullptr, "other", 5), 0);
  RES1_Handle handle = 0;
  int object = 0;
  ASSERT_EQ(RES1_Create(&handle, other, 0, &object), 0);
  QTR1_ccb_t* circuit = nullptr;
  EXPECT_EQ(QTR1_LinkCall(&circuit, handle, 0), QTR1_STC_BADLINKHANDLE);
  EXPECT_EQ(QTR1_LinkUnbind(handle), QTR1_STC_BADLINKHANDLE);
  RES1_Destroy(handle);
  RES1_Drop(handle);
}

}  // namespace
