// QPL::ServiceConfig: the services a component descriptor ini file lists, and their
// account and desktop flag through the service stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qplprobe/service_config.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"

namespace {

using QPL::String;

std::string Narrow(const String& s) { return static_cast<const char*>(s.c_str()); }
std::string Dir() { return std::filesystem::path(std::getenv("QUENDAL_REGISTRY_DB")).parent_path().string(); }

void AddService(const std::string& name, uint32_t type) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, ("SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), &key), 0);
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
}

class Fresh : public testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(Dir());
    std::filesystem::remove(std::getenv("QUENDAL_REGISTRY_DB"));
    std::filesystem::remove(std::getenv("QSVC_LOGON_RIGHTS"));
    std::ofstream(std::getenv("QSVC_ACCOUNTS")) << "EXAMPLE\\svcuser\n";
    std::ofstream(Dir() + "/kx9rzd.ini") << "[Identity]\nZelProd=KX9\nZelTask=x9\nZelVers=Ver610\n\n"
                                            "[Services]\n  Add=Svc1  \nAdd=Svc2\nAdd=Svc3\n\n"
                                            "[svc1]\nName=q@zeltask@agent\n[Svc2]\nName=other\n[Svc3]\nName=absent\n";
    AddService("qx9agent", 0x10);
    AddService("other", 0x110);
  }
};
testing::Environment* const fresh = testing::AddGlobalTestEnvironment(new Fresh);

TEST(QplServiceConfig, TheListedServicesAndTheirAccount) {
  QPL::ServiceConfig config(String((Dir() + "/kx9rzd.ini").c_str()));
  ASSERT_TRUE(config.isValid());
  std::vector<String> names = config.serviceNames();
  ASSERT_EQ(names.size(), 2u) << "a later service that does not exist is left out";
  EXPECT_EQ(Narrow(names[0]), "qx9agent");
  EXPECT_EQ(Narrow(names[1]), "other");

  String account;
  ASSERT_TRUE(config.getStartupAccount(account));
  EXPECT_EQ(Narrow(account), "LocalSystem");
  ASSERT_TRUE(config.setInteractWithDesktop(true));
  EXPECT_TRUE(config.canInteractWithDesktop());
  EXPECT_EQ(qsvc::Lookup("other")->type & qsvc::kInteractive, qsvc::kInteractive);

  EXPECT_FALSE(config.setStartupAccount(String("nobody_known_here"), String("pw"))) << "unknown account: nothing changes";
  EXPECT_EQ(qsvc::Lookup("qx9agent")->account, "LocalSystem");

  ASSERT_TRUE(config.setStartupAccount(String("root"), String("pw")));
  auto primary = qsvc::Lookup("qx9agent");
  EXPECT_EQ(primary->account, ".\\root") << "the local-host form";
  EXPECT_EQ(primary->type & qsvc::kInteractive, 0u) << "the interactive bit is cleared";
  EXPECT_EQ(qsvc::Lookup("other")->account, ".\\root");
  EXPECT_TRUE(qsvc::HasLogonRight(".\\root"));

  ASSERT_TRUE(config.setStartupAccount(String("EXAMPLE\\svcuser"), String("pw")));
  EXPECT_EQ(qsvc::Lookup("qx9agent")->account, "EXAMPLE\\svcuser");
  ASSERT_TRUE(config.setStartupAccount(String("LocalSystem"), String()));
  EXPECT_EQ(qsvc::Lookup("other")->account, "LocalSystem");
}

TEST(QplServiceConfig, FilesThatNameNoServiceLeaveItNotValid) {
  std::ofstream(Dir() + "/none.ini") << "[Identity]\nZelTask=x9\n";
  std::ofstream(Dir() + "/gone.ini") << "[Services]\nAdd=A\n[A]\nName=not_registered\n";
  for (const char* file : {"/none.ini", "/gone.ini", "/missing.ini"}) {
    QPL::ServiceConfig config(String((Dir() + file).c_str()));
    String account;
    EXPECT_FALSE(config.isValid()) << file;
    EXPECT_FALSE(config.getStartupAccount(account)) << file;
    EXPECT_FALSE(config.setInteractWithDesktop(true)) << file;
  }
}

}  // namespace
