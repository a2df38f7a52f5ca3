// Reconfigure and the instance commands offscreen over test installs with the stand-in
// installer runtime and the call points' plug-in double: the upper of two rows, the
// portal server through dialog 146's launcher, the help server under a running portal
// server, stand-alone and Halvex mode; instances of the application-server agent by its
// release, a name taken, the removal's question, and several instances through dialog 183.
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidgetItem>
#include <set>

#include "commands_fixture.h"
#include "qsvc/service_control.h"
#include "svcagentconnview/agent_server_connection_dialog.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcportalcfgview/portava_connection_dialog.h"
#include "svcsrvdialogsview/orbitane_agent_dialog.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::CommandsCase;
using svcshellview_testing::Identity;
namespace fs = std::filesystem;

bool Configured(const std::string& service) { return qsvc::Lookup(service).has_value(); }

class ServicesInstancesTest : public CommandsCase {
 protected:
  // A template of the product with the release, whose instances the tests make.
  void Template(const std::string& file, const std::string& code, const std::string& description,
                const std::string& version) {
    Descriptor(rzd_, file,
               Identity(code, "Primary", description, version) +
                   "[Template]\n[Instance]\n[Agent]\nService=qaagent\n");
    const fs::path program = fs::path(rzd_) / "qaagent";
    if (!fs::exists(program)) fs::copy_file("/bin/true", program);
  }
  std::string ConfigureCallPoints(CRZDView& view, std::initializer_list<const char*> rows) {
    SelectOnly(view, rows);
    view.OnActionsConfigure();
    const std::string points = CallPoints();
    fs::remove(root_ / "callpoints");
    return points;
  }
};

TEST_F(ServicesInstancesTest, ReconfigureActsOnTheUpperRowByTheMode) {
  ConfigurableAgent("aaarzd.ini", "AAA", "Agent Lower");
  ConfigurableAgent("bbbrzd.ini", "BBB", "Agent Upper");
  CRZDView& view = CommandsView();
  ASSERT_LT(RowOf(view, "Agent Upper"), RowOf(view, "Agent Lower"));
  ConfigureCallPoints(view, {"Agent Upper", "Agent Lower"});
  ASSERT_TRUE(Configured("qa_aaa") && Configured("qa_bbb"));

  // Halvex mode: Configure Advanced for the upper row alone.
  SelectOnly(view, {"Agent Upper", "Agent Lower"});
  std::string title;
  Answer<svcagentconnview::CAgentConnectionDlg>("reconfigure_dialog",
                                                [&](svcagentconnview::CAgentConnectionDlg* dialog) {
                                                  title = dialog->windowTitle().toStdString();
                                                  dialog->reject();
                                                });
  view.OnAgentReconfigure();
  EXPECT_EQ(title, "Agent Upper : Agent Advanced Configuration");
  EXPECT_FALSE(svcbase::TheConfigApp().reconfigure) << "cleared again";
  EXPECT_NE(LogText().find("CRZDView::OnAgentReconfigure"), std::string::npos);

  // Stand-alone mode: the ordinary configure, of the upper row only.
  Write("home/BIN/standalone.cfg", "");
  CRZDView& standalone = CommandsView();
  SelectOnly(standalone, {"Agent Upper", "Agent Lower"});
  fs::remove(root_ / "callpoints");
  standalone.OnAgentReconfigure();
  EXPECT_EQ(CallPoints(), "preconfig BBBWIRZD\npostconfig BBBWIRZD\n");
  EXPECT_FALSE(qgui_testing::Screenshot(&standalone, "after_reconfigure").empty());
}

