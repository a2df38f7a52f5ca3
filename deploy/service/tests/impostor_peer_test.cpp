// Deploy requests and depot transfers from a second monitoring-server double on the agent's
// server's own address but another port, run as another local user (nobody): refused with
// the caller named, nothing runs or lands; the server the agent registered with still
// installs, starts and transfers; with VEXO_CALLER_HOST_ONLY the host alone is enough again,
// and the trace says so. All of it over the datagram transport and over the connection
// transport (ip.pipe), where the caller names an endpoint of its own choosing and is known
// by the owner of its connection's far end. Once the server has ended, another user that
// takes its port is not taken for it: the server is known by what held its endpoint when it
// registered; nor does the agent register with that user's double when it reconnects, and
// it registers again with the server coming back as its own user. The pipe transport
// listens on well-known ports: the test and its children share a network namespace of
// their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "own_network.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

PIPE_TEST_OWN_NETWORK();

namespace {

namespace fs = std::filesystem;
using qtest::Field;

constexpr const char* kNotAuthorised = "0x1c010018";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One transport for the agent and both doubles.
struct Route {
  const char* name;
  const char* protseq;
  const char* transport;   // QTR_TRANSPORT of the three processes
  const char* serverUser;  // the user the server runs as; null: the test's own (root)
};

// The words that run a command as user and its group of the same name (none for null: as
// the test).
std::vector<std::string> SetprivAs(const char* user) {
  if (user == nullptr) return {};
  return {"/usr/bin/setpriv", "--reuid", user, "--regid", user, "--clear-groups"};
}

// The words that run a command as nobody (whose group is nogroup).
std::vector<std::string> AsNobody() {
  return {"/usr/bin/setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups"};
}

// The command of a monitoring-server double run as user (null: as the test).
std::vector<std::string> AsUser(const char* user, std::vector<std::string> command) {
  std::vector<std::string> words = SetprivAs(user);
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

class DeployImpostor : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "the impostor runs as nobody through setpriv, which needs root";
    REQUIRE_OWN_NETWORK();
    dir_ = qtest::NamedDirectory("deploy_impostor_peer", true);
    home_ = fs::path(dir_) / "home";
    fs::create_directories(home_ / "INSTALLMOVANTA" / "Batch");
    fs::create_directories(fs::path(dir_) / "depot");
    fs::copy_file(QVRCLI_DOUBLE, home_ / "INSTALLMOVANTA" / "Batch" / "qvrcli");
    std::ofstream(dir_ + "/payload.sh") << "#!/bin/sh\ntouch " << dir_ << "/payload-ran\n";
    const Route& route = GetParam();
    transport_ = std::string("QTR_TRANSPORT=") + route.transport;
    // The transport chooses the port: a free one of its own in this namespace.
    hub_ = std::make_unique<qtest::ChildProcess>(
        AsUser(route.serverUser, {QGN_MONITOR_DOUBLE, "-name", "HUB", "-protseq", route.protseq}),
        std::vector<std::string>{transport_}, dir_);
    const std::string ready = hub_->WaitFor("READY", 10);
    ASSERT_NE(ready, "") << "the monitoring-server double did not start: " << hub_->seen();
    hubPort_ = Field(ready, "port");
    std::vector<std::string> impostor = AsNobody();
    for (const char* word : {QGN_MONITOR_DOUBLE, "-name", "IMPOSTOR", "-protseq", route.protseq})
      impostor.emplace_back(word);
    impostor_ =
        std::make_unique<qtest::ChildProcess>(impostor, std::vector<std::string>{transport_}, dir_);
    ASSERT_NE(impostor_->WaitFor("READY", 10), "") << "a double run as nobody could not start";
  }

