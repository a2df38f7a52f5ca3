// Dialog 137's model over maps of each case's own: the protocol chosen from the stored
// first protocol, OK's name checks (blank, inner blank) and writes before dialog 145, and
// the help file by the user's locale over help folders of each case's own, with files the
// text rules refuse.
#include "svcremote/non_res_connection_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/locid.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"

namespace {

namespace fs = std::filesystem;
using svcbase::CMalvoConfigSettings;
using svcremote::CNonResConnectionModel;

// Writes down the calls Ok makes, in order, as one string. The 145 step reads keys 5 and 1 from
// the map at the moment of the call, so a matching string also proves that both were stored before
// the dialog ran.
class RecordingUi : public svcremote::NonResConnectionUi {
 public:
  void ShowWarning(const std::string& text) override { steps += "warning " + text + "\n"; }
  void FocusUppercase() override { steps += "focus 1407\n"; }
  bool RunNonResHalvexDialog(CMalvoConfigSettings& settings) override {
    steps += "145 " + settings.GetValue(5) + " " + settings.GetValue(1) + "\n";
    return accept145;
  }
  std::string steps;
  bool accept145 = true;
};

// Stored texts in mixed case must still find their index, while "IP.PIPEX" shows that the whole
// text has to match and not just its beginning.
TEST(NonResConnectionModel, OpeningChoosesTheStoredProtocolIgnoringCase) {
  const struct {
    const char* stored;
    int index;
  } cases[] = {{"ip.spipe", 3}, {"IP.PIPE", 2},  {"Sna", 1}, {"IP.UDP", 0},
               {"", 0},         {"IP.PIPEX", 0}, {"TCP", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    CMalvoConfigSettings settings;
    settings.SetValue(svcbase::kMalvoProtocol1, c.stored);
    // The help directory plays no part in this case, since no help path is asked for.
    CNonResConnectionModel model("/opt/q", settings);
    // A name left in the model makes sure that Open empties it, which a fresh model's empty name
    // would not show.
    model.serverName = "left over";
    model.Open();
    EXPECT_EQ(model.protocolIndex, c.index);
    EXPECT_EQ(model.serverName, "");
    EXPECT_TRUE(model.upperCase);
  }
}

// Follows the name and protocol through Ok for accepted, refused and cancelled input, comparing
// the calls made and the values left in the map.
TEST(NonResConnectionModel, OkChecksTheNameAndStoresItBeforeDialog145) {
  const struct {
    const char* name;
    const char* typed;
    bool upper;
    int protocol;
    bool accept145;
    bool closes;
    std::string steps;
    const char* name5;
    const char* protocol1;
  } cases[] = {
      {"trimmed and upper-cased", " hub1 ", true, 2, true, true, "145 HUB1 IP.PIPE\n", "HUB1",
       "IP.PIPE"},
      {"as typed", "\tHub_1\n", false, 3, true, true, "145 Hub_1 IP.SPIPE\n", "Hub_1", "IP.SPIPE"},
      {"each protocol's text", "h", true, 1, true, true, "145 H SNA\n", "H", "SNA"},
      {"an inner blank is refused", "hub one", true, 2, true, false,
       "warning The Halvex Name cannot contain blanks.\nfocus 1407\n", "OLDHUB", "IP.UDP"},
      {"only blanks are refused", "  \t ", true, 2, true, false,
       "warning The Halvex Name cannot be blank.\nfocus 1407\n", "OLDHUB", "IP.UDP"},
      {"a cancelled 145 keeps the dialog open with the name stored", "hub2", true, 0, false, false,
       "145 HUB2 IP.UDP\n", "HUB2", "IP.UDP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMalvoConfigSettings settings;
    // The old name differs from every typed one, so finding OLDHUB afterwards means that a refusal
    // left the map untouched.
    settings.SetValue(svcbase::kMalvoName, "OLDHUB");
    settings.SetValue(svcbase::kMalvoProtocol1, "IP.UDP");
    CNonResConnectionModel model("/opt/q", settings);
    model.Open();
    // Set after Open, which would otherwise clear the name and choose the protocol again from the
    // map.
    model.serverName = c.typed;
    model.upperCase = c.upper;
    model.protocolIndex = c.protocol;
    RecordingUi ui;
    ui.accept145 = c.accept145;
    EXPECT_EQ(model.Ok(ui), c.closes);
    EXPECT_EQ(ui.steps, c.steps);
    EXPECT_EQ(settings.GetValue(svcbase::kMalvoName), c.name5);
    EXPECT_EQ(settings.GetValue(svcbase::kMalvoProtocol1), c.protocol1);
  }
}

// Gives each case an empty directory for its help folders and puts ICU's default locale back
// afterwards, because that default is shared by the whole process.
class HelpFolders : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    saved_ = icu::Locale::getDefault();
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }
  // Creates the folder together with its help file; the text tells which folder a lookup ended in.
  void Folder(const std::string& name, const std::string& text) {
    fs::create_directories(root_ / name);
    std::ofstream(root_ / name / "malvonodeid.txt") << text;
  }
  static void SetLocale(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
    // A fatal assertion leaves this function only, so the calling case still runs on after it.
    ASSERT_TRUE(U_SUCCESS(status)) << name;
  }
  fs::path root_;
  icu::Locale saved_;
};

// Walks the lookup from language and country through language alone to the plain folder. For de_CH
// with only malvonode_de present, the first candidate is missing and the second is taken.
TEST_F(HelpFolders, TheFirstFolderThatExistsByTheUsersLocale) {
  const struct {
    const char* name;
    const char* locale;
    std::vector<std::string> folders;
    const char* shown;  // the folder whose file is shown (its text is its name), "" the plain one
  } cases[] = {
      {"German (Switzerland) with only the language folder",
       "de_CH",
       {"malvonode_de", "malvonode_fr_CH"},
       "malvonode_de"},
      {"language and country first",
       "de_CH",
       {"malvonode_de", "malvonode_de_CH"},
       "malvonode_de_CH"},
      {"the plain folder, taken without a test", "ja_JP", {"malvonode_de"}, ""},
      {"a three-letter language gives its first two",
       "haw_US",
       {"malvonode_ha_US"},
       "malvonode_ha_US"},
      {"a file in place of a folder is no folder", "fr_FR", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folders of the previous case would be found by this one, so the directory is emptied each
    // time round the loop.
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const std::string& folder : c.folders) Folder(folder, folder);
    // With fr_FR this name exists but is a regular file, so the lookup has to pass over it;
    // malvonode_fr is missing too, which leaves the plain folder.
    std::ofstream(root_ / "malvonode_fr_FR") << "not a folder";
    SetLocale(c.locale);
    CMalvoConfigSettings settings;
    CNonResConnectionModel model(root_.string(), settings);
    // An empty shown stands for the plain folder, whose path is returned although these cases do
    // not create it.
    const std::string expected =
        (root_ / (*c.shown ? c.shown : "malvonode") / "malvonodeid.txt").string();
    EXPECT_EQ(model.HelpFilePath(), expected);
    // Without the plain folder there is no file to show.
    EXPECT_EQ(svcremote::ReadHelpText(model.HelpFilePath()), c.shown);
  }
}

TEST_F(HelpFolders, PathsBelowTheHelpDirectoryInNativeForm) {
  Folder("malvonode_de", "x");
  // The trailing backslash makes two separators in a row before the folder name; the native path
  // must still equal the one with a single separator.
  EXPECT_EQ(svcremote::HelpFilePath(root_.string() + "\\", "de", "CH"),
            (root_ / "malvonode_de" / "malvonodeid.txt").string());
  // The drive letter is dropped and backslashes become slashes. Neither language folder is there,
  // so the plain one is named without being looked for.
  EXPECT_EQ(svcremote::HelpFilePath("C:\\Quendal", "en", "US"),
            "/Quendal/malvonode/malvonodeid.txt");
}

TEST_F(HelpFolders, TheTextAsItStandsOrNothing) {
  // Mixes HTML, an entity, RTF and both kinds of line end: the markup must come back unchanged,
  // the carriage return must go, and the last line feed is not restored.
  const std::string markup = "<html><b>Node id</b> &amp; {\\rtf1 x}\r\nsecond line\n";
  Folder("malvonode", markup);
  const std::string path = (root_ / "malvonode" / "malvonodeid.txt").string();
  EXPECT_EQ(svcremote::ReadHelpText(path), "<html><b>Node id</b> &amp; {\\rtf1 x}\nsecond line");

  const std::string fifo = (root_ / "fifo.txt").string();
  // A plain blocking open of a fifo for reading waits for a writer, so a reader that did not
  // refuse it could hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string longLine = (root_ / "long.txt").string();
  // One line of 64 * 1024 + 1 = 65537 characters.
  std::ofstream(longLine) << std::string(64 * 1024 + 1, 'x') << "\n";
  const std::string large = (root_ / "large.txt").string();
  {
    // The stream lives in its own block so that it is flushed and closed before the file is read.
    std::ofstream out(large);
    const std::string line(1000, 'y');
    // 17 * 1024 = 17408 lines of 1001 bytes make 17425408 bytes, a little over 16.6 MiB, with
    // lines far shorter than the one refused above.
    for (int i = 0; i < 17 * 1024; ++i) out << line << "\n";
  }
  // The last path is a directory, which must give empty text just as the missing file does.
  for (const std::string& refused :
       {(root_ / "missing.txt").string(), fifo, longLine, large, (root_ / "malvonode").string()}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(svcremote::ReadHelpText(refused), "");
  }
}

}  // namespace
