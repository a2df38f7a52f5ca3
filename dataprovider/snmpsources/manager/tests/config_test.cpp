// The manager configuration file: entries built from good lines, every refusal with its
// message, and the entry dump with its secrets masked.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gnxhost_manager/snmp_mgr_config.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "qtest/case_directory.h"

namespace gnxhost {
namespace {

// Writes small configuration files, has plfmSnmpSetupConfiguration read them, and checks the entry
// list, the status and the logged errors. ReadConfig does this for most tests: it installs Collect
// as log function, clears the shared error list, writes the file and wraps the resulting entries
// in an owning list. One refused line makes the whole file fail with -74 and no list. The dump
// tests then check that entries are printed without their community, passwords or keys.
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";
// Has 32 hex digits where kSha has 40. The reader ties key length to the authentication protocol,
// so swapping the two constants yields the refused cases.
const std::string kMd5 = "0123456789abcdef0123456789abcdef";

// One list for the whole program, reached through a function because Collect is a plain callback
// that cannot carry state. Whoever reads it must clear it first.
std::vector<std::string>& Errors() {
  static std::vector<std::string> errors;
  return errors;
}

// The text of each error message, without the log function's "SNMPAPI: " frame.
void Collect(int type, const char* text) {
  if (type != SNMP_LOG_ERROR) return;
  std::string message = text;
  const std::string frame = "SNMPAPI: ";
  if (message.rfind(frame, 0) == 0) message.erase(0, frame.size());
  if (!message.empty() && message.back() == '\n') message.pop_back();
  Errors().push_back(message);
}

// Holds status and list together; the list owns its entries, so pointers taken from it are valid
// only as long as the Read.
struct Read {
  int32_t rc;
  snmpConfigList list;
};

Read ReadConfig(const std::string& text) {
  snmpSetLogFunction(Collect);
  Errors().clear();
  const std::string path = qtest::NamedDirectory("config", true) + "/snmp.cfg";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // reader opens the file.
  std::ofstream(path) << text;
  // Starting from a pointer that is not null makes the later checks for a null list meaningful:
  // the reader itself must have written it.
  snmpConfigEntry* head = reinterpret_cast<snmpConfigEntry*>(&Errors());  // must be reset
  const int32_t rc = plfmSnmpSetupConfiguration(path.c_str(), &head);
  return {rc, snmpConfigList(head)};
}

size_t Count(const snmpConfigList& list) {
  size_t n = 0;
  for (const snmpConfigEntry* e = list.get(); e; e = e->next) ++n;
  return n;
}

TEST(SnmpManagerConfig, GoodLinesBuildEntriesWithDefaults) {
  Read read = ReadConfig(
      "# agents\n"
      "\n"
      "   \t\n"
      "10.0.0.1 - snmpv2c -\n"
      "::1 0x00A1 snmpv1 private ignored tokens\n"
      "192.0.2.9 161 snmpv1\n"
      "127.0.0.1 0161 snmpv3 alice - priv hmac-sha " +
      kSha + " DES " + kSha +
      "\n"
      "127.0.0.2 1162 snmpv3 bob secret auth HMAC-MD5 - - -\n");
  ASSERT_EQ(read.rc, 0) << (Errors().empty() ? "" : Errors()[0]);
  EXPECT_TRUE(Errors().empty());
  ASSERT_EQ(Count(read.list), 4u);

  const snmpConfigEntry* e = read.list.get();
  EXPECT_EQ(e->version, 2);
  EXPECT_EQ(e->previous, nullptr);
  EXPECT_EQ(e->v1v2.target.family, SNMP_FAMILY_IPV4);
  // A dash stands for the default: port 161 here, and the community public in the next check.
  EXPECT_EQ(e->v1v2.port, 161);
  EXPECT_STREQ(e->v1v2.community, "public");

  e = e->next;
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->previous, read.list.get());
  EXPECT_EQ(e->v1v2.target.family, SNMP_FAMILY_IPV6);
  // The port text was 0x00A1, read as hexadecimal: 10 times 16 plus 1 is 161. The further words on
  // that line are ignored.
  EXPECT_EQ(e->v1v2.port, 161);
  EXPECT_STREQ(e->v1v2.community, "private");

  e = e->next;
  EXPECT_EQ(e->version, 3);
  // A leading zero means octal, in the file as in this literal: 0161 is 64 + 48 + 1, or 113.
  EXPECT_EQ(e->v3.port, 0161);
  EXPECT_EQ(std::string(e->v3.userName), "alice");
  EXPECT_EQ(e->v3.authPassword[0], '\0');
  EXPECT_EQ(e->v3.securityLevel, 2);
  // The file spells the protocol in lower case, and it is still recognised as HMAC-SHA, which is
  // kept as 2.
  EXPECT_EQ(e->v3.authProtocol, 2);
  EXPECT_EQ(e->v3.authKey, kSha);
  EXPECT_EQ(e->v3.privProtocol, 1);
  EXPECT_EQ(e->v3.privKey, kSha);

