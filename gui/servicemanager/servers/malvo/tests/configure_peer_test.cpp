// End to end: a hub in a test home and registry configured through the installer runtime's
// stand-in. The Environment key it installs is read back by Debian's sqlite3 from the
// registry database; the service, whose program is the test service, starts through the
// service manager, runs and stops; the removal with the service-preserve switch keeps the
// service's key and the one without it takes it. Every file the runs wrote and every
// registry row holds the LDAP bind password only as its cipher tag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "malvo_fixture.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qsvc/service_control.h"
#include "qtest/child_process.h"
#include "svcbase/config_app.h"
#include "svcbase/malvo_config_settings.h"
#include "svcmalvo/malvo_object.h"

namespace {

namespace fs = std::filesystem;

constexpr char kService[] = "qa_malvo_hub";
constexpr char kBindPassword[] = "hub-bind-secret";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class ConfigurePeer : public svcmalvo_testing::MalvoCase {
 protected:
  void SetUp() override {
    MalvoCase::SetUp();
    svcbase::SetBatchMode(true);
    fs::create_directories(root_ / "keyfiles");
    ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
    std::vector<unsigned char> key(32, 0x29);
    ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  }
  void TearDown() override {
    qsvc::Control(kService, qsvc::kControlStop);
    svcbase::SetBatchMode(false);
    svcbase::TheConfigApp().servicePreserve = false;
  }

  // The keys of the registry database under the path's start.
  std::vector<std::string> Keys(const std::string& prefix) {
    return Query("SELECT path FROM reg_key WHERE path LIKE '" + prefix + "%' ORDER BY path;");
  }
  // Every row of the registry database, each a line of its key, value name and text.
  std::vector<std::string> Rows(const std::string& where) {
    std::vector<std::string> rows;
    for (const std::string& line :
         Query("SELECT path, name, hex(data) FROM reg_value " + where + " ORDER BY path, name;")) {
      size_t last = line.rfind('|');
      if (last == std::string::npos) continue;
      std::string text = FromHex(line.substr(last + 1));
      if (!text.empty() && text.back() == '\0') text.pop_back();
      rows.push_back(line.substr(0, last) + "|" + text);
    }
    return rows;
  }
  std::vector<std::string> Query(const std::string& sql) {
    const std::string sqlite3 = Env("SVCMALVO_SQLITE3");
    EXPECT_TRUE(!sqlite3.empty() && access(sqlite3.c_str(), X_OK) == 0)
        << "sqlite3 is missing (Debian package sqlite3): " << sqlite3;
    if (sqlite3.empty() || access(sqlite3.c_str(), X_OK) != 0) return {};
    qtest::ChildProcess child(
        {sqlite3, "-batch", "-separator", "|", "-readonly", (root_ / "registry.db").string(), sql});
    EXPECT_TRUE(child.started());
    std::string output;
    EXPECT_TRUE(child.Exchange("", &output, 60));
    EXPECT_EQ(child.Finish(20), 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::map<std::string, std::string> Environment() {
    std::map<std::string, std::string> values;
    for (const std::string& row :
         Rows("WHERE root = 2147483650 AND path = '" + EnvironmentKey() + "'")) {
      size_t first = row.find('|'), second = row.find('|', first + 1);
      values[row.substr(first + 1, second - first - 1)] = row.substr(second + 1);
    }
    return values;
  }
  std::string Record() const { return FileText(server_ / "record.txt"); }
  // Whether the record's lines of the kind ("start" or "stop") reach the count within
  // ten seconds.
  bool WaitForRecord(const std::string& what) const {
    const std::string kind = what.substr(0, what.find(' '));
    const size_t wanted = std::stoul(what.substr(what.find(' ') + 1));
    for (int i = 0; i < 200; ++i) {
      size_t count = 0;
      const std::string text = Record();
      for (size_t at = text.find(kind + " "); at != std::string::npos;
           at = text.find(kind + " ", at + 1))
        ++count;
      if (count >= wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static svcbase::CMalvoConfigSettings Settings() {
    svcbase::CMalvoConfigSettings s;
    for (const auto& [key, value] : std::map<unsigned, std::string>{{1, "IP.PIPE"},
                                                                    {4, "HUB"},
                                                                    {5, "HUB_PEER"},
                                                                    {6, "Y"},
                                                                    {13, "127.0.0.1"},
                                                                    {14, "1918"},
                                                                    {15, "parts.txt"},
                                                                    {16, "INNER"},
                                                                    {49, "Y"},
                                                                    {50, "(uid=%v)"},
                                                                    {51, "dc=example,dc=com"},
                                                                    {52, "cn=validator"},
                                                                    {53, kBindPassword},
                                                                    {54, "127.0.0.1"},
                                                                    {55, "389"}})
      s.SetValue(key, value);
    return s;
  }
};

TEST_F(ConfigurePeer, AHubIsInstalledItsServiceRunsAndTheRemovalsTakeWhatTheyShould) {
  const std::string program = Env("TEST_SERVICE_PROGRAM");
  ASSERT_TRUE(!program.empty() && access(program.c_str(), X_OK) == 0)
      << "the test service program is missing: " << program;
  fs::copy_file(program, server_ / "test_service");
  fs::permissions(server_ / "test_service", fs::perms::owner_all);
  const std::string record = (server_ / "record.txt").string();
  Write("qhbmalvo.ini",
        "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Services]\nAdd=S\n[S]\n"
        "Name=" +
            std::string(kService) +
            "\nPath=@BinPath@\nService=test_service\nStartUpParms=" + kService + " " + record +
            "\nStart=2\n[Local Settings]\nQRP_FAMILIES=@Protocol@\nMALVO_NODEID=@NODEID@\n"
            "QRP_PORTS=1918\n[StartManual]\n[Override Local Settings]\nOVER_ONE=1\n");
  Write("qfnenv", "QBS_LDAP_BIND_PASSWORD=\nMALVO_NODEID=OLD\n");

  svcmalvo::CMalvoObject server(server_.string());
  ASSERT_TRUE(server.Configure(Settings())) << LogText();
  ASSERT_TRUE(server.HasService());
  std::optional<qsvc::ServiceInfo> info = qsvc::Lookup(kService);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->start_type, 3u) << "the descriptor's manual type, over the runtime's 2";

  std::map<std::string, std::string> values = Environment();
  EXPECT_EQ(values["QRP_FAMILIES"].rfind("IP.PIPE PORT:1918 ", 0), 0u)
      << "the transport text: " << values["QRP_FAMILIES"];
  EXPECT_EQ(values["MALVO_NODEID"], "HUB_PEER");
  EXPECT_EQ(values["MALVO_VALIDATE"], "YES");
  EXPECT_EQ(values["QRP_PARTITIONFILE"], "parts.txt");
  EXPECT_EQ(values["QRP_PARTITION"], "INNER");
  EXPECT_EQ(values["OVER_ONE"], "1");

  // The service runs its program and stops.
  ASSERT_TRUE(server.StartService(true)) << LogText();
  EXPECT_TRUE(WaitForRecord("start 1")) << Record();
  EXPECT_TRUE(server.IsStarted());
  ASSERT_TRUE(server.StopService()) << LogText();
  EXPECT_TRUE(WaitForRecord("stop 1")) << Record();

  // A run over the running service stops it first and does not start it again.
  ASSERT_TRUE(server.StartService(true)) << LogText();
  EXPECT_TRUE(WaitForRecord("start 2")) << Record();
  ASSERT_TRUE(server.Configure(Settings())) << LogText();
  EXPECT_TRUE(WaitForRecord("stop 2")) << Record();
  EXPECT_FALSE(server.IsStarted());
  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(kService);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->current_state, uint32_t{qsvc::kStopped});
  EXPECT_EQ(qsvc::Lookup(kService)->start_type, 3u);

  // The removal with the service-preserve switch keeps the service's key only.
  svcbase::TheConfigApp().servicePreserve = true;
  server.Unconfigure(true);
  EXPECT_TRUE(Environment().empty()) << "the nine values and the key gone";
  EXPECT_TRUE(Rows("WHERE path LIKE 'SOFTWARE\\Quendal\\QHB\\%'").empty());
  for (const std::string& key : Keys("SOFTWARE\\Quendal\\QHB\\"))
    EXPECT_EQ(key.find("Environment"), std::string::npos) << key;
  for (const std::string& key : Keys("SOFTWARE\\Quendal\\QHB\\"))
    EXPECT_EQ(key.find("Configuration"), std::string::npos) << key;
  EXPECT_FALSE(Keys("SYSTEM\\CurrentControlSet\\Services\\" + std::string(kService)).empty())
      << "the service's key kept";

  // Configured again, the removal without the switch takes the service's key too.
  svcbase::TheConfigApp().servicePreserve = false;
  svcmalvo::CMalvoObject again(server_.string());
  ASSERT_TRUE(again.Configure(Settings())) << LogText();
  EXPECT_EQ(Environment()["MALVO_NODEID"], "HUB_PEER");
  const std::vector<std::string> configured = Rows("");
  again.Unconfigure(true);
  EXPECT_FALSE(qsvc::Lookup(kService).has_value());
  EXPECT_TRUE(Keys("SYSTEM\\CurrentControlSet\\Services\\" + std::string(kService)).empty());

  // The bind password: its tag in "qfnenv", never the plain text in a file or a row.
  const std::string env = Read("qfnenv");
  EXPECT_NE(env.find("QBS_LDAP_BIND_PASSWORD={"), std::string::npos) << env;
  EXPECT_GE(ExpectInNoFile(kBindPassword), 6);
  ASSERT_FALSE(configured.empty());
  for (const std::string& row : configured)
    EXPECT_EQ(row.find(kBindPassword), std::string::npos) << row;
  const std::string trace = Env("QFN_TRACE_FILE");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(FileText(trace).find(kBindPassword), std::string::npos);
}

}  // namespace
