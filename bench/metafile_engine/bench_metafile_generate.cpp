// The time to generate a metafile for a catalog of 200 tables of ten columns each in a
// private PostgreSQL through psqlodbc (the generator program with its dialogue from a
// pipe, the pauses of 1 s before writing and 3 s after listing more than 100 tables
// included), against pg_dump --schema-only of the same database in the same run: what a
// user runs to see a catalog.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbscore/cry.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "standalone_run.h"

namespace {

constexpr int kTables = 200;
constexpr const char* kUser = "benchgen";
constexpr const char* kPassword = "Bench-Gen-31";

qtest::PostgresPeer g_pg;
std::string g_meta;

// expected: a text the output must hold (the generator's result line).
void RunProgram(benchmark::State& state, const std::vector<std::string>& command,
                const std::string& input, const std::vector<std::string>& environment,
                const std::string& expected = "") {
  for (auto _ : state) {
    qtest::ChildProcess child(command, environment);
    std::string output;
    if (!child.started() || !child.Exchange(input, &output, 300) || child.Finish(60) != 0 ||
        output.find(expected) == std::string::npos) {
      std::fprintf(stderr, "%s\n",
                   output.substr(output.size() > 2000 ? output.size() - 2000 : 0).c_str());
      state.SkipWithError("the program failed");
      break;
    }
  }
  state.counters["tables"] = kTables;
}

void BM_GenerateMetafile(benchmark::State& state) {
  // User tables, no pattern, and yes to the replacement of the last run's metafile.
  RunProgram(state,
             {METAFILE_GENERATE, std::string("BenchPg USER=") + kUser + " PSWD=" + kPassword},
             "1\nN\nY\n", {"QAVP_META_PATH=" + g_meta}, "RESULT=0");
}

void BM_PgDumpSchemaOnly(benchmark::State& state) {
  RunProgram(state,
             {"pg_dump", "--schema-only", "-h", "127.0.0.1", "-p", std::to_string(g_pg.port()),
              "-U", kUser, "postgres"},
             "", {std::string("PGPASSWORD=") + kPassword});
}

BENCHMARK(BM_GenerateMetafile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PgDumpSchemaOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  std::string dir = qbench::ScratchDirectory("bench_metafile_generate");
  std::string why = g_pg.Start(dir + "/pg", kUser, kPassword);
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  if (!g_pg.Psql("DO $$ BEGIN FOR i IN 1.." + std::to_string(kTables) +
                 " LOOP EXECUTE format('CREATE TABLE t%s (id integer PRIMARY KEY, c2 integer, "
                 "c3 varchar(20), c4 varchar(300), c5 numeric(10,2), c6 date, c7 timestamp, "
                 "c8 double precision, c9 smallint, c10 text)', i); END LOOP; END $$")) {
    std::fprintf(stderr, "cannot make the tables\n");
    return 1;
  }
  why =
      qtest::WriteOdbcIni(dir, {{"BenchPg",
                                 "PostgreSQL",
                                 {"Servername = 127.0.0.1", "Port = " + std::to_string(g_pg.port()),
                                  "Database = postgres", "SSLMode = disable"}}});
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  // The generator program reads the product profile and enciphers the password with the
  // key file of KEYFILE_DIR.
  std::string profile = dir + "/profile";
  std::filesystem::create_directories(profile);
  std::filesystem::create_directories(dir + "/keys");
  if (!xdpudp::testing::UseProductProfile(profile)) {
    std::fprintf(stderr, "the product profile writer did not run\n");
    return 1;
  }
  setenv("QAV_PRODSPEC_PATH", (profile + "/").c_str(), 1);
  setenv("KEYFILE_DIR", (dir + "/keys").c_str(), 1);
  setenv("PXURTE_DIR", PXU_RUNTIME_DIR, 0);
  unsigned char key[] = "0123456789abcdef0123456789abcdef";
  if (CRY_SetKey("AES256", key, 32) != 0) {
    std::fprintf(stderr, "the key file cannot be written\n");
    return 1;
  }
  g_meta = dir + "/meta";
  std::filesystem::create_directories(g_meta);
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"time to describe a 200-table catalog: generator (pauses of 4 s included) / pg_dump "
        "--schema-only",
        "BM_GenerateMetafile", "BM_PgDumpSchemaOnly", ""}});
  g_pg.Stop();
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return result;
}
