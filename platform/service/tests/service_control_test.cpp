// Service control over the registry stand-in: lookups, changes that keep what is not
// given, deletion, accounts and the logon right.
#include "qsvc/service_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qreg/registry.h"
#include "qsvc/service_dispatcher.h"

namespace {

// Writes neither State nor ProcessId, as for a service that was installed but never ran.
void AddService(const char* name, uint32_t type, uint32_t start) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, (std::string("SYSTEM\\CurrentControlSet\\Services\\") + name).c_str(), &key), 0);
  // The length counts the NUL: 13 characters and 1 make 14, as 11 and 1 make 12 for the account
  // below.
  QREG_SetValue(key, "DisplayName", QREG_SZ, "Example agent", 14);
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  QREG_SetValue(key, "Start", QREG_DWORD, &start, 4);
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
}

// Runs once before the first test and clears what an earlier run left, so that old services and
// granted rights cannot change the results.
class Fresh : public testing::Environment {
 public:
  void SetUp() override {
    // The three variables read in this method must be set by whoever runs the tests, since a path
    // cannot be built from a null pointer.
    std::filesystem::path db = std::getenv("QUENDAL_REGISTRY_DB");
    std::filesystem::create_directories(db.parent_path());
    std::filesystem::remove(db);
    // Without this, the first HasLogonRight check below could find a line from an earlier run.
    std::filesystem::remove(std::getenv("QSVC_LOGON_RIGHTS"));
    std::ofstream(std::getenv("QSVC_ACCOUNTS")) << "EXAMPLE\\svcuser\n";
  }
};
// The call matters, not the variable: it registers the environment during static initialization,
// and the framework takes ownership of the object.
testing::Environment* const fresh = testing::AddGlobalTestEnvironment(new Fresh);

TEST(QsvcServiceControl, LookupChangeDelete) {
  AddService("kx9rzd_inst1", 0x10, 3);
  auto info = qsvc::Lookup("KX9RZD_INST1");
  ASSERT_TRUE(info.has_value()) << "names compare without regard to case";
  EXPECT_EQ(info->display_name, "Example agent");
  EXPECT_EQ(info->type, 0x10u);
  EXPECT_EQ(info->start_type, 3u);
  EXPECT_EQ(info->account, "LocalSystem");
  EXPECT_FALSE(qsvc::Lookup("missing").has_value());
  // The backslashes make ValidName refuse this name, so no key outside the services is opened.
  EXPECT_FALSE(qsvc::Lookup("..\\..\\SOFTWARE").has_value());

  // Only the type is given here and only the account and password below, so each call shows that
  // the other's value survives.
  ASSERT_TRUE(qsvc::ChangeConfig("kx9rzd_inst1", 0x110u, std::nullopt, std::nullopt));
  info = qsvc::Lookup("kx9rzd_inst1");
  EXPECT_EQ(info->type, 0x110u);
  EXPECT_EQ(info->account, "LocalSystem") << "kept";
  ASSERT_TRUE(qsvc::ChangeConfig("kx9rzd_inst1", std::nullopt, std::string(".\\svcuser"), std::string("secret")));
  info = qsvc::Lookup("kx9rzd_inst1");
  EXPECT_EQ(info->account, ".\\svcuser");
  EXPECT_EQ(info->type, 0x110u) << "kept";
  EXPECT_FALSE(qsvc::ChangeConfig("missing", 1u, std::nullopt, std::nullopt));

  EXPECT_TRUE(qsvc::Delete("kx9rzd_inst1"));
  EXPECT_FALSE(qsvc::Lookup("kx9rzd_inst1").has_value());
  EXPECT_TRUE(qsvc::Delete("kx9rzd_inst1")) << "an absent service counts as deleted";
}

// The state and process a service's wrapper recorded, as SetServiceStatus writes them.
void RecordState(const char* name, const char* display, uint32_t state, uint32_t pid) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(
      QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                     (std::string("SYSTEM\\CurrentControlSet\\Services\\") + name).c_str(), &key),
      0);
  QREG_SetValue(key, "DisplayName", QREG_SZ, display,
                static_cast<uint32_t>(std::strlen(display) + 1));
  QREG_SetValue(key, "ProcessId", QREG_DWORD, &pid, 4);
  // Written last, in the same order as a real report.
  QREG_SetValue(key, "State", QREG_DWORD, &state, 4);
  QREG_CloseKey(key);
}

