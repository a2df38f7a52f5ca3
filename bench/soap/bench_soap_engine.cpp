// JQ_Get of 1 and 1,000 rows posted by wrk (a Lua body) to the engine's request entry over
// the HTTP layer, the SOAP parser and the data-server double in the hub's dialect, over one
// connection (also 16 and 64 with QUENDAL_BENCH_LONG); beside the same answer served as a static
// file by nginx (the HTTP ceiling) and the same SELECT by SQLite's C API (the engine's overhead);
// and the same JQ_Get run from an execute file, and exported to a file, beside it posted directly.
// The double answers on its runtime's own port (no relay hop, as a hub would); the CPU time it
// and this process (the engine) spend per call are counted apart, the double's share printed.
// Needs wrk and nginx; prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "procfs/procfs.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qsoap/catalog.h"
#include "qsoap/engine.h"
#include "qsoap/hub.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "soap_double.h"
#include "wrk_peers.h"

namespace {

std::string g_dir;
std::string g_db;
uint16_t g_port = 0;
int g_double = 0;  // the data-server double's process

// CPU seconds a process has used so far (0 when it cannot be read).
double CpuSeconds(int pid) {
  const auto stat = procfs::ReadProcessStat(pid);
  return stat ? static_cast<double>(stat->user_ticks + stat->system_ticks) /
                    static_cast<double>(procfs::TicksPerSecond())
              : 0;
}

// The JQ_Get of rows alone.
std::string Get(int64_t rows) {
  return "<JQ_Get><userid>bench</userid><table>APP.T</table>"
         "<target>HUB_BENCH</target><thrunode>HUB_BENCH</thrunode><column>NAME</column>"
         "<column>N</column><filter>N;LE;" +
         std::to_string(rows) + "</filter></JQ_Get>";
}

// What is posted: the JQ_Get itself ("get"), a JQ_Execute of a file of the engine
// directory holding it ("execute"), or a JQ_Export of its answer to a file ("export").
std::string Body(int64_t rows, const std::string& kind = "get") {
  std::string method = Get(rows);
  if (kind == "execute") {
    const std::string file = "get" + std::to_string(rows) + ".xml";
    std::ofstream(g_dir + "/" + file) << Get(rows);
    method = "<JQ_Execute><userid>bench</userid><filename>" + file + "</filename></JQ_Execute>";
  } else if (kind == "export") {
    method = "<JQ_Export><userid>bench</userid><filename>export" + std::to_string(rows) +
             ".xml</filename><request>" + Get(rows) + "</request></JQ_Export>";
  }
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" +
         method + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The wrk script that posts the call's text.
std::string Script(int64_t rows, const std::string& kind = "get") {
  const std::string path = g_dir + "/post" + kind + std::to_string(rows) + ".lua";
  std::string body = Body(rows, kind);
  std::string quoted;
  for (char c : body) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  std::ofstream(path) << "wrk.method = \"POST\"\nwrk.headers[\"Content-Type\"] = \"text/xml\"\n"
                      << "wrk.body = \"" << quoted << "\"\n";
  return path;
}

// Whether the engine answers the call posted once: rows, or for an export no fault. Its
// answer goes to `file`.
bool Answered(int64_t rows, const std::string& kind, const std::string& file) {
  const std::string body = g_dir + "/body" + kind + std::to_string(rows) + ".xml";
  std::ofstream(body) << Body(rows, kind);
  const std::string fetch = "curl -s -H 'Content-Type: text/xml' --data-binary @" + body +
                            " http://127.0.0.1:" + std::to_string(g_port) + "/soap/ -o " + file;
  if (system(fetch.c_str()) != 0) return false;
  std::ifstream answer(file);
  const std::string text((std::istreambuf_iterator<char>(answer)),
                         std::istreambuf_iterator<char>());
  return text.find("Fault") == std::string::npos &&
         (kind == "export" || text.find("<ROW>") != std::string::npos);
}

// The engine's request entry on a free loopback port, its hub leading to the double.
bool StartEngine() {
  static std::unique_ptr<qtest::ChildProcess> process;
  static std::unique_ptr<WSQL_Hub> hub;
  process = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", g_db, "-calls", "no", "-version",
                               "360", "-reserved1", "16777488", "-dialect",
                               QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt", "-schemas", "APP",
                               "-relay", "no"},
      // The double's own HTTP server must not take the engine's port.
      std::vector<std::string>{"QTR_TRANSPORT=ip.udp unsupportedkeywords:y request:1 ping:1 "
                               "work:1 shortcontact:2 contact:5 https:0 http:0"});
  const std::string ready = process->WaitFor("READY port=", 20);
  if (ready.empty()) return false;
  g_double = process->pid();
  std::thread([child = process.get()] {
    while (!child->Ended()) child->ReadLine(1);
  }).detach();
  hub = std::make_unique<WSQL_Hub>("HUB_BENCH", "soap", "bench", nullptr);
  hub->setServerPath(("ip:127.0.0.1[" + ready.substr(std::strlen("READY port=")) + "]").c_str(),
                     "HUB_BENCH");
  auto table = std::make_unique<WSQL_Table>("APP.T", "Rows", "");
  for (const char* name : {"NAME", "N"}) {
    auto column = std::make_unique<WSQL_Column>(name, name);
    column->setType(452);
    table->addColumn(std::move(column));
  }
  WSQL_getCatalog()->AddTable(std::move(table));
  QWB1_Initialize();
  static QWB1_server_t server = 0;
  if (QWB1_New(&server, "soap", &default_service, hub.get(), 0, nullptr) != QWB1_STC_OK)
    return false;
  std::thread([] { QWB1_Listen(server, 0); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The answers nginx serves: the engine's own, once.
  for (int64_t rows : {1, 1000})
    if (!Answered(rows, "get", g_dir + "/answer" + std::to_string(rows) + ".xml")) return false;
  return true;
}

void Post(benchmark::State& state, const std::string& kind) {
  static const bool started = StartEngine();
  if (!qbench::Require(state, started, "the engine or its double did not start")) return;
  const std::string script = Script(state.range(0), kind);
  soapbench::Load load;
  double engineCpu = 0, doubleCpu = 0;
  for (auto _ : state) {
    const double engineBefore = CpuSeconds(getpid()), doubleBefore = CpuSeconds(g_double);
    load = soapbench::Wrk("http://127.0.0.1:" + std::to_string(g_port) + "/soap/",
                          static_cast<int>(state.range(1)), script);
    engineCpu = CpuSeconds(getpid()) - engineBefore;
    doubleCpu = CpuSeconds(g_double) - doubleBefore;
  }
  // wrk counts a fault as an answer (it comes with status 200): the engine must still
  // answer after the load, as a double that refused further requests would not let it.
  if (!qbench::Require(state, Answered(state.range(0), kind, g_dir + "/after.xml"),
                       "the engine answered a fault after the load"))
    return;
  soapbench::Report(state, load);
  // CPU time per call of the engine's process (its HTTP layer, SOAP parser, requests and
  // requester) and of the hub double, and the double's share of the two.
  if (load.requests > 0) {
    state.counters["engine_cpu_us"] = engineCpu * 1e6 / load.requests;
    state.counters["double_cpu_us"] = doubleCpu * 1e6 / load.requests;
    state.counters["double_share"] =
        engineCpu + doubleCpu > 0 ? doubleCpu / (engineCpu + doubleCpu) : 0;
  }
}

void Engine(benchmark::State& state) { Post(state, "get"); }
void Execute(benchmark::State& state) { Post(state, "execute"); }
void Export(benchmark::State& state) { Post(state, "export"); }

void Nginx(benchmark::State& state) {
  const uint16_t port = qtest::FreeLoopbackPort();
  soapbench::Nginx nginx(g_dir, port);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  soapbench::Load load;
  for (auto _ : state)
    load = soapbench::Wrk("http://127.0.0.1:" + std::to_string(port) + "/soap/answer" +
                              std::to_string(state.range(0)) + ".xml",
                          static_cast<int>(state.range(1)), "");
  soapbench::Report(state, load);
}

// The same SELECT through SQLite's C API, each row printed as the answer's elements: the
// calls a second over 2,000 of them (so that its run pairs with the engine's one run).
void Sqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (!qbench::Require(state, sqlite3_open(g_db.c_str(), &db) == SQLITE_OK, "no database")) return;
  constexpr int kCalls = 2000;
  std::string out;
  double rate = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCalls; ++call) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, "SELECT name, n FROM t WHERE n <= ?", -1, &statement, nullptr);
      sqlite3_bind_int64(statement, 1, state.range(0));
      out.clear();
      while (sqlite3_step(statement) == SQLITE_ROW) {
        out += "<ROW><NAME>";
        out += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        out += "</NAME><N>";
        out += reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        out += "</N></ROW>\n";
      }
      sqlite3_finalize(statement);
      benchmark::DoNotOptimize(out.data());
    }
    rate = kCalls / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  sqlite3_close(db);
  state.counters["requests_per_second"] = rate;
}

