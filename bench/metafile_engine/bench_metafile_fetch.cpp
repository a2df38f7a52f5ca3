// The time to fetch a 10,000-line metafile from another engine: through the metafile
// server (GETMETA over loopback TCP, the client task and the reader's remote branch, each
// engine on an anchor of its own in this process), against what a user would set up to
// share the file otherwise: curl fetching it from nginx on loopback, in the same run.
// Needs nginx and curl; prints the ratio at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/storage.h"

namespace {

// Runs a metafile server and its client as two engines in one process and times the client reading
// a whole metafile through them; the other side times curl fetching the same file from an nginx
// child. main makes the folders and the file before either benchmark runs, and both find them
// through g_dir. The server's anchor points at the folder with the file and the client's at an
// empty one, so the client's own folder cannot supply it. Tasks are started and connected before
// timing begins.
constexpr int kLines = 10000;
std::string g_dir;

DP_Anchor* AnchorOn(const std::string& metaPath) {
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
  anchor->DCHtransportType = 'I';
  std::string path = metaPath + "/";
  anchor->MetaPath = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(path.size() + 1)));
  // Only the characters are copied, with the slash added above; the last byte must already be zero
  // from QAV0_GetStorage.
  memcpy(anchor->MetaPath, path.c_str(), path.size());
  return anchor;
}

// Creates the task and waits up to five seconds for its condition to be signalled. The wait needs
// TaskMutex held, so a successful QAVP_CreateProcess must return with it locked. ThreadControl is
// read under that mutex, and 1 means failure; running out of time alone does not. The mutex
// belongs to the task, so it is unlocked before the task's resources are released.
bool StartTask(DP_Anchor* anchor, const char* host) {
  ProcessEntry* task = nullptr;
  if (QAVP_CreateProcess(anchor, -1, const_cast<char*>(host), QAVP_MetaServerTask, 1, &task) == 0)
    return false;
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  // The wait takes an absolute time, so the five seconds are added to the current time.
  deadline.seconds += 5;
  qth::pthread_cond_timedwait(&task->TaskCondition, &task->TaskMutex, &deadline);
  bool failed = task->ThreadControl == 1;
  qth::pthread_mutex_unlock(&task->TaskMutex);
  if (failed) QAVP_ReleaseProcessResources(anchor, task);
  return !failed;
}

void BM_GetmetaFetch(benchmark::State& state) {
  setenv("QAV_DP_HOSTNAME", "127.0.0.1", 1);
  setenv("QAV_USE_DOMAIN_NAME", "N", 1);
  QAV0_PutEnv(("QAVP_META_SERVER_PORT=" + std::to_string(qtest::FreeLoopbackPort())).c_str());
  xdpudp::RegisterRuntimeTable();
  std::string empty = g_dir + "/empty";
  std::string served = g_dir + "/served";
  DP_Anchor* server = AnchorOn(served);
  DP_Anchor* client = AnchorOn(empty);
  // The server is started first, and the client is not tried if the server fails.
  if (!StartTask(server, "127.0.0.1") || !StartTask(client, "127.0.0.1")) {
    state.SkipWithError("the metafile server or its client did not start");
    return;
  }
  // A started task is not yet enough: timing waits until the client's anchor has its request area.
  while (client->MetaFileRequestArea == nullptr)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  char record[4096];
  size_t records = 0;
  for (auto _ : state) {
    char name[] = "BIG";
    int utf8 = 0;
    void* handle = QAVP_OpenMetaFile(client, name, 0, &utf8);
    records = 0;
    while (handle != nullptr && QAVP_ReadMetaFile(client, handle, record, sizeof record) != nullptr)
      ++records;
    QAVP_CloseMetaFile(client, handle);
    // The count covers the //APPL line and 9,999 attribute lines. A failed open leaves it at 0 and
    // is reported here as well.
    if (!qbench::Require(state, records == kLines, "the metafile did not arrive whole")) break;
  }
  // The client is shut down before the server it talks to, and both before their anchors are
  // destroyed.
  QAVP_ShutdownCleanUp(client, 1);
  QAVP_ShutdownCleanUp(server, 1);
  xdpudp::DestroyAnchor(client);
  xdpudp::DestroyAnchor(server);
}

void BM_CurlNginx(benchmark::State& state) {
  uint16_t port = qtest::FreeLoopbackPort();
  std::string conf = g_dir + "/nginx.conf";
  // The stream is a temporary, closed at the end of this statement, so the configuration is
  // complete before nginx starts. With daemon off, nginx stays the direct child that the later
  // signal reaches, and the temporary paths keep its working files in the scratch folder.
  std::ofstream(conf)
      << "worker_processes 1;\ndaemon off;\npid " << g_dir << "/nginx.pid;\nerror_log " << g_dir
      << "/nginx.err;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
      << "  client_body_temp_path " << g_dir << ";\n  proxy_temp_path " << g_dir
      << ";\n  fastcgi_temp_path " << g_dir << ";\n  uwsgi_temp_path " << g_dir
      << ";\n  scgi_temp_path " << g_dir << ";\n  server { listen 127.0.0.1:" << port << "; root "
      << g_dir << "/served; }\n}\n";
  qtest::ChildProcess nginx({"nginx", "-c", conf, "-p", g_dir});
  // Gives nginx time to start listening, outside the measured loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // With -f an HTTP error gives a nonzero exit status, so an error page does not count as a fetch.
  std::string command =
      "curl -sf -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/BIG.mdl";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) {
      state.SkipWithError("curl did not fetch the file from nginx (are both installed?)");
      break;
    }
  }
  // SIGQUIT asks nginx for a graceful stop; this line is reached after a failed fetch too.
  nginx.Finish(5, SIGQUIT);
}

}  // namespace

BENCHMARK(BM_GetmetaFetch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlNginx)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // nginx's worker runs as another user when the benchmark runs as root: it reads the
  // served folder and file through their other-read bits.
  g_dir = qbench::ScratchDirectory("metafile_fetch_bench");
  std::string served = g_dir + "/served";
  std::string empty = g_dir + "/empty";
  if (mkdir(served.c_str(), 0755) != 0 || mkdir(empty.c_str(), 0700) != 0)
    qbench::SetUpFailed("could not make the served folders under " + g_dir);
  std::string big = "//APPL BIG\n";
  // Starts at 1 because the //APPL line is the first of the kLines lines.
  for (int i = 1; i < kLines; ++i)
    big += "Attribute" + std::to_string(i) + " D 64 HELP='line " + std::to_string(i) + "'\n";
  qbench::WriteFile(served + "/BIG.mdl", big);
  chmod((served + "/BIG.mdl").c_str(), 0644);
  int result =
      qbench::RunWithRatios(argc, argv,
                            {{"time to fetch a 10,000-line metafile: GETMETA / curl from nginx",
                              "BM_GetmetaFetch/real_time", "BM_CurlNginx/real_time", ""}});
  std::string cleanup = "rm -rf '" + g_dir + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  // _exit skips the flushing of streams and the static destructors, so buffered output is written
  // out by hand first.
  fflush(stdout);
  _exit(result);
}
