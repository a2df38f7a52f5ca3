// Remote runs per second of a short command on a private sshd on loopback: through the SSH
// connector over one kept session, against the ssh client sharing one connection through a
// ControlMaster, and against a plain `ssh host cmd` that connects for every run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost/ssh_connector.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"

namespace {

constexpr const char* kLibssh2 = "/usr/lib/x86_64-linux-gnu/libssh2.so.1";
constexpr const char* kCommand = "echo run,1";

struct Server {
  std::string dir;
  std::string port;
  std::string user;
  std::unique_ptr<qtest::ChildProcess> sshd;
  std::string error;  // why the server could not start
};

std::string Shell(const std::string& line) {
  std::optional<std::string> output = qtest::RunProgram({"sh", "-c", line}, "");
  return output ? *output : "";
}

bool Accepts(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// sshd with its own host key, public-key logins with a client key without passphrase, and
// the settings of the connector pointing at it.
Server& TheServer() {
  static Server* server = [] {
    auto* s = new Server;
    for (const char* tool : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen", kLibssh2})
      if (access(tool, X_OK) != 0 && access(tool, F_OK) != 0) {
        s->error = std::string(tool) + " is missing (openssh-server, openssh-client, libssh2-1)";
        return s;
      }
    mkdir("/run/sshd", 0755);  // sshd's privilege separation directory
    s->dir = qtest::FreshDirectory("bench-ssh");
    const std::string& d = s->dir;
    if (Shell("ssh-keygen -q -t ed25519 -N '' -f " + d + "/host_key && ssh-keygen -q -t ed25519 " +
              "-N '' -f " + d + "/client_key && cp " + d + "/client_key.pub " + d +
              "/authorized_keys && mkdir " + d + "/lib && ln -s " + kLibssh2 + " " + d +
              "/lib/libbenssh.so && echo ok") != "ok\n") {
      s->error = "could not make the keys";
      return s;
    }
    std::string sha1 = Shell("cut -d' ' -f2 " + d + "/host_key.pub | base64 -d | sha1sum");
    std::string fingerprint;
    for (size_t i = 0; i + 1 < 40 && i + 1 < sha1.size(); i += 2)
      fingerprint += (i ? ":" : "") + sha1.substr(i, 2);
    uint16_t port = qtest::FreeLoopbackPort();
    s->port = std::to_string(port);
    std::ofstream(d + "/sshd_config")
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << d << "/host_key\nPidFile "
        << d << "/sshd.pid\nAuthorizedKeysFile " << d
        << "/authorized_keys\nStrictModes no\nUsePAM no\nPermitRootLogin yes\n"
        << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nMaxStartups 100\n";
    s->sshd = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/sshd", "-D", "-f", d + "/sshd_config"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Accepts(port)) {
      s->error = "sshd did not start";
      return s;
    }
    s->user = getenv("USER") ? getenv("USER") : "root";
    setenv("QUENDAL_LIB_DIR", (d + "/lib").c_str(), 1);
    setenv("SSH_HOSTNAME", "127.0.0.1", 1);
    setenv("SSH_PORT", s->port.c_str(), 1);
    setenv("SSH_USERID", s->user.c_str(), 1);
    setenv("SSH_PUB_KEYFILE", (d + "/client_key.pub").c_str(), 1);
    setenv("SSH_PRIV_KEYFILE", (d + "/client_key").c_str(), 1);
    setenv("SSH_FINGERPRINT", fingerprint.c_str(), 1);
    return s;
  }();
  return *server;
}

// The ssh client's command line, with the options a new user would give on the command line
// instead of a configuration file.
std::vector<std::string> SshCommand(const Server& s, const std::vector<std::string>& extra) {
  std::vector<std::string> line = {"ssh", "-F",  "/dev/null", "-n", "-i", s.dir + "/client_key",
                                   "-p",  s.port};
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
                              "BM_ConnectorRun", "BM_SshPlain", "items_per_second"}});
  Server& s = TheServer();
  if (s.sshd) {
    qtest::RunProgram({"ssh", "-F", "/dev/null", "-o", "ControlPath=" + s.dir + "/master", "-O",
                       "exit", "-p", s.port, s.user + "@127.0.0.1"},
                      "", 5);
    s.sshd->Finish(2, SIGTERM);
  }
  return result;
}
