// The shipped example client (definitions/examples/custom/custom_client.py) started by a host
// of its own user, not root (this test process becomes nobody), against another process of
// that user that stops the client once it has registered and takes its connection to the
// host (pidfd_getfd) to answer the host's data requests in its place. The example makes
// itself non-dumpable once the host has taken its registration (the host closes the launch
// socket then), so the tracing, the reading of its memory and the taking of its descriptors
// are refused, and the host's rows are the client's own, not forged ones.
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>

#include "custom_peer_fixture.h"

namespace gnxhost::testing {
namespace {

constexpr uid_t kNobody = 65534;

constexpr const char* kMountsDefinition = R"(<agent>
<custom_provider_client_list product_code="kxd">
  <custom_provider_client name="mounts">
    <executable value="/usr/bin/python3 EXAMPLE" restart_count="0"/>
  </custom_provider_client>
</custom_provider_client_list>
<custom app="KXDAGENT" ag="Mounts" client_name="mounts">
  <metric name="Mount_Point" type="STRING_DATA" key="true" size="64"/>
  <metric name="File_System_Type" type="STRING_DATA" size="16"/>
  <metric name="Percent_Used" type="NUMERIC_DATA"/>
</custom>
</agent>)";

// This process, and what it starts, from now on as nobody; false when it could not be.
bool BecomeNobody(const std::string& dir) {
  if (chown(dir.c_str(), kNobody, kNobody) != 0) return false;
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0)
    return false;
  // A change of user leaves a process non-dumpable; the sanitizers' leak check at exit
  // traces this process from a thread of its own.
  return prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
}

class ExampleClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, geteuid()) << "the test becomes nobody, which needs root";
    dir_ = qtest::NamedDirectory("custom-example", true);
    ASSERT_TRUE(BecomeNobody(dir_)) << strerror(errno);
    std::string definition = kMountsDefinition;
    definition.replace(definition.find("EXAMPLE"), 7, EXAMPLE_CLIENT);
    ConfigXMLParser dispatcher;
    parseAgentDefinition(definition.c_str(), &dispatcher);
    ASSERT_EQ("", dispatcher.fatalMessage());
    mounts_ =
        dynamic_cast<CustomQueryClass*>(Utilities::getClientClassList()->getClientClass("Mounts"));
    ASSERT_NE(nullptr, mounts_);
    mounts_->start();
    server_ = CustomProviderServer::getCPS();
    ASSERT_NE(nullptr, server_);
    ASSERT_GT(server_->port(), 0);
  }
  void TearDown() override { deleteGlobalQueryClasses(); }

  bool WaitConnected(int seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (server_->socket()->isAttrGroupConnected("Mounts")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::vector<Row> Collect() {
    mounts_->collectData(const_cast<char*>("R"));
    return Rows(*mounts_, {"Mount_Point", "File_System_Type"});
  }

  qtest::TraceCapture& trace_ = qtest::TraceCapture::Lasting();
  std::string dir_;
  CustomQueryClass* mounts_ = nullptr;
  CustomProviderServer* server_ = nullptr;
};

TEST_F(ExampleClient, AProcessOfItsUserCannotTakeItsConnection) {
  ASSERT_TRUE(WaitConnected()) << "the example did not register with a host of its own user\n"
                               << trace_.Text();
  const std::vector<Row> own = Collect();
  ASSERT_FALSE(own.empty()) << "the example served no mount";
  const pid_t client = server_->clientPid("mounts");
  ASSERT_GT(client, 0);

  qtest::ChildProcess taker({"/usr/bin/python3", DESCRIPTOR_TAKER, std::to_string(client),
                             std::to_string(server_->port()), "3"});
  const std::string trace = taker.ReadLine();
  const std::string memory = taker.ReadLine();
  const std::string connection = taker.ReadLine();
  std::printf("a process of the example's user: %s; %s; %s\n", trace.c_str(), memory.c_str(),
              connection.c_str());
  EXPECT_EQ("TRACE refused EPERM", trace) << taker.seen();
  EXPECT_EQ("MEMORY refused EACCES", memory) << taker.seen();
  EXPECT_EQ("REFUSED EPERM", connection) << taker.seen();
  if (connection.rfind("REFUSED", 0) == 0) EXPECT_EQ("CONTINUED", taker.ReadLine());
  // The host's rows are the example's own, answered by it (once it goes on), not the
  // taker's forged one.
  EXPECT_EQ(own, Collect()) << taker.seen();
  taker.CloseInput();
}

}  // namespace
}  // namespace gnxhost::testing