  void StartHost(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env{
        "VEXO_HOSTNAME=DEPNODE",
        "VEXO_IP_PORT=0",
        transport_,
        "JQ_MALVOLIST=" + std::string(GetParam().protseq) + ":127.0.0.1[" + hubPort_ + "]",
        "JQ_MALVODIRECT=Y",
        "QUENDAL_HOME=" + home_.string(),
        "MOVANTADEPLOY_AGENTDEPOT=" + dir_ + "/depot",
        "QVRCLI_DOUBLE_LOG=" + dir_ + "/qvrcli.log",
        "QPL_TEST_HOST_SHORT_PAUSES=Y",
        "QFN_RAS1=ERROR",
        "QFN_TRACE_FILE=" + dir_ + "/trace.log"};
    env.insert(env.end(), extra.begin(), extra.end());
    host_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{DEPLOY_HOST}, env, dir_);
    const std::string reg = hub_->WaitFor("REGISTER", 30);
    ASSERT_NE(reg, "") << hub_->seen();
    ASSERT_NE(hub_->WaitFor("HEARTBEAT", 30), "") << hub_->seen();
    agentPort_ = Field(reg, "port");
    impostor_->Send("agent DEPNODE 127.0.0.1 " + agentPort_);
    ASSERT_NE(impostor_->WaitFor("AGENT"), "") << impostor_->seen();
  }

  // The status of a deploy request's start (its answer row goes to the registered server).
  static std::string Request(qtest::ChildProcess& server, const std::string& values) {
    return Field(qtest::StartSituation(server, "report DEPNODE QPL QNHREQT - " + values), "status");
  }
  // The install runs the payload from the host's working directory.
  static std::string Install(qtest::ChildProcess& server, const std::string& transid) {
    return Request(server, "COMMAND:EQ:INSTALL TRANSID:EQ:" + transid +
                               " PRODUCT:EQ:xx VERSION:EQ:1 \"CONTEXT:EQ:/bin/sh payload.sh\"");
  }
  static std::string StartAgent(qtest::ChildProcess& server, const std::string& transid) {
    return Request(server, "COMMAND:EQ:START TRANSID:EQ:" + transid +
                               " PRODUCT:EQ:xx OPTIONAL:EQ:INSTANCE TARGETMSN:EQ:inst1");
  }
  std::string Deploy(qtest::ChildProcess& server, const std::string& destination) {
    server.Send("deploy DEPNODE " + dir_ + "/payload.sh " + destination);
    for (;;) {
      const std::string line = server.ReadLine(60);
      if (line.empty() || line.rfind("DEPLOYED", 0) == 0 || line.rfind("ERROR", 0) == 0)
        return line;
    }
  }

  // Whether the file appears within a few seconds (the executor runs queued tasks later).
  static bool Appears(const fs::path& path) {
    for (int i = 0; i < 50 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(path);
  }

  // A double run as nobody on the server's own port, once the server has ended; null when
  // the port could not be bound within seconds.
  std::unique_ptr<qtest::ChildProcess> TakeServersPort() {
    return OnServersPort(AsNobody(), "TAKER");
  }

  // A double run as the user of words (setpriv's, none: as the test) on the ended server's
  // port, knowing the agent; null when the port could not be bound within seconds.
  std::unique_ptr<qtest::ChildProcess> OnServersPort(const std::vector<std::string>& asUser,
                                                     const char* name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<std::string> command = asUser;
      for (const char* word : {QGN_MONITOR_DOUBLE, "-name", name, "-protseq", GetParam().protseq,
                               "-port", hubPort_.c_str()})
        command.emplace_back(word);
      auto server = std::make_unique<qtest::ChildProcess>(
          command, std::vector<std::string>{transport_}, dir_);
      const std::string ready = server->WaitFor("READY", 10);
      if (!ready.empty() && Field(ready, "port") == hubPort_) {
        server->Send("agent DEPNODE 127.0.0.1 " + agentPort_);
        if (server->WaitFor("AGENT").empty()) return nullptr;
        return server;
      }
      // The ended server's port may still be held for a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return nullptr;
  }

  // Whether the trace holds text at least count times within the seconds given.
  bool TraceReaches(const std::string& text, size_t count, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const std::string trace = ReadAll(dir_ + "/trace.log");
      size_t seen = 0;
      for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
        ++seen;
      if (seen >= count) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string dir_, hubPort_, agentPort_, transport_;
  fs::path home_;
  std::unique_ptr<qtest::ChildProcess> hub_, impostor_, host_;
};

TEST_P(DeployImpostor, AnotherUserOnTheServersAddressIsRefusedAndTheServerIsNot) {
  StartHost();
  EXPECT_EQ(Install(*impostor_, "I1"), kNotAuthorised) << impostor_->seen();
  EXPECT_EQ(StartAgent(*impostor_, "I2"), kNotAuthorised) << impostor_->seen();
  const std::string refused = Deploy(*impostor_, "planted.sh");
  EXPECT_EQ(Field(refused, "fault"), kNotAuthorised) << refused << "\n" << impostor_->seen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(dir_ + "/payload-ran")) << "the impostor's install ran";
  EXPECT_EQ(ReadAll(dir_ + "/qvrcli.log"), "") << "the impostor's start ran";
  EXPECT_FALSE(fs::exists(dir_ + "/depot/planted.sh")) << "the impostor's file landed";
  const std::string trace = ReadAll(dir_ + "/trace.log");
  for (const char* operation : {"Deploy request from ", "Deploy file transfer from "}) {
    const size_t refusal = trace.find(operation);
    ASSERT_NE(refusal, std::string::npos) << operation << "\n" << trace;
    const std::string line = trace.substr(refusal, trace.find('\n', refusal) - refusal);
    EXPECT_NE(line.find("127.0.0.1 port "), std::string::npos) << line;
    EXPECT_NE(line.find("refused"), std::string::npos) << line;
  }

  // The server the agent registered with, on the same address.
  EXPECT_EQ(Field(Deploy(*hub_, "sent.sh"), "status"), "0") << hub_->seen();
  EXPECT_EQ(ReadAll(dir_ + "/depot/sent.sh"), ReadAll(dir_ + "/payload.sh"));
  EXPECT_EQ(Install(*hub_, "H1"), "0x00000000") << hub_->seen();
  EXPECT_TRUE(Appears(dir_ + "/payload-ran")) << "the server's install did not run";
  EXPECT_EQ(StartAgent(*hub_, "H2"), "0x00000000") << hub_->seen();
  EXPECT_TRUE(Appears(dir_ + "/qvrcli.log"));
}

