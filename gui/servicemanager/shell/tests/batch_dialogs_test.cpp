// The batch operations that open a dialog, over install trees of each case's own with the
// stand-in installer runtime; each dialog launcher is answered by the case, which records
// what the operation handed it: several instances from the discovered names (183), the
// agents' connection defaults (131), the portal server (146, or without a dialog on
// reconfiguration), the monitoring server (121), and application support (139, 137).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "qreg/registry.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcbase/component_hooks.h"
#include "svcbase/dialog_launchers.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbase/settings_key.h"
#include "svccomponents/component_hooks_filler.h"
#include "svccomponents/multi_instance_model.h"
#include "svcmalvo/malvo_object.h"
#include "svcshell/application_support.h"
#include "svcshell/batch_servers.h"
#include "svcshell/configuration_dialogs.h"
#include "svcshell/multi_instance.h"

namespace {

namespace fs = std::filesystem;
using svcbase::DialogAnswer;
using svcbase::DialogLaunchers;
using svcbase::DialogRequest;
using svcshell_testing::BatchCase;
using svcshell_testing::Contains;

// A stored text value, or nullopt.
std::optional<std::string> Stored(const std::string& key, const std::string& name) {
  svcbase::SettingsKey opened;
  std::string text;
  // A missing key and a missing value look the same to the caller; both mean that nothing was
  // stored.
  if (!opened.Open(key) || !opened.Query(name, &text)) return std::nullopt;
  return text;
}

// The result is dropped, so deleting a key that does not exist is no failure.
void DeleteKey(const std::string& key) { QREG_DeleteTree(QREG_HKEY_LOCAL_MACHINE, key.c_str()); }

// A case fills in a launcher with Answer, marks the log with SinceHere, runs the operation and
// then checks Logged(), CallPoints() and the count in shown_. Dialogs are never really opened.
class DialogsCase : public BatchCase {
 protected:
  void SetUp() override {
    BatchCase::SetUp();
    setenv("QUENDAL_LIB_DIR", installerRuntime_.c_str(), 1);
  }
  void TearDown() override {
    // The hooks are shared by the whole process, so they are emptied before the next case.
    svcbase::TheComponentHooks() = svcbase::ComponentHooks();
    BatchCase::TearDown();
  }
  // The answer the launcher of the dialog gives, after calling look with its request.
  void Answer(
      int dialog, DialogAnswer answer,
      std::function<void(DialogRequest&)> look = [](DialogRequest&) {}) {
    // The answer and look are copied into the launcher because it runs after Answer has returned.
    // An ASSERT failing inside look leaves only look, so the launcher still gives its answer.
    app_.dialogs.Set(dialog, [this, dialog, answer, look](DialogRequest& request) {
      ++shown_[dialog];
      look(request);
      return answer;
    });
  }
  // A descriptor of another directory than the agents'.
  void DescriptorIn(const fs::path& directory, const std::string& file, const std::string& pc,
                    const std::string& service) {
    // Agent writes to the directory agents_ names, so that is switched for the call and restored,
    // leaving later descriptors to go to the usual place.
    const fs::path agents = agents_;
    agents_ = directory;
    fs::create_directories(directory);
    Agent(file, pc, "Primary", service);
    agents_ = agents;
  }
  // Points the variable at a directory without the runtime, so that configurations that follow
  // fail after "preconfig".
  void NoInstallerRuntime() { setenv("QUENDAL_LIB_DIR", root_.c_str(), 1); }
  // Call it just before the operation under test: Logged() and CallPoints() then cover only what
  // follows.
  void SinceHere() {
    logged_ = LogText().size();
    fs::remove(root_ / "callpoints");
  }
  std::string Logged() const { return LogText().substr(logged_); }

