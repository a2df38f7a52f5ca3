// The monitoring server's configuration run and its removal over server directories and
// registry databases of each case's own, with the installer runtime's stand-in: the start
// type chosen and restored, the install information, the order of removal and
// installation, a runtime that cannot be loaded or that fails, and the removal's flag.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "malvo_fixture.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "svcbase/config_app.h"
#include "svcbase/malvo_config_settings.h"
#include "svcmalvo/malvo_object.h"

namespace {

namespace fs = std::filesystem;
using svcbase::CMalvoConfigSettings;
using svcmalvo::CMalvoObject;

constexpr char kService[] = "qa_malvorun";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

CMalvoConfigSettings Hub(const std::string& type = "HUB", const std::string& name = "HUB_ONE") {
  CMalvoConfigSettings s;
  for (const auto& [key, value] : std::map<unsigned, std::string>{{1, "IP.PIPE"},
                                                                  {4, type},
                                                                  {5, name},
                                                                  {13, "hubhost"},
                                                                  {14, "1918"},
                                                                  {15, "parts.txt"},
                                                                  {16, "INNER"},
                                                                  {49, "Y"}})
    s.SetValue(key, value);
  return s;
}

class ConfigureRun : public svcmalvo_testing::MalvoCase {
 protected:
  void SetUp() override {
    MalvoCase::SetUp();
    const char* libraries = std::getenv("QUENDAL_LIB_DIR");
    ASSERT_NE(libraries, nullptr) << "QUENDAL_LIB_DIR names no directory of the runtime";
    libraries_ = libraries;
    svcbase::SetBatchMode(true);
    Write("qhbmalvo", "#!/bin/sh\n");
  }
  void TearDown() override {
    svcbase::SetBatchMode(false);
    svcbase::TheConfigApp().servicePreserve = false;
    setenv("QUENDAL_LIB_DIR", libraries_.c_str(), 1);
  }

  // The server's descriptor with its service; manual when asked.
  void Descriptor(bool manual, const std::string& path = "@BinPath@") {
    Write("qhbmalvo.ini",
          "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Services]\nAdd=S\n[S]\n"
          "Name=" +
              std::string(kService) + "\nPath=" + path +
              "\nService=qhbmalvo\nStart=2\n[Local Settings]\nQRP_FAMILIES=@Protocol@\n"
              "MALVO_NODEID=@NODEID@\nQRP_PORTS=1918\n" +
              (manual ? "[StartManual]\n" : "") + "[Override Local Settings]\nOVER_ONE=1\n");
  }
  void RuntimeMissing() { setenv("QUENDAL_LIB_DIR", root_.c_str(), 1); }

  static uint32_t ServiceDword(const char* name) {
    QREG_HKEY key = nullptr;
    uint32_t value = 0, type = 0, length = sizeof value;
    const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\") + kService;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, &key) != 0) return 0;
    QREG_QueryValue(key, name, &type, &value, &length);
    QREG_CloseKey(key);
    return value;
  }
  static void SetServiceDword(const char* name, uint32_t value) {
    QREG_HKEY key = nullptr;
    const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\") + kService;
    ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_ALL_ACCESS, &key), 0);
    ASSERT_EQ(QREG_SetValue(key, name, QREG_DWORD, &value, 4), 0);
    QREG_CloseKey(key);
  }
  static bool EnvironmentKeyExists() {
    QREG_HKEY key = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, EnvironmentKey().c_str(), QREG_KEY_READ, &key) != 0)
      return false;
    QREG_CloseKey(key);
    return true;
  }

  std::string libraries_;
};

