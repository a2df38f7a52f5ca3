// End to end in a network namespace of its own with two addresses on a dummy interface:
// dialog 129 stores the second address as the system environment's QTRB_INTERFACELIST; a
// service started afterwards through the service stand-in, whose program runs the
// transport's interface report into a file, offers only that interface; after "Remove"
// and a new start it offers both.
#include <sys/wait.h>

#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "qtest/case_directory.h"
#include "qtest/network_namespace.h"
#include "svcbase/log.h"
#include "svccomponentsview/set_network_dialog.h"

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The addresses of the report's "IPV4 offer" lines, joined by ",".
std::string Offered(const std::string& report) {
  std::string offered;
  const std::string prefix = "IPV4 offer ";
  size_t at = 0;
  while ((at = report.find(prefix, at)) != std::string::npos) {
    size_t end = report.find('\n', at);
    if (!offered.empty()) offered += ",";
    offered += report.substr(at + prefix.size(), end - at - prefix.size());
    at = end;
  }
  return offered;
}

class NetworkPeerTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    launchers_.Set(svcbase::DialogLaunchers::kRebootDialog, [this](svcbase::DialogRequest&) {
      ++reboots_;
      return svcbase::DialogAnswer::kOk;
    });
  }

  // Runs dialog 129: types the list and presses OK, or presses "Remove" when list is empty.
  void RunDialog(const QString& list) {
    svccomponents::CSetNetworkModel model(false);
    svccomponentsview::CSetNetworkDlg dialog(model, launchers_, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    if (list.isEmpty()) {
      qgui_testing::Click(qgui_testing::FindControl(&dialog, 1000));
    } else {
      auto* field = qobject_cast<QLineEdit*>(qgui_testing::FindControl(&dialog, 1201));
      field->clear();
      qgui_testing::Type(field, list);
      qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
    }
    EXPECT_FALSE(dialog.isVisible());
  }

  // Starts the service inside the namespace and waits for its report.
  std::string StartAndReport(const qtest::NetworkNamespace& space) {
    const fs::path report = root_ / "report.txt";
    fs::remove(report);
    {
      qtest::EnterNetworkNamespace inside(space);
      EXPECT_EQ(qsvc::Start("QtrbReport", {}), 0u);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(report) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    EXPECT_TRUE(fs::exists(report)) << "the service wrote no report within 30 s";
    return FileText(report);
  }

  fs::path root_;
  svcbase::DialogLaunchers launchers_;
  int reboots_ = 0;
};

TEST_F(NetworkPeerTest, AServiceStartedAfterOkOffersOnlyTheChosenInterface) {
  qtest::NetworkNamespace space("ni");
  ASSERT_TRUE(space.ok()) << space.error();
  // A dummy interface, or one end of a veth pair where the kernel has no dummy driver.
  ASSERT_TRUE(space.Run(
      "{ ip link add qd0 type dummy 2>/dev/null || ip link add qd0 type veth peer name qd1; } && "
      "ip addr add 10.1.1.5/24 dev qd0 && ip addr add 10.1.1.6/24 dev qd0 && "
      "ip link set qd0 up && { [ ! -e /sys/class/net/qd1 ] || ip link set qd1 up; }"))
      << "no dummy or veth interface could be made in the namespace";
  const fs::path program = root_ / "report.sh";
  std::ofstream(program) << "#!/bin/sh\n'" << INTERFACE_REPORT << "' > '"
                         << (root_ / "report.part").string() << "' 2>&1\nmv '"
                         << (root_ / "report.part").string() << "' '"
                         << (root_ / "report.txt").string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_EQ(qsvc::Create("QtrbReport", "Interface report", "'" + program.string() + "'",
                         qsvc::kStartDemand),
            0u);
  // The report is built with the sanitizers; its leak check is not what is looked at.
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, svccomponents::kSystemEnvironmentKey, &key), 0);
  const char asan[] = "detect_leaks=0";
  ASSERT_EQ(QREG_SetValue(key, "ASAN_OPTIONS", QREG_SZ, asan, sizeof asan), 0);
  QREG_CloseKey(key);

  EXPECT_EQ(Offered(StartAndReport(space)), "10.1.1.5,10.1.1.6");
  RunDialog(QStringLiteral("10.1.1.6"));
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "10.1.1.6");
  std::string chosen = StartAndReport(space);
  EXPECT_EQ(Offered(chosen), "10.1.1.6") << chosen;
  RunDialog(QString());
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "");
  std::string both = StartAndReport(space);
  EXPECT_EQ(Offered(both), "10.1.1.5,10.1.1.6") << both;
  EXPECT_EQ(reboots_, 2);
  qsvc::Delete("QtrbReport");
}

}  // namespace
