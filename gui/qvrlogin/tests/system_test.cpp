// The identities, capabilities and inventory this program finds, against what the
// system's own tools print in the same run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qfn/system_error.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qvrlogin/capability_names.h"
#include "qvrlogin/gathering.h"
#include "qvrlogin/sid.h"
#include "qvrlogin/sys_info.h"
#include "qvrlogin/token.h"
#include "tool_output.h"

namespace {

namespace fs = std::filesystem;
using qvrlogin::Sid;
using qvrlogin_test::FirstWord;
using qvrlogin_test::Output;

TEST(QvrloginSystem, SystemAccountsAgreeWithGetent) {
  const std::string host = FirstWord(Output({"hostname"}));
  const uid_t uid = getuid();
  const std::string user = FirstWord(Output({"id", "-un"}));
  const auto userAccount = qvrlogin::LookupSystemSid(qvrlogin::UserSid(uid));
  ASSERT_TRUE(userAccount.has_value());
  EXPECT_EQ(userAccount->name, user);
  EXPECT_EQ(userAccount->domain, host);
  EXPECT_EQ(userAccount->use, qvrlogin::SidUse::kUser);
  const std::string groupLine = FirstWord(Output({"getent", "group", std::to_string(getgid())}));
  const auto groupAccount = qvrlogin::LookupSystemSid(qvrlogin::GroupSid(getgid()));
  ASSERT_TRUE(groupAccount.has_value());
  EXPECT_EQ(groupAccount->name, groupLine.substr(0, groupLine.find(':')));
  EXPECT_EQ(groupAccount->use, qvrlogin::SidUse::kGroup);
  const auto admins = qvrlogin::LookupSystemSid(qvrlogin::AdministratorsSid());
  ASSERT_TRUE(admins.has_value());
  EXPECT_EQ(admins->domain, "BUILTIN");
  // A uid nobody has and a logon SID are unknown.
  EXPECT_FALSE(qvrlogin::LookupSystemSid(qvrlogin::UserSid(3999999999u)).has_value());
  EXPECT_FALSE(qvrlogin::LookupSystemSid(qvrlogin::LogonSid(1)).has_value());
}

TEST(QvrloginSystem, CapabilityNamesAgreeWithCapsh) {
  // capsh decodes a mask into the kernel's names; the kernel's own last one must be named.
  const std::string last = FirstWord(Output({"cat", "/proc/sys/kernel/cap_last_cap"}));
  ASSERT_FALSE(last.empty());
  EXPECT_GE(qvrlogin::LastKnownCapability(), std::stoi(last));
  for (int cap = 0; cap <= std::stoi(last); ++cap) {
    char mask[32];
    std::snprintf(mask, sizeof mask, "--decode=0x%llx", 1ULL << cap);
    const std::string decoded = FirstWord(Output({"capsh", mask}));
    EXPECT_EQ(decoded.substr(decoded.find('=') + 1), qvrlogin::CapabilityName(cap).value_or("?"))
        << cap;
  }
  EXPECT_FALSE(qvrlogin::CapabilityName(-1).has_value());
  EXPECT_FALSE(qvrlogin::CapabilityName(qvrlogin::LastKnownCapability() + 1).has_value());
}

TEST(QvrloginSystem, ProcessTokenAgreesWithIdAndProcStatus) {
  const qvrlogin::Token token = qvrlogin::TokenOfProcess();
  ASSERT_TRUE(token.user && token.groups);
  const std::string uid = Output({"id", "-u"});
  EXPECT_EQ(qvrlogin::SidText(*token.user) + "\n", "S-1-22-1-" + uid);
  std::istringstream ids(Output({"id", "-G"}));
  for (std::string gid; ids >> gid;) {
    const Sid sid = qvrlogin::GroupSid(std::stoul(gid));
    EXPECT_TRUE(std::any_of(token.groups->begin(), token.groups->end(),
                            [&](const qvrlogin::TokenGroup& g) { return g.sid == sid; }))
        << gid;
  }
  std::ifstream sessionFile("/proc/self/sessionid");
  uint32_t session = 0;
  ASSERT_TRUE(sessionFile >> session);
  const qvrlogin::TokenGroup& logon = token.groups->back();
  EXPECT_EQ(logon.sid, qvrlogin::LogonSid(session));
  EXPECT_EQ(logon.attributes, 0xC0000007u);
  // The effective capabilities capsh prints for this process's mask.
  std::ifstream status("/proc/self/status");
  std::string line, effective;
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0) effective = line.substr(line.find_first_not_of(" \t", 7));
  std::string enabled;
  for (const auto& p : token.privileges)
    if (p.attributes & qvrlogin::kPrivilegeEnabled)
      enabled += "," + qvrlogin::CapabilityName(p.capability).value_or("?");
  std::string decoded = Output({"capsh", "--decode=0x" + effective});
  decoded = decoded.substr(decoded.find('=') + 1);
  decoded.erase(decoded.find_last_not_of('\n') + 1);
  EXPECT_EQ(enabled.empty() ? "" : enabled.substr(1), decoded);
  if (getuid() == 0) {
    EXPECT_EQ(token.groups->end()[-2].sid, qvrlogin::AdministratorsSid());
  }
}

