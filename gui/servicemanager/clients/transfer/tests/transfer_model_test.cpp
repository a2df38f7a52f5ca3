// The transfer's model over fixture install directories: file collection, titles from
// level files, the comparison with the host's members, and what happens before any
// connection (no files, empty fields, values that would break a command, colliding
// member names).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/locid.h>

#include <filesystem>
#include <fstream>

#include "langkit/langkit.h"
#include "qtest/test_directory.h"
#include "recording_ui.h"
#include "svcbase/log.h"
#include "svctransfer/support_transfer.h"

namespace {

namespace fs = std::filesystem;
using svctransfer::CFileInfo;
using svctransfer_testing::RecordingUi;

// Gives a test its own install directory with the two data subdirectories, an open log and a
// recording user interface. The tests write the files they need and build their own CFileInfo over
// the directory.
class TransferModel : public testing::Test {
 protected:
  void SetUp() override {
    // A root without "." in its path: a point anywhere in a path marks it as one with an
    // extension.
    root_ = qtest::FreshDirectory("transfer_model");
    ASSERT_FALSE(root_.empty());
    fs::create_directories(root_ / "malvoatr");
    fs::create_directories(root_ / "rqlbcatl");
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    UErrorCode error = U_ZERO_ERROR;
    // ICU formats numbers by the default locale, so it is fixed here and does not depend on the
    // machine's settings.
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    uint32_t status = 0;
    InitThreadNLS(nullptr, 0x402, &status);
    ASSERT_EQ(status, 0u);
  }
  void Write(const fs::path& relative, const std::string& text) {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string Dir() const { return root_.string(); }

  fs::path root_;
  RecordingUi ui_;
};

// The extension is compared as a whole and without regard to case: A.ATR is taken, x.atrx and
// c.txt are not. A file without an extension is taken as well.
TEST_F(TransferModel, CollectFilesKeepsTheKindAndNamesWithoutPoint) {
  for (const char* name : {"b.atr", "A.ATR", "c.txt", "noext", "x.atrx"})
    Write(fs::path("malvoatr") / name, "x\n");
  fs::create_directories(root_ / "malvoatr" / "sub.atr");
  // The pipe has the wanted extension but is no regular file. Opening one that has no writer would
  // block, so it must be left out by its type, like the directory sub.atr.
  ASSERT_EQ(mkfifo((root_ / "malvoatr" / "pipe.atr").c_str(), 0600), 0);
  CFileInfo info(Dir(), ui_);
  // The old entry shows that the call replaces the list's contents and does not add to them.
  std::vector<std::string> list{"stale"};
  info.CollectFiles("malvoatr", ".atr", list);
  std::string dir = Dir() + "/malvoatr/";
  // The result is ordered by name, whatever order the file system lists the directory in.
  EXPECT_EQ(list, (std::vector<std::string>{dir + "A.ATR", dir + "b.atr", dir + "noext"}));
  info.CollectFiles("missing", ".atr", list);
  // The list still held three entries, so a missing directory has to empty it and is not treated
  // as an error.
  EXPECT_TRUE(list.empty());
  // Under a directory whose path holds a point, a name without one is no longer taken.
  fs::create_directories(root_ / "v6.3" / "malvoatr");
  Write("v6.3/malvoatr/noext", "x\n");
  Write("v6.3/malvoatr/k.atr", "x\n");
  CFileInfo dotted((root_ / "v6.3").string(), ui_);
  dotted.CollectFiles("malvoatr", ".atr", list);
  EXPECT_EQ(list, (std::vector<std::string>{(root_ / "v6.3/malvoatr/k.atr").string()}));
}

// The level file lies in the install directory itself and is named after the data file:
// malvoatr/qlx.atr leads to qlxWIDRM.LVL. Two known openings of the title are cut off and blanks
// and the carriage return are trimmed. A level file without a usable title gives an empty title,
// while a missing level file gives the data file's name.
TEST_F(TransferModel, LevelTitlesFollowTheirRules) {
  struct Case {
    const char* what;
    const char* level;  // nullptr: no level file
    const char* title;
  } cases[] = {
      {"portal", "Title=Orvista Portal Server for Linux OS Agent\n", "Linux OS Agent"},
      {"plain", "Title=  Script Agent  \r\n", "Script Agent"},
      {"support", "Title=Application support for Database Agent\n", "Database Agent"},
      {"later line wins", "Title=First\nVersion=1\nTitle=Second\n", "Second"},
      {"no title line", "Version=06.30\n", ""},
      {"short line", "Title", ""},
      {"missing level file", nullptr, "qlx.atr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file of the round before must go, or the case without a level file would find it.
    fs::remove(root_ / "qlxWIDRM.LVL");
    if (c.level != nullptr) Write("qlxWIDRM.LVL", c.level);
    CFileInfo info(Dir(), ui_);
    EXPECT_EQ(info.GetLevelTitle(Dir() + "/malvoatr/qlx.atr"), c.title);
  }
  // The level file's name is found without regard to case.
  Write("qpswidrm.lvl", "Title=Application support for Warehouse\n");
  EXPECT_EQ(CFileInfo(Dir(), ui_).GetLevelTitle(Dir() + "/rqlbcatl/qps.cat"), "Warehouse");
}

// The lists are the local files, the member names they are sent as, and the members on the host.
// Names match without regard to case, and the result follows the order of the names to send:
// AMPLEATR comes first although the host lists ABCCAT first.
TEST_F(TransferModel, FindExistingFilesJoinsWithComma) {
  CFileInfo info(Dir(), ui_);
  info.SetLists({"a", "b", "c", "d"}, {"ampleatr", "abccat", "abcdef", "newcat"},
                {"ABCCAT", "AMPLEATR", "OTHER"});
  std::string existingText, newText;
  std::vector<std::string> existing, fresh;
  // The result tells whether at least one member already exists, which is what decides if the user
  // has to be asked.
  EXPECT_TRUE(info.FindExistingFiles(existingText, newText, existing, fresh));
  EXPECT_EQ(existingText, "AMPLEATR, ABCCAT");  // the host's spelling
  EXPECT_EQ(newText, "abcdef, newcat");
  EXPECT_EQ(existing, (std::vector<std::string>{"AMPLEATR", "ABCCAT"}));
  EXPECT_EQ(fresh, (std::vector<std::string>{"abcdef", "newcat"}));

  info.SetLists({"a"}, {"abcdef"}, {});
  // The outputs are emptied here, so the second result does not rest on whether the method clears
  // them itself.
  existingText.clear(), newText.clear(), existing.clear(), fresh.clear();
  EXPECT_FALSE(info.FindExistingFiles(existingText, newText, existing, fresh));
  EXPECT_EQ(existingText, "");
  EXPECT_EQ(newText, "abcdef");
}

// With both directories empty the transfer ends before a choice or a login is asked for, and the
// one box names the install directory.
TEST_F(TransferModel, NoFilesSaysWhere) {
  CFileInfo info(Dir(), ui_);
  EXPECT_FALSE(info.TransferSupportFilesByFtp());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0], "There are no files in " + Dir() + " to send");
}

TEST_F(TransferModel, SelectionGivesTitlesAndMemberNames) {
  Write("malvoatr/k_c_sample.atr", "a\n");
  Write("rqlbcatl/abc.cat", "c\n");
  Write("rqlbcatl/abcdefgh", "n\n");
  Write("k_c_sampleWIDRM.LVL", "Title=Application support for Sample Agent\n");
  // The selection comes before the login. Cancelling the login therefore leaves the chosen files
  // and their member names in place with no connection tried.
  ui_.loginGiven = false;
  CFileInfo info(Dir(), ui_);
  EXPECT_FALSE(info.TransferSupportFilesByFtp());  // dialog 151 cancelled
  // An entry is the full path, a bar and the title. The catalog files below have no level file, so
  // their own names stand as titles.
  EXPECT_EQ(ui_.offeredAttributes,
            (std::vector<std::string>{Dir() + "/malvoatr/k_c_sample.atr|Sample Agent"}));
  EXPECT_EQ(ui_.offeredCatalogs, (std::vector<std::string>{Dir() + "/rqlbcatl/abc.cat|abc.cat",
                                                           Dir() + "/rqlbcatl/abcdefgh|abcdefgh"}));
  // The names stand in the order of the chosen entries, attributes before catalogs.
  EXPECT_EQ(info.RemoteNames(), (std::vector<std::string>{"ampleatr", "abccat", "abcdef"}));
  EXPECT_TRUE(ui_.boxes.empty());

  std::vector<svctransfer::CatalogRow> rows = svctransfer::CatalogRows(
      ui_.offeredAttributes, ui_.offeredCatalogs, "Attribute data for {0}", "Catalog data for {0}");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "Attribute data for Sample Agent");
  EXPECT_EQ(rows[2].text, "Catalog data for abcdefgh");
  // A row's number tells its list: attribute rows carry their plain index and catalog rows 65536
  // plus theirs. The second catalog is thus 65537.
  EXPECT_EQ(rows[2].data, 65536 + 1);
  // The entries come back in the order of the numbers given, here the catalog before the
  // attribute.
  EXPECT_EQ(svctransfer::ChosenEntries(ui_.offeredAttributes, ui_.offeredCatalogs, {65537, 0}),
            (std::vector<std::string>{ui_.offeredCatalogs[1], ui_.offeredAttributes[0]}));
}