// One connection, also 16 and 64 in the long form: with requests of several connections at
// once a call-back of the double's runtime (its check of a new caller) can reach another
// caller's socket through the double's relay and go unanswered; the engine's call then
// times out after 2 s, the engine drops the hub's path and, without location brokers to
// find the hub again, answers faults for the rest of the run.
void Shapes(benchmark::internal::Benchmark* benchmark) {
  for (int64_t rows : {1, 1000})
    for (int64_t connections : {1, 16, 64})
      if (connections == 1 || qbench::LongRuns()) benchmark->Args({rows, connections});
}

}  // namespace

BENCHMARK(Engine)->Apply(Shapes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Execute)->Apply(Shapes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Export)->Apply(Shapes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Nginx)->Apply(Shapes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Sqlite)->Apply(Shapes)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  g_dir = qbench::ScratchDirectory("bench-soap-engine");
  g_db = soapbench::MakeDatabase("bench-soap-engine-rows", 1000);
  g_port = qtest::FreeLoopbackPort();
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  const std::string transport =
      "ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 https:0 "
      "http:" +
      std::to_string(g_port);
  setenv("QTR_TRANSPORT", transport.c_str(), 1);
  setenv("QRP_DATAGRAM_REQUEST", "1", 0);
  setenv("QWB_CONFIG", (g_dir + "/none").c_str(), 1);
  setenv("QOP_DIRECTORY", g_dir.c_str(), 1);
  setenv("ATTRLIB", "/nonexistent/attributes", 1);
  const int result = qbench::RunWithRatios(
      argc, argv,
      {{"requests per second: engine JQ_Get / nginx serving the same answer", "Engine", "Nginx",
        "requests_per_second"},
       {"latency p50: engine JQ_Get / nginx serving the same answer", "Engine", "Nginx", "p50_us"},
       {"calls per second: engine JQ_Get / the same SELECT by SQLite's C API", "Engine", "Sqlite",
        "requests_per_second"},
       {"CPU per call: hub double / engine (the double's share of the call)", "Engine", "",
        "double_cpu_us", "engine_cpu_us", qbench::Better::kLower},
       {"requests per second: JQ_Execute of a file holding the JQ_Get / the JQ_Get posted",
        "Execute", "Engine", "requests_per_second", "", qbench::Better::kByFigure, "", true},
       {"requests per second: JQ_Export of the JQ_Get to a file / the JQ_Get posted", "Export",
        "Engine", "requests_per_second", "", qbench::Better::kByFigure, "", true}});
  fflush(stdout);
  _exit(result);
}
