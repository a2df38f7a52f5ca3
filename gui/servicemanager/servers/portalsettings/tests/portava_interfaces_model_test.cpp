// Dialog 168 without widgets over a portal server's ENV file: opening, Add, Edit and
// Delete through a scripted window, the proxy question and what OK writes in place of the
// QPS_INTERFACE lines, against golden ENV files.
#include "svcportalsettings/portava_interfaces_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "interface_fixture.h"
#include "qtest/case_directory.h"
#include "svcbase/host_name.h"
#include "svcbase/log.h"

namespace {

namespace fs = std::filesystem;
using svcportalsettings::CPortavaInterfacesModel;
using svcportalsettings::InterfaceRow;
using svcportalsettings::kNoRow;
using svcportalsettings_testing::PortalServer;
using svcportalsettings_testing::Row;

// The window's side as a script: the answers dialog 169 and the question give, and what
// was shown.
class ScriptedUi : public svcportalsettings::PortavaInterfacesUi {
 public:
  // Taken from the front, one for each time the window is asked for an interface, so a test queues
  // its answers in the order of its calls.
  std::deque<std::optional<InterfaceRow>> entries;  // none: Cancel
  bool answer = true;
  std::vector<InterfaceRow> presets;
  std::vector<svcsrvdialogs::InterfaceAddressMap> addresses;
  std::vector<int> warnings, questions;

  // The preset is recorded before an answer overwrites fields, so a test can check what the model
  // offered and not only what came back. As with the real window, fields stays untouched on
  // Cancel.
  bool DefineInterface(const svcsrvdialogs::InterfaceAddressMap& map,
                       InterfaceRow& fields) override {
    presets.push_back(fields);
    addresses.push_back(map);
    // ADD_FAILURE marks the test as failed without leaving the function. The return then acts as a
    // Cancel and keeps front() from being called on an empty queue.
    if (entries.empty()) {
      ADD_FAILURE() << "dialog 169 not expected";
      return false;
    }
    std::optional<InterfaceRow> entry = entries.front();
    entries.pop_front();
    if (entry) fields = *entry;
    return entry.has_value();
  }
  // Only the number of a text is kept, so the tests do not depend on its wording.
  void ShowWarning(const svcagents::ProgramText& text) override { warnings.push_back(text.number); }
  bool AskYesNo(const svcagents::ProgramText& text) override {
    questions.push_back(text.number);
    return answer;
  }
};

class PortavaInterfacesModelTest : public testing::Test {
 protected:
  // The directory is emptied first, so that an ENV file or log left by an earlier run cannot
  // influence this one. The log is opened inside it, where Log() reads it back.
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  // Binary mode keeps the \r\n line ends, which the expected ENV texts spell out. A file that
  // cannot be opened reads as an empty string.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string Golden(const std::string& name) {
    // EXPECT_NE is used because the ASSERT macros need a function that returns void. The test
    // therefore runs on without the variable, and the fallback path below keeps fs::path from
    // being built from a null pointer.
    const char* source = std::getenv("QUENDAL_SOURCE_DIR");
    EXPECT_NE(source, nullptr) << "QUENDAL_SOURCE_DIR names no source tree";
    return Read(fs::path(source != nullptr ? source : "/nonexistent") /
                "gui/servicemanager/servers/portalsettings/tests/golden" / name);
  }
  std::string WriteEnv(const std::string& bytes) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a model opens it.
    std::ofstream(root_ / "QPSENV", std::ios::binary | std::ios::trunc) << bytes;
    return (root_ / "QPSENV").string();
  }
  std::string Env() const { return Read(root_ / "QPSENV"); }
  std::string Log() const { return Read(root_ / "svcpanel.log"); }

  fs::path root_;
};

TEST_F(PortavaInterfacesModelTest, WithoutInterfacesTheDefaultRowOnThisMachine) {
  std::string machine;
  ASSERT_TRUE(svcbase::ThisHostName(&machine)) << "this host's name";
  ASSERT_EQ(svcportalsettings::MachineHostName(), machine);
  // Two ways to have no interfaces: a file that does not mention them and, for nullptr, a path
  // where no file exists. Both must give the same single row.
  for (const char* env : std::initializer_list<const char*>{"JAVA_HOME=/opt/java\r\n", nullptr}) {
    PortalServer server(env != nullptr ? WriteEnv(env) : (root_ / "missing").string());
    CPortavaInterfacesModel model(server, svcportalsettings::MachineHostName());
    model.Open();
    ASSERT_EQ(model.Rows().size(), 1u);
    InterfaceRow expected = Row("cindrax", "", "15001", "", "", "No");
    // The host cell stays empty while the URLs use the machine's name in its place. URL 1 carries
    // port 1920, not the 15001 of the row's port cell.
    expected.url1 = "http://" + machine + ":1920///cindral/client";
    expected.url2 = "http://" + machine;
    EXPECT_EQ(model.Rows()[0], expected) << (env != nullptr ? "no QPS_INTERFACES" : "no file");
  }
}