TEST_F(ServicesInstancesTest, ThePortalServerCancelledOrConfirmedInDialog146) {
  rzd_ = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  ConfigurableAgent("qpsrzd.ini", "QPS", "Portal Server");
  VerFile("XUDWIDRM");
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Portal Server"});
  // The portal server's own dialog through its launcher, cancelled: no call point.
  svcportalcfgview::SetPortavaConnectionLauncher(
      svcbase::TheConfigApp().dialogs, [&](const std::string& directory) {
        EXPECT_EQ(directory, rzd_);
        return dynamic_cast<svcagents::CAgentObject*>(view.FindComponentInList("QPS"));
      });
  std::string title;
  Answer<svcportalcfgview::CPortavaConnectionDlg>(
      "portal_server_dialog", [&](svcportalcfgview::CPortavaConnectionDlg* dialog) {
        title = dialog->windowTitle().toStdString();
        dialog->reject();
      });
  view.OnAgentReconfigure();
  EXPECT_EQ(title, "PORTRIM Server Configuration");
  EXPECT_EQ(CallPoints(), "");
  EXPECT_FALSE(Configured("qa_qps"));
  // Confirmed (the launcher answering OK): both call points with XUD.
  std::vector<bool> reconfiguring;
  svcbase::TheConfigApp().dialogs.Set(
      svcbase::DialogLaunchers::kPortavaConnectionDialog, [&](svcbase::DialogRequest& request) {
        reconfiguring.push_back(svcbase::TheConfigApp().reconfigure);
        EXPECT_EQ(request.value, "PORTRIM Server Configuration");
        return svcbase::DialogAnswer::kOk;
      });
  view.OnAgentReconfigure();
  EXPECT_EQ(CallPoints(), "preconfig XUDWIDRM\npostconfig XUDWIDRM\n");
  EXPECT_TRUE(Configured("qa_qps")) << LogText();
  EXPECT_EQ(reconfiguring, std::vector<bool>{true});
}

