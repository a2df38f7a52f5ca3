// The stored mode over a registry database of each case's own: the values read back as
// modes, the exit state of an interactive run stored and of a batch run not, and the
// monitoring server's directory below the home or from its service key.
#include "svcshell/app_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "../../agents/tests/agents_fixture.h"
#include "svcbase/settings_key.h"

namespace {

namespace fs = std::filesystem;

// Stored() reads the exit state straight from its key, so the storing side is judged without going
// through GetInitialMode.
class AppStateCase : public svcagents_testing::AgentsCase {
 protected:
  static std::optional<std::string> Stored() {
    svcbase::SettingsKey key;
    std::string value;
    if (!key.Open(svcshell::kInstallKey) || !key.Query(svcshell::kExitStateValue, &value))
      return std::nullopt;
    return value;
  }
};

TEST_F(AppStateCase, TheStoredValueGivesTheInitialMode) {
  EXPECT_EQ(svcshell::GetInitialMode(), 1) << "no key";
  SetText(svcshell::kInstallKey, "Other", "x");
  EXPECT_EQ(svcshell::GetInitialMode(), 1) << "no value";
  // Only the exact text "WVT" gives 0. The lower-case form and the one with a trailing blank give
  // 1, so the text is neither folded nor trimmed.
  const std::pair<const char*, int> cases[] = {
      {"WVT", 0}, {"wvt", 1}, {"MALVO", 1}, {"WVT ", 1}, {"", 1}};
  for (const auto& [value, mode] : cases) {
    SCOPED_TRACE(value);
    SetText(svcshell::kInstallKey, svcshell::kExitStateValue, value);
    EXPECT_EQ(svcshell::GetInitialMode(), mode);
  }
  EXPECT_NE(LogText().find("CQvrConfigApp::GetInitialMode opening registry key HKLM "
                           "SOFTWARE\\Quendal\\Install\n"),
            std::string::npos);
}

TEST_F(AppStateCase, AnInteractiveRunStoresItsModeAndABatchRunNothing) {
  svcbase::CQvrConfigApp app;
  svcbase::SetMonitoringServerMode(false);
  svcshell::ExitInstance(app);
  EXPECT_EQ(Stored(), std::nullopt) << "the key is opened, never made";

  // Writing an unrelated value brings the key into being, so the next ExitInstance has something
  // to open.
  SetText(svcshell::kInstallKey, "Other", "x");
  svcshell::ExitInstance(app);
  EXPECT_EQ(Stored(), "WVT");
  EXPECT_EQ(svcshell::GetInitialMode(), 0);
  svcbase::SetMonitoringServerMode(true);
  svcshell::ExitInstance(app);
  EXPECT_EQ(Stored(), "MALVO");
  EXPECT_NE(LogText().find("CQvrConfigApp::SetExitState set registry QvrConfig_State=MALVO\n"),
            std::string::npos);

  // The mode goes back to false, which an interactive run would store as "WVT"; the unchanged
  // "MALVO" therefore shows that nothing was written.
  app.batch = true;
  svcbase::SetMonitoringServerMode(false);
  svcshell::ExitInstance(app);
  EXPECT_EQ(Stored(), "MALVO") << "a batch run stores nothing";
}

TEST_F(AppStateCase, TheMonitoringServerBelowTheHomeElseFromItsService) {
  const fs::path home = root_ / "home";
  const std::string program = (home / "BIN" / "svcpanel").string();
  fs::create_directories(home / "BIN");
  // The home has no MALVO directory yet, so the answer comes from the service: its argument and
  // program name are cut off, leaving "/opt/other/MALVO/bin".
  SetText("SYSTEM\\CurrentControlSet\\Services\\MALVO1", "ImagePath",
          "/opt/other/MALVO/bin/malvo -service");
  EXPECT_EQ(svcshell::GetMalvoDirectory(program), "/opt/other/MALVO/bin");
  EXPECT_NE(LogText().find("CQvrConfigApp::GetDirectoryFromRegistry opening registry key HKLM "
                           "SYSTEM\\CurrentControlSet\\Services\\MALVO1\n"),
            std::string::npos);
  // The service key is still there, but the directory below the home now wins. The home is two
  // levels above the program, whose own directory is BIN.
  fs::create_directories(home / "MALVO");
  EXPECT_EQ(svcshell::GetMalvoDirectory(program), (home / "MALVO").string());
  // The service key could still give a directory here, so the empty answers show that it is not
  // used when the program path has no home.
  EXPECT_EQ(svcshell::GetMalvoDirectory("/svcpanel"), "") << "no home above the program";
  EXPECT_EQ(svcshell::GetMalvoDirectory("svcpanel"), "");
}

}  // namespace
