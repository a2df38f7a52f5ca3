// What the suite counts as secret and how command texts and shell words keep secrets and
// outside text in their place.
#include "qfn/safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "qfn/owner_only_file.h"
#include "qtest/secret_forms.h"

namespace {

// What sh prints for `printf '%s' <word>`.
std::string ShellPrints(const std::string& word) {
  const std::string command = "printf '%s' " + word;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<sh did not run>";
  char buffer[512] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  return std::string(buffer, n);
}

TEST(QfnSafetyQuoting, ValuesStayTextInsideEitherQuote) {
  const std::string nasty = "a'b \"c\" $(echo no) `echo no` ${HOME} ; \\ *";
  EXPECT_EQ(ShellPrints("\"x " + qfn::ShellQuoteWithinDouble(nasty) + " y\""), "x " + nasty + " y");
  EXPECT_EQ(ShellPrints("'x " + qfn::ShellQuoteWithinSingle(nasty) + " y'"), "x " + nasty + " y");
  EXPECT_EQ(ShellPrints(qfn::ShellQuote(nasty)), nasty);
}

TEST(QfnSafetySecrets, NamesAndEncipheredSettingsAreSecret) {
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {
      {"WIN_PASSWORD", true},
      {"db_passwd", true},
      {"PSWD", true},
      {"client_secret", true},
      {"API_TOKEN", true},
      {"SSH_PRIV_KEYFILE", true},
      {"snmp_community", true},
      {"LogonId", true},
      {"WIN_CREDENTIAL", true},
      {"aws_Creds", true},
      // The other secret settings of the suite, the ODBC form's PWD among them.
      {"PWD", true},
      {"QPS_LDAP_BIND_PWD", true},
      {"ODBCADMINPWD", true},
      {"POP3PWD", true},
      {"ODBCPASSWORD", true},
      {"QYS_POP3PASSWORD", true},
      {"SNMP_PRIV_PASSWORD", true},
      {"QTRBE_KEY", true},
      {"QPL_DEPLOY_KEY", true},
      {"QLB_IDENTITY_CREDENTIAL", true},
      {"QAVP_SNMP_NET_COMMUNITY", true},
      {"MF_LDAP_CRED", true},
      // The short words only where the name ends with them.
      {"PASS", true},
      {"DB_PASS", true},
      {"storepass", true},
      {"--pass", true},
      {"PW", true},
      {"AGENTPW", true},
      {"WDX_KEYRING_PW", true},
      {"PASSPHRASE", true},
      {"SSH_PASSPHRASE_FILE", true},
      {"AUTH", true},
      {"CIM_AUTH", true},
      {"proxy-auth", true},
      {"PASSIVE", false},
      {"PASS_COUNT", false},
      {"UPWARD", false},
      {"AUTH_TYPE", false},
      {"AUTHOR", false},
      {"WIN_HOST", false},
      {"USER", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qfn::IsSecretName(c.name), c.secret) << c.name;

  // Stored enciphered: secret whatever the name, in any case.
  EXPECT_FALSE(qfn::IsSecretName("WIN_ACCOUNT"));
  qfn::NoteEnciphered("Win_Account");
  EXPECT_TRUE(qfn::IsSecretName("WIN_ACCOUNT"));
  EXPECT_TRUE(qfn::IsNotedEnciphered("win_account"));
  EXPECT_FALSE(qfn::IsNotedEnciphered("WIN_PASSWORD")) << "a name alone is not a stored cipher";
}

TEST(QfnSafetySecrets, CommandEntriesShowNoSecretValue) {
  qfn::NoteEnciphered("STORE_CRED");
  struct Case {
    const char* command;
    const char* shown;
  } cases[] = {
      {"ADDCONFIG [Inst:A][WIN_HOST=h1][WIN_PASSWORD=s3cret]",
       "ADDCONFIG [Inst:A][WIN_HOST=h1][WIN_PASSWORD=###]"},
      {"ADDCONFIG [Inst:A][STORE_CRED=s3cret]", "ADDCONFIG [Inst:A][STORE_CRED=###]"},
      {"ADDCONFIG [Inst:A][ db_password = a b ][X=1]",
       "ADDCONFIG [Inst:A][ db_password =###][X=1]"},
      {"ADDCONFIG [Inst:A][PASSWORD=a]b]", "ADDCONFIG [Inst:A][PASSWORD=###]b]"},
      {"ADDCONFIG [Inst:A][PASSWORD=open", "ADDCONFIG [Inst:A][PASSWORD=###"},
      {"ADDCONFIG [PASSWORD-OLD=x]", "ADDCONFIG [PASSWORD-OLD=###]"},
      {"run.sh user=ops API_TOKEN=t0k next", "run.sh user=ops API_TOKEN=### next"},
      {"run.sh TOKEN= USER=ops", "run.sh TOKEN= USER=ops"},
      {"run.sh TOKEN=", "run.sh TOKEN="},
      {"a==b PASSWORD==x", "a==b PASSWORD=###"},
      {"no entries here", "no entries here"},
      // Quoted values are masked whole, blanks and brackets included.
      {"connect PSWD='S3cret Pw2' USER=ops", "connect PSWD=### USER=ops"},
      {"connect pswd=\"S3cret Pw2\" USER=ops", "connect pswd=### USER=ops"},
      {"connect Pswd='it\"s a ]pw' next", "connect Pswd=### next"},
      {"connect TOKEN='never closed at all", "connect TOKEN=###"},
      {"ADDCONFIG [Inst:A][PASSWORD= 'a ] b'][X=1]", "ADDCONFIG [Inst:A][PASSWORD=###][X=1]"},
      {"run.sh NAME='Ann Lee' SECRET=''", "run.sh NAME='Ann Lee' SECRET=###"},
      {"sh -c 'echo \"TOKEN=a b c\" done'", "sh -c 'echo \"TOKEN=###\" done'"},
      {"run 'Pswd=x y' 'USER=a b'", "run 'Pswd=###' 'USER=a b'"},
      {"run \"SECRET=open to the end", "run \"SECRET=###"},
      // The value ends where the word ends, whatever blanks, quotes or brackets it holds.
      {"connect PASSWORD= 'S3cret Pw2' USER=ops", "connect PASSWORD=### USER=ops"},
      {"connect db_password = S3cret USER=ops", "connect db_password =### USER=ops"},
      {"connect PSWD='S3cret''s Pw2' USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD=\"S3cret\"\"s Pw2\" USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD='S3cret'\\''s Pw2' USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD=\"S3cret\\\" Pw2\" USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD=(S3cret Pw2) USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD=((S3cret) Pw2) USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD=S3cret(Pw 2) USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD=S3cret\\ Pw2 USER=ops", "connect PSWD=### USER=ops"},
      {"connect PSWD=(S3cret Pw2", "connect PSWD=###"},
      {"run 'Pswd=S3cret''s Pw2' 'USER=a b'", "run 'Pswd=###' 'USER=a b'"},
      {"[Inst:A][PASSWORD='S3cret''s ]Pw2'][X=1]", "[Inst:A][PASSWORD=###][X=1]"},
      {"[Inst:A][PASSWORD=(S3cret ]Pw2)][X=1]", "[Inst:A][PASSWORD=###][X=1]"},
      // The ODBC form: entries joined by ';', PWD a secret name.
      {"SETCONFIG CONTEXT=DSN=d;UID=u;PWD=S3cret;X=1 next",
       "SETCONFIG CONTEXT=DSN=d;UID=u;PWD=### next"},
      {"[CONTEXT=UID=u;PWD=S3cret Pw2]", "[CONTEXT=UID=u;PWD=###]"},
      {"connect PWD=S3cret", "connect PWD=###"},
      // A configuration stream's braced entries end at their closing brace.
      {"SECTION=DB [ { Password=S3cret Zq1 }  { plain=visible } ]",
       "SECTION=DB [ { Password=###}  { plain=visible } ]"},
      {"[ { PWD={DES:none:a}QUJD }  { b=2 } ]", "[ { PWD=###}  { b=2 } ]"},
      // Texts in the cipher service's form, under any name or none.
      {"{ ACCOUNT={AES256:keyfile:a}QUJD } next", "{ ACCOUNT=### } next"},
      {"<CONTEXT>{DES:none:a}QUJDRA==</CONTEXT>", "<CONTEXT>###</CONTEXT>"},
      {"x={AES128:fixed:e}QUJDRA=y", "x=###y"},
      {"{AES256:keyfile:a} {not:a:tag}QUJD", "{AES256:keyfile:a} {not:a:tag}QUJD"},
      // A value in brackets to its closing one.
      {"run PASSWORD=[S3cret Zq7] next", "run PASSWORD=### next"},
      {"run PASSWORD=[S3cret [Zq7]] next", "run PASSWORD=### next"},
      // Options: "-p" with its value written on or as the next word, long options of a
      // secret name with the next word, in quotes too.
      {"mysql -pS3cret -h db", "mysql -p### -h db"},
      {"mysql -p S3cret -h db", "mysql -p ### -h db"},
      {"mysql -p'S3cret Zq1' -h db", "mysql -p### -h db"},
      {"tool --pass S3cret --user ops", "tool --pass ### --user ops"},
      {"tool --password=S3cret --user ops", "tool --password=### --user ops"},
      {"keytool -storepass S3cret -v", "keytool -storepass ### -v"},
      {"tool -password S3cret -v", "tool -p### ### -v"},
      {"sh -c 'mysql -pS3cret'", "sh -c 'mysql -p###"},
      {"tool --pass", "tool --pass"},
      {"tool -p", "tool -p"},
      {"tool --user ops -v", "tool --user ops -v"},
      // user/password@database and a URL's user information.
      {"sqlplus scott/S3cret@orcl @run.sql", "sqlplus scott/###@orcl @run.sql"},
      {"run CONNECT=scott/S3cret@orcl", "run CONNECT=scott/###@orcl"},
      {"curl http://ops:S3cret@host:80/x?y=1", "curl http://ops:###@host:80/x?y=1"},
      {"curl 'https://ops:S3c@ret@host/'", "curl 'https://ops:###@host/'"},
      {"curl http://ops@host:80/a@b", "curl http://ops@host:80/a@b"},
      {"cp /opt/a@b dir/c mail@host", "cp /opt/a@b dir/c mail@host"},
      {"cp a/b/c@d", "cp a/b/c@d"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qfn::MaskSecretEntries(c.command, "###"), c.shown) << c.command;
}

// The forms every tracing caller's test uses: one at a time and all in one text.
TEST(QfnSafetySecrets, EverySecretFormIsMaskedWhole) {
  for (const char* form : qtest::kSecretForms) {
    const std::string shown = qfn::MaskSecretEntries(std::string("run ") + form + " next", "###");
    EXPECT_FALSE(qtest::ShowsSecret(shown)) << form << " -> " << shown;
    EXPECT_NE(shown.find(" next"), std::string::npos) << form << " -> " << shown;
  }
  const std::string all = qfn::MaskSecretEntries(qtest::AllSecretForms(), "###");
  EXPECT_FALSE(qtest::ShowsSecret(all)) << all;
}

TEST(QfnSafetySecrets, SubstitutedValuesAreMaskedLongestFirst) {
  EXPECT_EQ(
      qfn::MaskSecretValues("user=ops pass=s3cret+ again s3cret", {"s3cret", "s3cret+", ""}, "xxx"),
      "user=ops pass=xxx again xxx");
  EXPECT_EQ(qfn::MaskSecretValues("aaaa", {"aa"}, "a"), "aa") << "the mask is not searched again";
}

TEST(QfnSafetySecrets, ACommandNamesAVariableAsAWholeWord) {
  struct Case {
    const char* command;
    bool names;
  } cases[] = {
      {"show.sh $WIN_CREDENTIAL", true},
      {"show.sh ${WIN_CREDENTIAL}", true},
      {"WIN_CREDENTIAL", true},
      {"show.sh WIN_CREDENTIALS", false},
      {"show.sh MY_WIN_CREDENTIAL", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qfn::CommandNames(c.command, "WIN_CREDENTIAL"), c.names) << c.command;
  EXPECT_FALSE(qfn::CommandNames("anything", ""));
}

TEST(QfnSafetySql, NamesAreQuotedOrRefused) {
  struct Case {
    std::string name;
    char quote;
    size_t limit;
    std::optional<std::string> written;
  } cases[] = {
      {"WAREHOUSELOG", '"', 0, "\"WAREHOUSELOG\""},
      {"Sales", '"', 63, "\"Sales\""},
      {"A\"B", '"', 0, "\"A\"\"B\""},
      {"\"); DROP TABLE X; --", '"', 0, "\"\"\"); DROP TABLE X; --\""},
      {"x`y", '`', 0, "`x``y`"},
      {std::string(63, 'N'), '"', 63, "\"" + std::string(63, 'N') + "\""},
      {std::string(64, 'N'), '"', 63, std::nullopt},
      {std::string(64, 'N'), '"', 0, "\"" + std::string(64, 'N') + "\""},
      {"", '"', 0, std::nullopt},
      {std::string("A\0B", 3), '"', 0, std::nullopt},
      {"A\nB", '"', 0, std::nullopt},
      {"A\x7f", '"', 0, std::nullopt},
      {"CPU_X", ' ', 0, "CPU_X"},
      {"BIN$X", ' ', 0, "BIN$X"},
      {"A B", ' ', 0, std::nullopt},
      {"A\"B", ' ', 0, std::nullopt},
      {"1A", ' ', 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qfn::SqlIdentifier(c.name, c.quote, c.limit), c.written) << c.name;
}

}  // namespace

// Files that may hold operational detail are the owner's alone, even under a umask that
// would let everybody read them; an existing file keeps its content when appended to.
TEST(QfnOwnerOnlyFile, CreatedFilesAreOwnerOnlyWhateverTheUmask) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("qfn_owner_only_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const mode_t before = umask(0);
  for (const char* mode : {"w", "a", "ab"}) {
    SCOPED_TRACE(mode);
    const std::string path = dir + "/log_" + (mode[0] == 'w' ? "w" : mode);
    std::FILE* file = qfn::OpenOwnerOnly(path.c_str(), mode);
    ASSERT_NE(file, nullptr);
    std::fputs("line\n", file);
    std::fclose(file);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  std::FILE* again = qfn::OpenOwnerOnly((dir + "/log_a").c_str(), "a");
  ASSERT_NE(again, nullptr);
  std::fputs("more\n", again);
  std::fclose(again);
  EXPECT_EQ(std::filesystem::file_size(dir + "/log_a"), 10u);
  umask(before);
  EXPECT_EQ(qfn::OpenOwnerOnly((dir + "/missing/x").c_str(), "w"), nullptr);
  std::filesystem::remove_all(dir);
}

// A name that is a link, a FIFO or a directory is refused (at once, for the FIFO), and
// nothing is written or made through it; an existing file with a looser mode is made
// owner-only and keeps its content.
TEST(QfnOwnerOnlyFile, LinksFifosAndLooseModesAtTheName) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("qfn_owner_links_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string victim = dir + "/victim";
  {
    std::FILE* out = std::fopen(victim.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("kept\n", out);
    std::fclose(out);
  }
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/nothing").c_str(), (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  for (const char* mode : {"w", "a", "ab", "r", "w+"}) {
    SCOPED_TRACE(mode);
    for (const char* name : {"/link", "/dangling", "/fifo", ""}) {
      SCOPED_TRACE(name);
      errno = 0;
      EXPECT_EQ(qfn::OpenOwnerOnly((dir + name).c_str(), mode), nullptr);
      EXPECT_NE(errno, 0);
    }
  }
  EXPECT_EQ(std::filesystem::file_size(victim), 5u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/nothing"));

  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
  std::FILE* appended = qfn::OpenOwnerOnly(victim.c_str(), "a");
  ASSERT_NE(appended, nullptr);
  std::fputs("more\n", appended);
  std::fclose(appended);
  struct stat info {};
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::file_size(victim), 10u);
  std::filesystem::remove_all(dir);
}

// A literal cannot be ended early: quotes double, control characters are refused.
TEST(SqlLiteral, QuotesDoubleAndControlsAreRefused) {
  struct Case {
    std::string value;
    std::optional<std::string> written;
  } cases[] = {
      {"", "''"},
      {"SIT1", "'SIT1'"},
      {"O'Brien", "'O''Brien'"},
      {"x' OR '1'='1", "'x'' OR ''1''=''1'"},
      {"''", "''''''"},
      {"a\"b", "'a\"b'"},
      {std::string("A\0B", 3), std::nullopt},
      {"A\tB", std::nullopt},
      {"A\nB", std::nullopt},
      {"A\x7f", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(qfn::SqlLiteral(c.value), c.written) << c.value;
}

TEST(QfnSafetySecrets, QueryParametersOfSecretNamesAreMasked) {
  const std::string mask = qfn::MaskSecret("x");
  const std::pair<const char*, std::string> targets[] = {
      {"GET /soap/a.htm?userid=u&password=s3 HTTP/1.1",
       "GET /soap/a.htm?userid=u&password=" + mask + " HTTP/1.1"},
      {"/x?Pass%77ord=s3#frag", "/x?Pass%77ord=" + mask + "#frag"},  // names compared decoded
      {"/x?api_token=t&a=1&secret", "/x?api_token=" + mask + "&a=1&secret"},
      {"/x/no/query", "/x/no/query"},
      {"/x?passwordless", "/x?passwordless"},  // no value to mask
  };
  for (const auto& [text, shown] : targets) EXPECT_EQ(qfn::MaskSecretQuery(text), shown) << text;
  EXPECT_EQ(qfn::MaskSecretQuery("userid=u&pswd=a b", true), "userid=u&pswd=" + mask);
  EXPECT_EQ(qfn::MaskSecretQuery("password=", true), "password=");  // none given stays visible
}

namespace {

TEST(QfnSafetyCipherTag, TellsTheCipherServicesTagsFromOtherText) {
  const std::pair<const char*, bool> cases[] = {
      {"{AES256:keyfile:a}x9QaZ0+/", true},
      {"{DES:none:a}AAAAAAAAAAA=", true},
      {"{AES128:fixed:e}AAAAAA==", true},
      {"{AES256:keyfile:b}QUJD", true},
      {"", false},
      {"plain text", false},
      {"/etc/ldap/bind.pw", false},
      {"{AES256:keyfile:a}", false},           // no cipher text
      {"{AES256:keyfile}QUJD", false},         // no data type
      {"{aes256:keyfile:a}QUJD", false},       // cipher names are upper case
      {"{AES512:keyfile:a}QUJD", false},       // no such cipher
      {"{AES256:file:a}QUJD", false},          // no such key source
      {"{AES256:keyfile:x}QUJD", false},       // no such data type
      {"{AES256:keyfile:a:b}QUJD", false},     // a field too many
      {"{AES256:keyfile:a}QUJ", false},        // not whole groups
      {"{AES256:keyfile:a}QU=D", false},       // padding inside
      {"{AES256:keyfile:a}Q===", false},       // three padding characters
      {"{AES256:keyfile:a}QUJD QUJD", false},  // a blank
      {"{AES256:keyfile:a QUJD", false},       // no closing brace
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(qfn::IsCipherTag(text), tag) << text;
}

TEST(QfnSafetyInstanceName, AllowsShortNamesOfLettersDigitsUnderscoreAndDash) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"sales", true},
      {"north_2-b", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"a.b", false},  // would shift a file name's suffix
      {"../x", false},
      {"a b", false},
      {"a@b", false},  // the service line's separator
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& [name, allowed] : cases) EXPECT_EQ(qfn::IsInstanceName(name), allowed) << name;
}

// A wiped text is empty and its whole storage is zero, the bytes a longer earlier value left
// past the end included; the storage stays the text's, so it can be looked at afterwards.
template <typename Text>
void ExpectWiped(Text secret, size_t shorter) {
  secret.resize(shorter);  // the rest of the earlier value stays in the storage
  const auto* storage = secret.data();
  const size_t capacity = secret.capacity();
  qfn::WipeSecret(&secret);
  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.data(), storage);
  for (size_t n = 0; n < capacity; ++n) EXPECT_EQ(storage[n], 0) << n;
}

TEST(QfnSafety, WipeSecretClearsTheWholeStorage) {
  ExpectWiped(std::string("a password long enough to be on the heap"), 3);
  ExpectWiped(std::string("short"), 0);
  ExpectWiped(std::u16string(u"a password long enough to be on the heap"), 3);
  ExpectWiped(std::u16string(u"pw"), 1);
}

}  // namespace