TEST_F(ServicesInstancesTest, TheHelpServerUnderARunningPortalServerAsksAndStopsItFirst) {
  const std::string agents = rzd_;
  rzd_ = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  Descriptor(rzd_, "qpsrzd.ini",
             Identity("QPS", "Primary", "Portal Server", "V620") +
                 "[Services]\nAdd=S\n[S]\nName=qa_qps\n");
  AddService("qa_qps");
  rzd_ = agents;
  ConfigurableAgent("qdyrzd.ini", "QDY", "Help Server");
  CRZDView& view = CommandsView();
  CServiceConfigObject* portal = view.FindComponentInList("QPS");
  ASSERT_TRUE(portal->StartService(true)) << LogText();
  struct Case {
    QMessageBox::StandardButton answer;
    const char* callPoints;
    bool portalRuns;
  } cases[] = {{QMessageBox::No, "", true},
               {QMessageBox::Yes, "preconfig QDYWIRZD\npostconfig QDYWIRZD\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == QMessageBox::Yes ? "Yes" : "No");
    SelectOnly(view, {"Help Server"});
    QString question;
    qgui_testing::AnswerMessageBoxLater(c.answer, &question);
    const size_t logged = LogText().size();
    view.OnAgentReconfigure();
    EXPECT_TRUE(question.startsWith("Reconfiguration of Eclipse Help Server will require"))
        << question.toStdString();
    EXPECT_EQ(CallPoints(), c.callPoints);
    EXPECT_EQ(portal->IsStarted(), c.portalRuns);
    // The portal server stopped before the help server's configuration began.
    const std::string log = LogText().substr(logged);
    if (!c.portalRuns)
      EXPECT_LT(log.find("CServiceConfigObject::StopService method entry: qa_qps"),
                log.find("CAgentObject::Configure method entry"))
          << log;
  }
}

TEST_F(ServicesInstancesTest, InstancesOfTheApplicationServerAgentByItsRelease) {
  Template("qhgrzd.ini", "QHG", "Orbitane Agent 120", "V120");
  const std::string agents = rzd_;
  rzd_ = Directory(&svcbase::InstallDirectories::commonBin, "COMMON");
  Template("qhgrzd.ini", "QHG", "Orbitane Agent 121", "V121");
  rzd_ = agents;
  CRZDView& view = CommandsView();
  // Release 120: the agent ID and the profiling port of dialog 163.
  SelectOnly(view, {"Orbitane Agent 120"});
  std::string port;
  Answer<svcsrvdialogsview::COrbitaneAgentDlg>(
      "orbitane_agent_dialog", [&](svcsrvdialogsview::COrbitaneAgentDlg* dialog) {
        port = qgui_testing::FindControlAs<QLineEdit>(dialog, 1404 + 2)->text().toStdString();
        qgui_testing::Retype(dialog, 1404, "east");
        dialog->accept();
      });
  const int rows = view.ItemCount();
  view.OnCreateInstance();
  EXPECT_EQ(port, "65535");
  EXPECT_TRUE(fs::exists(fs::path(rzd_) / "qhgrzd_east.ini")) << LogText();
  EXPECT_EQ(view.ItemCount(), rows + 1) << "read again from disk";
  EXPECT_FALSE(qgui_testing::Screenshot(&view, "after_create_instance").empty());
  // Release 121: dialog 109 with its prompt.
  SelectOnly(view, {"Orbitane Agent 121"});
  std::string label;
  Answer<svcagentsview::CNewInstanceDlg>(
      "instance_name_dialog", [&](svcagentsview::CNewInstanceDlg* dialog) {
        label = qgui_testing::FindControlAs<QLabel>(dialog, 1089)->text().toStdString();
        dialog->reject();
      });
  view.OnCreateInstance();
  EXPECT_EQ(label, "Instance Name:");
  EXPECT_EQ(view.ItemCount(), rows + 1);
}

TEST_F(ServicesInstancesTest, ANameTakenAndTheRemovalQuestion) {
  Template("abcrzd.ini", "ABC", "Agent Template", "V630");
  auto files = [this] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(rzd_)) names.insert(entry.path().filename());
    return names;
  };
  const std::set<std::string> before = files();
  std::vector<std::string> warnings;
  ServicesViewSetup setup;
  setup.showWarning = [&](const QString& text) { warnings.push_back(text.toStdString()); };
  CRZDView& view = CommandsView(setup);
  for (const char* name : {"east", "east"}) {
    SelectOnly(view, {"Agent Template"});
    Answer<svcagentsview::CNewInstanceDlg>("", [name](svcagentsview::CNewInstanceDlg* dialog) {
      qgui_testing::Retype(dialog, 1088, name);
      dialog->accept();
    });
    view.OnCreateInstance();
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"An agent with that name already exists."});
  ASSERT_EQ(view.ItemCount(), 2);
  const std::string instance = (fs::path(rzd_) / "abcrzd_east.ini").string();
  auto instanceRow = [&] {
    for (int row = 0; row < view.ItemCount(); ++row)
      if (view.RowComponent(row)->GetINIFile() == instance) return row;
    return -1;
  };
  ASSERT_GE(instanceRow(), 0);
  const std::set<std::string> made = files();
  ASSERT_GT(made.size(), before.size());
  // No keeps the row and its files; Yes takes both away.
  for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    view.SetStateOfAllRows(false);
    view.topLevelItem(instanceRow())->setSelected(true);
    QString question;
    qgui_testing::AnswerMessageBoxLater(answer, &question);
    view.OnRemoveInstance();
    EXPECT_TRUE(question.startsWith("The selected instance will be unconfigured"));
    const bool kept = answer == QMessageBox::No;
    EXPECT_EQ(instanceRow() >= 0, kept);
    EXPECT_EQ(files(), kept ? made : before);
  }
  EXPECT_EQ(view.ItemCount(), 1);
}

// Create Multi-instance: the discovery call point of the product, then dialog 183 over the
// names it wrote; Cancel makes nothing, and the list is read again.
TEST_F(ServicesInstancesTest, CreateMultiInstanceAsksForTheDiscoveredNames) {
  Template("xryrzd.ini", "XRY", "Queue Agent", "V630");
  VerFile("XRYWIRZD");
  std::vector<std::string> offered;
  svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kMultiInstanceDialog,
                                      [&](svcbase::DialogRequest& request) {
                                        offered.push_back(fs::path(request.name).filename());
                                        return svcbase::DialogAnswer::kCancel;
                                      });
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Queue Agent"});
  EXPECT_TRUE(commands_->Action(svcshell::kCmdMultiInstance)->isEnabled());
  view.OnCreateMultiInstance();
  svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kMultiInstanceDialog, {});
  EXPECT_EQ(CallPoints(), "discovery XRYWIRZD\n");
  EXPECT_EQ(offered, std::vector<std::string>{"install_plugin_args_discovery.properties"});
  EXPECT_EQ(view.ItemCount(), 1);
  EXPECT_EQ(SelectedTexts(view), std::vector<std::string>{});
}

}  // namespace
