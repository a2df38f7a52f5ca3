// What the ODBC provider's peer tests share: a private PostgreSQL server and a SQLite
// file behind unixODBC ini files of the test's own, an ODBC anchor with its management
// block, a runtime table whose data-collector link keeps each row as text, and metafiles
// compiled by the engine's compiler.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qavengine/odbc.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "qtest/test_directory.h"
#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"

namespace qavengine::odbc::testing {

inline constexpr const char* kUser = "quendal";
inline constexpr const char* kPassword = "Pg-Secret-4711";
inline constexpr const char* kAnsiDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so";

using Row = std::vector<std::string>;  // "Name=value" per accessible attribute

// The rows the data-collector link was given, as text.
class RowSink {
 public:
  static RowSink& Instance() {
    static RowSink sink;
    return sink;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    rows_.clear();
    events_.clear();
  }
  // What the link and the provider log were asked besides rows: "online", "offline",
  // "demand", "reply", "log 124" ...
  void Event(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<Row> Rows() {
    std::lock_guard<std::mutex> hold(lock_);
    return rows_;
  }
  void Take(const SourceEntry* source) {
    Row row;
    for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
      if (a->AttrAccessible != 0 && strcmp(a->AttrName, "_LocalTimeStamp") != 0)
        row.push_back(std::string(a->AttrName) + "=" + Value(a));
    std::lock_guard<std::mutex> hold(lock_);
    rows_.push_back(row);
  }
  static std::string Value(const AttributeEntry* a) {
    if (QAVP_IsNumericAttributeType(a->AttrType) != 0 && a->MaxAttrValueSize < 24) {
      const auto* raw = reinterpret_cast<const uint8_t*>(a->AttrValue);
      if (a->MaxAttrValueSize == 2) return std::to_string(static_cast<int16_t>(qfn::LoadLE16(raw)));
      return std::to_string(static_cast<int32_t>(qfn::LoadLE32(raw)));
    }
    return std::string(a->AttrValue, static_cast<size_t>(a->ActualAttrValueSize));
  }

 private:
  std::mutex lock_;
  std::vector<Row> rows_;
  std::vector<std::string> events_;
};

// The runtime table of these tests: registrations succeed at once, rows are kept, and
// I/O entries go with their sources.
inline void InstallRowRuntime() {
  QAVP_RuntimeServices table{};
  table.ReleaseIOResources = [](DP_Anchor* anchor, IOEntry* entry) {
    if (entry != nullptr) xdpudp::FreeIOEntry(anchor, entry);
  };
  table.QueueAndWaitDCHstatus = [](DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    if (source == nullptr) return;
    if (QAVP_CheckSourceState(source, QAVP_Register)) {
      QAVP_UpdateSourceEntryState(source, QAVP_Ready);
      return;
    }
    RowSink& sink = RowSink::Instance();
    if (QAVP_CheckSourceState(source, QAVP_Output)) {
      sink.Take(source);
      QAVP_UpdateSourceEntryState(source, QAVP_Active);
    } else if (QAVP_CheckSourceState(source, QAVP_Ready)) {
      sink.Event("online");
      QAVP_UpdateSourceEntryState(source, QAVP_Active);
    } else if (QAVP_CheckSourceState(source, QAVP_Inactive)) {
      sink.Event("offline");
    } else if (QAVP_CheckSourceState(source, QAVP_DemandReport)) {
      sink.Event(source->demandReportOption != 0 ? "demand on" : "demand off");
      QAVP_UpdateSourceEntryState(source, QAVP_DemandReportResult);
    } else if (QAVP_CheckSourceState(source, QAVP_ReportReply)) {
      sink.Event("reply");
    }
  };
  table.SendDPlogMessage = [](DP_Anchor*, int number, const char*, const char*, const char*,
                              const char*, SourceEntry*) {
    RowSink::Instance().Event("log " + std::to_string(number));
  };
  QAVP_RegisterRuntimeServices(&table);
}

// A server task for the source, started as the runtime starts it.
inline ProcessEntry* StartServerTask(DP_Anchor* anchor, SourceEntry* source) {
  ProcessEntry* task = nullptr;
  BSS1_GetLock(&source->EntryLock);
  EXPECT_EQ(QAVP_CreateProcess(anchor, QAVP_DP_ODBC, source, QAVP_ODBCserverTask, 0, &task), 1);
  source->pOwnTask = task;
  BSS1_ReleaseLock(&source->EntryLock);
  return task;
}
// Waits for the condition at most seconds; whether it held.
template <typename Condition>
bool Within(double seconds, Condition condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}
// The task gave its source up.
inline bool Ended(SourceEntry* source) {
  BSS1_GetLock(&source->EntryLock);
  bool ended = source->pOwnTask == nullptr;
  BSS1_ReleaseLock(&source->EntryLock);
  return ended;
}
// Tells the task to stop and wakes it, as the runtime's stop does.
inline void Stop(SourceEntry* source, ProcessEntry* task) {
  task->ThreadControl = QAVP_SHUTDOWN_PROCESS;
  ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
  for (auto [mutex, condition] :
       {std::pair{&entry->IntervalWaitMutex, &entry->IntervalWaitCondition},
        std::pair{&entry->ActionWaitSignalMutex, &entry->ActionWaitSignalCondition}}) {
    qth::pthread_mutex_lock(mutex);
    qth::pthread_cond_signal(condition);
    qth::pthread_mutex_unlock(mutex);
  }
}
inline int Count(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

// One server and one SQLite file for the whole test program.
class OdbcPeers {
 public:
  // Stopped and removed when the program ends.
  static OdbcPeers& Get() {
    static OdbcPeers peers;
    return peers;
  }
  const std::string& failure() const { return failure_; }
  const std::string& directory() const { return directory_; }
  qtest::PostgresPeer& postgres() { return postgres_; }
  std::string sqlite() const { return directory_ + "/lite.db"; }
  ~OdbcPeers() {
    postgres_.Stop();
    std::error_code error;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, error);
  }

 private:
  OdbcPeers() {
    directory_ = qtest::FreshDirectory("odbc-provider");
    if (directory_.empty()) {
      failure_ = "no test directory";
      return;
    }
    failure_ = postgres_.Start(directory_ + "/pg", kUser, kPassword);
    if (!failure_.empty()) return;
    std::string port = std::to_string(postgres_.port());
    auto pg = [&](const std::string& name, const std::string& driver,
                  const std::string& database = "postgres") {
      return qtest::OdbcDataSource{name,
                                   driver,
                                   {"Servername = 127.0.0.1", "Port = " + port,
                                    "Database = " + database, "SSLMode = disable"}};
    };
    failure_ = qtest::WriteOdbcIni(
        directory_,
        {pg("pg", "PostgreSQL"), pg("pgsybase", "Sybase on PostgreSQL"),
         pg("pgoracle", "Oracle on PostgreSQL"), Latin(pg("pglatin", "PostgreSQL ANSI", "latin")),
         qtest::OdbcDataSource{"lite", "SQLite3", {"Database = " + sqlite()}}});
    if (!failure_.empty()) return;
    if (access(kAnsiDriver, R_OK) != 0) {
      failure_ = std::string(kAnsiDriver) + " is missing (package odbc-postgresql)";
      return;
    }
    // Driver sections named after the driver types' texts, over psqlodbc.
    std::ofstream(directory_ + "/odbcinst.ini", std::ios::app)
        << "\n[Sybase on PostgreSQL]\nDriver = " << qtest::kPostgresOdbcDriver
        << "\nDontDLClose = 1\n\n[Oracle on PostgreSQL]\nDriver = " << qtest::kPostgresOdbcDriver
        << "\nDontDLClose = 1\n\n[PostgreSQL ANSI]\nDriver = " << kAnsiDriver
        << "\nDontDLClose = 1\n\n[SQL Server look-alike]\nDriver = " << qtest::kPostgresOdbcDriver
        << "\nDontDLClose = 1\n";
    // One name as a user and as a system data source of other drivers.
    std::ofstream(directory_ + "/odbc.ini", std::ios::app)
        << "[twice]\nDriver = Sybase on PostgreSQL\nServername = 127.0.0.1\n";
    std::ofstream(directory_ + "/user.ini")
        << "[twice]\nDriver = SQL Server look-alike\nServername = 127.0.0.1\n";
    setenv("ODBCINI", (directory_ + "/user.ini").c_str(), 1);
  }

  static qtest::OdbcDataSource Latin(qtest::OdbcDataSource source) {
    source.lines.push_back("ConnSettings = SET client_encoding TO 'LATIN1'");
    return source;
  }

  std::string directory_;
  std::string failure_;
  qtest::PostgresPeer postgres_;
};

class OdbcPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OdbcPeers& peers = OdbcPeers::Get();
    // A missing tool fails the test with its reason; it never skips.
    ASSERT_EQ(peers.failure(), "");
    QAV0_InitializeProductSpec(nullptr, 1);
    InstallRowRuntime();
    anchor_ = std::make_unique<xdpudp::testing::TestAnchor>(QAVP_DP_ODBC);
    ASSERT_NE(anchor_->get(), nullptr);
    ASSERT_NE(QAVP_InitializeOMB(anchor()), nullptr);
    RowSink::Instance().Clear();
  }
  void TearDown() override {
    ExpectNoPassword();
    for (SourceEntry* source : connected_) {
      QAVP_SQLDisconnect(anchor(), source);
      QAVP_SQLFreeConnect(anchor(), source);
    }
    connected_.clear();
    QAVP_SQLFreeEnv(anchor());
    QAVP_ReleaseOMB(anchor(), anchor()->ODBCmanagementBlock);
    anchor_.reset();
  }

