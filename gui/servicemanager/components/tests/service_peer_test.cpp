// The data provider's host program registered as a service in a test registry, started and
// stopped through the service manager's handle; and a service key whose recorded process
// is an unrelated program, which the stop leaves running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/zombie_children.h"
#include "service_key_values.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/service_nt.h"
#include "svccomponents/service_operations.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSystemEnvironment[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

void SetText(const char* path, const std::string& name, const std::string& text) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path, &key), 0);
  // The length counts the closing NUL, so the text "abc" is stored as 4 bytes.
  ASSERT_EQ(QREG_SetValue(key, name.c_str(), QREG_SZ, text.c_str(),
                          static_cast<uint32_t>(text.size() + 1)),
            0);
  QREG_CloseKey(key);
}

// The NUL-separated entries of /proc/<pid>/environ.
std::vector<std::string> Environment(pid_t pid) {
  // On Linux this file shows the environment the process was given when its program was started.
  // If it cannot be read, the text is empty and so is the result.
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> entries;
  // For "A=1", NUL, "B=2", NUL the entries start at 0 and 4; after the second, from is 8, the size
  // of the text, and the loop ends without adding an empty entry. A last entry with no NUL after
  // it is taken up to the end of the text.
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\0', from);
    if (end == std::string::npos) end = text.size();
    entries.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return entries;
}

TEST(ServicePeer, TheHostStartsWithTheSystemEnvironmentAndStops) {
  std::string dir = qtest::NamedDirectory("svccomponents_peer_host", true);
  setenv("QUENDAL_REGISTRY_DB", (dir + "/registry.db").c_str(), 1);
  ASSERT_TRUE(svcbase::TheServiceLog().Open(dir + "/svcpanel.log"));
  svcbase::TheConfigApp().silentMode = true;
  std::string port;
  // The double has to be up before the environment below is put together, because the address
  // given to the host contains the port that is chosen here.
  std::unique_ptr<qtest::ChildProcess> hub = qtest::StartOnFreeUdpPort(
      {QGN_MONITOR_DOUBLE}, {}, qtest::NamedDirectory("svccomponents_peer_hub", true), &port);
  ASSERT_NE(hub, nullptr) << "the monitoring-server double found no free port";

  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the host is started.
  std::ofstream(dir + "/agent.xml")
      << "<agent>\n  <appl name=\"KXDAGENT\" nodeType=\"XD\" agentVersion=\"6.1\" "
         "version=\"01\" service=\"svc\"/>\n</agent>\n";
  const std::string program = dir + "/gnxhost";
  // The link gives the host a path inside this case's directory. The pgrep at the end can then
  // look for this one process and not for a host started by something else.
  fs::create_symlink(GNXHOST, program);
  ASSERT_EQ(qsvc::Create("svc", "Host agent", "'" + program + "'", qsvc::kStartDemand), 0u);
  // What the host needs comes from the system environment, as for any service.
  const std::vector<std::pair<std::string, std::string>> system = {
      {"AGENT_REF_FILE", dir + "/agent.xml"},
      {"VEXO_HOSTNAME", "SVCPEER"},
      {"VEXO_IP_PORT", "0"},
      {"VEXO_RECONNECT_WAIT", "1"},
      {"JQ_MALVOLIST", "ip.udp:127.0.0.1[" + port + "]"},
      {"JQ_MALVODIRECT", "Y"},
      {"QTRB_INTERFACELIST", "!127.0.0.1"},
      {"QTRB_INTERFACELIST_IPV6", "!::1"},
      {"QTR_TRANSPORT", "ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:0 https:0"},
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"SVCPEER_SYSTEM_MARK", "from the system"}};
  for (const auto& [name, value] : system) SetText(kSystemEnvironment, name, value);
  // Set in this process alone and not in the registry: the service must not inherit it, as the
  // loop over the environment checks.
  setenv("SVCPEER_TEST_ONLY", "of the test", 1);

  std::unique_ptr<svccomponents::CServiceNT> service = svccomponents::ObtainService("", "svc");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(service->StartNTService({"-first", "second"}));
  EXPECT_EQ(service->GetStatus(), "Started");
  // Read while the service runs, and needed again after the stop to check that this very process
  // is gone.
  const pid_t pid = static_cast<pid_t>(svccomponents_testing::ServiceNumber("svc", "ProcessId"));
  ASSERT_GT(pid, 0);
  std::vector<std::string> environment = Environment(pid);
  auto has = [&environment](const std::string& entry) {
    return std::find(environment.begin(), environment.end(), entry) != environment.end();
  };
  EXPECT_TRUE(has("SVCPEER_SYSTEM_MARK=from the system"));
  // The two start parameters reach the program joined by a blank in one variable.
  EXPECT_TRUE(has("QSVC_START_PARAMETERS=-first second"));
  for (const std::string& entry : environment) {
    // rfind with position 0 tests for a prefix, so an entry counts by its name whatever its value.
    // The two checks before the loop already require known entries, so an empty environment cannot
    // slip through here.
    EXPECT_NE(entry.rfind("SVCPEER_TEST_ONLY=", 0), 0u) << entry;
    EXPECT_NE(entry.rfind("QUENDAL_TEST_ROOT=", 0), 0u) << entry;
  }

  EXPECT_TRUE(service->Stop());
  EXPECT_EQ(service->GetStatus(), "Stopped");
  // The service manager reaps its services' programs as they end.
  EXPECT_TRUE(qtest::GoneWithin({pid}, std::chrono::seconds(30)));
  // pgrep ends with 1 when nothing matches, 127 when it is missing; the bracket keeps the
  // pattern from matching the shell that runs it.
  std::optional<std::string> found = qtest::RunProgram(
      {"/bin/sh", "-c", "pgrep -f \"$0\"; echo \"pgrep $?\"", dir + "/[g]nxhost"}, "");
  // The pattern is passed as the shell's $0. Had a process matched, its id would be printed ahead
  // of the "pgrep" line, so the exact comparison below fails for a match as well as for a missing
  // tool.
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "pgrep 1\n") << "pgrep is missing or the host still runs";
  svcbase::TheConfigApp().silentMode = false;
}

