// The portal server's data source store: the merge and the slot rule as tables, the
// file's lines as read and rewritten.
#include "qplcli/webhub_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qtest/test_directory.h"

namespace {

namespace webhub = qplcli::webhub;

std::vector<webhub::Property> Properties(const std::vector<std::string>& words) {
  std::vector<webhub::Property> properties;
  for (const std::string& word : words) {
    const std::optional<webhub::Property> property = webhub::ReadProperty(word);
    EXPECT_TRUE(property.has_value()) << word;
    if (property) properties.push_back(*property);
  }
  return properties;
}

TEST(WebhubStore, MergesPropertiesIntoTheMatchingEntry) {
  struct Case {
    const char* what;
    std::string entry;
    std::vector<std::string> properties;
    bool matched, changed;
    std::string after;
  };
  const Case cases[] = {
      {"UID changed, PWD= removes the pair",
       "DSN=sales;UID=a;PWD=p",
       {"UID=b", "PWD="},
       true,
       true,
       "DSN=sales;UID=b"},
      {"an equal UID changes nothing",
       "DSN=sales;UID=a;PWD=p",
       {"UID=a"},
       true,
       false,
       "DSN=sales;UID=a;PWD=p"},
      {"DSN=other moves the entry",
       "DSN=sales;UID=a",
       {"DSN=other"},
       true,
       true,
       "DSN=other;UID=a"},
      {"a new key is appended",
       "DSN=sales",
       {"UID=u", "PWD=s"},
       true,
       true,
       "DSN=sales;UID=u;PWD=s"},
      {"an equal value does not decide, the next property does",
       "DSN=sales;UID=a",
       {"UID=a", "UID=b"},
       true,
       true,
       "DSN=sales;UID=b"},
      {"an empty value is never appended", "DSN=sales", {"PWD="}, true, false, "DSN=sales"},
      {"empty pieces drop out of a changed text",
       ";DSN=sales;;UID=a;",
       {"UID=b"},
       true,
       true,
       "DSN=sales;UID=b"},
      {"pairs without a key stay",
       "=x;DSN=sales;bare",
       {"UID=u"},
       true,
       true,
       "=x;DSN=sales;bare;UID=u"},
      {"another data source", "DSN=other;UID=a", {"UID=b"}, false, false, "DSN=other;UID=a"},
      {"the name is compared with case",
       "DSN=Sales;UID=a",
       {"UID=b"},
       false,
       false,
       "DSN=Sales;UID=a"},
      {"a DSN key of other case is no match", "dsn=sales", {"UID=b"}, false, false, "dsn=sales"},
  };
  for (const Case& c : cases) {
    std::string text = c.entry;
    const webhub::MergeOutcome outcome =
        webhub::Merge(&text, "sales", Properties(c.properties), false, false);
    EXPECT_EQ(c.matched, outcome.matched) << c.what;
    EXPECT_EQ(c.changed, outcome.changed) << c.what;
    EXPECT_EQ(c.after, text) << c.what;
  }
  // Removing and viewing only match.
  for (const bool remove : {true, false}) {
    std::string text = "DSN=sales;UID=a";
    const webhub::MergeOutcome outcome =
        webhub::Merge(&text, "sales", Properties({"UID=b"}), remove, !remove);
    EXPECT_TRUE(outcome.matched);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ("DSN=sales;UID=a", text);
  }
}

// The used slots of a list, in list order, through the slot rule.
long FreeSlot(const std::string& list, const std::vector<std::string>& used) {
  const std::vector<std::string> words = webhub::SlotListWords(list);
  long next = 1;
  for (const std::string& slot : words) {
    if (!webhub::IsSlotName(slot)) continue;
    for (const std::string& taken : used)
      if (taken == slot) next = webhub::NextFreeSlot(slot, next, words);
  }
  return next;
}

TEST(WebhubStore, PicksTheNextFreeSlot) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> used;
    long free;  // below 1: none
  };
  const Case cases[] = {
      {"DSUSER1 and DSUSER3 used", "DSUSER1 DSUSER2 DSUSER3", {"DSUSER1", "DSUSER3"}, 2},
      {"all used", "DSUSER1 DSUSER2 DSUSER3", {"DSUSER1", "DSUSER2", "DSUSER3"}, -1},
      {"none used, even unlisted", "DSUSER5 DSUSER6", {}, 1},
      {"none used, empty list", "", {}, 1},
      {"DSUSERX leaves none free", "DSUSERX DSUSER1 DSUSER2", {"DSUSERX"}, 0},
      {"DSUSERX after a used slot", "DSUSER1 DSUSERX DSUSER2", {"DSUSER1", "DSUSERX"}, 0},
      {"runs of blanks separate", "  DSUSER1 \t DSUSER2  ", {"DSUSER1"}, 2},
      {"a number with a tail counts", "DSUSER1a DSUSER2", {"DSUSER1a"}, 2},
      {"a used slot past a gap", "DSUSER1 DSUSER2 DSUSER3", {"DSUSER2"}, 1},
      {"a word of six characters is no slot", "DSUSER DSUSER1 DSUSER2", {"DSUSER"}, 1},
      {"a number too long to count", "DSUSER99999999999999 DSUSER1", {"DSUSER99999999999999"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.free, FreeSlot(c.list, c.used)) << c.what;
}

TEST(WebhubStore, ReadsPropertiesAndTheirText) {
  struct Case {
    const char* word;
    bool wellFormed;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"UID=u", true, "UID", "u"},
      {"PWD=", true, "PWD", ""},
      {"PWD==", true, "PWD", ""},
      {"K=v w", true, "K", "v w"},
      {"PWD={AES256:keyfile:a}QUJD==", true, "PWD", "{AES256:keyfile:a}QUJD=="},
      {"UID", false, "", ""},
      {"=u", false, "", ""},
      {"=u=v", false, "", ""},
      {"a=b=c", false, "", ""},
      {"", false, "", ""},
      {"==", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<webhub::Property> property = webhub::ReadProperty(c.word);
    ASSERT_EQ(c.wellFormed, property.has_value()) << c.word;
    if (!property) continue;
    EXPECT_EQ(c.key, property->key) << c.word;
    EXPECT_EQ(c.value, property->value) << c.word;
  }
  for (const char* text : {"x;UID=admin", "a\tb", "a\nb"})
    EXPECT_FALSE(webhub::FitsConnectionText(text)) << text;
  EXPECT_EQ("UID=u;PWD=*", webhub::PropertiesText(Properties({"UID=u", "PWD=s3", "X="})));
  EXPECT_EQ(" ", webhub::PropertiesText(Properties({"X="})));
  EXPECT_EQ("DSN=sales;UID=u", webhub::NewConnectionText("sales", Properties({"UID=u", "PWD="})));
}

TEST(WebhubStore, FindsKeyLinesButNeverComments) {
  const std::vector<std::string> lines = webhub::SplitLines(
      "#DSUSER1=commented\r\n=DSUSER1\nDSUSER1=\nDSUSER1=first\nDSUSER1=second\n");
  ASSERT_EQ(5u, lines.size());
  std::string value;
  EXPECT_EQ(std::optional<size_t>(3), webhub::FindKeyLine(lines, "DSUSER1", &value));
  EXPECT_EQ("first", value);
  EXPECT_FALSE(webhub::FindKeyLine(lines, "#DSUSER1", &value));
  EXPECT_FALSE(webhub::FindKeyLine({"#DSUSER1=x"}, "DSUSER1", &value));
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WebhubStore, RewritesTheFileWholeWithCrLfAndItsMode) {
  const std::string directory = qtest::FreshDirectory("webhub-store");
  const std::string path = directory + "/qpsrzd.ini";
  std::ofstream(path) << "A=1\n\n\nQPS_ODBC_DSN_LIST=DSUSER1\n\r\nDSUSER1=x\n";
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  struct stat before {};
  ASSERT_EQ(0, stat(path.c_str(), &before));
  const std::optional<std::string> text = webhub::ReadConfigFile(path);
  ASSERT_TRUE(text);
  const std::vector<std::string> lines = webhub::SplitLines(*text);
  ASSERT_EQ(0, webhub::WriteConfigFile(path, lines));
  EXPECT_EQ("A=1\r\nQPS_ODBC_DSN_LIST=DSUSER1\r\nDSUSER1=x\r\n", Contents(path));
  struct stat after {};
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(0640u, after.st_mode & 07777);
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by rename, not written in place";

  const std::string fresh = directory + "/new.ini";
  ASSERT_EQ(0, webhub::WriteConfigFile(fresh, {"A=1"}));
  struct stat created {};
  ASSERT_EQ(0, stat(fresh.c_str(), &created));
  EXPECT_EQ(0600u, created.st_mode & 07777);
}

TEST(WebhubStore, RefusesFilesItCannotRead) {
  const std::string directory = qtest::FreshDirectory("webhub-unreadable");
  const std::string empty = directory + "/empty.ini";
  std::ofstream(empty).close();
  const std::string longLine = directory + "/long-line.ini";
  std::ofstream(longLine) << "A=" << std::string(webhub::kLineLimit, 'x') << "\n";
  const std::string fits = directory + "/fits.ini";
  std::ofstream(fits) << "A=" << std::string(webhub::kLineLimit - 2, 'x') << "\n";
  const std::string big = directory + "/big.ini";
  {
    std::ofstream out(big);
    for (size_t n = 0; n <= webhub::kFileLimit / 1000; ++n) out << std::string(999, 'x') << "\n";
  }
  ASSERT_EQ(0, mkfifo((directory + "/fifo.ini").c_str(), 0600));
  for (const std::string& path :
       {empty, longLine, big, directory + "/missing.ini", directory + "/fifo.ini", directory})
    EXPECT_FALSE(webhub::ReadConfigFile(path)) << path;
  EXPECT_TRUE(webhub::ReadConfigFile(fits));
}

TEST(WebhubStore, NamesTheFileBelowTheBase) {
  setenv("QUENDAL_HOME", "/opt/q", 1);
  EXPECT_EQ("/base/CINDRAX/qpsrzd.ini", webhub::ConfigFilePath("/base"));
  EXPECT_EQ("/opt/q/CINDRAX/qpsrzd.ini", webhub::ConfigFilePath(""));
  EXPECT_EQ("/inst/portal/CINDRAX/qpsrzd.ini", webhub::ConfigFilePath("C:\\inst\\portal\\"));
  unsetenv("QUENDAL_HOME");
  EXPECT_FALSE(webhub::ConfigFilePath(""));
}

}  // namespace