  DP_Anchor* anchor() { return anchor_->get(); }
  // No row and no file the run wrote (the ini files, the trace, the server's log of what
  // its clients sent) holds the password in clear; the number of files read. The cluster's
  // data directory is left out: only the server's own processes write there, the superuser's
  // password passes through it at initdb on the server's own terms (catalog and WAL pages),
  // and the engine under test never writes a file there.
  int ExpectNoPassword() {
    for (const Row& row : RowSink::Instance().Rows())
      for (const std::string& value : row) EXPECT_EQ(value.find(kPassword), std::string::npos);
    std::vector<std::string> roots = {peers().directory()};
    if (const char* trace = std::getenv("ODBC_TEST_TRACE_DIRECTORY")) roots.push_back(trace);
    const std::filesystem::path serverData = peers().directory() + "/pg/data";
    int files = 0;
    for (const std::string& root : roots) {
      std::error_code error;
      for (auto it = std::filesystem::recursive_directory_iterator(root, error);
           it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!error && it->is_directory() && it->path() == serverData) {
          it.disable_recursion_pending();
          continue;
        }
        if (error || !it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ++files;
        EXPECT_EQ(text.str().find(kPassword), std::string::npos) << it->path();
      }
    }
    return files;
  }
  OdbcPeers& peers() { return OdbcPeers::Get(); }