// A server without a service is installed directly: no stop, no removal; "qvr.ini" of its
// directory holds only the [InstallInfo] section, owner-only, and the runtime gets it and
// "qvrmalvo.ini" by their full paths. The current directory stays.
TEST_F(ConfigureRun, AServerWithoutAServiceIsInstalledDirectly) {
  Descriptor(false);
  Write("qvr.ini", "[InstallInfo]\nOLD=1\n[Other]\nX=1\n");
  CMalvoObject server(server_.string());
  ASSERT_FALSE(server.HasService());
  const fs::path before = fs::current_path();
  size_t logged = LogText().size();
  ASSERT_TRUE(server.Configure(Hub())) << LogText();
  const std::string log = LogText().substr(logged);
  EXPECT_EQ(fs::current_path(), before);
  const std::string dir = server_.string();
  EXPECT_EQ(Read("qvr.ini"), "[InstallInfo]\nBINPATH=" + dir + "\nDLLPATH=" + dir +
                                 "\nTABLESPATH=" + dir + "\nLOGPATH=" + dir +
                                 "/logs\nTYPE=SERVER\nNODEID=HUB_ONE\nHUB=*LOCAL\n");
  struct stat status {};
  ASSERT_EQ(::stat((server_ / "qvr.ini").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_TRUE(Contains(log, "DllRun component=" + dir + "/qvrmalvo.ini target= operation=0"))
      << log;
  EXPECT_TRUE(Contains(log, "settings=" + dir + "/qvr.ini")) << log;
  EXPECT_TRUE(Contains(log, "mode=1 optionA=0 optionB=0")) << log;
  EXPECT_FALSE(Contains(log, "operation=1")) << "nothing removed";
  EXPECT_FALSE(Contains(log, "operation=2")) << "nothing removed";
  EXPECT_FALSE(Contains(log, "CServiceConfigObject::StopService")) << "nothing stopped";
  EXPECT_TRUE(server.HasService()) << "re-initialised with the new service";
  EXPECT_EQ(server.GetEnvironmentStringValue("MALVO_NODEID"), "HUB_ONE");
  EXPECT_EQ(server.GetEnvironmentStringValue("QRP_PARTITION"), "INNER");
  EXPECT_EQ(ServiceDword("Start"), 2u);
}

// The start type of a configured server's service, or the descriptor's when the service
// has none of 2, 3, 4, is restored in the service and the descriptor; a disabled service
// stays disabled with the descriptor as it was, and an interactive one stays interactive.
TEST_F(ConfigureRun, TheStartTypeIsKept) {
  struct Case {
    const char* what;
    bool manual;            // the descriptor's [StartManual]
    uint32_t serviceStart;  // 0: the first run's, 7: unreadable
    bool interactive;
    uint32_t start;  // afterwards
    bool manualAfter;
    bool descriptorKept;
  } cases[] = {
      {"disabled", true, 4, false, 4, true, true},
      {"unreadable, descriptor manual", true, 7, false, 3, true, false},
      {"unreadable, descriptor automatic", false, 7, false, 2, false, false},
      {"manual service, automatic descriptor", false, 3, true, 3, true, false},
      {"automatic service, manual descriptor", true, 2, false, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qsvc::Delete(kService);
    Descriptor(c.manual);
    {
      CMalvoObject first(server_.string());
      ASSERT_TRUE(first.Configure(Hub())) << LogText();
    }
    SetServiceDword("Start", c.serviceStart);
    if (c.interactive) SetServiceDword("Type", 0x110);
    const std::string descriptor = Read("qhbmalvo.ini");
    CMalvoObject server(server_.string());
    ASSERT_TRUE(server.HasService());
    size_t logged = LogText().size();
    ASSERT_TRUE(server.Configure(Hub())) << LogText();
    const std::string log = LogText().substr(logged);
    EXPECT_TRUE(Contains(log, "operation=2")) << "the old installation removed first: " << log;
    EXPECT_LT(log.find("operation=2"), log.find("operation=0")) << log;
    EXPECT_EQ(ServiceDword("Start"), c.start);
    EXPECT_EQ(ServiceDword("Type") & 0x100, c.interactive ? 0x100u : 0u);
    const std::string after = Read("qhbmalvo.ini");
    if (c.descriptorKept) {
      EXPECT_EQ(after, descriptor);
    }
    EXPECT_EQ(Contains(after, "[StartManual]\n"), c.manualAfter) << after;
    if (c.manualAfter && !c.descriptorKept) {
      EXPECT_TRUE(after.size() >= 14 &&
                  after.compare(after.size() - 14, 14, "[StartManual]\n") == 0)
          << "an empty section: " << after;
    }
    EXPECT_EQ(Contains(log, "Service not auto or manual, no changes made."), c.start == 4) << log;
    EXPECT_FALSE(server.IsStarted()) << "the run does not start the service";
  }
}

// HUB= by the exact "REMOTE" test; a server name holding a blank or a control character
// writes nothing.
TEST_F(ConfigureRun, TheInstallInformation) {
  Descriptor(false);
  CMalvoObject server(server_.string());
  struct Case {
    const char* type;
    const char* name;
    bool written;
    const char* hub;
  } cases[] = {
      {"REMOTE", "RTEMS_A", true, "HUB=*REMOTE\n"}, {"remote", "RTEMS_A", true, "HUB=*LOCAL\n"},
      {"HUB", "HUB_ONE", true, "HUB=*LOCAL\n"},     {"REMOTE", "TWO WORDS", false, ""},
      {"REMOTE", "TAB\tNAME", false, ""},           {"REMOTE", "BELL\aNAME", false, ""},
      {"REMOTE", "DEL\x7fNAME", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("qvr.ini", "old\n");
    EXPECT_EQ(server.UpdateInstallSection(Hub(c.type, c.name)), c.written);
    const std::string text = Read("qvr.ini");
    if (c.written) {
      EXPECT_TRUE(Contains(text, std::string("NODEID=") + c.name + "\n" + c.hub)) << text;
    } else {
      EXPECT_EQ(text, "old\n");
    }
  }
  EXPECT_TRUE(Contains(LogText(), "refused: the server name holds a blank"));
  EXPECT_FALSE(server.Configure(Hub("HUB", "TWO WORDS")));
  EXPECT_FALSE(fs::exists(server_ / "qvrmalvo.ini")) << "no server file after the refusal";
}

// A value that would add a line to a file the run writes, or cut one, is refused before
// anything happens, whatever key of the settings map holds it: the runtime is not loaded,
// nothing is written beside the descriptor, which stays as it was.
TEST_F(ConfigureRun, AValueThatWouldBreakALineIsRefusedWhateverItsKey) {
  Descriptor(false);
  const std::string descriptor = Read("qhbmalvo.ini");
  const std::string bad[] = {"a\nX=1", "a\rb", std::string("a\0b", 3)};
  for (unsigned key = 0; key <= svcbase::kMalvoLastSetting; ++key) {
    for (const std::string& value : bad) {
      SCOPED_TRACE(std::string(svcbase::MalvoSettingName(key)) + " " + value);
      CMalvoObject server(server_.string());
      CMalvoConfigSettings settings = Hub();
      settings.SetValue(key, value);
      ASSERT_EQ(settings.GetValue(key), value);
      EXPECT_FALSE(server.Configure(settings));
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(server_))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"EVANTRALIB", "qhbmalvo", "qhbmalvo.ini"}));
      EXPECT_EQ(Read("qhbmalvo.ini"), descriptor);
    }
  }
  EXPECT_TRUE(fs::is_empty(server_ / "EVANTRALIB"));
  EXPECT_TRUE(Contains(LogText(), "setting IPPIPE_Partition does not fit a line: nothing changed"))
      << LogText();
}