// Empty fields end the transfer without a box. A quote, line break or NUL could end or split an
// FTP command, so such values end it with a box instead. The data set with a NUL is built with its
// length of 10, as the plain literal would stop after USER.CAT.
TEST_F(TransferModel, NothingIsSentBeforeTheValuesHold) {
  struct Case {
    const char* what;
    svctransfer::FtpLogin login;
    std::vector<std::string> remote;
    const char* box;  // nullptr: none
  } cases[] = {
      {"empty host", {"", "user", "pw", "USER.CATLIB"}, {"abccat"}, nullptr},
      {"empty password", {"h", "user", "", "USER.CATLIB"}, {"abccat"}, nullptr},
      {"host with line break",
       {"h\r\nDELE X", "user", "pw", "USER.CATLIB"},
       {"abccat"},
       "QMXCF8034E Cannot establish connection: 12015\n"},
      {"user with quote",
       {"h", "us'er", "pw", "USER.CATLIB"},
       {"abccat"},
       "QMXCF8034E Cannot establish connection: 12015\n"},
      {"data set with NUL",
       {"h", "user", "pw", std::string("USER.CAT\0X", 10)},
       {"abccat"},
       "Unable to set directory on host to USER.CAT"},
      {"data set with quote",
       {"h", "user", "pw", "USER'.CATLIB"},
       {"abccat"},
       "Unable to set directory on host to USER'.CATLIB"},
      {"colliding members",
       {"h", "user", "pw", "USER.CATLIB"},
       {"ampleatr", "AMPLEATR"},
       "The files /l/k_c_sample.atr and /l/x_sample.atr would both be sent as member ampleatr"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingUi ui;
    CFileInfo info(Dir(), ui);
    // In the colliding case the two paths stand at the same positions as the two names, which is
    // how the box can tell which local files clash.
    info.SetLists({"/l/k_c_sample.atr", "/l/x_sample.atr"}, c.remote, {});
    info.TransferFiles(c.login.host, c.login.user, c.login.password, c.login.dataSet);
    // This status text announces the connection, so its absence shows that the values were
    // examined first.
    for (const std::string& status : ui.statuses)
      EXPECT_EQ(status.find("Establishing"), std::string::npos) << status;
    if (c.box == nullptr) {
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      ASSERT_EQ(ui.boxes.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this compares the
      // beginning and leaves the rest of the box open.
      EXPECT_EQ(ui.boxes[0].rfind(c.box, 0), 0u) << ui.boxes[0];
    }
  }
}

}  // namespace
