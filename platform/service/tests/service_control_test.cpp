// Service control over the registry stand-in: lookups, changes that keep what is not
// given, deletion, accounts and the logon right.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qreg/registry.h"
#include "qsvc/service_control.h"

namespace {

void AddService(const char* name, uint32_t type, uint32_t start) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, (std::string("SYSTEM\\CurrentControlSet\\Services\\") + name).c_str(), &key), 0);
  QREG_SetValue(key, "DisplayName", QREG_SZ, "Example agent", 14);
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  QREG_SetValue(key, "Start", QREG_DWORD, &start, 4);
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
}

class Fresh : public testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::path db = std::getenv("QUENDAL_REGISTRY_DB");
    std::filesystem::create_directories(db.parent_path());
    std::filesystem::remove(db);
    std::filesystem::remove(std::getenv("QSVC_LOGON_RIGHTS"));
    std::ofstream(std::getenv("QSVC_ACCOUNTS")) << "EXAMPLE\\svcuser\n";
  }
};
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
  EXPECT_FALSE(qsvc::Lookup("..\\..\\SOFTWARE").has_value());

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

TEST(QsvcServiceControl, AccountsAndTheLogonRight) {
  struct Case {
    const char* account;
    bool exists;
  } cases[] = {{"LocalSystem", true}, {"root", true}, {".\\root", true}, {"EXAMPLE\\svcuser", true},
               {"example\\SVCUSER", true}, {"OTHER\\svcuser", false}, {"no_such_user_here", false}, {"", false},
               {"EXAMPLE\\", false}};
  for (const Case& c : cases) EXPECT_EQ(qsvc::AccountExists(c.account), c.exists) << c.account;
  EXPECT_FALSE(qsvc::HasLogonRight("EXAMPLE\\svcuser"));
  EXPECT_TRUE(qsvc::GrantLogonRight("EXAMPLE\\svcuser"));
  EXPECT_TRUE(qsvc::HasLogonRight("example\\svcuser"));
  EXPECT_TRUE(qsvc::GrantLogonRight("EXAMPLE\\svcuser"));
}

}  // namespace