  e = e->next;
  EXPECT_EQ(e->v3.securityLevel, 1);
  EXPECT_EQ(e->v3.authProtocol, 1);
  EXPECT_EQ(std::string(e->v3.authPassword, 6), "secret");
  // The file has one password field, and its text fills both the authentication and the privacy
  // password.
  EXPECT_EQ(std::string(e->v3.privPassword, 6), "secret");
  EXPECT_EQ(e->v3.authKey[0], '\0');
  EXPECT_EQ(e->next, nullptr);
}

TEST(SnmpManagerConfig, CommentsAndBlankLinesGiveAnEmptyList) {
  // The third line holds only a tab, a space and a carriage return, so a file with Windows line
  // ends still has its blank lines skipped.
  Read read = ReadConfig("# nothing\n\n\t \r\n#10.0.0.1 161 snmpv1 public\n");
  EXPECT_EQ(read.rc, 0);
  EXPECT_EQ(read.list, nullptr);
}

// Each bad line, on line 2 after a good one, leaves no list and logs its message.
TEST(SnmpManagerConfig, BadLinesEndTheFileWithTheirMessage) {
  struct Case {
    std::string line;
    std::string message;
  };
  const std::string v3 = "10.0.0.1 161 snmpv3 ";
  // Length cases lie just above their limits: 256 characters for a community, 33 for a user, 65
  // for a password, 42 digits for a key. The key cases pair a protocol with the other one's
  // length, or put a letter outside the hex digits into a key of the right length.
  const std::vector<Case> cases = {
      {"10.0.0.1 161", "Invalid config entry, line 2: too few parameters"},
      {"myhost 161 snmpv1 public", "Invalid IP Address in configuration file"},
      {"10.0.0.1 70000 snmpv1 public", "Invalid config entry, line 2: invalid target port"},
      {"10.0.0.1 161a snmpv1 public", "Invalid config entry, line 2: invalid target port"},
      {"10.0.0.1 0 snmpv1 public", "Invalid config entry, line 2: invalid target port"},
      {"10.0.0.1 +161 snmpv1 public", "Invalid config entry, line 2: invalid target port"},
      {"10.0.0.1 161 SNMPv1 public", "Invalid config entry, line 2: invalid SNMP version"},
      {"10.0.0.1 161 snmpv1 " + std::string(256, 'c'),
       "Invalid config entry, line 2: communityName exceeds 255 characters"},
      {v3 + "u - none -", "Invalid config entry, line 2: too few parameters"},
      {v3 + std::string(33, 'u') + " - none - - - -",
       "Invalid config entry, line 2: userName exceeds 32 characters"},
      {v3 + "u " + std::string(65, 'p') + " none - - - -",
       "Invalid config entry, line 2: password exceeds 64 characters"},
      {v3 + "u secret auth HMAC-MD5 - - " + kMd5,
       "Invalid config entry, line 2: password configured with a non-default authentication "
       "and/or privacy key"},
      {v3 + "u - auth - - - -",
       "Invalid config entry, line 2: authentication protocol must be defined for a security "
       "level of authNoPriv"},
      {v3 + "u - priv HMAC-MD5 - - -",
       "Invalid config entry, line 2: authentication and privacy protocols must be defined "
       "for a security level of authPriv"},
      {v3 + "u - secret - - - -", "Invalid config entry, line 2: invalid security level"},
      {v3 + "u - none HMAC-SHA1 - - -",
       "Invalid config entry, line 2: invalid authentication protocol"},
      {v3 + "u - auth HMAC-SHA " + kMd5 + " - -",
       "Invalid config entry, line 2: invalid authentication key; 32 (MD5) or 40 (SHA) hex "
       "digits are required"},
      {v3 + "u - auth HMAC-MD5 " + std::string(31, 'a') + "g - -",
       "Invalid config entry, line 2: invalid authentication key; 32 (MD5) or 40 (SHA) hex "
       "digits are required"},
      {v3 + "u - none - - AES -", "Invalid config entry, line 2: invalid privacy protocol"},
      {v3 + "u - priv HMAC-MD5 " + kMd5 + " DES " + kSha,
       "Invalid config entry, line 2: invalid privacy key; 32 (MD5) or 40 (SHA) hex digits are "
       "required"},
      {v3 + "u - none - - - xyz",
       "Invalid config entry, line 2: invalid privacy key; keys are comprised of hex digits "
       "only"},
      {v3 + "u - none - " + kSha + "ab - -",
       "Invalid config entry, line 2: key exceeds 40 hex digits"},
  };
  for (const Case& c : cases) {
    // The good first line has already been read when the second one fails, so the null list shows
    // that earlier entries are dropped as well.
    Read read = ReadConfig("10.0.0.1 161 snmpv1 public\n" + c.line + "\n");
    EXPECT_EQ(read.rc, -74) << c.line;
    EXPECT_EQ(read.list, nullptr) << c.line;
    ASSERT_FALSE(Errors().empty()) << c.line;
    // Looks at the last message only, so other errors may be logged ahead of the expected one.
    EXPECT_EQ(Errors().back(), c.message) << c.line;
  }
}

TEST(SnmpManagerConfig, AnErrorOnTheFifthLineLeavesNoList) {
  std::string text;
  for (int i = 1; i <= 4; ++i) text += "10.0.0." + std::to_string(i) + " 161 snmpv2c public\n";
  // The fifth line ends after the version and is passed over without an error; the unknown version
  // on the sixth is what ends the file.
  text += "10.0.0.5 161 snmpv2c\t\n10.0.0.6 161 snmpv4 public\n";
  Read read = ReadConfig(text);
  EXPECT_EQ(read.rc, -74);
  EXPECT_EQ(read.list, nullptr);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Invalid config entry, line 6: invalid SNMP version");
}

TEST(SnmpManagerConfig, MissingArgumentsAndFiles) {
  snmpSetLogFunction(Collect);
  // This test calls the reader directly, so it does itself the set-up that ReadConfig otherwise
  // does.
  Errors().clear();
  snmpConfigEntry* head = nullptr;
  EXPECT_EQ(plfmSnmpSetupConfiguration(nullptr, &head), -69);
  EXPECT_EQ(plfmSnmpSetupConfiguration("x", nullptr), -69);
  const std::string missing = qtest::NamedDirectory("config", true) + "/none.cfg";
  EXPECT_EQ(plfmSnmpSetupConfiguration(missing.c_str(), &head), -76);
  EXPECT_EQ(head, nullptr);
  const std::vector<std::string> expected = {"configFileName is NULL", "configList is NULL",
                                             "Cannot open config file for reading"};
  // Compares the complete list, so each failed call must have logged exactly one message, in the
  // order of the calls.
  EXPECT_EQ(Errors(), expected);
}

// A line longer than the reader's 2047 characters is read in pieces, each one a line.
TEST(SnmpManagerConfig, LongLinesAreReadInPieces) {
  const std::string longComment = "#" + std::string(2046, 'x') + "10.0.0.1 161 snmpv9 public\n";
  Read read = ReadConfig(longComment + "10.0.0.2 161 snmpv1 public\n");
  EXPECT_EQ(read.rc, -74);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Invalid config entry, line 2: invalid SNMP version");
}

TEST(SnmpManagerConfig, DumpShowsTheEntryButNoSecret) {
  Read read = ReadConfig(
      "10.0.0.1 - snmpv2c s3cretCommunity\n::1 1161 snmpv3 alice topSecretPw "
      "auth HMAC-MD5 - DES -\n127.0.0.1 161 snmpv3 bob - priv HMAC-MD5 " +
      kMd5 + " DES fedcba9876543210fedcba9876543210\n");
  ASSERT_EQ(read.rc, 0);
  ASSERT_EQ(Count(read.list), 3u);
  char text[2048] = "";
  dumpConfigEntry(read.list.get(), text, sizeof text);
  EXPECT_EQ(std::string(text),
            "ConfigEntry version:    SnmpV2C\n"
            "Target Address Family:  IPv4\n"
            "Target Address:         10.0.0.1\n"
            "Target Port Number:     161\n"
            "Community Name:         ********\n");
  char v3[2048] = "";
  dumpConfigEntry(read.list->next, v3, sizeof v3);
  // This entry has no keys, as the file gave a dash for both, yet they are printed with the same
  // eight asterisks. The mask thus reveals neither the length of a secret nor whether one is set.
  EXPECT_EQ(std::string(v3),
            "ConfigEntry version:    SnmpV3\n"
            "Target Address Family:  IPv6\n"
            "Target Address:         ::1\n"
            "Target Port Number:     1161\n"
            "User Name:              alice\n"
            "Auth Password:          ********\n"
            "Privacy Password:       ********\n"
            "Security Level:         1\n"
            "Auth Protocol:          1\n"
            "Auth Key:               ********\n"
            "Privacy Protocol:       1\n"
            "Privacy Key:            ********\n");
  char keyed[2048] = "";
  dumpConfigEntry(read.list->next->next, keyed, sizeof keyed);
  // Only the beginning of each secret is searched for, so a partly printed one is found too. The
  // privacy key in the file differs from kMd5, which lets each key be looked for separately.
  for (const char* secret : {"s3cret", "topSecret", "0123456789abcdef", "fedcba98"}) {
    EXPECT_EQ(std::string(text).find(secret), std::string::npos) << secret;
    EXPECT_EQ(std::string(v3).find(secret), std::string::npos) << secret;
    EXPECT_EQ(std::string(keyed).find(secret), std::string::npos) << secret;
  }
  // A small buffer is filled and terminated, never overrun.
  char small[40];
  small[0] = '\0';
  dumpConfigEntry(read.list.get(), small, sizeof small);
  // The dump stops after 39 characters, within its second line, and the last byte is left for the
  // terminator.
  EXPECT_EQ(std::string(small).size(), sizeof small - 1);
}

}  // namespace
}  // namespace gnxhost