TEST_F(PortavaInterfacesModelTest, OpeningPutsCindraxFirstAndBuildsTheUrlsInPlace) {
  // The list names a, cindrax and b, separated once by a comma and once by a blank. Opening moves
  // cindrax to the front and keeps the order of the others. QPS_INTERFACES_bad starts like the
  // list variable but must not produce a row.
  PortalServer server(
      WriteEnv("QPS_INTERFACES=a,cindrax b\r\n"
               "QPS_INTERFACE_a_HOST=ha\r\n"
               "QPS_INTERFACE_b_HOST=hb\r\nQPS_INTERFACE_b_PROXY_HOST=pb\r\n"
               "QPS_INTERFACE_cindrax_HOST=hc\r\n"
               "QPS_INTERFACES_bad=x\r\n"));
  CPortavaInterfacesModel model(server, "M");
  model.Open();
  ASSERT_EQ(model.Rows().size(), 3u);
  // Row b has both a host and a proxy host, and the proxy host pb is the one that goes into its
  // URL 2.
  const char* expected[][3] = {{"cindrax", "http://hc:1920///cindral/client", "http://hc"},
                               {"a", "", "http://ha/?ior=a.ior"},
                               {"b", "", "http://pb/?ior=b.ior"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(model.Rows()[i].name, expected[i][0]);
    EXPECT_EQ(model.Rows()[i].url1, expected[i][1]) << "a row other than 0 has no URL 1";
    EXPECT_EQ(model.Rows()[i].url2, expected[i][2]);
  }
  // A key is the host in upper case, a colon and the port. With no ports in the file the keys end
  // at the colon, and b is entered under its own host, not its proxy host.
  EXPECT_EQ(model.GetInterfaceAddressMap(),
            (svcsrvdialogs::InterfaceAddressMap{{"HC:", "cindrax"}, {"HA:", "a"}, {"HB:", "b"}}));
}

TEST_F(PortavaInterfacesModelTest, AddEditDeleteAndOkAgainstTheGoldenFile) {
  PortalServer server(WriteEnv(Golden("qpsenv_before")));
  CPortavaInterfacesModel model(server, "M");
  model.Open();
  ASSERT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(model.Rows()[1].ssl, "Yes");
  ScriptedUi ui;

  // Edit with nothing selected: dialog 169 with empty fields, no row changed.
  ui.entries = {Row("z", "hz", "1", "", "", "No")};
  // The window is still shown and uses up the queued entry z; the false result tells the caller
  // that there is nothing to redraw.
  EXPECT_FALSE(model.Edit(ui, kNoRow));
  EXPECT_EQ(ui.presets.back(), InterfaceRow());
  ASSERT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(model.Rows()[0].host, "");

  // Edit row 0 with its cells preset; its URLs follow.
  ui.entries = {Row("cindrax", "portal.example.com", "15001", "", "", "No")};
  EXPECT_TRUE(model.Edit(ui, 0));
  EXPECT_EQ(ui.presets.back().name, "cindrax");
  EXPECT_EQ(ui.presets.back().port, "15001");
  // The map was built before the edit took effect: row 0 still had no host, so its key is just
  // ":15001".
  EXPECT_EQ(ui.addresses.back(), (svcsrvdialogs::InterfaceAddressMap{
                                     {":15001", "cindrax"}, {"GONE.EXAMPLE.COM:15002", "old"}}));
  // The entered host now replaces "M", the machine name given to the constructor, which served
  // while the host cell was empty.
  EXPECT_EQ(model.Rows()[0].url1, "http://portal.example.com:1920///cindral/client");

  // Delete: row 0 stays with 6131; nothing selected does nothing; another row goes.
  EXPECT_FALSE(model.Delete(ui, 0));
  EXPECT_EQ(ui.warnings, std::vector<int>{6131});
  EXPECT_FALSE(model.Delete(ui, kNoRow));
  EXPECT_TRUE(model.Delete(ui, 1));
  EXPECT_EQ(ui.warnings.size(), 1u) << "no confirmation";

  // Add: cancelled, then appended with its URLs; empty fields and SSL off at first.
  ui.entries = {std::nullopt, Row("x", "h", "15010", "p", "", "Yes")};
  // The first call takes the queued nullopt and adds no row, the second takes x. After the
  // deletion above only cindrax was left, so x becomes row 1.
  EXPECT_FALSE(model.Add(ui));
  EXPECT_TRUE(model.Add(ui));
  EXPECT_EQ(ui.presets.back(), InterfaceRow());
  ASSERT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(model.Rows()[1].url1, "");
  EXPECT_EQ(model.Rows()[1].url2, "http://p/?ior=x.ior");
  EXPECT_EQ(model.CellText(1, svcportalsettings::kUrl1Column), "") << "Copy URL 1 on row 1";
  // Asking for a cell with no row selected gives an empty text, so the caller needs no check of
  // its own.
  EXPECT_EQ(model.CellText(kNoRow, svcportalsettings::kUrl2Column), "");

  EXPECT_EQ(Env(), Golden("qpsenv_before")) << "nothing is written before OK";
  EXPECT_TRUE(model.Ok(ui));
  // The question comes only when every row has a proxy. Row x has one, but cindrax without one is
  // enough to skip it.
  EXPECT_TRUE(ui.questions.empty()) << "cindrax has no proxy";
  EXPECT_EQ(Env(), Golden("qpsenv_after"));
}

TEST_F(PortavaInterfacesModelTest, EveryRowProxiedAsksAndNoWritesNothing) {
  // A proxy port without a proxy host is already enough for the row to count as proxied.
  const std::string before = "QPS_INTERFACES=cindrax\r\nQPS_INTERFACE_cindrax_PROXY_PORT=8080\r\n";
  PortalServer server(WriteEnv(before));
  CPortavaInterfacesModel model(server, "M");
  model.Open();
  ScriptedUi ui;
  ui.answer = false;
  // Answering No makes Ok return false, which keeps the dialog open. The same model can then be
  // confirmed again, as the second call shows.
  EXPECT_FALSE(model.Ok(ui));
  EXPECT_EQ(ui.questions, std::vector<int>{6132});
  EXPECT_EQ(Env(), before);
  ui.answer = true;
  EXPECT_TRUE(model.Ok(ui));
  // A row without an SSL variable is written with SSL=N, so OK changes the file even though
  // nothing was edited.
  EXPECT_EQ(Env(),
            "QPS_INTERFACES=cindrax\r\nQPS_INTERFACE_cindrax_PROXY_PORT=8080\r\n"
            "QPS_INTERFACE_cindrax_SSL=N\r\n");
}

TEST_F(PortavaInterfacesModelTest, ARowWithAControlCharacterKeepsTheDialogOpen) {
  // The hex escape ends at the second x, which is no hex digit, so the host has three characters:
  // h, the control character 1 and x.
  const std::string before =
      "QPS_INTERFACES=cindrax,x\r\nQPS_INTERFACE_x_HOST=h\x01x\r\nOTHER=1\r\n";
  PortalServer server(WriteEnv(before));
  CPortavaInterfacesModel model(server, "M");
  model.Open();
  ASSERT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(model.Rows()[1].url2, "") << "a host that is no host name";
  ScriptedUi ui;
  // One bad row stops the whole write: the valid cindrax row is not saved either, and the file
  // keeps its bytes.
  EXPECT_FALSE(model.Ok(ui));
  EXPECT_EQ(Env(), before);
  EXPECT_NE(Log().find("interface \"x\" holds a control character"), std::string::npos);
  EXPECT_NE(Log().find("interface \"x\" has a host or proxy host that is no host name"),
            std::string::npos);
  // Edited into a clean host, it is written.
  ui.entries = {Row("x", "hx", "", "", "", "No")};
  ASSERT_TRUE(model.Edit(ui, 1));
  EXPECT_TRUE(model.Ok(ui));
  // The list is written with a blank where the file had a comma. Empty cells get no line, SSL "No"
  // becomes N, and the new lines stand where the old ones were, ahead of OTHER=1.
  EXPECT_EQ(Env(),
            "QPS_INTERFACES=cindrax x\r\nQPS_INTERFACE_cindrax_SSL=N\r\n"
            "QPS_INTERFACE_x_HOST=hx\r\nQPS_INTERFACE_x_SSL=N\r\nOTHER=1\r\n");
}

TEST_F(PortavaInterfacesModelTest, AnUnwritableFileClosesSilently) {
  // A directory in place of the ENV file: the read gives the default row and the
  // rewrite fails; OK still closes, as the changes are lost without a message.
  fs::create_directories(root_ / "QPSENV");
  PortalServer server((root_ / "QPSENV").string());
  CPortavaInterfacesModel model(server, "M");
  model.Open();
  ASSERT_EQ(model.Rows().size(), 1u);
  ScriptedUi ui;
  // Ok answers true although nothing was stored; false is kept for the cases where the user can
  // still change something.
  EXPECT_TRUE(model.Ok(ui));
  EXPECT_TRUE(fs::is_directory(root_ / "QPSENV"));
}

}  // namespace
