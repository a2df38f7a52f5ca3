// Install tasks and the installed-agents inventory in a hosting agent, driven by the
// monitoring-server double: a restarting install reports before its installer starts and
// is completed after the host restarts; the inventory table's rows for a table of
// inventory-program outputs; and a bundle sent into the depot, installed and then listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

namespace fs = std::filesystem;
using qtest::Field;
using qtest::QuotedField;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char kHeader[] = "\"ProdCode\",\"Description\",\"Platform\",\"Version\",\"Release\"";

class DeployHostInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("deploy_install_peer", true);
    home_ = fs::path(dir_) / "home";
    installer_ = home_ / "INSTALLMOVANTA";
    depot_ = dir_ + "/depot/";
    fs::create_directories(installer_ / "Batch");
    fs::create_directories(depot_);
    fs::copy_file(QVRCLI_DOUBLE, installer_ / "Batch" / "qvrcli");
    fs::copy_file(INSTALLER_DOUBLE, installer_ / "setup");
    fs::copy_file(QVRCINFO_DOUBLE, installer_ / "qvrcinfo");
    hub_ = qtest::StartOnFreeUdpPort(
        {QGN_MONITOR_DOUBLE, "-name", "HUB", "-attributes", ATTRLIB_DIR}, {}, dir_, &hubPort_);
    ASSERT_TRUE(hub_ != nullptr) << "the monitoring-server double did not start";
  }

  std::unique_ptr<qtest::ChildProcess> StartHost(std::vector<std::string> extra = {}) {
    std::vector<std::string> env{"VEXO_HOSTNAME=DEPNODE",
                                 "VEXO_IP_PORT=0",
                                 "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort_ + "]",
                                 "JQ_MALVODIRECT=Y",
                                 "QUENDAL_HOME=" + home_.string(),
                                 "MOVANTADEPLOY_AGENTDEPOT=" + depot_,
                                 "INSTALLER_DOUBLE_RECORD=" + dir_ + "/record",
                                 "QPL_TEST_HOST_SHORT_PAUSES=Y",
                                 "QFN_RAS1=ERROR",
                                 "QFN_TRACE_FILE=" + dir_ + "/trace.log"};
    env.insert(env.end(), extra.begin(), extra.end());
    auto host =
        std::make_unique<qtest::ChildProcess>(std::vector<std::string>{DEPLOY_HOST}, env, dir_);
    EXPECT_NE(hub_->WaitFor("REGISTER", 30), "") << hub_->seen();
    EXPECT_NE(hub_->WaitFor("HEARTBEAT", 30), "") << hub_->seen();
    return host;
  }

  std::string Start(const std::string& command) {
    hub_->Send(command);
    const std::string started = hub_->WaitFor("STARTED", 30);
    EXPECT_EQ(Field(started, "status"), "0x00000000") << command << "\n" << hub_->seen();
    return Field(started, "proxy");
  }

  // The decoded rows of the sample of request proxy (its SAMPLE line and the lines after
  // it); empty when no sample came in time.
  std::vector<std::string> SampleRows(const std::string& proxy, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::istringstream lines(hub_->seen());
      std::vector<std::string> rows;
      bool ours = false, found = false;
      size_t expected = 0;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SAMPLE ", 0) == 0) {
          ours = !found && Field(line, "proxy") == proxy;
          if (ours) {
            found = true;
            expected = std::stoul(Field(line, "rows"));
          }
        } else if (ours && line.rfind("DECODED ", 0) == 0) {
          rows.push_back(line);
        } else {
          ours = false;
        }
      }
      if (found && rows.size() == expected) return rows;
      if (std::chrono::steady_clock::now() >= until) return rows;
      hub_->ReadLine(1);
    }
  }

  // The index-th decoded row of table that request proxy received, or "".
  std::string DecodedRow(const std::string& proxy, const std::string& table, int seconds,
                         size_t index = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::istringstream lines(hub_->seen());
      bool ours = false;
      size_t found = 0;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SAMPLE ", 0) == 0) ours = Field(line, "proxy") == proxy;
        if (ours && line.rfind("DECODED ", 0) == 0 &&
            line.find(" " + table + " ") != std::string::npos && found++ == index)
          return line;
      }
      if (std::chrono::steady_clock::now() >= until) return "";
      hub_->ReadLine(1);
    }
  }

  std::string dir_, hubPort_, depot_;
  fs::path home_, installer_;
  std::unique_ptr<qtest::ChildProcess> hub_;
};

