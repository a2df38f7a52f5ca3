// Stored passwords: the cipher library's pair over texts, tags and plain texts that look
// like tags, the texts it refuses, a missing library, and the security toolkit's settings
// from the install root or the current directory.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qfn/environment.h"
#include "qfn/path.h"
#include "warehouse_fixture.h"

namespace {

namespace fs = std::filesystem;
using svcagents::CAgentObject;
using svcagents_testing::WarehouseCase;

// Adds only a suite name to the warehouse fixture; SekvarCase below builds on it.
class StoredPasswordsCase : public WarehouseCase {};

// EncryptPassword rewrites its argument in place and decides by whether the text deciphers, not by
// how it looks. Enciphering a stored tag again therefore leaves it alone, while a password that
// merely resembles a tag is still protected.
TEST_F(StoredPasswordsCase, PlainTextsAreEncipheredAndTagsThatDecipherAreKept) {
  CAgentObject agent;
  const std::string wellFormedForeign = kForeignTag;
  struct Case {
    std::string text;
    bool enciphered;  // EncryptPassword makes a new tag of it
  } cases[] = {
      {"s3cret-Pw", true},
      {"{abc", true},  // a plain password that begins with "{"
      {"{}", true},
      {wellFormedForeign, true},  // a tag's form that does not decipher is plain text
      {Tag("already"), false},
      {"pässwörd ☃", true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ASSERT_TRUE(agent.EncryptPassword(text)) << c.text;
    EXPECT_TRUE(qfn::IsCipherTag(text)) << c.text << " -> " << text;
    if (c.enciphered) {
      EXPECT_NE(text, c.text);
      EXPECT_EQ(Plain(text), c.text) << "readable with CRY_Decrypt";
    } else {
      EXPECT_EQ(text, c.text);
    }
    // DecryptPassword overwrites its argument, so it works on a copy. It takes off one layer only:
    // the enciphered foreign tag comes back as the foreign tag itself, not as a failure.
    std::string back = text;
    ASSERT_TRUE(agent.DecryptPassword(back)) << c.text;
    EXPECT_EQ(back, c.enciphered ? c.text : "already");
  }
  // Plain texts pass DecryptPassword unchanged, "{abc" included.
  for (const std::string plain : {"plain", "{abc", "{}"}) {
    std::string text = plain;
    EXPECT_TRUE(agent.DecryptPassword(text));
    EXPECT_EQ(text, plain);
  }
  // The foreign tag is no error for EncryptPassword, so finding that it does not decipher must
  // leave no message.
  EXPECT_EQ(LogText().find("QMXCF"), std::string::npos) << LogText();
}

// The same foreign tag that EncryptPassword takes as plain text is an error here, since a text in
// a tag's form is expected to decipher. The caller's text stays as it was.
TEST_F(StoredPasswordsCase, ATagThatDoesNotDecipherFailsDecryptionWithItsStatus) {
  CAgentObject agent;
  std::string text = kForeignTag;
  const std::string before = text;
  EXPECT_FALSE(agent.DecryptPassword(text));
  EXPECT_EQ(text, before);
  std::string log = LogText();
  EXPECT_NE(log.find("QMXCF8019E String decryption failed, rc: "), std::string::npos) << log;
  // The newline in the pattern limits the match to a status of exactly 0, which would mean the
  // failure was logged without its cause.
  EXPECT_EQ(log.find("rc: 0\n"), std::string::npos) << log;
}

TEST_F(StoredPasswordsCase, EmptyLongAndUnloadableTextsAreRefusedSilently) {
  CAgentObject agent;
  // An empty text never reaches the loader.
  agent.SetCipherLibraryDirectory((root_ / "no-such-dir").string());
  // With the library directory missing, any attempt to load would show up in the log, so the check
  // after this loop proves that the empty text is turned away earlier.
  for (bool encipher : {true, false}) {
    std::string text;
    EXPECT_FALSE(encipher ? agent.EncryptPassword(text) : agent.DecryptPassword(text));
  }
  EXPECT_EQ(LogText().find("Unable to load"), std::string::npos) << LogText();
  const std::string tag = Tag("pw");
  struct Case {
    std::string name;
    std::string text;
    std::string directory;
  } cases[] = {
      {"1,024 characters", std::string(1024, 'x'), ""},
      {"a tag of 1,024 characters", "{AES256:keyfile:a}" + std::string(1006, 'A'), ""},
      {"1,024 UTF-16 characters",
       std::string(512, 'x') +
           [] {
             std::string s;
             // 512 letters and 256 characters of two units each make 512 + 512 = 1,024 UTF-16
             // units, though only 768 characters.
             for (int i = 0; i < 256; ++i) s += "\xF0\x9F\x98\x80";  // two UTF-16 units each
             return s;
           }(),
       ""},
      {"no library", tag, (root_ / "no-such-dir").string()},
      {"library directory relative", tag, "lib"},
  };
  for (const Case& c : cases) {
    // Set anew for each row, so that no row runs with the directory of the one before.
    agent.SetCipherLibraryDirectory(c.directory);
    for (bool encipher : {true, false}) {
      std::string text = c.text;
      // The rows about the library need a text that calls for it in either direction: plain text
      // to encipher, a tag to decipher. The other rows are refused for their length both ways.
      if (encipher && c.text == tag) text = "pw";
      const std::string before = text;
      EXPECT_FALSE(encipher ? agent.EncryptPassword(text) : agent.DecryptPassword(text)) << c.name;
      EXPECT_EQ(text, before) << c.name;
    }
  }
  std::string log = LogText();
  EXPECT_EQ(log.find("QMXCF"), std::string::npos) << log;
  // A tag that would pass 1,023 characters is a failure of the cipher call.
  agent.SetCipherLibraryDirectory("");
  std::string fits(700, 'y');
  EXPECT_TRUE(agent.EncryptPassword(fits));
  // 1,023 characters pass the length limit that refuses 1,024, but the tag is longer than its
  // plain text and no longer fits. This refusal comes from the cipher call, so unlike those above
  // it is logged; the text is still left unchanged.
  std::string tooLong(1023, 'y');
  EXPECT_FALSE(agent.EncryptPassword(tooLong));
  EXPECT_EQ(tooLong, std::string(1023, 'y'));
  EXPECT_NE(LogText().find("QMXCF8020E String encryption failed, rc: 32"), std::string::npos);
}

TEST_F(StoredPasswordsCase, NoPlainTextOrTagReachesTheLog) {
  CAgentObject agent;
  std::string text = "Log-Plain-55";
  ASSERT_TRUE(agent.EncryptPassword(text));
  std::string tag = text;
  ASSERT_TRUE(agent.DecryptPassword(text));
  std::string log = LogText();
  EXPECT_EQ(log.find("Log-Plain-55"), std::string::npos);
  // Skips 18 characters, the length of a head such as "{AES256:keyfile:a}", so that the search is
  // for the enciphered part alone.
  EXPECT_EQ(log.find(tag.substr(18)), std::string::npos);
}

// ---- the security toolkit's settings

TEST(SekvarParentDirectory, CutsBackToTheParent) {
  struct Case {
    const char* directory;
    // An empty parent differs from none: "/a" cut at its only slash leaves "", which counts as
    // found, while "/" and "a" have nothing to cut back to. A trailing slash makes no difference.
    std::optional<std::string> parent;
  } cases[] = {
      {"/a/b/", "/a"},     {"/a/b", "/a"},     {"/a/b/c", "/a/b"},  {"/a", ""},
      {"/", std::nullopt}, {"", std::nullopt}, {"a", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(svcagents::SekvarParentDirectory(c.directory), c.parent) << c.directory;
}

// The current directory belongs to the whole process, so a test that changes it would affect later
// ones unless it is put back.
class SekvarCase : public StoredPasswordsCase {
 protected:
  void SetUp() override {
    StoredPasswordsCase::SetUp();
    before_ = fs::current_path();
  }
  void TearDown() override {
    // Restored first, so that the base's teardown does not run from a directory inside the case's
    // tree.
    fs::current_path(before_);
    StoredPasswordsCase::TearDown();
  }
  static std::string Setting(const char* name) {
    const char* value = BSS1_LocateEnv(name);
    // A string must not be built from a null pointer; the substitute also tells an unset name from
    // an empty value.
    return value != nullptr ? value : "(unset)";
  }
  fs::path before_;
};

TEST_F(SekvarCase, TheKeyFilesLieUnderTheInstallRootAndTheRuntimeIsTheLibraryDirectory) {
  SetHome((root_ / "home").string());
  CAgentObject agent;
  ASSERT_TRUE(agent.SetSekvarEnvVar());
  EXPECT_EQ(Setting("KEYFILE_DIR"), (root_ / "home" / "keyfiles").string());
  EXPECT_EQ(Setting("PXURTE_DIR"), qfn::LibraryDirectory());
  EXPECT_TRUE(agent.IsSekvarEnvSet());
  EXPECT_EQ(fs::current_path(), before_) << "no directory is made current";
  // An install root over its buffer is refused, not replaced by the current directory.
  SetHome("/" + std::string(259, 'h'));
  // The root is 1 + 259 = 260 characters, one more than fits. The refusal must leave the earlier
  // KEYFILE_DIR in place.
  EXPECT_FALSE(agent.SetSekvarEnvVar());
  EXPECT_EQ(Setting("KEYFILE_DIR"), (root_ / "home" / "keyfiles").string());
  SetHome((root_ / "home").string());
  ASSERT_TRUE(agent.SetSekvarEnvVar());
  // Children get both in their environment blocks.
  std::vector<std::string> block = qfn::MergedEnvironment("child");
  for (const std::string& line : {"KEYFILE_DIR=" + (root_ / "home" / "keyfiles").string(),
                                  "PXURTE_DIR=" + qfn::LibraryDirectory()})
    EXPECT_NE(std::find(block.begin(), block.end(), line), block.end()) << line;
}

// The parent of a/b is a, which gives a/keyfiles. The test never creates that directory, so
// success shows that only the path is built.
TEST_F(SekvarCase, WithoutAnInstallRootTheCurrentDirectorysParentIsTaken) {
  fs::create_directories(root_ / "a" / "b");
  fs::current_path(root_ / "a" / "b");
  CAgentObject agent;
  ASSERT_TRUE(agent.SetSekvarEnvVar());
  EXPECT_EQ(Setting("KEYFILE_DIR"), (root_ / "a" / "keyfiles").string());

  // A system key without the value counts the same.
  SetText(svccomponents::kSystemEnvironmentKey, "OTHER", "x");
  // Moving up one level changes the expected result, so the setting left from the first call
  // cannot satisfy the check.
  fs::current_path(root_ / "a");
  ASSERT_TRUE(agent.SetSekvarEnvVar());
  EXPECT_EQ(Setting("KEYFILE_DIR"), (root_ / "keyfiles").string());

  // The root has no parent.
  fs::current_path("/");
  EXPECT_FALSE(agent.SetSekvarEnvVar());
  EXPECT_NE(LogText().find("QMXCF8017E Unable to locate Sekvar keyfiles directory"),
            std::string::npos);
}

// An empty value counts as not set, and 259 characters is the longest accepted: 260 leaves no room
// for the terminator.
TEST_F(SekvarCase, BothSettingsMustHoldAValueThatFits) {
  CAgentObject agent;
  struct Case {
    std::string pxurte, keyfile;
    bool set;
  } cases[] = {
      {"/r", "/k", true},
      {"", "/k", false},
      {"/r", "", false},
      {std::string(259, 'p'), "/k", true},
      {std::string(260, 'p'), "/k", false},
  };
  for (const Case& c : cases) {
    // Asserted, because a failed put would leave the previous row's value to be judged.
    ASSERT_EQ(BSS1_PutEnv(("PXURTE_DIR=" + c.pxurte).c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + c.keyfile).c_str()), 0);
    EXPECT_EQ(agent.IsSekvarEnvSet(), c.set) << c.pxurte.size() << " " << c.keyfile;
  }
}

}  // namespace
