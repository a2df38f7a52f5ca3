// End to end: the portal server's ENV file that dialog 168 writes on OK is read by the
// suite's own settings reader in a child started with QFN_ENVFILE naming it, which sees
// the variables the service manager reads back; every line that is no interface line
// stays byte for byte.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "svcagents/agent_env_variables.h"
#include "svcagents/agent_object.h"
#include "svcbase/log.h"
#include "svcportalsettingsview/portava_interfaces_dialog.h"
#include "svcsrvdialogsview/portava_interface_dialog.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::Retype;

// Returns the bytes unconverted, and an empty string for a file that cannot be opened.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines (with their line ends) that do not begin with the interface prefix.
std::string OtherLines(const std::string& bytes) {
  std::string kept;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    // Steps past the newline so that it stays with its line; a last line without one ends at the
    // end of the text.
    end = end == std::string::npos ? bytes.size() : end + 1;
    // 13 is the length of the prefix. Only the start of a line is compared, so SAVED_QPS_INTERFACE
    // counts as another line and is kept.
    if (bytes.compare(at, 13, "QPS_INTERFACE") != 0) kept += bytes.substr(at, end - at);
    at = end;
  }
  return kept;
}

class PortavaInterfacesPeerTest : public qgui_testing::OffscreenTest {};

TEST_F(PortavaInterfacesPeerTest, TheSuitesReaderSeesWhatOkWrote) {
  // Without the reader program there is nothing to compare with, so its absence fails the test
  // rather than skipping it.
  const char* reader = std::getenv("SVCPANEL_ENV_READER");
  ASSERT_NE(reader, nullptr) << "SVCPANEL_ENV_READER names no reader program";
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path root = qtest::TestCaseRoot();
  fs::remove_all(root);
  fs::create_directories(root / "Cindrax");
  // Points the registry into the test's own directory before the agent object is created.
  setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
  ASSERT_TRUE(svcbase::TheServiceLog().Open((root / "svcpanel.log").string()));
  const fs::path descriptor = root / "Cindrax" / "qpsrzd.ini";
  std::ofstream(descriptor) << "[Identity]\nZelProd=QPS\nZelTask=Primary\nZelDesc=Portal Server\n";
  const std::string before = Read(
      fs::path(source) / "gui/servicemanager/servers/portalsettings/tests/golden/qpsenv_before");
  // Read() gives an empty string for a missing file, which would make the later comparison of
  // other lines meaningless.
  ASSERT_FALSE(before.empty());
  const fs::path env = root / "Cindrax" / "QPSENV";
  std::ofstream(env, std::ios::binary) << before;

  svcagents::CAgentObject portalServer(descriptor.string());
  // Confirms that the agent finds QPSENV beside its descriptor, so the dialog edits the very file
  // checked below.
  ASSERT_EQ(fs::path(portalServer.GetEnvFile()), env);
  // The call that runs the dialog blocks, so the input is queued first and runs once the dialog's
  // event loop turns.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    // Set up before Add is clicked, since that click opens the inner dialog and waits for it.
    qgui_testing::AnswerModalOfType<svcsrvdialogsview::CPortavaInterfaceDlg>(
        [](svcsrvdialogsview::CPortavaInterfaceDlg* define) {
          Retype(define, svcsrvdialogsview::kInterfaceNameEdit, "extranet");
          Retype(define, svcsrvdialogsview::kInterfaceHostEdit, "portal.example.com");
          Retype(define, svcsrvdialogsview::kInterfacePortEdit, "15020");
          Retype(define, svcsrvdialogsview::kProxyHostEdit, "proxy.example.com");
          Retype(define, svcsrvdialogsview::kProxyPortEdit, "3128");
          Click(FindControl(define, svcsrvdialogsview::kSslCheck));
          Click(FindControl(define, 1));
        });
    Click(FindControl(dialog, svcportalsettingsview::kAddButton));
    Click(FindControl(dialog, 1));
  });
  ASSERT_EQ(svcportalsettingsview::RunPortavaInterfacesDialog(portalServer, nullptr),
            QDialog::Accepted);

  const std::string after = Read(env);
  // Whatever OK did to the interface lines, the others must match in content, order and line ends.
  EXPECT_EQ(OtherLines(after), OtherLines(before));
  svcagents::EnvVariableMap written;
  svcagents::ReadEnvVariables(portalServer, "QPS_INTERFACE", &written);
  EXPECT_EQ(written["QPS_INTERFACES"], "cindrax old extranet");
  EXPECT_EQ(written["QPS_INTERFACE_extranet_PROXY_PORT"], "3128");
  EXPECT_EQ(written["QPS_INTERFACE_extranet_SSL"], "Y");
  // count() looks without inserting; operator[] would add a missing name with an empty value,
  // which the loop below would then pass to the reader.
  EXPECT_EQ(written.count("QPS_INTERFACE_old_HOST"), 1u) << "kept through the rewrite";

  // Two variables outside the interface group come first, to show that the reader still finds the
  // lines OK left alone.
  std::vector<std::string> argv = {reader, "JAVA_HOME", "SAVED_QPS_INTERFACE"};
  std::string expected = "JAVA_HOME=/opt/java\nSAVED_QPS_INTERFACE=kept\n";
  // Arguments and expected lines grow in the same loop, so the output must list the values in the
  // order the names were asked for.
  for (const auto& [name, value] : written) {
    argv.push_back(name);
    expected += name + "=" + value + "\n";
  }
  // The child learns of the file through QFN_ENVFILE alone; its path is not among the arguments.
  qtest::ChildProcess child(argv, {"QFN_ENVFILE=" + env.string(), "QUENDAL_HOME=/none"});
  ASSERT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 30));
  EXPECT_EQ(child.Finish(30), 0);
  EXPECT_EQ(output, expected);
}

}  // namespace
