// The hub definition file: golden files loaded into the tree and saved back byte for byte,
// the reader's results and edge cases, the save's backup, mode and refused values, and a
// rename that fails inside a mount namespace of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hub_fixture.h"
#include "qtest/test_directory.h"
#include "svchubs/hub_editor.h"

namespace {

using svchubs::HubEditor;
using svchubs_test::Dump;
using svchubs_test::Editor;
using svchubs_test::ReadAll;
using svchubs_test::WriteAll;

const std::string kGolden = std::string(SVCHUBS_GOLDEN) + "/three_hubs.xml";

// Each line of a dump is two spaces per level, the item's kind number and its text. A loaded tree
// puts Update before Query, though the file has Query first. An SNA hub has its address parts
// under Protocol and no alias or service name; HOST2.example shows an Access item without users.
const std::vector<std::string> kGoldenTree = {
    "-1 HUBS",
    "  -2 host1[1918]",
    "    -3 Protocol:IP.PIPE",
    "    -4 Alias:SOAP",
    "    -5 Service Name:SOAP",
    "    -6 Access",
    "      -8 Update",
    "        -10 bob",
    "      -7 Query",
    "        -9 alice",
    "        -9 R&D <x>",
    "  -2 HOST2.example[3661]",
    "    -3 Protocol:ip.pipe",
    "    -4 Alias:h2",
    "    -5 Service Name:h2",
    "    -6 Access",
    "  -2 NETA.LU1.ZXVOLMOD.QMVMSNAP.QVIGILAN[135]",
    "    -3 Protocol:SNA",
    "      -11 Network ID:NETA",
    "      -12 Logical Unit:LU1",
    "      -13 Log Mode:ZXVOLMOD",
    "      -14 TP Name:QMVMSNAP.QVIGILAN",
    "    -6 Access",
    "      -8 Update",
    "        -10 carol",
};

TEST(HubFile, GoldenFileLoadsIntoTheTreeAndSavesBackByteForByte) {
  const std::string base = qtest::FreshDirectory("hubs-golden");
  Editor e(base);
  ASSERT_EQ(e.editor.LoadHubFile(kGolden), 0);
  EXPECT_EQ(Dump(e.editor.tree()), kGoldenTree);
  EXPECT_TRUE(e.questions.empty());

  // A first save creates the directory and the file (0640); a second keeps the file's mode
  // and leaves the file before it as the backup.
  ASSERT_TRUE(e.editor.SaveHubFile());
  EXPECT_EQ(e.editor.hubFile(), base + "/html/qopxhubs.xml");
  EXPECT_EQ(ReadAll(e.editor.hubFile()), ReadAll(kGolden));
  struct stat status {};
  ASSERT_EQ(stat(e.editor.hubFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // Stands for content the editor never loaded. The save does not merge it: it goes whole into the
  // backup, and the editor's tree replaces it.
  const std::string before = "<ENTERPRISE>\r\n</ENTERPRISE>";
  WriteAll(e.editor.hubFile(), before);
  // A mode other than the 0640 of a new file, so a save that made the file afresh without copying
  // the mode would show.
  chmod(e.editor.hubFile().c_str(), 0600);
  ASSERT_TRUE(e.editor.SaveHubFile());
  EXPECT_EQ(ReadAll(e.editor.hubFile()), ReadAll(kGolden));
  EXPECT_EQ(ReadAll(e.editor.backupFile()), before);
  ASSERT_EQ(stat(e.editor.hubFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_TRUE(e.warnings.empty());
}

TEST(HubFile, HubsMadeAsTheDialogMakesThemSaveTheGoldenFile) {
  Editor e(qtest::FreshDirectory("hubs-made"));
  // A reference to the editor's one record, which AddHubToTree and AddAccessUsers both read. It
  // keeps its values between calls, hence the reset before each hub.
  svchubs::HubRecord& r = e.editor.record();
  // Added out of order: the tree sorts the hubs ignoring case, the users too.
  r = {};
  r.protocol = "SNA";
  r.network = "NETA", r.lu = "LU1", r.logMode = "ZXVOLMOD", r.tp = "QMVMSNAP.QVIGILAN";
  // With access set, AddHubToTree puts the Access item and its users in along with the hub.
  r.hasAccess = true;
  r.update = {"carol"};
  ASSERT_TRUE(e.editor.AddHubToTree());
  r = {};
  r.protocol = "ip.pipe", r.host = "HOST2.example", r.port = "3661", r.alias = r.service = "h2";
  ASSERT_TRUE(e.editor.AddHubToTree());
  // Without hasAccess nothing is added and the call returns false. With it, even empty user lists
  // give a bare Access item, as the golden file has for this hub.
  ASSERT_TRUE(e.editor.AddAccessUsers(e.editor.tree().selected()) == false);
  r.hasAccess = true;
  ASSERT_TRUE(e.editor.AddAccessUsers(e.editor.tree().selected()));
  r = {};
  r.protocol = "IP.PIPE", r.host = "host1", r.port = "1918", r.alias = r.service = "SOAP";
  ASSERT_TRUE(e.editor.AddHubToTree());
  // Adding a hub selects it, which is how its item is found here.
  svchubs::HubItem* host1 = e.editor.tree().selected();
  ASSERT_EQ(host1->text, "host1[1918]");
  r.hasAccess = true;
  // Added in reverse to show the sort: "alice" comes before "R&D <x>" only when case is ignored,
  // as 'R' is below 'a' in byte order.
  for (const char* user : {"R&D <x>", "alice"}) {
    r.query = {user};
    ASSERT_TRUE(e.editor.AddAccessUsers(host1));
  }
  // The query list must be emptied, or "alice" would be handed over again along with the update
  // user.
  r.query.clear();
  // The item passed below is reached through host1's Access item (its fourth child), that item's
  // first group and the group's first user.
  r.update = {"bob"};
  // From a user item below the hub: the hub is found through the item's ancestors.
  ASSERT_TRUE(e.editor.AddAccessUsers(host1->children[3]->children[0]->children[0].get()));
  EXPECT_EQ(Dump(e.editor.tree())[1], kGoldenTree[1]);
  // The bytes are the same as for a loaded tree, whichever order the groups were made in, because
  // the file has Query before Update.
  EXPECT_EQ(e.editor.HubFileBytes(), ReadAll(kGolden));
}

TEST(HubFile, EdgeCasesOfTheTreeAndTheFile) {
  const std::string base = qtest::FreshDirectory("hubs-edges");
  {
    SCOPED_TRACE("an empty tree saves zero bytes and loads back with the root selected");
    Editor e(base);
    ASSERT_TRUE(e.editor.SaveHubFile());
    EXPECT_EQ(ReadAll(e.editor.hubFile()), "");
    Editor again(base);
    ASSERT_EQ(again.editor.LoadHubFile(again.editor.hubFile()), 0);
    // An empty file is a valid load with result 0, not a failure.
    EXPECT_EQ(again.editor.tree().selected(), again.editor.tree().root());
    EXPECT_TRUE(again.editor.tree().root()->children.empty());
  }
  struct Case {
    const char* what;
    std::string file;
    // The reply to the question asked when a hub's key is already in the tree. The key is host and
    // port without the protocol and ignoring case, so IP.PIPE:h[1] and IP.UDP:H[1] collide.
    bool answer;
    std::vector<std::string> hubs;  // the tree without the root line
    // How often the user is asked; only the colliding hubs raise a question.
    size_t questions;
    std::string saved;  // the HUB element saved, when not empty
  } cases[] = {
      {"a hub without Malvo_Name gives no entry",
       "<HUB>\n<Service_Name>s</Service_Name>\n<Alias>a</Alias>\n</HUB>\n",
       false,
       {},
       0,
       ""},
      {"two hubs of one key: No keeps the first",
       "<HUB>\n<Malvo_Name>IP.PIPE:h[1]</Malvo_Name>\n<Alias>first</Alias>\n</HUB>\n"
       "<HUB>\n<Malvo_Name>IP.UDP:H[1]</Malvo_Name>\n<Alias>second</Alias>\n</HUB>\n",
       false,
       {"  -2 h[1]", "    -3 Protocol:IP.PIPE", "    -4 Alias:first", "    -5 Service Name:"},
       1,
       ""},
      {"two hubs of one key: Yes replaces the first",
       "<HUB>\n<Malvo_Name>IP.PIPE:h[1]</Malvo_Name>\n<Alias>first</Alias>\n</HUB>\n"
       "<HUB>\n<Malvo_Name>IP.UDP:H[1]</Malvo_Name>\n<Alias>second</Alias>\n</HUB>\n",
       true,
       {"  -2 H[1]", "    -3 Protocol:IP.UDP", "    -4 Alias:second", "    -5 Service Name:"},
       1,
       ""},
      {"a user under both Query and Update shows and saves only under Update",
       "<HUB>\n<Malvo_Name>ip.pipe:h[1]</Malvo_Name>\n<Access>\n<Query>\n<User>u</User>\n"
       "<User>q</User>\n</Query>\n<Update>\n<User>u</User>\n</Update>\n</Access>\n</HUB>\n",
       false,
       {"  -2 h[1]", "    -3 Protocol:ip.pipe", "    -4 Alias:", "    -5 Service Name:",
        "    -6 Access", "      -8 Update", "        -10 u", "      -7 Query", "        -9 q"},
       0,
       "<HUB>\r\n<Malvo_Name>ip.pipe:h[1]</Malvo_Name>\r\n<Service_Name></Service_Name>\r\n"
       "<Alias></Alias>\r\n<Access>\r\n   <Query>\r\n      <User>q</User>\r\n   </Query>\r\n"
       "   <Update>\r\n      <User>u</User>\r\n   </Update>\r\n</Access>\r\n</HUB>\r\n"},
      {"a line with no \">\" left ends its scan",
       "<HUB>\n<Malvo_Name>IP.PIPE:h[1]</Malvo_Name>\n<Alias\n</HUB>\n",
       false,
       {"  -2 h[1]", "    -3 Protocol:IP.PIPE", "    -4 Alias:", "    -5 Service Name:"},
       0,
       ""},
      {"an SNA address with too few dots keeps the parts it has",
       "<HUB>\n<Malvo_Name>sna:N.L[135]</Malvo_Name>\n</HUB>\n",
       false,
       {"  -2 N.L..[135]", "    -3 Protocol:sna", "      -11 Network ID:N",
        "      -12 Logical Unit:L", "      -13 Log Mode:", "      -14 TP Name:"},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e(base, c.answer);
    const std::string path = base + "/case.xml";
    WriteAll(path, c.file);
    // Every case loads with 0: a hub lacking its name or some parts is skipped or kept with empty
    // values, not reported as an error.
    ASSERT_EQ(e.editor.LoadHubFile(path), 0);
    std::vector<std::string> tree = Dump(e.editor.tree());
    // Drops the root line, which the expected lists leave out.
    tree.erase(tree.begin());
    EXPECT_EQ(tree, c.hubs);
    EXPECT_EQ(e.questions.size(), c.questions);
    if (!c.saved.empty()) {
      EXPECT_NE(e.editor.HubFileBytes().find(c.saved), std::string::npos);
    }
  }
}

// 17 MiB in lines of 1 KiB.
std::string LongFile() {
  // 1023 characters and the newline make 1024 bytes, and 17 * 1024 such lines make 17 MiB. Each
  // line stays far below the 64 KiB line limit, so only the limit on the whole file can refuse it.
  std::string line(1023, 'x');
  line += '\n';
  std::string text;
  for (int i = 0; i < 17 * 1024; ++i) text += line;
  return text;
}

// The results fall into groups: -1 for no path, -3 for a file that cannot be read or breaks a size
// limit, -4 for text where a tag should be, -6 for tags out of place or not closed. With -3 the
// tree stays empty even if a good hub came first; with -4 and -6 the hubs read before the fault
// remain.
TEST(HubFile, LoadResults) {
  const std::string base = qtest::FreshDirectory("hubs-results");
  // A good hub put ahead of most faults; the hub count then tells whether it outlived the failed
  // load.
  const std::string hub = "<HUB>\n<Malvo_Name>IP.PIPE:kept[1]</Malvo_Name>\n</HUB>\n";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  mkfifo((base + "/fifo").c_str(), 0600);
  symlink((base + "/fifo").c_str(), (base + "/link").c_str());
  struct Case {
    const char* what;
    std::string path;  // relative to base; the file is written when content is set
    std::string content;
    // What LoadHubFile returns.
    int result;
    size_t hubs;
  } cases[] = {
      {"empty path", "", "", -1, 0},
      {"no file", "missing.xml", "", -3, 0},
      {"a directory", ".", "", -3, 0},
      {"a FIFO is never waited on", "fifo", "", -3, 0},
      {"a link to a FIFO", "link", "", -3, 0},
      {"a line over 64 KiB", "long.xml", hub + "<!-- " + std::string(65 * 1024, 'x') + " -->\n", -3,
       0},
      {"a file over 16 MiB", "large.xml", hub + LongFile(), -3, 0},
      {"text that is not a tag", "text.xml", hub + "text\n" + hub, -4, 1},
      {"a start tag inside its own element", "nested.xml", hub + "<HUB>\n<HUB>\n", -6, 1},
      {"an end tag without its start", "end.xml", hub + "</Alias>\n", -6, 1},
      {"a user outside Query and Update", "user.xml", hub + "<HUB>\n<Access>\n<User>u</User>\n", -6,
       1},
      {"a user without its end tag", "open_user.xml", hub + "<HUB>\n<Access>\n<Query>\n<User>u\n",
       -6, 1},
      // Names not of the form protocol:host[port] are the engine's, kept whole.
      {"a Malvo_Name without a colon", "colon.xml",
       hub + "<HUB>\n<Malvo_Name>h[1]</Malvo_Name>\n</HUB>\n", 0, 2},
      {"a Malvo_Name without its port's end", "port.xml",
       hub + "<HUB>\n<Malvo_Name>IP:h[1</Malvo_Name>\n</HUB>\n", 0, 2},
      {"the engine's MALVO_Name", "engine.xml",
       hub + "<HUB>\n<MALVO_Name>HUB_A</MALVO_Name>\n</HUB>\n", 0, 2},
      {"a name without a tag after it", "name.xml", hub + "<HUB>\n<MALVO_Name>HUB_A\n", -6, 1},
      {"an alias without a tag after it", "alias.xml", hub + "<HUB>\n<Alias>a\n", -6, 1},
      {"text after a start of HUB", "after.xml", hub + "<HUB> text\n", 0, 1},
      {"other elements are skipped", "other.xml", "<ENTERPRISE>\n<Other>x</Other>\n" + hub, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty path is passed on as it is; joined to base it would name the directory and give -3,
    // not -1.
    const std::string path = c.path.empty() ? "" : base + "/" + c.path;
    // Cases without content must not be written: the path may be the directory, the FIFO or a file
    // meant to be missing.
    if (!c.content.empty()) WriteAll(path, c.content);
    // A new editor for each case, so the hubs counted come from this load alone.
    Editor e(base);
    EXPECT_EQ(e.editor.LoadHubFile(path), c.result);
    EXPECT_EQ(e.editor.tree().root()->children.size(), c.hubs);
  }
}

// The tree accepts such values; they are held back only when the file's bytes are built. The whole
// hub is left out, not just the value.
TEST(HubFile, AValueWithAControlCharacterLeavesItsHubOutOfTheFile) {
  Editor e(qtest::FreshDirectory("hubs-control"));
  svchubs::HubRecord& r = e.editor.record();
  for (const char* alias : {"line\nbreak", "tab\there", "bell\x07", "good"}) {
    r = {};
    // The alias goes into the host too, which gives each hub a key of its own, so none of them
    // raises the replace question.
    r.protocol = "IP.PIPE", r.host = std::string("h_") + alias, r.port = "1", r.alias = alias;
    ASSERT_TRUE(e.editor.AddHubToTree());
  }
  r = {};
  // Here only a user name is bad, and that is enough to drop the hub.
  r.protocol = "IP.PIPE", r.host = "user", r.port = "2", r.hasAccess = true, r.update = {"a\rb"};
  ASSERT_TRUE(e.editor.AddHubToTree());
  const std::string bytes = e.editor.HubFileBytes();
  EXPECT_NE(bytes.find("<Alias>good</Alias>"), std::string::npos);
  // First and last "<HUB>" at the same position means there is exactly one, since the line above
  // has shown that a hub was written.
  EXPECT_EQ(bytes.find("<HUB>"), bytes.rfind("<HUB>")) << bytes;
  for (char c : bytes) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
    // control characters. CR and LF are allowed as the file's own line ends.
    if (static_cast<unsigned char>(c) < 0x20) {
      EXPECT_TRUE(c == '\r' || c == '\n');
    }
  }
}

TEST(HubFile, SaveFailuresWarnAndLeaveTheFiles) {
  const std::string base = qtest::FreshDirectory("hubs-save");
  {
    SCOPED_TRACE("the directory cannot be made");
    // A regular file where a parent directory is needed makes the creation fail for any user, root
    // included, which permission bits would not.
    WriteAll(base + "/plain", "");
    Editor e(base + "/plain/deeper");
    EXPECT_FALSE(e.editor.SaveHubFile());
    EXPECT_EQ(e.warnings, std::vector<std::string>{"Unable to create directory: " + base +
                                                   "/plain/deeper/html"});
  }
  {
    SCOPED_TRACE("the file cannot be made");
    Editor e(base);
    // Made beforehand so that the save gets past the directory step. It stays for the rename part
    // below, which writes its files into it.
    mkdir(e.editor.directory().c_str(), 0750);
    // A link into a directory that does not exist: creating the file through it fails for root as
    // well.
    symlink("/nonexistent/target", e.editor.hubFile().c_str());
    EXPECT_FALSE(e.editor.SaveHubFile());
    EXPECT_EQ(e.warnings, std::vector<std::string>{"Unable to create file: " + e.editor.hubFile()});
    // The link has to go, or the WriteAll further down would follow it instead of making a real
    // file.
    unlink(e.editor.hubFile().c_str());
  }
  SCOPED_TRACE("a rename refused over a bind mount leaves the file and its backup");
  Editor e(base);
  ASSERT_EQ(e.editor.LoadHubFile(kGolden), 0);
  const std::string file = e.editor.hubFile();
  WriteAll(file, "old file");
  WriteAll(e.editor.backupFile(), "old backup");
  // The mount is done in a child so that it ends with the child, and the parent can then look at
  // the plain files. The child has its own copy of the editor and leaves by _exit, so it never
  // runs the rest of the test program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hub file is made a mount point: rename over it fails with EBUSY.
    if (unshare(CLONE_NEWNS) != 0) _exit(10);
    // Making every mount private keeps the bind mount below from spreading back to the parent's
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(11);
    if (mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(12);
    const bool saved = e.editor.SaveHubFile();
    // 13 means that the save went through or did not give exactly one warning; 10 to 12 mean that
    // the setup failed before any save.
    _exit(!saved && e.warnings.size() == 1 ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Reported apart from the result below, since creating a mount namespace needs privileges the
  // test may not have.
  ASSERT_NE(WEXITSTATUS(status), 10) << "no mount namespace (unshare CLONE_NEWNS refused)";
  ASSERT_NE(WEXITSTATUS(status), 12) << "the bind mount was refused";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(file), "old file");
  // The save must not leave "old file" here: when the rename fails, the earlier backup has to be
  // in place as well as the hub file.
  EXPECT_EQ(ReadAll(e.editor.backupFile()), "old backup");
}

}  // namespace
