// The stand-in runtime's run and removal over a registry database and an install home of
// each case's own: tokens, the [Local Settings] sections, expandable values, QFN_ENVPATH,
// services, and the refusals of its input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "qfn/utf8.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "qtest/case_directory.h"
#include "setuprt/setuprt.h"

extern "C" SETUPRT_RunParms* DllRunParms();
extern "C" int DllRun(const char16_t* component, const char16_t* target, int operation,
                      int reserved, const char16_t* parameters);

namespace {

namespace fs = std::filesystem;

std::string g_failures;
void Failure(const char16_t* text) { g_failures += qfn::Utf16ToUtf8(text) + "\n"; }
void Line(const char16_t*) {}

constexpr char kEnvironment[] = "SOFTWARE\\Quendal\\abc\\Ver630\\Primary\\Environment";

class SetuprtRunCase : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "bin");
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", (root_ / "home").c_str(), 1);
    g_failures.clear();
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / "home" / name, std::ios::binary) << text;
    return (root_ / "home" / name).string();
  }
  int Run(const std::string& ini, const std::string& settings, int operation = SETUPRT_RUN) {
    SETUPRT_RunParms* record = DllRunParms();
    std::u16string wideSettings = qfn::Utf8ToUtf16(settings);
    record->settingsFile = wideSettings.c_str();
    record->logMessage = Failure;
    record->logLine = Line;
    std::u16string name = qfn::Utf8ToUtf16(ini);
    int result = DllRun(name.c_str(), u"", operation, 0, operation == SETUPRT_RUN ? u"" : nullptr);
    record->settingsFile = nullptr;
    return result;
  }
  static std::string Value(const std::string& key, const std::string& name,
                           uint32_t* type = nullptr) {
    QREG_HKEY opened = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), QREG_KEY_READ, &opened) != 0)
      return "(no key)";
    char data[512] = {};
    uint32_t found = 0, length = sizeof data - 1;
    int32_t rc = QREG_QueryValue(opened, name.c_str(), &found, data, &length);
    QREG_CloseKey(opened);
    if (type != nullptr) *type = found;
    return rc == 0 ? std::string(data) : "(missing)";
  }
  fs::path root_;
};

const char kIdentity[] =
    "[Identity]\nZelProd=abc\nZelVers=Ver630\nZelTask=Primary\nZelDesc=Abc Agent\n";

TEST_F(SetuprtRunCase, TokensSectionsAndExpandableValues) {
  Write("qvr.ini",
        "[InstallInfo]\nBINPATH=/opt/b\nTYPE=AGENT\nHOSTNAME=hosta\n"
        "Protocol=IP.PIPE PORT:1918\nANSWER_KEY=answer1\nPW={AES256:keyfile:a}c2Vj\n");
  std::string ini =
      Write("temp.ini", std::string(kIdentity) +
                            "[Local Settings]\nA=@binpath@/x\nB=@Protocol@\n"
                            "C=@ZelProd@-@ZELTASK@-@ZelDesc@\nD=@answer_key@\n"
                            "E=@unknown@ and @\nS=@PW@\nA=last\n"
                            "[Other]\nZ=1\n[Local Settings]\nX=%HOME%\n"
                            "X.TYPE=REG_EXPAND_SZ\n[REG:QFN_ENVPATH]\nabc=@BinPath@\n");
  ASSERT_EQ(Run(ini, "qvr.ini"), 0) << g_failures;
  struct Case {
    const char* name;
    const char* value;
    uint32_t type;
  } cases[] = {{"A", "last", QREG_SZ},
               {"B", "IP.PIPE PORT:1918", QREG_SZ},
               {"C", "abc-Primary-Abc Agent", QREG_SZ},
               {"D", "answer1", QREG_SZ},
               {"E", "@unknown@ and @", QREG_SZ},
               {"S", "{AES256:keyfile:a}c2Vj", QREG_SZ},
               {"X", "%HOME%", QREG_EXPAND_SZ},
               {"Z", "(missing)", 0}};
  for (const Case& c : cases) {
    uint32_t type = 0;
    EXPECT_EQ(Value(kEnvironment, c.name, &type), c.value) << c.name;
    if (c.type != 0) EXPECT_EQ(type, c.type) << c.name;
  }
  EXPECT_EQ(Value("SOFTWARE\\Quendal\\QFN_ENVPATH", "abc"), "/opt/b");
  // A second run replaces the old values.
  ini = Write("temp.ini", std::string(kIdentity) + "[Local Settings]\nB=2\n");
  ASSERT_EQ(Run(ini, "qvr.ini"), 0) << g_failures;
  EXPECT_EQ(Value(kEnvironment, "A"), "(missing)");
  EXPECT_EQ(Value(kEnvironment, "B"), "2");
}

TEST_F(SetuprtRunCase, ServicesAndTheirRemoval) {
  Write("qvr.ini", "[InstallInfo]\nTYPE=AGENT\n");
  Write("bin/agent", "#!/bin/sh\n");
  std::string ini = Write("temp.ini", std::string(kIdentity) +
                                          "[Services]\nAdd=S1\n[S1]\nName=qa_svc\nLabel=Abc\n"
                                          "Path=@BinPath@\nService=agent\nStart=2\n"
                                          "StartUpParms=-a 1\n[REG:QFN_ENVPATH]\nabc=x\n");
  ASSERT_EQ(Run(ini, "qvr.ini"), 0) << g_failures;
  ASSERT_TRUE(qsvc::ImagePath("qa_svc"));
  EXPECT_EQ(*qsvc::ImagePath("qa_svc"), (root_ / "home" / "bin" / "agent").string() + " -a 1");
  ASSERT_EQ(Run(ini, "qvr.ini"), 0) << "an existing stopped service is replaced; " << g_failures;
  ASSERT_EQ(Run(ini, "", SETUPRT_REMOVE), 0) << g_failures;
  EXPECT_FALSE(qsvc::Lookup("qa_svc"));
  EXPECT_EQ(Value(kEnvironment, "A"), "(no key)");
  EXPECT_EQ(Value("SOFTWARE\\Quendal\\QFN_ENVPATH", "abc"), "(missing)");
}

