// The switches over their defaults, the go-on flag and the stored connection text.
#include "webhubdsn/command_line.h"

#include <gtest/gtest.h>

#include "webhubdsn/stored_connection.h"

namespace {

using webhubdsn::CDataSourceCommandLine;
using webhubdsn::DataSourceOptions;

// One row of the table: the parameters, and the options and help count expected after parsing
// them.
struct CommandLineCase {
  const char* what;
  std::vector<std::string> parameters;
  bool goOn;
  int helps;
  bool batch;
  std::string dataSource;
};

TEST(WebhubdsnCommandLine, SwitchesGoOnFlagAndDefaultsInATable) {
  // The place of the help switch matters: with "-b", "-?" it comes last and goOn ends false, while
  // with "-?", "-b" the later switch leaves goOn true. Both rows count one help request and set
  // batch. "-batch" shows that text after the letter b is ignored, whereas "-?x" is not taken as
  // help at all.
  const std::vector<CommandLineCase> cases = {
      {"nothing", {}, true, 0, false, "portava"},
      {"-? last ends the run", {"-b", "-?"}, false, 1, true, "portava"},
      {"-? then -b runs in batch", {"-?", "-b"}, true, 1, true, "portava"},
      {"-batch acts as -b", {"-batch"}, true, 0, true, "portava"},
      {"upper case letters", {"-B", "-DMine"}, true, 0, true, "Mine"},
      {"-d empty gives an empty name", {"-d"}, true, 0, false, ""},
      {"-?x is no help switch", {"-?x"}, true, 0, false, "portava"},
      {"unknown letters and bare words are ignored", {"-q", "b", "/b"}, true, 0, false, "portava"},
  };
  for (const CommandLineCase& c : cases) {
    // Fresh options for each row, so a switch from one row cannot leak into the next. The parser
    // writes through the pointer it is given and ParseAll returns the number of help requests.
    DataSourceOptions options;
    const int helps = CDataSourceCommandLine(&options).ParseAll(c.parameters);
    EXPECT_EQ(options.goOn, c.goOn) << c.what;
    EXPECT_EQ(helps, c.helps) << c.what;
    EXPECT_EQ(options.batch, c.batch) << c.what;
    EXPECT_EQ(options.dataSource, c.dataSource) << c.what;
  }
}

TEST(WebhubdsnCommandLine, ValuesFollowTheirLettersAndPasswordsAreMarkedGiven) {
  DataSourceOptions options;
  // A value is joined to its letter without a space, so "-yportal" gives the database user
  // "portal". The last three switches take no value and only set flags.
  CDataSourceCommandLine(&options).ParseAll(
      {"-lC:\\logs\\run.log", "-uadmin", "-psecret", "-yportal", "-zdbpw", "-m", "-t", "-x"});
  EXPECT_EQ(options.logPath, "C:\\logs\\run.log");
  EXPECT_EQ(options.adminUser, "admin");
  EXPECT_EQ(options.adminPassword, "secret");
  EXPECT_EQ(options.databaseUser, "portal");
  EXPECT_EQ(options.databasePassword, "dbpw");
  EXPECT_TRUE(options.adminPasswordGiven && options.databasePasswordGiven);
  EXPECT_TRUE(options.upgrade && options.test && options.uninstall);
  // With no password switch both given flags stay false, which lets a caller tell a default
  // password from one that was typed.
  DataSourceOptions none;
  CDataSourceCommandLine(&none).ParseAll({"-b"});
  EXPECT_FALSE(none.adminPasswordGiven || none.databasePasswordGiven);
  EXPECT_EQ(none.adminUser, "postgres") << "the administrator of the database it sets up";
}

TEST(WebhubdsnStoredText, PartsByTheirPrefixesInAnyCaseWithinTheFirst511Characters) {
  struct Case {
    std::string text;
    std::string dataSource, user, password;
    bool hasDataSource, hasUser, hasPassword;
  };
  // The long row proves the cut at 511 characters: 505 fillers, the semicolon and "PWD=" take 510,
  // so only the "a" of "abcdef" is left. The second row has a bare "pWd=", which counts as present
  // though its value is empty. In "junk;;DSN" no part carries a full prefix.
  const std::vector<Case> cases = {
      {"DSN=portava;UID=portal;PWD=pw", "portava", "portal", "pw", true, true, true},
      {"dsn=a;Uid=b;pWd=", "a", "b", "", true, true, true},
      {"UID=only", "", "only", "", false, true, false},
      {"junk;;DSN", "", "", "", false, false, false},
      {std::string(505, 'x') + ";PWD=abcdef", "", "", "a", false, false, true},
      {"", "", "", "", false, false, false},
  };
  for (const Case& c : cases) {
    const auto parsed = webhubdsn::ParseConnectionText(c.text);
    EXPECT_EQ(parsed.dataSource, c.dataSource) << c.text;
    EXPECT_EQ(parsed.user, c.user) << c.text;
    EXPECT_EQ(parsed.password, c.password) << c.text;
    EXPECT_EQ(parsed.hasDataSource, c.hasDataSource) << c.text;
    EXPECT_EQ(parsed.hasUser, c.hasUser) << c.text;
    EXPECT_EQ(parsed.hasPassword, c.hasPassword) << c.text;
  }
  EXPECT_EQ(webhubdsn::ConnectionString("d", "u", "p"), "DSN=d;UID=u;PWD=p");
}

}  // namespace
