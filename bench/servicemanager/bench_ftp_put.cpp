// ASCII puts of a 20-MB attribute file to the partitioned-data-set double (plain FTP on
// loopback, active mode) by the FTP stand-in, against curl -T --crlf sending the same file
// to the same double. One run each; MB/s of the local file.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qftp/ftp_connection.h"

namespace {

namespace fs = std::filesystem;
using bench_servicemanager::RunTool;
using bench_servicemanager::Tool;

constexpr size_t kFileBytes = 20 * 1024 * 1024;
constexpr char kPassword[] = "bench-pw";

// Owns the FTP double for the whole run: the constructor makes the folders and the file, starts
// the server and learns its port; the destructor stops it and removes the directory. A port of 0
// means the double did not start, and both benchmarks test for that.
struct Host {
  Host() {
    root = qbench::ScratchDirectory("bench_ftp_put");
    std::error_code failed;
    // create_directories also returns false when the folders already exist, so this counts on a
    // fresh scratch directory.
    if (!fs::create_directories(root / "host" / "USER" / "CATLIB", failed))
      qbench::SetUpFailed("could not make the host's folders: " + failed.message());
    file = (root / "kbench.atr").string();
    std::ofstream out(file, std::ios::binary);
    std::string line = "ATTR   bench.attribute,  TEXT,  64,  some description of it\n";
    // Writes whole lines until the size is reached. A line is 60 bytes, so 349,526 lines give
    // 20,971,560 bytes, 40 more than kFileBytes.
    for (size_t written = 0; written < kFileBytes; written += line.size()) out << line;
    qbench::Close(out, file);
    // The environment variable, when set, takes precedence over the source path compiled in.
    const char* source = std::getenv("QUENDAL_SOURCE_DIR");
    std::string script = std::string(source != nullptr ? source : QUENDAL_SOURCE) +
                         "/tests/peers/ftp_pds/ftp_pds.py";
    qfn::SpawnRequest request;
    request.program = "/usr/bin/python3";
    request.argv = {request.program,          script,   "--dir", root.string(), "--root",
                    (root / "host").string(), "--plain"};
    request.environment = std::vector<std::string>{"FTP_PDS_PASSWORD=" + std::string(kPassword)};
    qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    // Leaves pid at -1 and port at 0, so the benchmarks skip and the destructor sends no signal.
    if (child.error != 0) return;
    pid = child.pid;
    // Waits for the server to publish its port in a file, for at most 400 steps of 25 ms, or 10
    // seconds. If the file never appears, the read below fails and port stays 0.
    for (int i = 0; i < 400 && !fs::exists(root / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(root / "port") >> port;
  }
  ~Host() {
    // The test matters because of the negation below: with pid still -1, kill would be aimed at
    // process 1.
    if (pid > 0) {
      // A negative number addresses the process group led by the child, so processes it started in
      // that group get the signal too. The wait then reaps the child before its directory is
      // removed.
      kill(-pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code error;
    fs::remove_all(root, error);
  }
  fs::path root;
  std::string file;
  pid_t pid = -1;
  int port = 0;
};

Host& TheHost() {
  static Host host;
  return host;
}

// Reports decimal megabytes: one iteration counts as 20.97 MB, so a put taking 2 seconds shows
// about 10.5 MB/s. The counter kind multiplies by the iterations and divides by the elapsed time.
void SetRate(benchmark::State& state) {
  state.counters["MB_per_second"] = benchmark::Counter(
      static_cast<double>(kFileBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FtpPutAscii(benchmark::State& state) {
  Host& host = TheHost();
  if (host.port == 0) {
    state.SkipWithError("the FTP double did not start (python3-pyftpdlib)");
    return;
  }
  qftp::FtpOptions options;
  options.port = static_cast<uint16_t>(host.port);
  options.allowPlain = true;
  for (auto _ : state) {
    int error = 0;
    // Connecting and logging in are timed with the transfer, as they are for curl, which does both
    // in each run.
    auto connection = qftp::FtpConnection::Open("127.0.0.1", "user", kPassword, options, &error);
    // The steps stop at the first failure. The quoted name is absolute, and CATLIB is then taken
    // relative to it.
    if (!connection || !connection->SetCurrentDirectory("'USER'") ||
        !connection->SetCurrentDirectory("CATLIB") || !connection->PutAscii(host.file, "benchatr"))
      state.SkipWithError("put failed");
    if (connection) connection->Close();
  }
  SetRate(state);
}

void BM_CurlPutCrlf(benchmark::State& state) {
  Host& host = TheHost();
  std::string curl = Tool("curl");
  if (host.port == 0 || curl.empty()) {
    state.SkipWithError("curl or the FTP double missing");
    return;
  }
  // %27 is the quote character in a URL, so curl enters the same 'USER' and CATLIB as above. The
  // member name differs from "benchatr", which keeps the two uploads apart.
  std::string url = "ftp://127.0.0.1:" + std::to_string(host.port) + "/%27USER%27/CATLIB/CURLATR";
  for (auto _ : state)
    if (!RunTool({curl, "-s", "-P", "127.0.0.1", "--crlf", "-T", host.file, "--user",
                  std::string("user:") + kPassword, url}))
      state.SkipWithError("curl failed");
  SetRate(state);
}

// A fixed iteration count becomes part of the reported name, which is why the names given to
// QBENCH_MAIN contain "/iterations:1".
BENCHMARK(BM_FtpPutAscii)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPutCrlf)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"MB/s of an ASCII put of a 20-MB file: FTP stand-in / curl -T --crlf",
              "BM_FtpPutAscii/iterations:1/real_time", "BM_CurlPutCrlf/iterations:1/real_time",
              "MB_per_second", "", qbench::Better::kHigher}})
