// The hub entry dialog's groups, host rule and OK checks, and the hubs dialog's
// commands over the tree, with a UI that records what it is asked and scripts dialog 159.
#include "svchubs/hub_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "qtest/test_directory.h"
#include "svcbase/malvo_config_settings.h"

namespace {

using svchubs::EntryField;
using svchubs::HubEntryModel;
using svchubs_test::Dump;
using svchubs_test::ReadAll;

// The local host is the part of the server's name after the underscore, so "HUB_HOST1" gives
// "HOST1". Each SetHost compares the typed host with it and, on a match, sets the alias and locks
// it.
TEST(HubEntry, TheHostRuleForcesTheAliasSoapForTheLocalHost) {
  HubEntryModel hub("HUB", "HUB_HOST1");
  EXPECT_EQ(hub.localHost(), "HOST1");
  hub.SetAlias("mine");
  // The match ignores case: "host1" equals "HOST1", so the alias "mine" is overwritten.
  hub.SetHost("host1");
  EXPECT_EQ(hub.alias(), "SOAP");
  EXPECT_FALSE(hub.AliasEnabled());
  // Moving to another host only unlocks the alias. "mine" is not brought back, so SOAP stays until
  // someone types over it.
  hub.SetHost("host2");
  EXPECT_TRUE(hub.AliasEnabled());
  EXPECT_EQ(hub.alias(), "SOAP");

  EXPECT_EQ(HubEntryModel("remote", "REMOTE_HOST9").localHost(), "HOST9");
  // Without a monitoring server no name is local but the empty one.
  HubEntryModel none("Remote", "");
  none.SetHost("anything");
  EXPECT_TRUE(none.AliasEnabled());
  none.SetHost("");
  EXPECT_FALSE(none.AliasEnabled());
  EXPECT_EQ(none.alias(), "SOAP");
}

// Protocol choices are list positions: 3 is SNA, the lower ones tested are IP. With nothing chosen
// (-1) the IP group is the one enabled.
TEST(HubEntry, GroupsFollowTheProtocol) {
  HubEntryModel hub("HUB", "HUB_H");
  EXPECT_EQ(hub.protocolChoice(), -1);
  EXPECT_TRUE(hub.IpGroupEnabled());
  EXPECT_FALSE(hub.SnaGroupEnabled());
  // The log mode has a default before SNA is chosen, so an SNA entry can pass without anyone
  // setting it.
  EXPECT_EQ(hub.logMode(), "ZXVOLMOD");
  hub.ChooseProtocol(3);
  EXPECT_FALSE(hub.IpGroupEnabled());
  EXPECT_TRUE(hub.SnaGroupEnabled());
  hub.ChooseProtocol(2);
  EXPECT_TRUE(hub.IpGroupEnabled());
}

// CheckOk reports the first field that fails, going through protocol, alias, host and port, or
// network, LU, log mode and TP for SNA. The port rows pin both ends of the range: 99 and 65536 are
// refused, 100 and 65535 pass. Since one model runs through the table, moving a row changes what
// the later rows start from.
TEST(HubEntry, OkChecksInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(HubEntryModel&)> fill;
    // The field the dialog should return to; kNone means that OK goes through.
    EntryField focus;
    std::string port;  // what the record gets for an IP hub that passes
  } cases[] = {
      {"no protocol", [](HubEntryModel&) {}, EntryField::kProtocol, ""},
      {"no alias", [](HubEntryModel& h) { h.ChooseProtocol(0); }, EntryField::kAlias, ""},
      {"no host",
       [](HubEntryModel& h) {
         // Choice 1 and alias "a" stay in force for all the port rows below, which is why their
         // records read IP.SPIPE.
         h.ChooseProtocol(1);
         h.SetAlias("a");
       },
       EntryField::kHost, ""},
      {"port 99", [](HubEntryModel& h) { h.SetPort("99"); }, EntryField::kPort, ""},
      {"port 65536", [](HubEntryModel& h) { h.SetPort("65536"); }, EntryField::kPort, ""},
      {"port 99999999999", [](HubEntryModel& h) { h.SetPort("99999999999"); }, EntryField::kPort,
       ""},
      {"port abc", [](HubEntryModel& h) { h.SetPort("abc"); }, EntryField::kPort, ""},
      {"port 100", [](HubEntryModel& h) { h.SetPort("100"); }, EntryField::kNone, "100"},
      {"port 65535", [](HubEntryModel& h) { h.SetPort("65535"); }, EntryField::kNone, "65535"},
      {"port 1918abc", [](HubEntryModel& h) { h.SetPort("1918abc"); }, EntryField::kNone, "1918"},
      {"SNA without network", [](HubEntryModel& h) { h.ChooseProtocol(3); }, EntryField::kNetwork,
       ""},
      {"SNA without LU", [](HubEntryModel& h) { h.SetNetwork("N"); }, EntryField::kLu, ""},
      {"SNA without log mode",
       [](HubEntryModel& h) {
         // The log mode has to be emptied here, because its default would otherwise pass and the
         // check would go on to the TP name.
         h.SetLu("L");
         h.SetLogMode("");
       },
       EntryField::kLogMode, ""},
      {"SNA without TP", [](HubEntryModel& h) { h.SetLogMode("M"); }, EntryField::kTp, ""},
      {"SNA complete", [](HubEntryModel& h) { h.ChooseTp(2); }, EntryField::kNone, ""},
  };
  // Each case adds to the fields of the ones before.
  HubEntryModel hub("HUB", "HUB_OTHER");
  // "h" is not the local host "OTHER". A local name would set the alias to SOAP, and the "no
  // alias" row could not fail.
  hub.SetHost("h");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These two steps hang on the row's text, so rename the row and the comparison together. The
    // host is emptied for one row and put back for the next, as the port check is reached only
    // with a host.
    if (std::string(c.what) == "no host") hub.SetHost("");
    if (std::string(c.what) == "port 99") hub.SetHost("h");
    c.fill(hub);
    const svchubs::EntryProblem problem = hub.CheckOk();
    EXPECT_EQ(problem.focus, c.focus) << problem.text;
    // A refused port is also cleared from the model, so the user starts again from an empty field.
    if (problem.focus == EntryField::kPort) EXPECT_EQ(hub.port(), "");
    if (problem.focus == EntryField::kNone) {
      svchubs::HubRecord record;
      // Set beforehand to show that CopyTo resets it: a new hub starts without access, whatever
      // the record held from earlier use.
      record.hasAccess = true;
      hub.CopyTo(&record);
      EXPECT_FALSE(record.hasAccess);
      EXPECT_EQ(record.service, record.alias);
      // A passing row without a port is the SNA one.
      if (c.port.empty()) {
        EXPECT_EQ(record.protocol, "SNA");
        EXPECT_EQ(record.tp, "QMVMSNAP.QVIGILAN");
      } else {
        EXPECT_EQ(record.protocol, "IP.SPIPE");
        // Leading digits count and the rest is dropped: "1918abc" is stored as "1918", while "abc"
        // has no digits and was refused.
        EXPECT_EQ(record.port, c.port);
      }
    }
  }
}