TEST_F(DeployHostInstall, ARestartingInstallReportsFirstAndIsCompletedAfterTheRestart) {
  for (const char* code : {"cl", "mx", "wd"}) fs::create_directories(depot_ + code);
  const std::string rowSeen = dir_ + "/row_seen";
  auto host = StartHost({"INSTALLER_DOUBLE_WAIT_FOR=" + rowSeen, "INSTALLER_DOUBLE_EXIT=3"});
  const std::string watch = Start("event DEPNODE Status QPL QNHDYST 0 -");
  const std::string request = Start(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:INSTALL TRANSID:EQ:T1 PRODUCT:EQ:wd "
      "VERSION:EQ:06.10.00 OPTIONAL:EQ:REQUIRES_RESTART \"CONTEXT:EQ:" +
      (installer_ / "setup").string() + " \\\"two words\\\" -s |DEPLOYDIR|/x_Silent_Install.txt\"");
  EXPECT_EQ(Field(DecodedRow(request, "QNHREQT", 30), "Return_Code"), "0") << hub_->seen();
  const std::string reported = DecodedRow(watch, "QNHDYST", 30);
  EXPECT_EQ(Field(reported, "Return_Code"), "0") << hub_->seen();
  EXPECT_EQ(Field(reported, "Transaction_ID"), "T1");
  std::ofstream(rowSeen) << "the status row reached the server";
  // The installer waits for that mark at its start: it records whether it came first.
  for (int i = 0; i < 200 && !fs::exists(depot_ + "rc.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 100 && fs::exists(depot_ + "runcmd.bat"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadAll(dir_ + "/record"),
            "seen\nrun[two words][-s][" + depot_ + "wd/06.10.00/x_Silent_Install.txt]\n");
  EXPECT_EQ(ReadAll(depot_ + "rc.txt"), "3\n");
  for (const char* gone : {"cl", "mx", "wd", "runcmd.bat"})
    EXPECT_FALSE(fs::exists(depot_ + gone)) << gone;

  // The installer restarts the hosting agent; the server then completes the install.
  host.reset();
  host = StartHost();
  const std::string complete =
      Start("report DEPNODE QPL QNHREQT - COMMAND:EQ:COMPLETE_INSTALL TRANSID:EQ:T2");
  const std::string answer = DecodedRow(complete, "QNHREQT", 30);
  EXPECT_EQ(Field(answer, "Return_Code"), "1031") << hub_->seen();
  EXPECT_EQ(QuotedField(answer, "Message_Parameters"), depot_ + "rc.txt,3");
}

TEST_F(DeployHostInstall, InventoryRowsForEachProgramOutput) {
  auto host = StartHost();
  const std::string h = kHeader;
  struct Case {
    const char* what;
    std::string output;
    int exitCode;
    std::vector<std::string> rows;  // Product|Description|Platform|Version|Release
  };
  const Case cases[] = {
      {"banner before the header",
       "qvrcinfo 1.0\n\"xx\",\"before\",\"p\",\"1\",\"2\"\n" + h +
           "\n\"ux\",\"Unix agent\",\"li6263\",\"06.10.00\",\"100\"\n",
       0,
       {"ux|Unix agent|li6263|06.10.000|100"}},
      {"header only", h + "\n", 0, {}},
      {"CRLF ends and a blank line",
       h + "\r\n\"ux\",\"Unix\",\"li\",\"1.0\",\"r1\"\r\n\r\n\"lq\",\"Linux\",\"lx\",\"2.0\","
           "\"r2\"\r\n",
       0,
       {"ux|Unix|li|1.0|r1", "lq|Linux|lx|2.0|r2"}},
      {"two equal lines",
       h + "\n\"ux\",\"U\",\"li\",\"1\",\"r\"\n\"ux\",\"U\",\"li\",\"1\",\"r\"\n",
       0,
       {"ux|U|li|1|r"}},
      {"lines differing in Release",
       h + "\n\"ux\",\"U\",\"li\",\"1\",\"r1\"\n\"ux\",\"U\",\"li\",\"1\",\"r2\"\n",
       0,
       {"ux|U|li|1|r1", "ux|U|li|1|r2"}},
      {"a short line",
       h + "\n\"ux\",\"U\",\"li\"\n\"lq\",\"L\",\"lx\",\"2\",\"r\"\n",
       0,
       {"lq|L|lx|2|r"}},
      {"an empty Platform", h + "\n\"ux\",\"U\",,\"1\",\"r\"\n", 0, {"ux|U||1|r"}},
      {"a comma in a description",
       h + "\n\"ux\",\"Unix, Linux agent\",\"li\",\"1\",\"r\"\n",
       0,
       {"ux|Unix, Linux agent|li|1|r"}},
      {"the version rule",
       h + "\n\"a8\",\"D\",\"p\",\"abcdefgh\",\"r\"\n\"a7\",\"D\",\"p\",\"abcdefg\",\"r\"\n"
           "\"a9\",\"D\",\"p\",\"abcdefghi\",\"r\"\n",
       0,
       {"a8|D|p|abcdef0gh|r", "a7|D|p|abcdefg|r", "a9|D|p|abcdefghi|r"}},
      {"exit code 3", h + "\n\"ux\",\"U\",\"li\",\"1\",\"r\"\n", 3, {}},
      {"more than 1 MB of output",
       h + "\n\"ux\",\"U\",\"li\",\"1\",\"r\"\n" + std::string(1 << 20, ' ') + "\n",
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(installer_ / "qvrcinfo.out", std::ios::binary) << c.output;
    std::ofstream(installer_ / "qvrcinfo.rc") << c.exitCode;
    const std::string proxy = Start("report DEPNODE QPL QVRAGT -");
    std::vector<std::string> rows;
    for (const std::string& line : SampleRows(proxy, c.rows.empty() ? 5 : 30)) {
      EXPECT_EQ(Field(line, "Host_Type"), "WINNT");
      EXPECT_EQ(Field(line, "Host_PC"), "WINNT");
      EXPECT_EQ(QuotedField(line, "Install_Home"), home_.string());
      rows.push_back(QuotedField(line, "Product") + "|" + QuotedField(line, "Description") + "|" +
                     QuotedField(line, "Platform") + "|" + QuotedField(line, "Version") + "|" +
                     QuotedField(line, "Release"));
    }
    EXPECT_EQ(rows, c.rows) << hub_->seen();
  }
  EXPECT_NE(ReadAll(installer_ / "qvrcinfo.record").find("-d\n"), std::string::npos);
}

TEST_F(DeployHostInstall, ABundleSentIntoTheDepotIsInstalledAndListed) {
  ASSERT_EQ(system("command -v tar >/dev/null 2>&1"), 0) << "needs tar";
  // The bundle: a setup script that leaves a marker and lists the product afterwards.
  const fs::path bundle = fs::path(dir_) / "bundle";
  fs::create_directories(bundle);
  const std::string marker = dir_ + "/installed";
  std::ofstream(bundle / "setup.sh")
      << "#!/bin/sh\necho installed > '" << marker << "'\nprintf '%s\\n%s\\n' '" << kHeader
      << "' '\"ux\",\"Unix agent\",\"li6263\",\"06.10.00\",\"100\"' > '"
      << (installer_ / "qvrcinfo.out").string() << "'\n";
  ASSERT_EQ(system(("tar -cf " + dir_ + "/bundle.tar -C " + bundle.string() + " setup.sh").c_str()),
            0);
  auto host = StartHost();
  hub_->Send("deploy DEPNODE " + dir_ + "/bundle.tar ux/06.10.00/bundle.tar");
  const std::string sent = hub_->WaitFor("DEPLOYED", 30);
  ASSERT_EQ(Field(sent, "status"), "0") << hub_->seen();
  const std::string watch = Start("event DEPNODE Status QPL QNHDYST 0 -");
  Start(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:INSTALL TRANSID:EQ:E2E PRODUCT:EQ:ux "
      "VERSION:EQ:06.10.00 \"CONTEXT:EQ:/bin/sh -c \\\"cd |DEPLOYDIR| && tar -xf bundle.tar && "
      "/bin/sh ./setup.sh\\\"\"");
  const std::string status = DecodedRow(watch, "QNHDYST", 30);
  EXPECT_EQ(Field(status, "Transaction_ID"), "E2E") << hub_->seen();
  EXPECT_EQ(Field(status, "Return_Code"), "0");
  EXPECT_EQ(ReadAll(marker), "installed\n");
  const std::vector<std::string> rows = SampleRows(Start("report DEPNODE QPL QVRAGT -"));
  ASSERT_EQ(rows.size(), 1u) << hub_->seen();
  EXPECT_EQ(QuotedField(rows[0], "Product"), "ux");
  EXPECT_EQ(QuotedField(rows[0], "Version"), "06.10.000");
  EXPECT_EQ(QuotedField(rows[0], "Description"), "Unix agent");
}

}  // namespace