  // Read when the case object is built, so before its SetUp runs and before NoInstallerRuntime
  // points the variable elsewhere.
  const std::string installerRuntime_ = std::getenv("QUENDAL_LIB_DIR");
  std::map<int, int> shown_;
  size_t logged_ = 0;
};

// The instances' names come from the discovery call point's file; Cancel creates nothing,
// OK creates them in the dialog's order, each configured by a child run.
TEST_F(DialogsCase, SeveralInstancesFromTheDiscoveredNames) {
  // Written by hand because an agent with instances needs its template and instance sections. ABC
  // below, made by Agent, serves as the one without them.
  Write(agents_ / "xryrzd.ini",
        "[Identity]\nZelProd=XRY\nZelTask=Primary\nZelDesc=Queue agent\nZelVers=Ver630\n"
        "[Template]\n[Instance]\n[Agent]\nService=xryrzd.exe\n");
  Write(agents_ / "XRYRZD.EXE", "#!/bin/sh\nexit 0\n");
  Agent("abcrzd.ini", "ABC", "Primary", "abc");
  Write(root_ / "InstallMovanta" / "ver" / "XRYWIRZD.ver", "[Component Info]\nVRMF = 06300000\n");
  Write(root_ / "mudarn6" / "ry_QM1.cfg", "DEFINE MGRNAME(OLD) X\nSET MANAGER NAME(OLD) Y\n");
  const fs::path child = root_ / "InstallMovanta" / "svcpanel";
  Write(child, "#!/bin/sh\nfor word in \"$@\"; do echo \"[$word]\"; done >> \"" +
                   (root_ / "children").string() + "\"\n");
  fs::permissions(child, fs::perms::owner_all);
  // The names are given out of alphabetical order, so the comparison below shows that they are
  // offered as discovered and not sorted.
  setenv("DISCOVERED", "QM2 QM1", 1);
  const std::string properties = svcshell::DiscoveryPropertiesFile(root_.string());
  Write(properties, "STALE\n");

  std::vector<std::string> offered;
  // The request carries the name of the properties file, and the names are read from it here as
  // the dialog would do.
  auto look = [&](DialogRequest& request) {
    EXPECT_EQ(request.name, properties);
    offered = svccomponents::ReadInstanceNames(request.name);
  };
  Answer(DialogLaunchers::kMultiInstanceDialog, DialogAnswer::kCancel, look);
  EXPECT_FALSE(svcshell::CreateMultiInstance(app_, "XRY"));
  EXPECT_EQ(CallPoints(), "discovery\n");
  EXPECT_EQ(offered, (std::vector<std::string>{"QM2", "QM1"})) << "the stale file is replaced";
  // The discovery has run by now, but a cancelled dialog leaves neither a child run nor a
  // descriptor.
  EXPECT_FALSE(fs::exists(root_ / "children"));
  EXPECT_FALSE(fs::exists(agents_ / "xryrzd_QM2.ini"));
  EXPECT_TRUE(Contains(LogText(), "Creating Multi-instances for the Agent:Queue agent\n\n"));

  // OK: in the dialog's order, a refused name skipped; a lower-case code is upper-cased.
  Answer(DialogLaunchers::kMultiInstanceDialog, DialogAnswer::kOk, [&](DialogRequest& request) {
    look(request);
    // The names to create go back in the request. The third holds a path and an option; refusing
    // it must not stop the two before it or change the answer.
    request.lines = {"QM2", "QM1", "../QM3 -Lx"};
  });
  EXPECT_TRUE(svcshell::CreateMultiInstance(app_, "xry"));
  // Two child runs, each with a single argument made of -ci, the upper-cased code and the
  // instance.
  EXPECT_EQ(FileText(root_ / "children"), "[-ciXRYQM2]\n[-ciXRYQM1]\n");
  EXPECT_TRUE(fs::exists(agents_ / "xryrzd_QM2.ini")) << LogText();
  EXPECT_TRUE(fs::exists(agents_ / "xryrzd_QM1.ini"));
  EXPECT_TRUE(Contains(LogText(), "Instance name refused"));
  EXPECT_EQ(FileText(root_ / "mudarn6" / "ry_QM1.cfg"),
            "DEFINE MGRNAME(QM1) X\nSET MANAGER NAME(QM1)\n");

  // No dialog for an agent without instances or a product not installed.
  shown_.clear();
  SinceHere();
  EXPECT_FALSE(svcshell::CreateMultiInstance(app_, "ABC"));
  EXPECT_TRUE(Contains(Logged(), "The Agent:Agent abcrzd.ini does not support Multi-instance\n\n"));
  EXPECT_FALSE(svcshell::CreateMultiInstance(app_, "QZZ"));
  EXPECT_TRUE(shown_.empty());
  // Both products are turned away before the discovery call point.
  EXPECT_EQ(CallPoints(), "");
}

TEST_F(DialogsCase, AStoredTcpIpProtocolBecomesIpUdp) {
  const std::string key = "SOFTWARE\\Quendal\\Install\\Probe";
  // The whole text is compared without case: "tcp/ip" is changed, "TCP/IP2" is not.
  const struct Case {
    const char* stored;  // nullptr: no value
    std::optional<std::string> after;
    bool logged;
  } cases[] = {{"TCP/IP", "IP.UDP", true},
               {"tcp/ip", "IP.UDP", true},
               {"IP.PIPE", "IP.PIPE", false},
               {"TCP/IP2", "TCP/IP2", false},
               {nullptr, std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored == nullptr ? "no value" : c.stored);
    DeleteKey(key);
    // The unrelated value makes the key exist, so the row with nullptr tests a missing value and
    // not a missing key.
    SetText(key, "Other", "x");
    if (c.stored != nullptr) SetText(key, "Protocol1", c.stored);
    // Stays empty unless the callback is called, which happens only after a change and passes the
    // new name.
    std::string line;
    svcshell::MigrateProtocolName(key, [&](const std::string& text) { line = text; });
    EXPECT_EQ(Stored(key, "Protocol1"), c.after);
    EXPECT_EQ(line, c.logged ? "IP.UDP" : "");
  }
  DeleteKey(key);
  svcshell::MigrateProtocolName(key, [](const std::string&) { ADD_FAILURE() << "no key"; });
}

TEST_F(DialogsCase, TheAgentDefaultsThroughDialog131) {
  // Replaced in the first pass, so the second already finds "IP.UDP". That is why the log lines of
  // the change are looked for in the whole log after the loop.
  SetText(svcagents::kAgentDefaultsKey, "Protocol1", "Tcp/Ip");
  for (const bool secondary : {true, false}) {
    SCOPED_TRACE(secondary ? "-dD" : "-dDNS");
    SinceHere();
    // The launcher refers to this pass's variable, so it is set again in each pass. It checks what
    // is offered: title, mode and settings.
    Answer(DialogLaunchers::kAgentServerConnectionDialog, DialogAnswer::kCancel,
           [&](DialogRequest& request) {
             EXPECT_EQ(request.value, "Configuration Defaults for Connecting to a HALVEX");
             EXPECT_EQ(request.mode, 1) << "no server offered";
             EXPECT_EQ(request.modeValue, secondary ? 1 : 0);
             auto* settings = dynamic_cast<svcagents::CAgentConfigSettings*>(request.settings);
             ASSERT_NE(settings, nullptr);
             EXPECT_EQ(settings->GetValue(svcagents::kProtocol1), "IP.UDP");
             // Changes a setting although the dialog is then cancelled; the missing value below
             // shows that the change was dropped.
             settings->SetValue(svcagents::kIpPipePort, "1999");
           });
    svcshell::AgentDefaultDialog(app_, secondary);
    EXPECT_TRUE(Contains(Logged(), "Aborted Set Agent Defaults.\n\n"));
    EXPECT_EQ(Stored(svcagents::kAgentDefaultsKey, "IPPIPE_Port"), std::nullopt);
  }
  EXPECT_TRUE(Contains(LogText(),
                       "CQvrConfigApp::AgentDefaultDialog opening registry key HKLM "
                       "SOFTWARE\\Quendal\\Install\\AgentDefaults\n"));
  EXPECT_TRUE(
      Contains(LogText(), "CQvrConfigApp::AgentDefaultDialog set registry Protocol1IP.UDP\n"));
  // The same change with OK is stored. The plain cast is enough here because the passes above
  // checked the type of the settings.
  Answer(DialogLaunchers::kAgentServerConnectionDialog, DialogAnswer::kOk,
         [](DialogRequest& request) {
           static_cast<svcagents::CAgentConfigSettings*>(request.settings)
               ->SetValue(svcagents::kIpPipePort, "1999");
         });
  SinceHere();
  svcshell::AgentDefaultDialog(app_, true);
  EXPECT_TRUE(Contains(Logged(), "Set Agent Defaults.\n\n"));
  EXPECT_EQ(Stored(svcagents::kAgentDefaultsKey, "IPPIPE_Port"), "1999");
  EXPECT_EQ(Stored(svcagents::kAgentDefaultsKey, "Protocol1"), "IP.UDP");
}

// The directory holds ABC ahead of the portal server, so the operations have to pick the component
// by its code QPS and not take the first.
class PortalCase : public DialogsCase {
 protected:
  void SetUp() override {
    DialogsCase::SetUp();
    app_.directories.cindrax = (root_ / "cindrax").string();
    DescriptorIn(root_ / "cindrax", "abcrzd.ini", "ABC", "other");
    DescriptorIn(root_ / "cindrax", "qpsrzd.ini", "QPS", "portal");
    Write(root_ / "InstallMovanta" / "ver" / "XUDWIDRM.ver", "[Component Info]\nVRMF = 06300000\n");
  }
  // Only the warehouse key is made again, with an unrelated value, so that the creation flag can
  // be stored there. The environment key stays missing, which is the failure the log is searched
  // for after the rows.
  void FreshRegistry() {
    for (const char* key :
         {svcagents::kPortalDefaultsKey, svcshell::kPortalEnvironmentKey, svcshell::kWarehouseKey})
      DeleteKey(key);
    SetText(svcshell::kWarehouseKey, "Other", "x");
  }
};

// The data-source name is the first found of QPS_DSN, the stored default and the map's,
// else the database type's; the run's response file is not kept in the stored defaults.
TEST_F(PortalCase, TheDataSourceNameAndTheWarehouseFlagOfAReconfiguration) {
  // The first row shows the option in the type: "quarbase(nodbcreate)" is cut to "quarbase",
  // clears createDatabase and stores N. The fourth has both names set and QPS_DSN wins; the fifth,
  // without it, takes the stored default.
  const struct Case {
    const char* what;
    const char* type;
    const char* environmentDsn;  // QPS_DSN, nullptr: none
    const char* storedDsn;       // the stored default, nullptr: none
    const char* dsn;             // stored afterwards, nullptr: none
    const char* warehouse;
    const char* typeAfter;
    const char* line;
  } cases[] = {
      {"quarbase without a warehouse database", "quarbase(nodbcreate)", nullptr, nullptr,
       "PORTAVA2", "N", "quarbase", "setting AGENT_ODBC_DSN to PORTAVA2"},
      {"mssql", "mssql", nullptr, nullptr, "portava", "Y", "mssql",
       "setting AGENT_ODBC_DSN to portava"},
      {"another type", "db2", nullptr, nullptr, nullptr, "Y", "db2",
       "obtained Table ODBC_Datasource_Name value: \n"},
      {"a stored QPS_DSN wins", "quarbase", "FROMENV", "FROMDEFAULTS", "FROMENV", "Y", "quarbase",
       "obtained QPS_DSN value: FROMENV"},
      {"then the stored default", "quarbase", nullptr, "FROMDEFAULTS", "FROMDEFAULTS", "Y",
       "quarbase", "setting AGENT_ODBC_DSN to: FROMDEFAULTS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRegistry();
    if (c.environmentDsn != nullptr)
      SetText(svcshell::kPortalEnvironmentKey, "QPS_DSN", c.environmentDsn);
    if (c.storedDsn != nullptr)
      SetText(svcagents::kPortalDefaultsKey, "ODBC_Datasource_Name", c.storedDsn);
    app_.portalDatabaseType = c.type;
    // Set in each row, since the first turns it off and the later ones would otherwise inherit
    // that.
    app_.createDatabase = true;
    SinceHere();
    EXPECT_TRUE(svcshell::CindraxConfigDialog(app_, true, "/r/resp.txt")) << Logged();
    const std::string log = Logged();
    EXPECT_TRUE(Contains(log, c.line)) << log;
    EXPECT_EQ(Stored(svcagents::kPortalDefaultsKey, "ODBC_Datasource_Name"),
              c.dsn == nullptr ? std::nullopt : std::optional<std::string>(c.dsn));
    EXPECT_EQ(Stored(svcshell::kWarehouseKey, "QUARBASE_WHDatabase_Creation"), c.warehouse);
    EXPECT_EQ(app_.portalDatabaseType, c.typeAfter);
    // The flag in memory and the stored letter must agree.
    EXPECT_EQ(app_.createDatabase, std::string(c.warehouse) == "Y");
    EXPECT_EQ(Stored(svcagents::kPortalDefaultsKey, "ResponseFile"), std::nullopt);
    EXPECT_TRUE(Contains(log, "Configured Sarvik Enterprise Portal Server.\n")) << log;
    EXPECT_EQ(CallPoints(), "preconfig\npostconfig\n");
    EXPECT_TRUE(shown_.empty()) << "no dialog on reconfiguration";
  }
  // Without the environment key its failure is logged; a stored response file stays.
  EXPECT_TRUE(Contains(LogText(), "failed to open QPSSRV Environment key, rc: 2"));
  FreshRegistry();
  // The run is given another response file, but the one kept in the defaults comes through
  // unchanged.
  SetText(svcagents::kPortalDefaultsKey, "ResponseFile", "/kept/resp.txt");
  // Makes the environment key exist without QPS_DSN, so the failure moves from opening the key to
  // reading the value.
  SetText(svcshell::kPortalEnvironmentKey, "Other", "x");
  SinceHere();
  EXPECT_TRUE(svcshell::CindraxConfigDialog(app_, true, "/r/resp.txt"));
  EXPECT_TRUE(Contains(Logged(), "failed to obtain QPS_DSN value, rc: 2"));
  EXPECT_EQ(Stored(svcagents::kPortalDefaultsKey, "ResponseFile"), "/kept/resp.txt");

  // A failed configuration stores no defaults and runs no "postconfig".
  FreshRegistry();
  // With "mssql" a successful run would store "portava", as in the second row, so finding no name
  // at all shows that the defaults are written only after success.
  app_.portalDatabaseType = "mssql";
  NoInstallerRuntime();
  qsvc::Delete("qa_portal");
  SinceHere();
  EXPECT_FALSE(svcshell::CindraxConfigDialog(app_, true, ""));
  EXPECT_EQ(CallPoints(), "preconfig\n");
  EXPECT_EQ(Stored(svcagents::kPortalDefaultsKey, "ODBC_Datasource_Name"), std::nullopt);
  EXPECT_FALSE(Contains(Logged(), "Configured Sarvik Enterprise Portal Server."));
}

TEST_F(PortalCase, ThePortalServerThroughDialog146) {
  FreshRegistry();
  app_.portalDatabaseType = "quarbase";
  // The name offered for "quarbase" is PORTAVA2, derived from the type because FreshRegistry left
  // neither QPS_DSN nor a stored default.
  auto look = [this](DialogRequest& request) {
    EXPECT_EQ(request.value, "PORTRIM Server Configuration");
    EXPECT_EQ(request.name, app_.directories.cindrax);
    ASSERT_NE(request.component, nullptr);
    EXPECT_EQ(request.component->GetProductCode(), "QPS");
    auto* settings = dynamic_cast<svcagents::CAgentConfigSettings*>(request.settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetValue(svcagents::kOdbcDatasourceName), "PORTAVA2");
  };
  SinceHere();
  // A dialog without a launcher is logged and still answers true, so the command line goes on.
  EXPECT_TRUE(svcshell::CindraxConfigDialog(app_, false, ""));
  EXPECT_TRUE(Contains(Logged(), "Dialog 146 not available yet\n"));
  Answer(DialogLaunchers::kPortavaConnectionDialog, DialogAnswer::kCancel, look);
  SinceHere();
  // Cancel also answers true; it differs from OK by running no call point.
  EXPECT_TRUE(svcshell::CindraxConfigDialog(app_, false, "/r/resp.txt"));
  EXPECT_TRUE(Contains(Logged(), "Aborted Sarvik Enterprise Portal Server configuration.\n"));
  EXPECT_EQ(CallPoints(), "");
  Answer(DialogLaunchers::kPortavaConnectionDialog, DialogAnswer::kOk, look);
  SinceHere();
  EXPECT_TRUE(svcshell::CindraxConfigDialog(app_, false, "/r/resp.txt"));
  EXPECT_EQ(CallPoints(), "preconfig\npostconfig\n");
  EXPECT_EQ(Stored(svcagents::kPortalDefaultsKey, "ODBC_Datasource_Name"), "PORTAVA2");
  EXPECT_FALSE(Contains(Logged(), "resp.txt")) << "a response file only on reconfiguration";
  // One for Cancel and one for OK; the request without a launcher was not counted.
  EXPECT_EQ(shown_[DialogLaunchers::kPortavaConnectionDialog], 2);

  // No portal server component: nothing but the trace.
  fs::remove(root_ / "cindrax" / "qpsrzd.ini");
  EXPECT_TRUE(svcshell::CindraxConfigDialog(app_, false, ""));
  EXPECT_EQ(shown_[DialogLaunchers::kPortavaConnectionDialog], 2);
}

// Dialog 121 gets the server's own settings, not the stored defaults.
TEST_F(DialogsCase, TheMonitoringServerThroughDialog121) {
  const fs::path server = root_ / "malvo";
  app_.directories.malvo = server.string();
  // True here, whereas ConfigureMalvo answers false in the same situation.
  EXPECT_TRUE(svcshell::MalvoConfigDialog(app_)) << "no server descriptor";
  MonitoringServer(server);
  // Configured from the built-in defaults: its transport holds IP.PIPE on port 1918.
  ASSERT_TRUE(svcshell::ConfigureMalvo(app_, true, false)) << LogText();
  // Stored after the configuration and different from it, so a dialog that shows 1918 and IP.PIPE
  // cannot have taken them from the defaults.
  SetText(svcbase::CMalvoConfigSettings::kDefaultsKey, "IPPIPE_Port", "1999");
  SetText(svcbase::CMalvoConfigSettings::kDefaultsKey, "Protocol1", "TCP/IP");

  auto look = [&](DialogRequest& request) {
    ASSERT_NE(request.malvoSettings, nullptr);
    EXPECT_EQ(request.malvoSettings->GetValue(svcbase::kMalvoIpPipePort), "1918");
    EXPECT_EQ(request.malvoSettings->GetValue(1), "IP.PIPE");
    // The request carries the component as a base type; the cast checks that it really is the
    // server's object.
    EXPECT_NE(dynamic_cast<svcmalvo::CMalvoObject*>(request.component), nullptr);
  };
  Answer(DialogLaunchers::kHalvexConfigDialog, DialogAnswer::kCancel, look);
  SinceHere();
  EXPECT_TRUE(svcshell::MalvoConfigDialog(app_));
  EXPECT_TRUE(Contains(Logged(), "Aborted HALVEX configuration\n\n"));
  // The old protocol name in the defaults is replaced before the dialog opens, so this happens on
  // Cancel too.
  EXPECT_TRUE(Contains(Logged(), "CQvrConfigApp::MalvoConfigDialog set registry Protocol1 IP.UDP"));
  EXPECT_EQ(CallPoints(), "");

  Answer(DialogLaunchers::kHalvexConfigDialog, DialogAnswer::kOk, look);
  SinceHere();
  EXPECT_TRUE(svcshell::MalvoConfigDialog(app_));
  EXPECT_TRUE(Contains(Logged(), "Configured HALVEX as: ")) << Logged();
  EXPECT_EQ(CallPoints(), "preconfig\npostconfig\n");
  // OK writes the server's settings over the defaults: the 1999 stored above becomes 1918.
  EXPECT_EQ(Stored(svcbase::CMalvoConfigSettings::kDefaultsKey, "IPPIPE_Port"), "1918");

  // The launcher still answers OK, so the failure comes from the configuration after the dialog.
  NoInstallerRuntime();
  SinceHere();
  EXPECT_FALSE(svcshell::MalvoConfigDialog(app_));
  EXPECT_TRUE(Contains(Logged(), "Configuration of HALVEX failed\n\n"));
  EXPECT_FALSE(Contains(Logged(), "Configured HALVEX as:"));
  EXPECT_EQ(CallPoints(), "preconfig\n");
}

// -e, and -f silent or through dialogs 139 and 137.
TEST_F(DialogsCase, ApplicationSupportRequests) {
  const fs::path server = root_ / "MALVO";
  Write(server / "qhbmalvo.ini", "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n");
  svcshell::SupportRequests requests;
  requests.portal = true;
  requests.kind = 3;
  requests.products = {"QXY", "QZZ"};
  // Each product is followed by a blank, hence the one before the comma. The wait letter and the
  // kind are appended by the checks.
  const std::string entry = "CQvrConfigApp::AddApplicationSupport method entry:  QXY QZZ , wait ";
  // Marks the log before each call and returns the part written since, so absent texts can be
  // checked as well.
  auto run = [&](bool expected) {
    SinceHere();
    EXPECT_EQ(svcshell::CarryOutSupportRequests(app_, requests, "M", svcshell::BatchSeedUi()),
              expected);
    return Logged();
  };
  // Silent: this computer's server, else a server on another computer, else nothing.
  app_.silentMode = true;
  app_.directories.malvo = server.string();
  app_.directories.malvoPresent = true;
  std::string log = run(true);
  EXPECT_TRUE(Contains(log, entry + "M, kind 3")) << log;
  EXPECT_TRUE(Contains(log, "CMalvoObject::Seed: mode 3")) << log;
  // With no server here and no portal directory there is nowhere to add the support, and the
  // answer is false. Naming the portal directory is enough to turn it into a background run with
  // kind 3.
  app_.directories.malvoPresent = false;
  app_.directories.malvo.clear();
  log = run(false);
  EXPECT_FALSE(Contains(log, "Seed")) << log;
  app_.directories.cindrax = (root_ / "cindrax").string();
  log = run(true);
  EXPECT_TRUE(Contains(log, "m_uSeedData=3 m_bBackground=TRUE")) << log;
  EXPECT_TRUE(shown_.empty());

  // Not silent: 139 decides; the kind is its.
  app_.silentMode = false;
  Answer(DialogLaunchers::kSupportLocationDialog, DialogAnswer::kCancel,
         [](DialogRequest& request) {
           // The mode tells the dialog whether this computer has a server, and the dialog may
           // change it before answering.
           EXPECT_EQ(request.value, "Add application support to the HALVEX");
           EXPECT_EQ(request.mode, 0) << "no server on this computer";
         });
  log = run(false);
  EXPECT_FALSE(Contains(log, "Seed")) << log;
  app_.directories.malvo = server.string();
  app_.directories.malvoPresent = true;
  Answer(DialogLaunchers::kSupportLocationDialog, DialogAnswer::kOk, [](DialogRequest& request) {
    EXPECT_EQ(request.mode, 1);
    // The kind chosen in the dialog replaces the requested 3, as the log entry below shows.
    request.modeValue = 1;
  });
  log = run(true);
  EXPECT_TRUE(Contains(log, entry + "M, kind 1")) << log;
  Answer(DialogLaunchers::kSupportLocationDialog, DialogAnswer::kOk, [](DialogRequest& request) {
    // Setting the mode to 0 chooses another computer although a server is here, which leads on to
    // dialog 137.
    request.mode = 0;
    request.modeValue = 1;
  });
  Answer(DialogLaunchers::kNonResConnectionDialog, DialogAnswer::kCancel,
         [](DialogRequest& request) { EXPECT_NE(request.malvoSettings, nullptr); });
  // Cancelling 137 answers true but adds nothing, unlike cancelling 139, which answers false.
  log = run(true);
  EXPECT_FALSE(Contains(log, "m_uSeedData")) << log;
  Answer(DialogLaunchers::kNonResConnectionDialog, DialogAnswer::kOk);
  log = run(true);
  EXPECT_TRUE(Contains(log, "m_uSeedData=1")) << log;
  EXPECT_EQ(shown_[DialogLaunchers::kNonResConnectionDialog], 2);

  // -e: this computer's server with kind 1, before the -f request.
  requests.malvo = true;
  // With the portal request off, -e alone is carried out. The requested kind is still 3, yet the
  // log entry shows 1.
  requests.portal = false;
  log = run(true);
  EXPECT_TRUE(Contains(log, entry + "M, kind 1")) << log;
  // The four runs with dialog 139 were all before this one, so -e opened none.
  EXPECT_EQ(shown_[DialogLaunchers::kSupportLocationDialog], 4);
}

}  // namespace