TEST(ServicePeer, AnUnrelatedProcessUnderTheRecordedIdKeepsRunning) {
  std::string dir = qtest::NamedDirectory("svccomponents_peer_sleep", true);
  setenv("QUENDAL_REGISTRY_DB", (dir + "/registry.db").c_str(), 1);
  ASSERT_TRUE(svcbase::TheServiceLog().Open(dir + "/svcpanel.log"));
  // The registered program is the host, while the process recorded below runs sleep. That mismatch
  // is what the stop has to notice.
  ASSERT_EQ(qsvc::Create("svc", "Host agent", std::string("'") + GNXHOST + "'", qsvc::kStartDemand),
            0u);
  pid_t sleeper = fork();
  if (sleeper == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    // Reached when exec fails. Leaving through _exit keeps the child from going on with the test
    // as a second copy of it.
    _exit(127);
  }
  ASSERT_GT(sleeper, 0);
  // Gives the child time to replace itself with sleep; until then it is still a copy of this test
  // program.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The key now claims that the service is running under the sleeper's id, as it could after a
  // process id has been reused.
  svccomponents_testing::SetServiceNumber("svc", "ProcessId", static_cast<uint32_t>(sleeper));
  svccomponents_testing::SetServiceNumber("svc", "State", qsvc::kRunning);
  svccomponents::CServiceNT service("", "svc", "Started", "Host agent");
  EXPECT_TRUE(service.Stop());  // not active: nothing to stop
  // A signal sent by mistake would need a moment to end the sleeper, so the check waits before it
  // looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // With WNOHANG, waitpid returns 0 while the child is still running and its id once it has ended.
  EXPECT_EQ(waitpid(sleeper, nullptr, WNOHANG), 0) << "the unrelated sleep was ended";
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
}

}  // namespace
