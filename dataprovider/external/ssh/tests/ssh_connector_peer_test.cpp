// The SSH connector against a real sshd on loopback, started from a configuration of the
// test's own (host key, pid file, authorized keys, public-key logins only), through the
// real libssh2 loaded under the product's library name.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_scripts/shell_query_class.h"
#include "gnxhost_ssh/ssh_connector.h"
#include "qbscore/cry.h"
#include "qtest/child_process.h"
#include "qtest/sshd_peer.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

// sshd on 127.0.0.1 with its own host key and a client key pair whose passphrase is the
// test's SSH_PASSWORD; the SSH library is linked into a library directory of the test.
class SshdPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("sshd-peer");
    qtest::SshdOptions options;
    options.directory = dir_;
    options.library_name = "libtstssh.so";
    options.client_passphrase = kPassphrase;
    options.config_lines = LoginMethods();
    options.environment = SshdEnvironment();
    ASSERT_EQ(sshd_.Start(options), "");

    sshd_.SetConnectorSettings();
    setenv("SSH_PASSWORD", kPassphrase, 1);
    setFingerprint(true);
  }
  // The sshd_config lines of the login methods the server offers.
  virtual std::string LoginMethods() {
    return "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
           "PubkeyAuthentication yes\n";
  }
  // Variables added to sshd's environment.
  virtual std::vector<std::string> SshdEnvironment() { return {}; }
  static std::string User() { return qtest::SshdPeer::User(); }
  // A failed test shows what sshd logged.
  void TearDown() override {
    sshd_.Stop(5);
    if (HasFailure()) std::cerr << "sshd's log:\n" << sshd_.Log();
  }

  void setFingerprint(bool on) {
    if (on)
      setenv("SSH_FINGERPRINT", sshd_.FingerprintSetting().c_str(), 1);
    else
      unsetenv("SSH_FINGERPRINT");
  }

  static constexpr const char* kPassphrase = "key-phrase";
  std::string dir_;
  qtest::SshdPeer sshd_;
};

std::string RunRemote(SshConnector& connector, const std::string& command, int32_t* result) {
  StringBuffer line(command.c_str());
  char* output = nullptr;
  *result = connector.executeScript(line, &output);
  std::string text = output ? output : "";
  std::free(output);
  return text;
}

TEST_F(SshdPeer, HostKeyAcceptedOnlyWithItsFingerprint) {
  setFingerprint(false);
  {
    qtest::TraceCapture trace;
    SshConnector connector("TST");
    ASSERT_EQ(connector.getStatus(), 0);
    EXPECT_EQ(connector.connect(), SECURITY_INIT_FAILURE);
    EXPECT_EQ(connector.getErrorCode(), SECURITY_INIT_FAILURE);
    // The trace shows the value to configure.
    std::string shown = trace.Find("SHA Fingerprint ");
    std::string hex;
    for (char c : shown.substr(16, 59))
      if (c != ':') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(hex, sshd_.fingerprint());
  }
  setFingerprint(true);
  SshConnector connector("TST");
  EXPECT_EQ(connector.connect(), 0);
  EXPECT_EQ(connector.getErrorCode(), 0);
}

// Remote shells start in the server's own empty home, so that the start files of the
// machine's user (whose messages the terminal mixes into the output) stay out of the runs.
TEST_F(SshdPeer, RunsStartInTheServersOwnHome) {
  SshConnector connector("TST");
  int32_t result = -1;
  EXPECT_EQ(RunRemote(connector, "printf '%s\\n' \"$HOME\"", &result), sshd_.home() + "\r\n");
  EXPECT_EQ(result, 0);
}