  // The first source of a one-table metafile; null when it did not compile.
  SourceEntry* Compile(const std::string& table, const std::string& source, const std::string& sql,
                       const std::vector<std::string>& attributes) {
    std::string text = "&ODBC" + std::to_string(++compiled_) + ".mdl\n//APPL ODBC" +
                       std::to_string(compiled_) + "\n" + table + "\n" + source + "\n" + sql +
                       "\n//ATTRIBUTES\n";
    for (const std::string& a : attributes) text += a + "\n";
    int reason = 0;
    int defined = 0;
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
    if (application == nullptr || application->pTE == nullptr) return nullptr;
    return application->pTE->pSE;
  }
  // Allocates and connects; the connect's result.
  int16_t Connect(SourceEntry* source) {
    int16_t rc = QAVP_SQLAllocConnect(anchor(), source);
    if (rc != 0) return rc;
    connected_.push_back(source);
    return QAVP_SQLConnect(anchor(), source);
  }
  // One collection with the row limit; its result.
  int16_t Collect(SourceEntry* source, int maxRows) {
    RowSink::Instance().Clear();
    source->ODBCmonitorEntry->maxRows = maxRows;
    return QAVP_GetODBCtableData(anchor(), nullptr, source);
  }

  std::unique_ptr<xdpudp::testing::TestAnchor> anchor_;
  std::vector<SourceEntry*> connected_;
  int compiled_ = 0;
};

}  // namespace qavengine::odbc::testing