// Run twice: here, and again in a mount namespace whose /etc/os-release is a FIFO.
TEST(QvrloginSystem, AFailedStageReportsTheErrnoOfItsRead) {
  if (std::getenv("QVRLOGIN_OS_RELEASE_IS_FIFO") != nullptr) {
    qvrlogin::SysInfo info;
    EXPECT_EQ(qvrlogin::GatherSysInfo(info, nullptr), EINVAL);
    qvrlogin::GatherRequest request{"", "", false, true};
    const qvrlogin::GatherResult result = qvrlogin::RunGathering(request, nullptr);
    EXPECT_EQ(
        result.text,
        icu::UnicodeString::fromUTF8(qfn::SystemErrorText(EINVAL) + "\r\n").getTerminatedBuffer());
    EXPECT_FALSE(result.inventory.has_value());
    return;
  }
  const std::string fifo = qtest::NamedDirectory("ns", true) + "/os-release";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto run = qtest::RunProgram(
      {"unshare", "--mount", "sh", "-c",
       "mount --bind " + fifo + " /etc/os-release && QVRLOGIN_OS_RELEASE_IS_FIFO=1 exec " + self +
           " --gtest_filter=QvrloginSystem.AFailedStageReportsTheErrnoOfItsRead"},
      "", 60);
  ASSERT_TRUE(run.has_value()) << "unshare --mount (util-linux, root) is missing or the run failed";
  EXPECT_NE(run->find("[  PASSED  ] 1 test"), std::string::npos) << *run;
}

TEST(QvrloginSystem, GatheringAgreesWithTheSystemsTools) {
  qvrlogin::SysInfo info;
  int unresolved = 0;
  ASSERT_EQ(qvrlogin::GatherSysInfo(info, [&](const std::string&) { ++unresolved; }), 0);
  EXPECT_EQ(info.hostName, FirstWord(Output({"hostname"})));
  const std::string hosts = Output({"getent", "ahostsv4", info.hostName});
  EXPECT_EQ(info.hostAddress, FirstWord(hosts));
  EXPECT_EQ(unresolved, 0);
  EXPECT_EQ(std::to_string(info.processors), FirstWord(Output({"nproc"})));
  EXPECT_EQ(info.userName, FirstWord(Output({"id", "-un"})));
  const std::string model = qvrlogin_test::CpuModelName();
  EXPECT_EQ(info.processorName, model.empty() ? "Unavailable" : model);
  std::istringstream free(Output({"free", "-b"}));
  std::string line, label;
  uint64_t total = 0, used = 0, freeBytes = 0;
  std::getline(free, line);
  ASSERT_TRUE(std::getline(free, line));
  std::istringstream(line) >> label >> total;
  EXPECT_EQ(label, "Mem:");
  EXPECT_EQ(info.totalPhysical, total);
  ASSERT_TRUE(std::getline(free, line));
  std::istringstream(line) >> label >> total >> used >> freeBytes;
  EXPECT_EQ(label, "Swap:");
  EXPECT_EQ(info.totalPageFile, total);
  EXPECT_NEAR(double(info.availablePageFile), double(freeBytes), 64 << 20);
  EXPECT_GT(info.totalVirtual, info.availableVirtual);
  // The description is the os-release name and the kernel release.
  EXPECT_TRUE(info.osDescription.ends_with(" " + FirstWord(Output({"uname", "-r"}))))
      << info.osDescription;
  EXPECT_EQ(info.browserDescription, qvrlogin::kNoBrowserText);
  EXPECT_EQ(info.javaCurrentVersion, qvrlogin::kNoJavaText);
}

}  // namespace
