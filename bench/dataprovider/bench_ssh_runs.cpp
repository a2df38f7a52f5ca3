// Remote runs per second of a short command on a private sshd on loopback: through the SSH
// connector over one kept session, against the ssh client sharing one connection through a
// ControlMaster, and against a plain `ssh host cmd` that connects for every run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_ssh/ssh_connector.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/sshd_peer.h"

namespace {

// The remote shell of a session is the user's login shell, which for a command from sshd
// reads the user's start-up files. Sessions of the benchmark's sshd get an empty home
// (no start-up files of the user), and the command runs under `sh -c` in a clean
// environment on both sides, so that what is measured is the SSH road, not a shell's
// start-up.
constexpr const char* kCommand = "env -i sh -c 'echo run,1'";

struct Server {
  std::string dir;
  std::string port;
  std::string user;
  std::string home;  // the sessions' home: empty
  qtest::SshdPeer sshd;
  std::string error;  // why the server could not start
};

// sshd with its own host key, public-key logins with a client key without passphrase, and
// the settings of the connector pointing at it.
Server& TheServer() {
  static Server* server = [] {
    auto* s = new Server;
    s->dir = qbench::ScratchDirectory("bench-ssh");
    qtest::SshdOptions options;
    options.directory = s->dir;
    options.library_name = "libbenssh.so";
    options.config_lines =
        "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nMaxStartups 100\n";
    options.more_tools = {"/usr/bin/ssh"};
    s->error = s->sshd.Start(options);
    if (!s->error.empty()) return s;
    s->home = s->sshd.home();
    s->port = std::to_string(s->sshd.port());
    s->user = qtest::SshdPeer::User();
    s->sshd.SetConnectorSettings();
    return s;
  }();
  return *server;
}

// The ssh client's command line, with the options a new user would give on the command line
// instead of a configuration file.
std::vector<std::string> SshCommand(const Server& s, const std::vector<std::string>& extra) {
  // The client in a clean environment too.
  std::vector<std::string> line = {"env",
                                   "-i",
                                   "PATH=/usr/bin:/bin",
                                   "HOME=" + s.home,
                                   "ssh",
                                   "-F",
                                   "/dev/null",
                                   "-n",
                                   "-i",
                                   s.dir + "/client_key",
                                   "-p",
                                   s.port};
  for (const char* option : {"BatchMode=yes", "StrictHostKeyChecking=no",
                             "UserKnownHostsFile=/dev/null", "LogLevel=ERROR"}) {
    line.push_back("-o");
    line.push_back(option);
  }
  line.insert(line.end(), extra.begin(), extra.end());
  line.push_back(s.user + "@127.0.0.1");
  line.push_back(kCommand);
  return line;
}

void BM_ConnectorRun(benchmark::State& state) {
  Server& s = TheServer();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  gnxhost::SshConnector connector("BEN");
  auto run = [&connector] {
    gnxhost::StringBuffer line(kCommand);
    char* output = nullptr;
    int32_t result = connector.executeScript(line, &output);
    bool ok = result == 0 && output != nullptr && std::string(output) == "run,1\r\n";
    std::free(output);
    return ok;
  };
  if (!run()) return state.SkipWithError("the connector could not connect and run");
  for (auto _ : state) {
    if (!run()) {
      state.SkipWithError("the connector's run failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConnectorRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunSsh(benchmark::State& state, const std::vector<std::string>& extra) {
  Server& s = TheServer();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  std::vector<std::string> line = SshCommand(s, extra);
  auto run = [&line] {
    std::optional<std::string> output = qtest::RunProgram(line, "", 20);
    return output && *output == "run,1\n";
  };
  if (!run()) return state.SkipWithError("ssh failed (openssh-client)");
  for (auto _ : state) {
    if (!run()) {
      state.SkipWithError("ssh failed (openssh-client)");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// The untimed first run starts the master connection; the others share it.
void BM_SshControlMaster(benchmark::State& state) {
  const Server& s = TheServer();
  RunSsh(state, {"-o", "ControlMaster=auto", "-o", "ControlPath=" + s.dir + "/master", "-o",
                 "ControlPersist=60"});
}
BENCHMARK(BM_SshControlMaster)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SshPlain(benchmark::State& state) { RunSsh(state, {}); }
BENCHMARK(BM_SshPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int result =
      qbench::RunWithRatios(argc, argv,
                            {{"remote runs per second: connector / ssh with a ControlMaster",
                              "BM_ConnectorRun", "BM_SshControlMaster", "items_per_second"},
                             {"remote runs per second: connector / plain ssh host cmd",
                              "BM_ConnectorRun", "BM_SshPlain", "items_per_second"}},
                            qbench::Placement::kUnpinnedAndPinned);
  Server& s = TheServer();
  if (s.sshd.pid() > 0) {
    qtest::RunProgram({"ssh", "-F", "/dev/null", "-o", "ControlPath=" + s.dir + "/master", "-O",
                       "exit", "-p", s.port, s.user + "@127.0.0.1"},
                      "", 5);
    s.sshd.Stop(2);
  }
  return result;
}
