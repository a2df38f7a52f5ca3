// The core's operations over every component once the hooks are filled from the list: a
// test install whose monitoring server and agents have services of the service stand-in,
// a component without one and the help server's state below the home.
#include <string>
#include <vector>

#include "component_fixture.h"
#include "svcbase/help_server.h"
#include "svcbase/service_operations.h"
#include "svccomponents/component_hooks_filler.h"

namespace {

using svccomponents_testing::ComponentTest;
using svccomponents_testing::TestComponent;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HooksTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    home_ = root_ / "home";
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    directories_.malvo = (home_ / "MALVO").string();
    directories_.rzd = (home_ / "RZD").string();
    Write("home/MALVO/qhbmalvo.ini",
          "[Identity]\nZelProd=MS\nZelDesc=Monitoring server\nQvrVers=V630\n"
          "[Services]\nAdd=S\n[S]\nName=zn_malvo\n");
    Write("home/RZD/kx9rzd_inst3.ini",
          "[Identity]\nZelTask=inst3\nZelProd=KX9\nZelDesc=Example agent\nQvrVers=V620\n"
          "[Services]\nAdd=A\n[A]\nName=kx9rzd_@ZelTask@\n");
    Write("home/RZD/abcrzd.ini", "[Identity]\nZelProd=ABC\nZelDesc=No service\n");
    AddService("zn_malvo");
    AddService("kx9rzd_inst3");
    svccomponents::ComponentConstructors table = svccomponents_testing::TestConstructors();
    table.malvoDirectory = [](const std::string& directory) -> svccomponents::ComponentPointer {
      return std::make_unique<TestComponent>(directory + "/qhbmalvo.ini", "malvo");
    };
    svccomponents::FillComponentHooks(table, &svcbase::TheComponentHooks());
  }
  void TearDown() override {
    svcbase::TheComponentHooks() = svcbase::ComponentHooks();
    unsetenv("QUENDAL_HOME");
    ComponentTest::TearDown();
  }

  std::filesystem::path home_;
  svcbase::InstallDirectories directories_;
};

TEST_F(HooksTest, StopAllServicesStopsEachAndCleansTheHelpServersState) {
  const std::string state = "home/HELPSVR/eclipse/configuration/org.eclipse.osgi/.manager/";
  Write(state + ".fileTableLock", "");
  Write(state + ".fileTable.4", "x");

  std::vector<svcbase::ComponentView> views;
  ASSERT_TRUE(
      svcbase::BuildComponentList({{directories_.malvo, true}, {directories_.rzd, false}}, &views));
  ASSERT_EQ(views.size(), 3u);
  for (svcbase::ComponentView& view : views) {
    SCOPED_TRACE(view.iniFile);
    EXPECT_EQ(svcbase::StartService(view, true), view.productCode != "ABC");
    EXPECT_EQ(view.started, view.productCode != "ABC");
  }
  EXPECT_EQ(views[0].description, "Monitoring server");
  EXPECT_EQ(views[0].version, "V630");

  ASSERT_TRUE(svcbase::StopAllServices(directories_));
  std::string log = LogText();
  EXPECT_TRUE(Contains(log, "Stopping all Services\n"));
  EXPECT_TRUE(Contains(log, "----Stopped:Monitoring server\n")) << log;
  EXPECT_TRUE(Contains(log, "----Stopped:Example agent\n")) << log;
  EXPECT_FALSE(Contains(log, "----Stopped:No service")) << "a component without a service";
  for (const char* name : {"zn_malvo", "kx9rzd_inst3"})
    EXPECT_EQ(qsvc::QueryStatus(name)->current_state, qsvc::kStopped) << name;
  EXPECT_TRUE(std::filesystem::is_empty(root_ / state));
  EXPECT_TRUE(Contains(log, "removed successfuly!"));
}

TEST_F(HooksTest, TheStatusFileListsEachComponent) {
  ASSERT_TRUE(svcbase::WriteServicesStatus(directories_, (root_ / "svcpanel.log").string()));
  EXPECT_EQ(Read(root_ / "servicesStatus.tmp"),
            "MS,ISNOTINSTANCE|;SERVICE_STOPPED\n"
            "ABC,ISNOTINSTANCE|;\n"
            "KX9,ISNOTINSTANCE|inst3;SERVICE_STOPPED\n");
}

// An agent instance beside its template descriptor, which holds an [Instance] line.
TEST_F(HooksTest, TheStatusFileWritesTheInstanceState) {
  Write("home/RZD/kx9rzd.ini", "[Identity]\nZelProd=KX9\nZelDesc=Template\n[Instance]\n");
  ASSERT_TRUE(svcbase::WriteServicesStatus(directories_, (root_ / "svcpanel.log").string()));
  EXPECT_EQ(Read(root_ / "servicesStatus.tmp"),
            "MS,ISNOTINSTANCE|;SERVICE_STOPPED\n"
            "ABC,ISNOTINSTANCE|;\n"
            "KX9,ISNOTINSTANCE|;\n"
            "KX9,ISINSTANCE|inst3;SERVICE_STOPPED\n");
}

TEST_F(HooksTest, TheHelpServerRulesStartAndStopTheListedServices) {
  Write("home/CNB/qdyrzd.ini",
        "[Identity]\nZelProd=QDY\nZelDesc=Help server\nQvrVers=V620\n"
        "[Services]\nAdd=H\n[H]\nName=zn_help\n");
  Write("home/CNB/qpsrzd.ini",
        "[Identity]\nZelProd=QPS\nZelDesc=Portal server\nQvrVers=V630\n"
        "[Services]\nAdd=P\n[P]\nName=zn_portal\n");
  AddService("zn_help");
  AddService("zn_portal");
  std::vector<svcbase::ComponentView> views;
  ASSERT_TRUE(svcbase::BuildComponentList({{(home_ / "CNB").string(), false}}, &views));
  ASSERT_EQ(views.size(), 2u);
  svcbase::ComponentView& help = views[0];
  svcbase::ComponentView& portal = views[1];
  ASSERT_EQ(portal.productCode, "QPS");

  EXPECT_TRUE(svcbase::StartHelpServerForPortal(&portal, views, true));
  EXPECT_TRUE(help.started);
  EXPECT_EQ(qsvc::QueryStatus("zn_help")->current_state, qsvc::kRunning);
  EXPECT_TRUE(Contains(LogText(), "Eclipse Help Server was successfully started."));

  ASSERT_TRUE(svcbase::StartService(portal, true));
  EXPECT_FALSE(svcbase::CanStopHelpServer(help, views, true, nullptr));
  svcbase::StopPortalServerForHelpServer(help, &portal);
  EXPECT_FALSE(portal.started);
  EXPECT_EQ(qsvc::QueryStatus("zn_portal")->current_state, qsvc::kStopped);
  EXPECT_TRUE(svcbase::CanStopHelpServer(help, views, true, nullptr));
}

TEST_F(HooksTest, AComponentNotInTheLastListIsNotServed) {
  svcbase::ComponentView stranger;
  stranger.iniFile = (home_ / "RZD/unknown.ini").string();
  EXPECT_FALSE(svcbase::StopService(stranger));
  EXPECT_TRUE(Contains(LogText(), "Component " + stranger.iniFile + "  not listed"));
}

}  // namespace