TEST(HubEntry, ServerFromItsSettings) {
  svcbase::CMalvoConfigSettings settings;
  settings.SetValue(svcbase::kMalvoType, "HUB");
  settings.SetValue(svcbase::kMalvoName, "HUB_HOST1");
  const svchubs::HubServer server = svchubs::HubServerFromSettings(settings);
  EXPECT_EQ(server.type, "HUB");
  EXPECT_EQ(server.name, "HUB_HOST1");
  EXPECT_EQ(svchubs::HubServer().type, "Remote");
}

// Records the messages; dialog 159 runs the script, or is cancelled without one.
struct RecordingUi : svchubs::HubsDialogUi {
  bool AskReplace(const std::string&) override { return false; }
  void ShowMessage(svchubs::MessageIcon icon, const std::string& text) override {
    messages.push_back((icon == svchubs::MessageIcon::kWarning ? "warning: " : "info: ") + text);
  }
  // The run is counted even when it is cancelled. After the script, the model's own CheckOk
  // decides as the OK button would, so a script that leaves a field wrong adds no hub.
  bool RunHubEntry(HubEntryModel* entry) override {
    ++entryRuns;
    if (!script) return false;
    script(*entry);
    return entry->CheckOk().focus == EntryField::kNone;
  }
  void FocusUserEdit() override { ++userFocus; }
  std::function<void(HubEntryModel&)> script;
  std::vector<std::string> messages;
  int entryRuns = 0;
  int userFocus = 0;
};

// Sets no alias: on server HUB_HOST1 the host rule fills in SOAP, without which CheckOk would stop
// at the alias.
void Host1(HubEntryModel& entry) {
  entry.ChooseProtocol(0);
  entry.SetHost("host1");
  entry.SetPort("1918");
}