TEST_F(SshdPeer, PublicKeyLoginRunsCommandsAndKeepsOutput) {
  qtest::TraceCapture trace;
  SshConnector connector("TST");
  int32_t result = -1;
  EXPECT_EQ(RunRemote(connector, "printf 'a,1\\n'", &result), "a,1\r\n");  // the pty's line end
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(trace.Has("Authentication by public key succeeded"));
  EXPECT_FALSE(trace.Has(kPassphrase));  // the passphrase is never traced

  // Output beyond 16 and 64 KiB, in one line.
  std::string big = RunRemote(connector, "head -c 70000 /dev/zero | tr '\\0' x", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(big, std::string(70000, 'x'));

  // A non-zero exit hands the output back and says so through the error code.
  EXPECT_EQ(RunRemote(connector, "printf 'x,1\\n'; exit 3", &result), "x,1\r\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(connector.getErrorCode(), SCRIPT_NONZERO_RETURN);
  RunRemote(connector, "true", &result);
  EXPECT_EQ(connector.getErrorCode(), OBJECT_ACTIVE);
}

TEST_F(SshdPeer, ConnectionFailuresHaveTheirCodes) {
  struct Case {
    const char* host;
    std::string port;
    int32_t error;
  } cases[] = {
      {"no-such-host.invalid", "22", HOST_NAME_RESOLUTION_FAILED},
      {"127.0.0.1", std::to_string(qtest::FreeLoopbackPort()), NO_RESPONSE_RECEIVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    setenv("SSH_HOSTNAME", c.host, 1);
    setenv("SSH_PORT", c.port.c_str(), 1);
    SshConnector connector("TST");
    EXPECT_EQ(connector.connect(), c.error);
    EXPECT_EQ(connector.getStatus(), 1);
  }
}

// A script group with ssh="true": rows come from the remote command, the pty's carriage
// returns are removed, values go in as one word, and a non-zero exit keeps its rows.
TEST_F(SshdPeer, ScriptGroupRunsRemotely) {
  struct Case {
    const char* command;
    std::vector<std::string> names;
    int32_t error;
  } cases[] = {
      {"printf 'a,1\\nb,2\\n'", {"a", "b"}, OBJECT_ACTIVE},
      {"printf '%s,1\\n' ${QUENDAL_HOME}", {"q u; echo 'x'"}, OBJECT_ACTIVE},
      {"printf 'x,1\\n'; exit 3", {"x"}, SCRIPT_NONZERO_RETURN},
      {"true", {}, OBJECT_ACTIVE},
  };
  setenv("QUENDAL_HOME", "q u; echo 'x'", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ShellQueryClass query("TST", "SCRIPT_REMOTE", c.command, ",", "remote", false, true);
    ASSERT_TRUE(query.isSsh());
    for (const char* name : {"NAME", "COUNT"}) {
      auto* metric = new Metric();
      metric->setPortavaName(name);
      metric->setMetricName(name);
      metric->setRawMetricType(name[0] == 'N' ? STRING_DATA : NUMERIC_64BIT_DATA);
      query.addMetric(metric);
    }
    query.internalCollectData(nullptr);
    std::vector<std::string> names;
    for (ListCursor r = query.getNewResultInstanceCursor(); r.hasMoreElements(); r.setToNext()) {
      auto* row = static_cast<ResultInstance*>(r.getCurrentElement());
      auto* value = static_cast<ResultMetric*>(row->getMetricCursor().getCurrentElement());
      names.push_back(value->getUTF8StringData()->getUTF8Value());
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(query.getPerfErrorCode(), c.error);
    EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  }
  unsetenv("QUENDAL_HOME");
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

// A command file is uploaded into a private directory (0700) with mode 0500, again only
// when its content changed (at once and at the same size included), and after every run
// when the files are deleted each time.
TEST_F(SshdPeer, CommandFilesUploadedWhenChanged) {
  // The command line names the file by its local path; the connector quotes the remote one.
  std::string local = qtest::FreshDirectory("ssh-upload") + "/run.sh";
  std::string command =
      local + "; stat -c %a " + local + "; stat -c %a \"$(dirname " + local + ")\"";
  struct Case {
    bool delete_files;
    int uploads;  // over four runs, the file changed before the third and the fourth
  } cases[] = {{false, 3}, {true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delete_files ? "deleted after each run" : "kept");
    if (c.delete_files) setenv("SSH_DELETE_FILE", "TRUE", 1);
    std::ofstream(local) << "#!/bin/sh\nprintf 'up,1\\n'\n";
    qtest::TraceCapture trace;
    SshConnector connector("TST");
    connector.addCommandFile(local.c_str());
    int32_t result = -1;
    EXPECT_EQ(RunRemote(connector, command, &result), "up,1\r\n500\r\n700\r\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(RunRemote(connector, command, &result), "up,1\r\n500\r\n700\r\n");
    std::ofstream(local) << "#!/bin/sh\nprintf 'up,2\\n'\n";  // same size, same instant
    EXPECT_EQ(RunRemote(connector, command, &result), "up,2\r\n500\r\n700\r\n");
    // A file that got smaller is uploaded again, and nothing of the longer one stays behind.
    std::ofstream(local) << "#!/bin/sh\necho 3\n";
    EXPECT_EQ(RunRemote(connector, command, &result), "3\r\n500\r\n700\r\n");
    EXPECT_EQ(trace.Count("marked for refresh upload"), c.uploads);
    EXPECT_EQ(trace.Count("Deleting "), c.delete_files ? 4 : 0);
  }
  unsetenv("SSH_DELETE_FILE");
}

// Command files of the same base name from two directories keep apart on the remote host;
// the same file named twice is uploaded once.
TEST_F(SshdPeer, CommandFilesOfOneBaseNameKeepApart) {
  std::string first = qtest::FreshDirectory("ssh-same-a") + "/run.sh";
  std::string second = qtest::FreshDirectory("ssh-same-b") + "/run.sh";
  std::ofstream(first) << "#!/bin/sh\nprintf 'a,1\\n'\n";
  std::ofstream(second) << "#!/bin/sh\nprintf 'b,2\\n'\n";
  qtest::TraceCapture trace;
  SshConnector connector("TST");
  for (const std::string& file : {first, second, first}) connector.addCommandFile(file.c_str());
  int32_t result = -1;
  EXPECT_EQ(RunRemote(connector, first + "; " + second, &result), "a,1\r\nb,2\r\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(trace.Count("marked for refresh upload"), 2);
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

class SshdOfferingPasswords : public SshdPeer {
 protected:
  std::string LoginMethods() override {
    return "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
           "PubkeyAuthentication yes\n";
  }
};

// With password logins offered, the password is tried alone: its failure is the result even
// though a key pair is configured.
TEST_F(SshdOfferingPasswords, PasswordTriedFirstAndAlone) {
  qtest::TraceCapture trace;
  SshConnector connector("TST");
  EXPECT_EQ(connector.connect(), AUTHENTICATION_FAILED);
  EXPECT_TRUE(trace.Has("Authentication by password failed!"));
  EXPECT_FALSE(trace.Has("Authentication by public key"));
  EXPECT_FALSE(trace.Has(kPassphrase));
}

// SSH_DISCONNECT_SESSION with any value but FALSE closes the connection after every run;
// each run then connects again.
TEST_F(SshdPeer, DisconnectAfterEveryRun) {
  setenv("SSH_DISCONNECT_SESSION", "no", 1);
  qtest::TraceCapture trace;
  SshConnector connector("TST");
  int32_t result = -1;
  EXPECT_EQ(RunRemote(connector, "printf 'a,1\\n'", &result), "a,1\r\n");
  EXPECT_EQ(RunRemote(connector, "printf 'b,2\\n'", &result), "b,2\r\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(trace.Count("Authentication by public key succeeded"), 2);
  unsetenv("SSH_DISCONNECT_SESSION");
  if (HasFailure()) std::cerr << "the connector's trace:\n" << trace.Text();
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

// A remote command that overruns reports TIMEOUT and keeps the shared connector busy; the
// next collection waits its turn on the connection and recovers once the command has ended.
TEST_F(SshdPeer, RemoteTimeoutThenRecovery) {
  std::string flag = qtest::FreshDirectory("ssh-timeout") + "/running";
  std::ofstream(flag) << "x";
  std::string command = "while [ -e " + flag + " ]; do sleep 0.2; done; printf 'ok,1\\n'";
  setenv("GNX_DP_SCRIPT_TIMEOUT", "10", 1);
  ShellQueryClass query("TST", "SCRIPT_REMOTE_SLOW", command.c_str(), ",", "slow", false, true);
  unsetenv("GNX_DP_SCRIPT_TIMEOUT");
  ASSERT_TRUE(query.isSsh());
  for (const char* name : {"NAME", "COUNT"}) {
    auto* metric = new Metric();
    metric->setPortavaName(name);
    metric->setMetricName(name);
    metric->setRawMetricType(name[0] == 'N' ? STRING_DATA : NUMERIC_64BIT_DATA);
    query.addMetric(metric);
  }
  query.internalCollectData(nullptr);
  EXPECT_EQ(query.getPerfErrorCode(), TIMEOUT);
  EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(query.outstandingCommandCount(), 1);

  ASSERT_EQ(unlink(flag.c_str()), 0);
  query.internalCollectData(nullptr);
  EXPECT_EQ(query.getPerfErrorCode(), OBJECT_ACTIVE);
  EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  EXPECT_EQ(query.getNewResultInstanceCursor().hasMoreElements(), true);
  query.internalCollectData(nullptr);  // the ended overrun is cleaned up now
  EXPECT_EQ(query.outstandingCommandCount(), 0);
  EXPECT_EQ(query.getPerfErrorCode(), OBJECT_ACTIVE);
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

// A subnode copy's connector reads the subnode's section; without one it loads nothing and
// the copy runs its command locally.
TEST_F(SshdPeer, SubnodeConnectorsReadTheirSection) {
  setenv("XDP_PRODUCT_CODE", "q44", 1);
  ConfigMap& map = ConfigMap::instance();
  map.setEnvProperty(kProductCodeProperty, "q44", true, false);
  ASSERT_EQ(map.addSection("SSHSUB", "far"), 1);
  map.setSubnodeProperty("SSHSUB", 1, "SSH_PORT", std::to_string(sshd_.port()).c_str(), false);
  setenv("SSH_PORT", "1", 1);  // the section's port wins over the environment

  SshConnector configured("TST", "SSHSUB", "far");
  EXPECT_EQ(configured.getStatus(), 0);
  EXPECT_EQ(configured.connect(), 0);

  qtest::TraceCapture trace;
  SshConnector missing("TST", "SSHSUB", "nowhere");
  EXPECT_EQ(missing.getStatus(), 1);
  EXPECT_EQ(missing.getErrorCode(), SUBNODE_NOT_FOUND_IN_CONFIG);
  EXPECT_TRUE(trace.Has("Could not find config index for subnode AG"));
  unsetenv("XDP_PRODUCT_CODE");
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

// SSH_PASSWORD given as a cipher tag of the key file: the deciphered passphrase opens the
// private key, and neither form is traced. A tag that cannot be deciphered fails the login
// without trying the tag itself as the passphrase.
TEST_F(SshdPeer, EncipheredPasswordIsDeciphered) {
  std::string keys = qtest::FreshDirectory("ssh-keys");
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  std::vector<unsigned char> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 5 + 1);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  std::string tag;
  ASSERT_TRUE(encipherValue(kPassphrase, &tag));
  ASSERT_EQ(tag.front(), '{');

  struct Case {
    std::string password;
    int32_t result;
    const char* traced;
  } cases[] = {
      {tag, 0, "Authentication by public key succeeded"},
      {tag.substr(0, tag.size() - 4) + "AAAA", AUTHENTICATION_FAILED,
       "SSH_PASSWORD could not be deciphered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traced);
    setenv("SSH_PASSWORD", c.password.c_str(), 1);
    qtest::TraceCapture trace;
    SshConnector connector("TST");
    EXPECT_EQ(connector.connect(), c.result);
    EXPECT_TRUE(trace.Has(c.traced));
    EXPECT_FALSE(trace.Has(kPassphrase));
    EXPECT_FALSE(trace.Has(tag.substr(tag.find('}') + 1, 12)));
  }
  unsetenv("KEYFILE_DIR");
}

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

constexpr const char* kPamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
constexpr const char* kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";

// sshd checks passwords through PAM, where pam_wrapper puts pam_matrix and a password file of
// the test's own in place of the system's accounts. The parameter is the one method offered
// besides public keys: "password" or "keyboard-interactive".
class SshdWithPam : public SshdPeer, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string LoginMethods() override {
    bool password = std::string(GetParam()) == "password";
    return std::string("UsePAM yes\nPasswordAuthentication ") + (password ? "yes" : "no") +
           "\nKbdInteractiveAuthentication " + (password ? "no" : "yes") +
           "\nPubkeyAuthentication yes\n";
  }
  std::vector<std::string> SshdEnvironment() override {
    for (const char* library : {kPamMatrix, kPamWrapper})
      EXPECT_EQ(access(library, F_OK), 0) << library << " is missing (libpam-wrapper)";
    std::ofstream(dir_ + "/passdb") << User() << ":" << kAccountPassword << ":sshd\n";
    mkdir((dir_ + "/pam.d").c_str(), 0700);
    std::string matrix = std::string(kPamMatrix) + " passdb=" + dir_ + "/passdb\n";
    std::ofstream(dir_ + "/pam.d/sshd")
        << "auth required " << matrix << "account required " << matrix << "password required "
        << matrix << "session required /lib/x86_64-linux-gnu/security/pam_permit.so\n";
    return {std::string("LD_PRELOAD=") + kPamWrapper, "PAM_WRAPPER=1",
            "PAM_WRAPPER_SERVICE_DIR=" + dir_ + "/pam.d", "PAM_WRAPPER_DISABLE_DEEPBIND=1"};
  }
  static constexpr const char* kAccountPassword = "matrix-Pw 1";
};

// The account's password logs in by the one method offered, even with a key pair set;
// a wrong one fails by that method, with no fall-back to the key.
TEST_P(SshdWithPam, PasswordChecksLogIn) {
  std::string method = GetParam();
  struct Case {
    const char* password;
    int32_t result;
    const char* outcome;
  } cases[] = {{kAccountPassword, 0, "succeeded"}, {"wrong", AUTHENTICATION_FAILED, "failed!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    setenv("SSH_PASSWORD", c.password, 1);
    qtest::TraceCapture trace;
    SshConnector connector("TST");
    int32_t result = -1;
    std::string output = RunRemote(connector, "printf 'in,1\\n'", &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.result == 0 ? "in,1\r\n" : "");
    EXPECT_TRUE(trace.Has("Authentication by " + method + " " + c.outcome));
    EXPECT_FALSE(trace.Has("Authentication by public key"));
    EXPECT_FALSE(trace.Has(c.password));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SshdWithPam,
                         ::testing::Values("password", "keyboard-interactive"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "password" ? "Password"
                                                                        : "KeyboardInteractive";
                         });

}  // namespace
}  // namespace gnxhost

namespace gnxhost {
namespace {

// The processes whose parent is the given one, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  while (dirent* entry = proc ? readdir(proc.get()) : nullptr) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.push_back(pid);
  }
  return children;
}

// The server ends the kept session between runs; the upload before the next run fails with
// a connection failure, and the connector connects again, uploads into a new private
// directory and runs the command there.
TEST_F(SshdPeer, ReconnectsAfterConnectionFailure) {
  std::string local = qtest::FreshDirectory("ssh-reconnect") + "/run.sh";
  std::ofstream(local) << "#!/bin/sh\nprintf 'one,1\\n'\n";
  std::string command = local + "; dirname " + local;
  qtest::TraceCapture trace;
  SshConnector connector("TST");
  connector.addCommandFile(local.c_str());
  int32_t result = -1;
  std::string first = RunRemote(connector, command, &result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(first.substr(0, 7), "one,1\r\n");

  // The session's server processes are sshd's children; only they end, and the test goes
  // on when each has.
  std::vector<pid_t> sessions = ChildrenOf(sshd_.pid());
  ASSERT_FALSE(sessions.empty()) << "no session process under sshd " << sshd_.pid();
  for (pid_t pid : sessions) {
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    kill(pid, SIGKILL);
    if (ended < 0) continue;  // gone already
    pollfd exit{ended, POLLIN, 0};
    EXPECT_EQ(poll(&exit, 1, 30000), 1) << "session process " << pid << " did not end";
    close(ended);
  }
  std::ofstream(local) << "#!/bin/sh\nprintf 'two,2\\n'\n";  // to be uploaded again

  std::string second = RunRemote(connector, command, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(connector.getErrorCode(), OBJECT_ACTIVE);
  EXPECT_EQ(second.substr(0, 7), "two,2\r\n");
  EXPECT_NE(second.substr(7), first.substr(7));  // a new private directory
  EXPECT_TRUE(trace.Has("Error requesting a SCP channel"));
  EXPECT_EQ(trace.Count("Authentication by public key succeeded"), 2);
}

}  // namespace
}  // namespace gnxhost
