// Runs a child entry of the test program in network, mount and host-name namespaces of
// its own, with the test's /etc/hosts and an empty /etc/resolv.conf bound over the
// system's, so that every name resolves from the test's hosts and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace snmp_test {

inline const char* const kTestHosts =
    "127.0.0.1 localhost\n"
    "10.1.2.3 agent3\n"
    "10.1.2.4 host1\n"
    "10.1.2.5 altone\n"
    "10.1.2.6 alttwo\n"
    "10.0.0.9 node9\n"
    "10.1.2.10 host10\n"
    "10.1.2.20 core7\n"
    "127.0.0.2 agentnode\n";

// The child's exit code (its output in *output); a failure to make the namespaces fails
// the calling test with the reason. hosts: the child's /etc/hosts.
inline int RunInNamespace(const std::string& child, std::vector<std::string> environment,
                          std::string* output, const std::string& hosts = kTestHosts) {
  std::string dir = qtest::FreshDirectory("netns");
  EXPECT_FALSE(dir.empty());
  std::ofstream(dir + "/hosts") << hosts;
  std::ofstream(dir + "/resolv.conf") << "";
  environment.push_back("SNMP_TEST_DIR=" + dir);
  environment.push_back("QAV_WORK_PATH=" + dir + "/");
  std::string script = "set -e; ip link set lo up; mount --bind '" + dir +
                       "/hosts' /etc/hosts; mount --bind '" + dir +
                       "/resolv.conf' /etc/resolv.conf; exec \"$0\" --child " + child;
  qtest::ChildProcess process(
      {"unshare", "--net", "--mount", "--uts", "--", "sh", "-c", script, qtest::SelfProgram()},
      environment);
  EXPECT_TRUE(process.started()) << "unshare did not start (util-linux is needed)";
  EXPECT_TRUE(process.Exchange("", output, 120));
  int code = process.Finish(30);
  EXPECT_EQ(code, 0) << "the namespace child " << child
                     << " failed (unshare, mount and ip need root):\n"
                     << *output;
  return code;
}

}  // namespace snmp_test