// The server killed, another local user binds its free port (its datagram endpoint, or its
// pipe's listener) and calls from there: it is not the server that registered.
TEST_P(DeployImpostor, AnotherUserOnTheEndedServersPortIsRefused) {
  StartHost();
  hub_->Finish(0, SIGKILL);
  std::unique_ptr<qtest::ChildProcess> taker = TakeServersPort();
  ASSERT_NE(taker, nullptr) << "nobody could not bind the ended server's port " << hubPort_;
  EXPECT_EQ(Install(*taker, "T1"), kNotAuthorised) << taker->seen();
  EXPECT_EQ(StartAgent(*taker, "T2"), kNotAuthorised) << taker->seen();
  const std::string refused = Deploy(*taker, "planted.sh");
  EXPECT_EQ(Field(refused, "fault"), kNotAuthorised) << refused << "\n" << taker->seen();
  // Each refusal is answered before anything is queued, so nothing can run after it.
  EXPECT_FALSE(fs::exists(dir_ + "/payload-ran")) << "the install of nobody's double ran";
  EXPECT_EQ(ReadAll(dir_ + "/qvrcli.log"), "") << "the start of nobody's double ran";
  EXPECT_FALSE(fs::exists(dir_ + "/depot/planted.sh")) << "nobody's file landed";
  // What is shown here is the caller check's: the agent did not register with nobody's
  // double meanwhile (it would then be the agent's server).
  EXPECT_EQ(taker->seen().find("REGISTER"), std::string::npos) << taker->seen();
  const std::string trace = ReadAll(dir_ + "/trace.log");
  const size_t refusal = trace.find("Deploy request from ");
  ASSERT_NE(refusal, std::string::npos) << trace;
  const std::string line = trace.substr(refusal, trace.find('\n', refusal) - refusal);
  EXPECT_NE(line.find("127.0.0.1 port "), std::string::npos) << line;
  EXPECT_NE(line.find("refused"), std::string::npos) << line;
}

