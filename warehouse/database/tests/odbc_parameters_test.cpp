// Where the ODBC class takes its connection parameters from (the registry's cipher tags, or
// the defaults), what it refuses, and which Oracle drivers it turns away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/odbc.h"

namespace {

// Gives each test a registry and a key directory under a directory made for it, so that values
// written through Store are the ones a JQODBC created later in the same test reads.
class OdbcParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = qtest::FreshDirectory("qys_odbc_parameters");
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/keys").c_str(), 0700);
    // Both variables are set before the key and the global parameters are set up, and before a
    // test opens the registry, so those steps find the test's paths.
    setenv("KEYFILE_DIR", (dir + "/keys").c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (dir + "/registry.db").c_str(), 1);
    std::vector<unsigned char> key(32, 0x21);
    ASSERT_EQ(0, CRY_SetKey("AES256", key.data(), 32));
    ASSERT_EQ(0, initGlobalParms("qystest"));
  }
  // Returns void because ASSERT macros need it; a failed one leaves only this helper, and the
  // calling test runs on.
  static void Store(const char* name, const std::string& value) {
    Registry key(QREG_HKEY_LOCAL_MACHINE, QYS_ODBC_REGISTRY_KEY,
                 QYS_REG_FULL | QYS_REG_CREATE_IF_MISSING, nullptr);
    ASSERT_TRUE(key.isOpen());
    // The length comes from the string, not from a terminator, so a value holding a single NUL is
    // stored with length 1.
    ASSERT_EQ(0, key.setValue(name, value.c_str(), static_cast<uint32_t>(value.size())));
  }
};

TEST_F(OdbcParameters, DefaultsWithoutRegistryValues) {
  JQODBC db;
  EXPECT_EQ(0u, db.initInstance());
  EXPECT_STREQ("Movanta Warehouse", db.getDatasourceName());
  EXPECT_STREQ("MovantaUser", db.getSchemaName()) << "the schema is the connecting user";
}

TEST_F(OdbcParameters, SchemaOfTheConnectingUserStaysOutOfTheTrace) {
  JQODBC db;
  ASSERT_EQ(0u, db.useConnectionParameters("KX1 Warehouse", "kx1schemaowner", "kx1-pw"));
  // Capture begins after the connection parameters are set, so the checks below cover only what
  // setSchemaName writes.
  qtest::TraceCapture trace("ALL");
  db.setSchemaName(nullptr);
  EXPECT_STREQ("kx1schemaowner", db.getSchemaName()) << "the schema is still the user";
  EXPECT_TRUE(trace.Has("as datasource schema.")) << trace.Text();
  EXPECT_FALSE(trace.Has("kx1schemaowner")) << trace.Text();
}

TEST_F(OdbcParameters, UnusableUserIdIsRefused) {
  struct Case {
    std::string stored;
    const char* message;
  } cases[] = {
      {"", "Userid in the registry is empty."},
      {"plain-user", "Userid decode failed. status = 29."},
  };
  // Both rounds write the same registry value, the second replacing the first, and each uses a new
  // JQODBC and a new trace so no state carries over.
  for (const Case& c : cases) {
    // An empty text is stored as its terminator alone (a length of 0 deletes a value).
    Store("ODBCUSERID", c.stored.empty() ? std::string("\0", 1) : c.stored);
    qtest::TraceCapture trace("ALL");
    JQODBC db;
    EXPECT_EQ(98u, db.initInstance()) << c.message;
    EXPECT_TRUE(trace.Has(c.message)) << trace.Text();
    EXPECT_FALSE(trace.Has("ODBC Datasource Password Obtained"))
        << "the password is not read after a failure";
  }
}

// The limit lies between 8.0.4, refused, and 8.0.5, accepted. Leading zeros do not matter, as
// 08.01.0700 passes like 8.1, and a version that is empty or not a number is let through.
TEST_F(OdbcParameters, OracleDriverVersions) {
  struct Case {
    const char* version;
    bool tooOld;
  } cases[] = {
      {"8.0.4.0.0", true},   {"7.3.4.0.0", true},  {"8.0.5.0.0", false}, {"9.2.0.1.0", false},
      {"08.01.0700", false}, {"8.1.0.0.0", false}, {"", false},          {"garbage", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.tooOld, JQODBCDriverVersionTooOld(c.version)) << c.version;
}

}  // namespace

namespace {

// Each case runs in a process of its own, so each sees the factory's first call.
TEST(QysDatabaseFactory, MakesTheOdbcObjectOnce) {
  ASSERT_EQ(0, initGlobalParms("qystest"));
  EXPECT_EQ(0, initDBCBase());
  JQDBCBase* made = TheDBCBase;
  // The cast also yields null when no object was made, so this one check covers both existence and
  // type.
  ASSERT_NE(nullptr, dynamic_cast<JQODBC*>(made));
  EXPECT_EQ(0, initDBCBase());
  EXPECT_EQ(made, TheDBCBase);
  EXPECT_EQ(0, termDBCBase());
  EXPECT_EQ(nullptr, TheDBCBase);
  // Ending again with nothing left to free still returns 0.
  EXPECT_EQ(0, termDBCBase());
}

TEST(QysDatabaseFactory, JdbcMakesNoObject) {
  ASSERT_EQ(0, initGlobalParms("QYSXPRTJ"));
  ASSERT_TRUE(TheGlobalParms->useJDBC());
  qtest::TraceCapture trace("ALL");
  // A status of 0 does not mean an object exists: under JDBC the call succeeds and the pointer
  // stays null.
  EXPECT_EQ(0, initDBCBase());
  EXPECT_EQ(nullptr, TheDBCBase);
  EXPECT_TRUE(trace.Has("JDBC access to the warehouse is not available")) << trace.Text();
}

}  // namespace
