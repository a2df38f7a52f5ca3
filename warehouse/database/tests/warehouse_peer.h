// The fixture of the warehouse peer tests: a private PostgreSQL server started by the
// test or an SQLite file, each with its own ini files, the connection parameters as cipher
// tags in the test's own registry, and the proxy's clock replaced.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/odbc.h"
#include "qysdb/stored_credentials.h"

namespace whpeer {

inline constexpr const char* kUser = "whuser";
inline constexpr const char* kPassword = "Wh-Pa55-w0rd!x";
inline constexpr const char* kAdminPassword = "Adm-Pa55-w0rd!y";

inline std::atomic<time_t> fakeNow{1'700'000'000};
inline time_t FakeNow() { return fakeNow.load(); }

enum class Engine { PostgreSQL, SQLite };

// The cases of the process counted, from 1.
inline int NextCase() {
  static std::atomic<int> cases{0};
  return ++cases;
}

class WarehousePeer : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("qys_odbc");
    ASSERT_FALSE(dir_.empty());
    mkdir((dir_ + "/keys").c_str(), 0700);
    mkdir((dir_ + "/events").c_str(), 0700);
    setenv("KEYFILE_DIR", (dir_ + "/keys").c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_DIR", (dir_ + "/events").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", (dir_ + "/no-syslog").c_str(), 1);
    std::vector<unsigned char> key(32, 0x5a);
    ASSERT_EQ(0, CRY_SetKey("AES256", key.data(), 32));
    JQSetProxyClock(&FakeNow);
    ASSERT_EQ(0, initGlobalParms("qystest"));
    initEventLog();
    // The driver manager reads where the drivers file lies (ODBCSYSINI) once per process,
    // and a driver keeps a data source's settings by its name: every case of the process
    // writes its ini files to the same directory, under data source names of its own.
    const std::string odbc = qtest::ProcessDirectory("qys_odbc_ini");
    ASSERT_FALSE(odbc.empty());
    const std::string number = std::to_string(NextCase());
    if (GetParam() == Engine::PostgreSQL) {
      std::string why = pg_.Start(dir_ + "/pg", "qysadmin", kAdminPassword);
      ASSERT_EQ("", why);
      ASSERT_TRUE(pg_.Psql(std::string("CREATE USER ") + kUser + " PASSWORD '" + kPassword + "';" +
                           "CREATE SCHEMA " + kUser + " AUTHORIZATION " + kUser + ";"));
      dsn_ = "QysPg" + number;
      ASSERT_EQ("", qtest::WriteOdbcIni(
                        odbc, {{dsn_,
                                "PostgreSQL",
                                {"Servername = 127.0.0.1", "Port = " + std::to_string(pg_.port()),
                                 "Database = postgres"}}}));
    } else {
      dsn_ = "QysLite" + number;
      ASSERT_EQ("",
                qtest::WriteOdbcIni(
                    odbc, {{dsn_, "SQLite3", {"Database = " + dir_ + "/wh.db", "Timeout = 100000"}},
                           {"QysLiteGone", "SQLite3", {"Database = " + dir_ + "/no/such/wh.db"}}}));
    }
    StoreParameters(dsn_, kPassword);
    pool_ = std::make_unique<JQCnxPool>(2);
    TheCnxPool = pool_.get();
    TheDBCBase = &db_;
  }
  void TearDown() override {
    pool_.reset();
    TheCnxPool = nullptr;
    TheDBCBase = nullptr;
    JQSetProxyClock(nullptr);
    pg_.Stop();
    // A passed test leaves nothing behind; a failed one keeps its cluster and files to be
    // looked at.
    if (!HasFailure() && !dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  void StoreParameters(const std::string& dsn, const std::string& password) {
    ASSERT_EQ(0u, JQStoreConnectionParameters(dsn, kUser, password));
  }

  // Tables made by the database's own client, as an administrator would.
  void MakeTables(const std::vector<std::string>& names) {
    std::string sql;
    for (const std::string& name : names) {
      std::string quoted = "\"" + name + "\"";
      sql += GetParam() == Engine::PostgreSQL ? "CREATE TABLE " + std::string(kUser) + "." + quoted
                                              : "CREATE TABLE " + quoted;
      sql += "(\"ORIGINNODE\" VARCHAR(32), \"VALUE\" INTEGER);";
    }
    if (GetParam() == Engine::PostgreSQL) {
      ASSERT_TRUE(
          pg_.Psql(sql + "ALTER TABLE " + std::string(kUser) + ".\"CPU_X\" OWNER TO " + kUser));
    } else {
      ASSERT_TRUE(qtest::RunProgram({"sqlite3", dir_ + "/wh.db", sql}, "", 60))
          << "sqlite3 (package sqlite3)";
    }
  }

  JQCnxBase* Reserved() { return pool_->getCnx(); }

  // SQL run by the database's own client as its administrator (PostgreSQL: in the
  // warehouse user's schema); the rows it printed, "a|b" a line.
  std::string Sql(const std::string& sql) {
    std::optional<std::string> out =
        GetParam() == Engine::PostgreSQL
            ? pg_.Psql("SET search_path TO " + std::string(kUser) + "; " + sql)
            // The proxy may hold the database's write lock at that moment: the client
            // waits for it, as the proxy's own connections do, rather than failing.
            : qtest::RunProgram({"sqlite3", "-cmd", ".timeout 20000", dir_ + "/wh.db", sql}, "",
                                60);
    EXPECT_TRUE(out) << "failed: " << sql;
    return out.value_or("");
  }

  // Every file under the test directory that holds text.
  std::vector<std::string> FilesHolding(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  std::string dir_;
  std::string dsn_;
  qtest::PostgresPeer pg_;
  JQODBC db_;
  std::unique_ptr<JQCnxPool> pool_;
};

}  // namespace whpeer
