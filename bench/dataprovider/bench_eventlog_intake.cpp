// Records per second through an event-log group: one collection reads every record of a
// log of 20,000, matches each against the group's rules and formats the matching tenth
// with its source's catalogue; against grep counting the same records in the store file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_eventlog/win_log_query_class.h"
#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_results/results_manager.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qevtlog/event_sources.h"
#include "qevtlog/event_store.h"
#include "qtest/child_process.h"

namespace {

constexpr int kRecords = 20000;
constexpr int kMatchingEvery = 10;

// Counts the event rows of the group without keeping them.
class RowCount : public gnxhost::ResultsNeighbours {
 public:
  void offerToJoins(gnxhost::ResultsManager&, gnxhost::ResultInstance*) override { ++rows; }
  int64_t rows = 0;
};

// A store of kRecords records in a directory of its own, made once.
const std::string& StoreDirectory() {
  static const std::string dir = [] {
    std::string made = qbench::ScratchDirectory("bench_eventlog_intake");
    setenv("QUENDAL_EVENTLOG_DIR", made.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (made + "/registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", made.c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
    qbench::WriteFile(made + "/disk.cat",
                      "QEVTCAT 1\n2 Disk\n4000 Disk %1 is full (%2 free), checked by %3\n");
    qevt::RegisterEventSourceInRegistry(
        {"Application", "Disk Watcher", "%QUENDAL_HOME%/disk.cat", "%QUENDAL_HOME%/disk.cat", 2});
    qevt::NewEvent event;
    event.source = "Disk Watcher";
    event.event_id = 4000;
    event.category = 2;
    for (int i = 0; i < kRecords; ++i) {
      event.event_type =
          i % kMatchingEvery == 0 ? qevt::EVENTLOG_ERROR_TYPE : qevt::EVENTLOG_INFORMATION_TYPE;
      event.strings = {"/var/lib/volume" + std::to_string(i), std::to_string(i % 100) + "%",
                       "monitor"};
      qevt::WriteEvent(event);
    }
    return made;
  }();
  return dir;
}

void BM_EventLogIntake(benchmark::State& state) {
  StoreDirectory();
  for (auto _ : state) {
    RowCount count;
    gnxhost::WinLogQueryList group("APP", "Event_Log");
    group.setNeighbours(&count);
    auto log = std::make_unique<gnxhost::WinLogQueryClass>("Application", true, 0, &group);
    log->addEventType("Error");
    group.addWinLogQuery(std::move(log));
    group.collectData(nullptr);
    if (!qbench::Require(state, count.rows == kRecords / kMatchingEvery, "rows are missing")) break;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_EventLogIntake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepCount(benchmark::State& state) {
  const std::string file = StoreDirectory() + "/Application.log";
  for (auto _ : state) {
    qtest::ChildProcess grep({"grep", "-c", " ERROR 0x00000FA0 ", file});
    std::string counted = grep.ReadLine(30);
    if (grep.Finish(30) != 0 || counted != std::to_string(kRecords / kMatchingEvery)) {
      state.SkipWithError("grep counted otherwise");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"time per 20,000 records read, matched and formatted: event-log group / grep -c",
        "BM_EventLogIntake", "BM_GrepCount", ""}},
      qbench::Placement::kUnpinnedAndPinned);
  std::error_code ignored;
  std::filesystem::remove_all(StoreDirectory(), ignored);
  return result;
}