// The descriptor's manual marker: each type's change, the rest of the descriptor kept.
TEST_F(ConfigureRun, TheStartupTypeInTheDescriptor) {
  const std::string body = "[Identity]\r\nZelProd=QHB\r\n[Local Settings]\r\nA=1\r\n";
  struct Case {
    const char* what;
    std::string before;
    long type;
    std::string after;
  } cases[] = {
      {"automatic", body + "[StartManual]\r\nKey=1\r\n[Other]\r\n", 2, body + "[Other]\r\n"},
      {"manual, new", body, 3, body + "[StartManual]\r\n"},
      {"manual, kept", body + "[startmanual]\r\n[Other]\r\n", 3,
       body + "[startmanual]\r\n[Other]\r\n"},
      {"disabled", body + "[StartManual]\r\n", 4, body + "[StartManual]\r\n"},
      {"not set", body, 0, body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("qhbmalvo.ini", c.before);
    CMalvoObject server(server_.string());
    server.SetStartupInINI(c.type);
    EXPECT_EQ(Read("qhbmalvo.ini"), c.after);
  }
}

// A runtime that cannot be loaded changes nothing: the service, its start type, the
// Environment key and every file stay as they were, and the run answers false.
TEST_F(ConfigureRun, ARuntimeThatCannotLoadChangesNothing) {
  Descriptor(true);
  {
    CMalvoObject first(server_.string());
    ASSERT_TRUE(first.Configure(Hub())) << LogText();
  }
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(server_))
    if (entry.is_regular_file()) files[entry.path()] = FileText(entry.path());
  CMalvoObject server(server_.string());
  ASSERT_TRUE(server.HasService());
  RuntimeMissing();
  size_t logged = LogText().size();
  CMalvoConfigSettings other = Hub("REMOTE", "OTHER_NAME");
  EXPECT_FALSE(server.Configure(other));
  EXPECT_TRUE(Contains(LogText().substr(logged), "QMXCF7050E")) << LogText().substr(logged);
  EXPECT_TRUE(server.HasService());
  EXPECT_TRUE(qsvc::Lookup(kService).has_value());
  EXPECT_EQ(ServiceDword("Start"), 3u);
  EXPECT_EQ(server.GetEnvironmentStringValue("MALVO_NODEID"), "HUB_ONE");
  EXPECT_EQ(server.GetEnvironmentStringValue("QRP_PARTITION"), "INNER");
  for (const auto& [path, text] : files) EXPECT_EQ(FileText(path), text) << path;
}