// A process id that was just freed: a child that has ended and been reaped.
uint32_t EndedPid() {
  pid_t child = fork();
  // _exit leaves the child at once, without running the exit handlers or flushing the buffers it
  // shares with the test program.
  if (child == 0) _exit(0);
  // Collecting the child removes its process table entry, so ProcessAlive gets its answer from
  // kill and not from the zombie state.
  waitpid(child, nullptr, 0);
  return static_cast<uint32_t>(child);
}

TEST(QsvcServiceControl, ListingShowsStateAndProcessWhileTheProcessLives) {
  const uint32_t ended = EndedPid();
  RecordState("zq_live", "Zq live service", qsvc::kRunning, static_cast<uint32_t>(getpid()));
  RecordState("zq_killed", "Zq killed service", qsvc::kRunning, ended);
  RecordState("zq_pending", "Zq pending service", qsvc::kStopPending, ended);
  // The process lives, yet the entry must show pid 0, because the recorded state already says
  // stopped.
  RecordState("zq_stopped", "Zq stopped service", qsvc::kStopped, static_cast<uint32_t>(getpid()));
  // Unless the tests run with the right to signal process 1, kill answers EPERM here, which must
  // count as alive.
  RecordState("zq_init", "Zq pid one", qsvc::kRunning, 1);
  AddService("zq_never", 0x10, 3);  // installed, never started

  struct Expected {
    const char* name;
    const char* display;
    uint32_t state;
    // The rows stand in name order, which the listing must follow although the services were added
    // in another order.
    uint32_t pid;
  } expected[] = {
      {"zq_init", "Zq pid one", qsvc::kRunning, 1},  // another user's process still lives
      {"zq_killed", "Zq killed service", qsvc::kStopped, 0},
      {"zq_live", "Zq live service", qsvc::kRunning, static_cast<uint32_t>(getpid())},
      {"zq_never", "Example agent", qsvc::kStopped, 0},
      {"zq_pending", "Zq pending service", qsvc::kStopped, 0},
      {"zq_stopped", "Zq stopped service", qsvc::kStopped, 0},
  };
  std::vector<qsvc::ServiceEntry> listed;
  // Only this test's prefix is compared, so other services in the registry do not disturb the
  // count.
  for (const qsvc::ServiceEntry& entry : qsvc::ListServices())
    if (entry.name.rfind("zq_", 0) == 0) listed.push_back(entry);
  // Must stop the test on a mismatch, because the loop below uses the listing's size to index the
  // expected rows.
  ASSERT_EQ(listed.size(), std::size(expected));
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(listed[i].name, expected[i].name);
    EXPECT_EQ(listed[i].display_name, expected[i].display);
    EXPECT_EQ(listed[i].state, expected[i].state);
    EXPECT_EQ(listed[i].pid, expected[i].pid);
  }
  // Removes the services again so that later tests do not find them.
  for (const char* name :
       {"zq_live", "zq_killed", "zq_pending", "zq_stopped", "zq_init", "zq_never"})
    qsvc::Delete(name);
}

TEST(QsvcServiceControl, AccountsAndTheLogonRight) {
  struct Case {
    const char* account;
    // The rows cover each way to an answer: the built-in account, the user database with and
    // without ".\", and the account list, which ignores case. "EXAMPLE\" fails because nothing
    // follows the backslash.
    bool exists;
  } cases[] = {{"LocalSystem", true}, {"root", true}, {".\\root", true}, {"EXAMPLE\\svcuser", true},
               {"example\\SVCUSER", true}, {"OTHER\\svcuser", false}, {"no_such_user_here", false}, {"", false},
               {"EXAMPLE\\", false}};
  for (const Case& c : cases) EXPECT_EQ(qsvc::AccountExists(c.account), c.exists) << c.account;
  // The order matters: the right is absent first, then granted, then found under another spelling.
  // The last grant takes the early return for a right already held.
  EXPECT_FALSE(qsvc::HasLogonRight("EXAMPLE\\svcuser"));
  EXPECT_TRUE(qsvc::GrantLogonRight("EXAMPLE\\svcuser"));
  EXPECT_TRUE(qsvc::HasLogonRight("example\\svcuser"));
  EXPECT_TRUE(qsvc::GrantLogonRight("EXAMPLE\\svcuser"));
}

}  // namespace