// The server killed, another local user binds its free port and, when the agent reconnects,
// answers its registration as a server would: the agent does not take it for its server (a
// server on this host is known by its user), keeps trying, and that user's install is
// refused; the server coming back as its own user is registered with again and obeyed.
TEST_P(DeployImpostor, AnotherUserOnTheEndedServersPortIsNotRegisteredWith) {
  StartHost({"VEXO_RECONNECT_WAIT=1"});
  // Rows every second: the first send after the server's end fails and the agent reconnects.
  hub_->Send("start DEPNODE Tick * LOCALTIME 1000 -");
  ASSERT_NE(hub_->WaitFor("SAMPLE", 30), "") << hub_->seen();
  hub_->Finish(0, SIGKILL);
  // Once the agent is reconnecting: a datagram call in flight would otherwise go on to
  // whoever binds the port next, and no reconnection would follow.
  ASSERT_TRUE(TraceReaches("Deactivating proxy connection", 1, 90)) << ReadAll(dir_ + "/trace.log");
  std::unique_ptr<qtest::ChildProcess> taker = TakeServersPort();
  ASSERT_NE(taker, nullptr) << "nobody could not bind the ended server's port " << hubPort_;
  // Refused at each try (every second), as long as nobody holds the port.
  EXPECT_TRUE(TraceReaches("held by another user", 3, 60)) << ReadAll(dir_ + "/trace.log");
  EXPECT_EQ(Install(*taker, "T1"), kNotAuthorised) << taker->seen();
  // The refusal is answered before anything is queued, so nothing can run after it.
  EXPECT_FALSE(fs::exists(dir_ + "/payload-ran")) << "the install of nobody's double ran";
  // The agent starts its own heartbeat request with a server it takes.
  EXPECT_EQ(taker->seen().find("HEARTBEAT"), std::string::npos) << taker->seen();
  taker->Finish(0, SIGKILL);

  std::unique_ptr<qtest::ChildProcess> server =
      OnServersPort(SetprivAs(GetParam().serverUser), "HUB");
  ASSERT_NE(server, nullptr) << "the server could not bind its port " << hubPort_ << " again";
  ASSERT_NE(server->WaitFor("REGISTER", 60), "") << server->seen();
  ASSERT_NE(server->WaitFor("HEARTBEAT", 30), "") << server->seen();
  EXPECT_EQ(Install(*server, "H1"), "0x00000000") << server->seen();
  EXPECT_TRUE(Appears(dir_ + "/payload-ran")) << "the returned server's install did not run";
}

TEST_P(DeployImpostor, TheHostAloneIsEnoughWithTheSettingAndTraced) {
  StartHost({"VEXO_CALLER_HOST_ONLY=Y"});
  EXPECT_EQ(StartAgent(*impostor_, "I1"), "0x00000000") << impostor_->seen();
  EXPECT_EQ(Field(Deploy(*impostor_, "planted.sh"), "status"), "0") << impostor_->seen();
  EXPECT_TRUE(Appears(dir_ + "/qvrcli.log")) << "the start ran";
  EXPECT_TRUE(fs::exists(dir_ + "/depot/planted.sh"));
  const std::string trace = ReadAll(dir_ + "/trace.log");
  for (const char* operation : {"Deploy request from ", "Deploy file transfer from "}) {
    const size_t accepted = trace.find(operation);
    ASSERT_NE(accepted, std::string::npos) << operation << "\n" << trace;
    const std::string line = trace.substr(accepted, trace.find('\n', accepted) - accepted);
    EXPECT_NE(line.find("VEXO_CALLER_HOST_ONLY"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transports, DeployImpostor,
    testing::Values(
        Route{"datagram", "ip.udp",
              "ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:0 https:0", nullptr},
        Route{"connection", "ip.pipe",
              "ip.pipe ip.udp use:n ip6.pipe use:n ip6.udp use:n http:0 https:0", nullptr},
        Route{"connection_server_not_root", "ip.pipe",
              "ip.pipe ip.udp use:n ip6.pipe use:n ip6.udp use:n http:0 https:0", "daemon"}),
    [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