// One model and one tree run through all the steps, so each step relies on the selection and items
// left by the one before.
TEST(SoapHubsDialog, CommandsOverTheTree) {
  const std::string base = qtest::FreshDirectory("hubs-dialog");
  RecordingUi ui;
  svchubs::SoapHubsModel model({"HUB", "HUB_HOST1"}, base, ui);
  model.Open();
  svchubs::HubTree& tree = model.editor().tree();
  EXPECT_EQ(tree.selected(), nullptr);
  model.AddUser("u", svchubs::kQueryAccess);  // nothing selected
  EXPECT_EQ(ui.entryRuns, 0);

  // The root of an empty tree acts as "Add Hub..."; Cancel adds nothing.
  tree.Select(tree.root());
  model.AddUser("u", svchubs::kQueryAccess);
  EXPECT_EQ(ui.entryRuns, 1);
  EXPECT_TRUE(tree.root()->children.empty());
  ui.script = Host1;
  model.AddHub();
  ASSERT_EQ(tree.root()->children.size(), 1u);
  svchubs::HubItem* hub = tree.selected();
  EXPECT_EQ(hub->text, "host1[1918]");

  // The root now has a hub, so the same call that opened the entry dialog above only shows a
  // message.
  tree.Select(tree.root());
  model.AddUser("u", svchubs::kQueryAccess);
  tree.Select(hub);
  model.AddUser("", svchubs::kQueryAccess);
  model.AddUser("u", svchubs::kNoAccess);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{
                             "info: Select the hub tree item to which the user will be added.",
                             "warning: Please provide a user name.",
                             "warning: Please select at least one access privilege"}));
  // Just one of the three refusals moves the focus to the user edit.
  EXPECT_EQ(ui.userFocus, 1);
  model.AddUser("alice", svchubs::kQueryAccess);
  model.AddUser("bob", svchubs::kUpdateAccess);
  // An update user who is already a query user stays under both.
  model.AddUser("alice", svchubs::kUpdateAccess);
  EXPECT_TRUE(model.editor().record().query.empty());
  EXPECT_EQ(Dump(tree),
            (std::vector<std::string>{"-1 HUBS", "  -2 host1[1918]", "    -3 Protocol:IP.PIPE",
                                      "    -4 Alias:SOAP", "    -5 Service Name:SOAP",
                                      "    -6 Access", "      -7 Query", "        -9 alice",
                                      "      -8 Update", "        -10 alice", "        -10 bob"}));
  // Both entries reach the file. Loading such a file shows the user under Update only, so the tree
  // can differ after a reload.
  EXPECT_NE(model.editor().HubFileBytes().find("   <Query>\r\n      <User>alice</User>\r\n   "
                                               "</Query>\r\n   <Update>\r\n      <User>alice"),
            std::string::npos);

  struct Menu {
    int kind;
    bool menu;
  } menus[] = {{-1, false},  {-2, true},   {-3, false},  {-4, false}, {-5, false},
               {-6, true},   {-7, true},   {-8, true},   {-9, true},  {-10, true},
               {-11, false}, {-12, false}, {-13, false}, {-14, false}};
  for (const Menu& m : menus) {
    svchubs::HubItem item;
    item.kind = m.kind;
    EXPECT_EQ(svchubs::SoapHubsModel::HasContextMenu(&item), m.menu) << m.kind;
  }

  // Definition items stay; the Access item goes with its users, and the save has no
  // Access element then.
  tree.Select(hub->children[0].get());
  model.DeleteSelected();
  EXPECT_EQ(hub->children.size(), 4u);
  tree.Select(hub->children[3].get());
  model.DeleteSelected();
  EXPECT_EQ(hub->children.size(), 3u);
  EXPECT_EQ(tree.selected(), hub);
  // This save, with the one hub host1, is what the second model reads at the end.
  ASSERT_TRUE(model.Save());
  EXPECT_EQ(ReadAll(model.editor().hubFile()).find("Access"), std::string::npos);

  // An SNA hub's "Log Mode:" item stays; the root clears the tree.
  ui.script = [](HubEntryModel& entry) {
    entry.ChooseProtocol(3);
    entry.SetAlias("sna");
    entry.SetNetwork("N");
    entry.SetLu("L");
    entry.ChooseTp(0);
  };
  model.AddHub();
  svchubs::HubItem* sna = tree.selected();
  // The name joins network, LU, log mode and TP with dots. The script set neither the log mode nor
  // the 135.
  EXPECT_EQ(sna->text, "N.L.ZXVOLMOD.SNASOCKETS[135]");
  tree.Select(sna->children[0]->children[2].get());
  model.DeleteSelected();
  EXPECT_EQ(sna->children[0]->children.size(), 4u);
  tree.Select(tree.root());
  // Empties the tree in memory only, with no save after it. The pointers hub and sna must not be
  // used from here on.
  model.DeleteSelected();
  EXPECT_TRUE(tree.root()->children.empty());

  // Opened again: the saved hub is read back and selected.
  svchubs::SoapHubsModel again({"Remote", ""}, base, ui);
  again.Open();
  ASSERT_EQ(again.editor().tree().root()->children.size(), 1u);
  EXPECT_EQ(again.editor().tree().selected()->text, "host1[1918]");
}

}  // namespace
