// Without configured security exits every request and command runs, client keys or not.
#include "agent_test.h"
#include "qgn/automation_security.h"

namespace agenttest {
namespace {

class NoExits : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static FakeManager* registered = nullptr;
    if (registered == nullptr) {
      registered = new FakeManager("APP", "NOSEC", new FakeSource());
      ASSERT_EQ(TableManager::RegisterWithManager(registered), 0);
    }
    table = registered;
  }
  FakeManager* table = nullptr;
};

TEST_F(NoExits, EverythingRuns) {
  EXPECT_EQ(IsExitEnabled(kValidationExit | kRequestExit | kDataRowExit), 0u);
  StartDetail demand = Detail(IntfDemand, 1000, "", "IK1(broken");
  ContextInfo once{0, 0};
  EXPECT_EQ(table->AddRequest(std::move(demand), &once), 0) << "no request exit: the request runs";
  // An event request stays, for the checks on its own.
  StartDetail d = Detail(IntfEvent, 1000, "", "IK1(broken");
  ContextInfo context{0, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  int result = -1;
  EXPECT_EQ(CheckRequestSecurity(nullptr, request, &result), nullptr) << "no object is made";
  EXPECT_EQ(result, 0);
  AutomationSecurity broken(request, nullptr, nullptr, nullptr);
  EXPECT_EQ(broken.Status(), AutomationSecurity::kSetupFailed);
  EXPECT_EQ(broken.AuthorizeCommand("anything", nullptr, nullptr, nullptr, nullptr, 0), 0);
  request->Stop();
  request->Drop();
}

}  // namespace
}  // namespace agenttest