// A runtime that loads but whose installation fails leaves the server unconfigured: the
// old installation was removed first (its service kept), and the run answers false.
TEST_F(ConfigureRun, ARuntimeWhoseRunFailsLeavesTheServerUnconfigured) {
  Descriptor(false);
  {
    CMalvoObject first(server_.string());
    ASSERT_TRUE(first.Configure(Hub())) << LogText();
  }
  // A program outside the install home: the stand-in refuses the installation.
  Descriptor(false, "/usr/bin");
  CMalvoObject server(server_.string());
  ASSERT_TRUE(server.HasService());
  size_t logged = LogText().size();
  EXPECT_FALSE(server.Configure(Hub()));
  const std::string log = LogText().substr(logged);
  EXPECT_TRUE(Contains(log, "operation=2")) << log;
  EXPECT_TRUE(Contains(log, "the installer runtime failed")) << log;
  EXPECT_FALSE(server.HasService());
  EXPECT_FALSE(EnvironmentKeyExists()) << "the old installation is gone";
  EXPECT_TRUE(qsvc::Lookup(kService).has_value()) << "a run's removal keeps the service";
}

// The removal: the nine values and the overrides deleted in order, the service's start type
// written into the descriptor, and the runtime's flag: the caller's, 0 with the
// service-preserve switch.
TEST_F(ConfigureRun, TheRemovalAndItsFlag) {
  struct Case {
    bool removeService;
    bool preserve;
    int operation;
    bool serviceKept;
  } cases[] = {{true, false, 1, false},
               {true, true, 2, true},
               {false, false, 2, true},
               {false, true, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.removeService) + std::to_string(c.preserve));
    qsvc::Delete(kService);
    Descriptor(true);
    {
      CMalvoObject first(server_.string());
      ASSERT_TRUE(first.Configure(Hub())) << LogText();
    }
    SetServiceDword("Start", 2);
    CMalvoObject server(server_.string());
    ASSERT_TRUE(server.HasService());
    svcbase::TheConfigApp().servicePreserve = c.preserve;
    size_t logged = LogText().size();
    EXPECT_TRUE(server.Unconfigure(c.removeService));
    const std::string log = LogText().substr(logged);
    EXPECT_TRUE(Contains(log, "operation=" + std::to_string(c.operation))) << log;
    EXPECT_EQ(qsvc::Lookup(kService).has_value(), c.serviceKept);
    EXPECT_FALSE(server.HasService());
    EXPECT_FALSE(EnvironmentKeyExists());
    EXPECT_FALSE(Contains(Read("qhbmalvo.ini"), "[StartManual]")) << "the service's type 2";
    size_t at = 0;
    for (const char* name :
         {"QRP_PORTS", "QRPFC_ALIAS", "QRPFC_MODE", "QRPFC_TPNAME", "QRP_FAMILIES",
          "QRP_PARTITIONFILE", "QRP_PARTITION", "MALVO_VALIDATE", "QOP_DIRECTORY", "OVER_ONE"}) {
      size_t found = log.find(
          std::string("CServiceConfigObject::DeleteEnvironmentValue method entry: ") + name + "\n",
          at);
      EXPECT_NE(found, std::string::npos) << name << " in order: " << log;
      if (found != std::string::npos) at = found;
    }
    EXPECT_LT(at, log.find("operation=")) << "the values before the runtime's removal";
  }
}

}  // namespace