// Every file under the case's root with its bytes: the registry's database among them.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// A run refused after it began to write (a service of it runs) leaves the registry, the
// services and every file as they were before it.
TEST_F(SetuprtRunCase, ARunRefusedAfterItsFirstWriteChangesNothing) {
  Write("qvr.ini", "[InstallInfo]\nTYPE=AGENT\n");
  Write("bin/agent", "#!/bin/sh\n");
  const std::string services =
      "[Services]\nAdd=S1\n[S1]\nName=qa_svc\nPath=@BinPath@\nService=agent\n";
  std::string ini = Write("temp.ini", std::string(kIdentity) + "[Local Settings]\nA=1\nB=2\n" +
                                          "[REG:QFN_ENVPATH]\nabc=old\n" + services);
  ASSERT_EQ(Run(ini, "qvr.ini"), 0) << g_failures;
  // The service runs: this process stands for it.
  {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\qa_svc",
                           QREG_KEY_ALL_ACCESS, &key),
              0);
    const uint32_t running = qsvc::kRunning, pid = static_cast<uint32_t>(getpid());
    EXPECT_EQ(QREG_SetValue(key, "State", QREG_DWORD, &running, sizeof running), 0);
    EXPECT_EQ(QREG_SetValue(key, "ProcessId", QREG_DWORD, &pid, sizeof pid), 0);
    QREG_CloseKey(key);
  }
  // New values, one dropped, another service made before the running one is met.
  ini = Write("temp.ini",
              std::string(kIdentity) + "[Local Settings]\nA=changed\nC=3\n" +
                  "[REG:QFN_ENVPATH]\nabc=new\n[Services]\nAdd=S0\nAdd=S1\n[S0]\nName=qa_new\n"
                  "Path=@BinPath@\nService=agent\n[S1]\nName=qa_svc\nPath=@BinPath@\n"
                  "Service=agent\nStartUpParms=-x\n");
  const auto written = Files(root_);
  g_failures.clear();
  EXPECT_EQ(Run(ini, "qvr.ini"), 3);
  EXPECT_NE(g_failures.find("the service qa_svc runs"), std::string::npos) << g_failures;
  EXPECT_EQ(Value(kEnvironment, "A"), "1");
  EXPECT_EQ(Value(kEnvironment, "B"), "2");
  EXPECT_EQ(Value(kEnvironment, "C"), "(missing)");
  EXPECT_EQ(Value("SOFTWARE\\Quendal\\QFN_ENVPATH", "abc"), "old");
  EXPECT_FALSE(qsvc::Lookup("qa_new"));
  ASSERT_TRUE(qsvc::ImagePath("qa_svc"));
  EXPECT_EQ(*qsvc::ImagePath("qa_svc"), (root_ / "home" / "bin" / "agent").string());
  auto after = Files(root_);
  after.erase((root_ / "home" / "temp.ini").string());
  auto expected = written;
  expected.erase((root_ / "home" / "temp.ini").string());
  EXPECT_TRUE(after == expected) << "every file, the registry's database included, as it was";
}

TEST_F(SetuprtRunCase, Refusals) {
  Write("qvr.ini", "[InstallInfo]\nTYPE=AGENT\n");
  struct Case {
    const char* what;
    std::string ini;
    const char* named;
  } cases[] = {
      {"product code", "[Identity]\nZelProd=a;b\nZelVers=V1\nZelTask=P\n", "product code"},
      {"long task", "[Identity]\nZelProd=a\nZelVers=V1\nZelTask=" + std::string(33, 'x') + "\n",
       "task"},
      {"missing version", "[Identity]\nZelProd=a\nZelTask=P\n", "version"},
      {"program outside",
       std::string(kIdentity) + "[Services]\nA=S\n[S]\nName=qa_x\nPath=/bin\nService=sh\n",
       "outside the install home"},
      {"long line",
       std::string(kIdentity) + "[Local Settings]\nA=" + std::string(70000, 'x') + "\n", "64 KiB"},
      {"service name",
       std::string(kIdentity) +
           "[Local Settings]\nA=1\n[Services]\nA=S\n[S]\nName=qa/x\nPath=@BinPath@\nService=a\n",
       "service name"},
      {"large file",
       std::string(kIdentity) +
           [] {
             std::string text;
             for (int i = 0; i < 70; ++i) text += ";" + std::string(60000, 'c') + "\n";
             return text;
           }(),
       "4 MiB"},
      {"many values",
       [] {
         std::string text = kIdentity;
         for (int i = 0; i < 4100; ++i) text += "V" + std::to_string(i) + "=1\n";
         return text;
       }(),
       "4096 values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_failures.clear();
    std::string ini = Write("temp.ini", c.ini);
    EXPECT_NE(Run(ini, "qvr.ini"), 0);
    EXPECT_NE(g_failures.find(c.named), std::string::npos) << g_failures;
  }
  EXPECT_FALSE(qsvc::Lookup("qa_x"));
  EXPECT_EQ(Value(kEnvironment, "A"), "(no key)") << "a refusal writes nothing";
  g_failures.clear();
  EXPECT_NE(Run((root_ / "home" / "none.ini").string(), "qvr.ini"), 0);
  EXPECT_NE(g_failures.find("cannot be read"), std::string::npos);
}

}  // namespace
