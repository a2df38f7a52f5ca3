// The keyword parameters of //SOURCE statements as tables: user and password, the cipher
// flag, unmatch log, environment file, platform words, separators, file compare keywords
// and stored-procedure parameters. Names that need resolving are in model_e2e_test.cpp.
#include "xdpudp/source_parameters.h"

#include <string>
#include <vector>

#include "model_fixture.h"

namespace xdpudp::testing {
namespace {

class SourceParametersTest : public ModelTest {
 protected:
  void TearDown() override {
    ReleaseSource();
    ModelTest::TearDown();
  }
  void ReleaseSource() {
    QAV0_FreeStorage(&source_.Userid);
    QAV0_FreeStorage(&source_.Password);
    QAV0_FreeStorage(&source_.pUnmatchLog);
    source_ = SourceEntry{};
  }
  std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

  SourceEntry source_{};
};

TEST_F(SourceParametersTest, UserPasswordAndTheCipherFlag) {
  struct Case {
    const char* statement;
    const char* user;
    const char* password;
    int encrypted;
  };
  const Case cases[] = {
      {"//SOURCE ODBC dsn USER=bob PSWD=secret", "bob", "secret", 0},
      {"//SOURCE ODBC dsn PSWD=secret", "(null)", "(null)", 0},  // no USER=: not seen
      {"//SOURCE ODBC dsn USER=sys PSWD=pw AS SYSDBA USER2=x", "sys", "pw AS SYSDBA", 0},
      {"//SOURCE ODBC dsn user=sys pswd='pw AS SYSDBA' x", "sys", "pw AS SYSDBA", 0},
      {"//SOURCE ODBC dsn USER=bob PSWD='quoted' ", "bob", "'quoted'", 0},
      {"//SOURCE ODBC dsn USER=bob PSWD=x ENCRYPT=yes", "bob", "x", 1},
      {"//SOURCE ODBC dsn USER=bob PSWD=x ENCRYPT=N", "bob", "x", 0},
      {"//SOURCE ODBC dsn USER=bob PSWD=x ENCRYPT=", "bob", "x", 0},
      {"//SOURCE SCRIPT x USER=bob PSWD={AES256:keyfile:a}q83vEjRW", "bob",
       "{AES256:keyfile:a}q83vEjRW", 1},
      {"//SOURCE SCRIPT x USER=bob PSWD={braces}", "bob", "{braces}", 0},
      {"//SOURCE ODBC dsn USER= PSWD=x", "(null)", "(null)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ReleaseSource();
    const char *quote, *user, *password, *encrypt, *rows, *database, *server, *dsorg, *unmatch;
    char *name, *interval, *codepage, *locale, *decimal, *thousands;
    QAVP_ParseSOURCEparameters(c.statement, "T.mdl", &quote, &user, &password, &encrypt, &rows,
                               &database, &server, &name, &interval, &codepage, &locale, &dsorg,
                               &decimal, &thousands, &unmatch);
    if (user != nullptr && password != nullptr)
      QAVP_ExtractUseridPassword(&source_, user, password, encrypt);
    EXPECT_EQ(Text(source_.Userid), c.user);
    EXPECT_EQ(Text(source_.Password), c.password);
    EXPECT_EQ(source_.EncryptedPassword, c.encrypted);
  }
}

TEST_F(SourceParametersTest, ValuesOfTheOtherKeywords) {
  const char* statement =
      "//SOURCE FILE x MANAGEDSYSTEMNAME=node1 INTERVAL=90 CODEPAGE=UTF-8 LOCALE=de_DE DSORG=P "
      "MAXROWS=7 DATABASE='d b' SERVER=s1 UNMATCHLOG='/logs/miss.log' MANAGEDSYSTEMNAMEX";
  const char *quote, *user, *password, *encrypt, *rows, *database, *server, *dsorg, *unmatch;
  char *name, *interval, *codepage, *locale, *decimal, *thousands;
  QAVP_ParseSOURCEparameters(statement, "T.mdl", &quote, &user, &password, &encrypt, &rows,
                             &database, &server, &name, &interval, &codepage, &locale, &dsorg,
                             &decimal, &thousands, &unmatch);
  EXPECT_EQ(Text(name), "node1");
  EXPECT_EQ(Text(interval), "90");
  EXPECT_EQ(Text(codepage), "UTF-8");
  EXPECT_EQ(Text(locale), "de_DE");
  ASSERT_NE(dsorg, nullptr);
  EXPECT_EQ(*dsorg, 'P');
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(std::string(rows).substr(0, 9), "MAXROWS=7");
  ASSERT_NE(quote, nullptr);
  EXPECT_EQ(quote, strchr(statement, '\''));
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(decimal, nullptr);
  EXPECT_EQ(QAVP_ExtractUnmatchLog(&source_, unmatch), 1);
  EXPECT_EQ(Text(source_.pUnmatchLog), "/logs/miss.log");
  for (char* text : {name, interval, codepage, locale}) QAV0_FreeStorage(&text);

  QAVP_ParseSOURCEparameters("//SOURCE FILE x MANAGEDSYSTEMNAME=n\xc3\xa4me", "T.mdl", &quote,
                             &user, &password, &encrypt, &rows, &database, &server, &name,
                             &interval, &codepage, &locale, &dsorg, &decimal, &thousands, &unmatch);
  EXPECT_EQ(name, nullptr) << "not ASCII";
  EXPECT_EQ(runtime_.Validations().back().number, 114);

  QAVP_ParseSOURCEparameters("//SOURCE FILE x MANAGEDSYSTEMNAME=fe80::1 INTERVAL=", "T.mdl", &quote,
                             &user, &password, &encrypt, &rows, &database, &server, &name,
                             &interval, &codepage, &locale, &dsorg, &decimal, &thousands, &unmatch);
  EXPECT_EQ(Text(name), "fe80::1") << "begins with a letter: no IPv6 literal";
  EXPECT_EQ(interval, nullptr) << "an empty value";
  QAV0_FreeStorage(&name);
  EXPECT_EQ(QAVP_ExtractUnmatchLog(&source_, "UNMATCHLOG=plain"), 0);
}

TEST_F(SourceParametersTest, EnvironmentFileNames) {
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {"ENVFILE='my env.txt' USER=x", "my env.txt"},
      {"ENVFILE=env.txt USER=x", "env.txt"},
      {"ENVFILE='open ended", "open ended"},
      {"ENVFILE=", ""},
  };
  for (const Case& c : cases) {
    char* name = QAVP_SetEnvFileParameter(c.text);
    EXPECT_EQ(Text(name), c.name) << c.text;
    QAV0_FreeStorage(&name);
  }
  EXPECT_EQ(QAVP_SetEnvFileParameter(nullptr), nullptr);
}

TEST_F(SourceParametersTest, PlatformWords) {
  struct Case {
    const char* value;
    const char* platform;  // "(null)": unsupported, message 169
  };
  const Case cases[] = {
      {"WinXP", "WinXP~"},      {"Linux", "Linux~"},    {"windows2000", "Win2K~"},
      {"Windows NT", "Win2K~"}, {"Sunray", "UNIX~"},    {"hp", "UNIX~"},
      {"mylinuxbox", "Linux~"}, {"HALQINX", "HALDOR~"}, {"Digital UNIX", "(null)"},
      {"BeOS", "(null)"},       {"winxp", "(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    runtime_.Clear();
    std::string statement = std::string("//SOURCE FILE x HOSTINFO=") + c.value;
    char* platform = QAVP_GetHostInfoParameter(statement.c_str());
    EXPECT_EQ(Text(platform), c.platform);
    std::vector<ValidationMessage> expected;
    std::string word = std::string(c.value).substr(0, std::string(c.value).find(' '));
    if (std::string(c.platform) == "(null)") expected.push_back({169, word});
    EXPECT_EQ(runtime_.Validations(), expected);
    QAV0_FreeStorage(&platform);
  }
  EXPECT_EQ(QAVP_GetHostInfoParameter("//SOURCE FILE x HOSTINFO="), nullptr);
}

TEST_F(SourceParametersTest, Separators) {
  struct Case {
    const char* parameters;
    const char* decimal;
    const char* thousands;
    std::vector<int> validations;
  };
  const Case cases[] = {
      {"THOUSANDS_SEPARATOR=.", ",", ".", {}},
      {"DECIMAL_SEPARATOR=','", ",", ".", {}},
      {"DECIMAL_SEPARATOR=. THOUSANDS_SEPARATOR=.", "(null)", "(null)", {178}},
      {"DECIMAL_SEPARATOR=\"#\" THOUSANDS_SEPARATOR=' '", "#", " ", {}},
      {"DECIMAL_SEPARATOR=''", "(null)", "(null)", {}},
      {"DECIMAL_SEPARATOR=;", ";", "(null)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    runtime_.Clear();
    std::string statement = std::string("//SOURCE FILE x ") + c.parameters;
    const char *quote, *user, *password, *encrypt, *rows, *database, *server, *dsorg, *unmatch;
    char *name, *interval, *codepage, *locale, *decimal, *thousands;
    QAVP_ParseSOURCEparameters(statement.c_str(), "T.mdl", &quote, &user, &password, &encrypt,
                               &rows, &database, &server, &name, &interval, &codepage, &locale,
                               &dsorg, &decimal, &thousands, &unmatch);
    EXPECT_EQ(Text(decimal), c.decimal);
    EXPECT_EQ(Text(thousands), c.thousands);
    std::vector<int> numbers;
    for (const ValidationMessage& m : runtime_.Validations()) numbers.push_back(m.number);
    EXPECT_EQ(numbers, c.validations);
    if (std::string(c.parameters).starts_with("DECIMAL_SEPARATOR='"))
      EXPECT_EQ(quote, nullptr) << "the separator's quote is no source name's";
    QAV0_FreeStorage(&decimal);
    QAV0_FreeStorage(&thousands);
  }
}

TEST_F(SourceParametersTest, FileCompareKeywords) {
  FileSpecControlBlock block{};
  block.PatternInUse = 1;
  source_.SourceType = QAVP_SOURCE_FILE;
  source_.pFSCB = &block;
  struct Case {
    std::vector<const char*> tokens;
    uint16_t size, update, creation, all;
  };
  const Case cases[] = {
      {{"COMPAREBYSIZE", "COMPAREBYLASTUPDATE"}, 1, 0, 0, 0},
      {{"COMPAREBYLASTUPDATE", "COMPAREBYCREATIONTIME"}, 0, 1, 0, 0},
      {{"COMPAREBYCREATIONTIME", "COMPAREBYSIZE"}, 0, 0, 1, 0},
      {{"COMPAREBYALLMATCHES", "COMPAREBYSIZE"}, 1, 0, 0, 1},
      {{"COMPAREBYSIZE", "COMPAREBYALLMATCHES"}, 1, 0, 0, 0},
      {{"COMPAREBYNOTHING"}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    block = FileSpecControlBlock{};
    block.PatternInUse = 1;
    for (const char* token : c.tokens)
      EXPECT_EQ(QAVP_CheckForFileCompareKeyword(&source_, token), 1);
    EXPECT_EQ(block.CompareBySize, c.size) << c.tokens[0];
    EXPECT_EQ(block.CompareByLastUpdate, c.update) << c.tokens[0];
    EXPECT_EQ(block.CompareByCreationTime, c.creation) << c.tokens[0];
    EXPECT_EQ(block.ConstructSpecFileList, c.all) << c.tokens[0];
  }
  block = FileSpecControlBlock{};  // a plain file name: accepted and ignored
  EXPECT_EQ(QAVP_CheckForFileCompareKeyword(&source_, "COMPAREBYSIZE"), 1);
  EXPECT_EQ(block.CompareBySize, 0);
  EXPECT_EQ(QAVP_CheckForFileCompareKeyword(&source_, nullptr), 0);
  EXPECT_EQ(QAVP_CheckForFileCompareKeyword(nullptr, "COMPAREBYSIZE"), 0);
  source_.pFSCB = nullptr;
}

TEST_F(SourceParametersTest, StoredProcedureParameters) {
  struct Case {
    const char* parameter;
    const char* appended;  // null: refused
  };
  const Case cases[] = {
      {"5", "5"},
      {"3.25", "3.25"},
      {"-5", "'-5'"},
      {"abc", "'abc'"},
      {"C:\\x", "'C:\\x'"},
      {"'as written'", "'as written'"},
      {"'it''s'", "'it''s'"},
      {"\"text\"", "'text'"},
      {"\"'quoted'\"", "'quoted'"},
      {"\"it's\"", "'it''s'"},
      {"o'neil", "'o''neil'"},
      {"1)", "'1)'"},
      {"1;", "'1;'"},
      {"''", nullptr},
      {"\"\"", nullptr},
      {"\"open", nullptr},
      {"mid\"quote", nullptr},
      {"'a'b'", nullptr},
      {"\"'a'b'\"", nullptr},
  };
  for (const Case& c : cases) {
    std::string call;
    int appended = QAVP_ProcessODBCstoredProcParms(&call, c.parameter);
    EXPECT_EQ(appended, c.appended != nullptr ? 1 : 0) << c.parameter;
    if (c.appended != nullptr) EXPECT_EQ(call, c.appended) << c.parameter;
  }
}

}  // namespace
}  // namespace xdpudp::testing
