// The provider over this machine's own performance data: the registry's performance root
// and perflib keys, the Processor object against the counter calculations of the same raw
// samples and against mpstat over the same interval, a busy process and the available
// memory against /proc, and text columns against uconv.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "pdh/pdh.h"
#include "pdh/perf_data.h"
#include "qfn/bytes.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "src/counter_types.h"
#include "src/sample.h"

namespace qwdc {
namespace {

std::string Hostname() {
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  return host;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(PerformanceRegistry, ThisMachineOnlyAndItsPerflibValues) {
  std::string host = Hostname();
  const std::string local[] = {"", host, Upper(host), "\\\\" + host,
                               host.substr(0, host.find('.'))};
  for (const auto& name : local) {
    SCOPED_TRACE(name);
    QREG_HKEY key = nullptr;
    EXPECT_EQ(QREG_ConnectRegistry(name.c_str(), QREG_HKEY_LOCAL_MACHINE, &key), QREG_SUCCESS);
    EXPECT_EQ(key, QREG_HKEY_LOCAL_MACHINE);
  }
  QREG_HKEY key = nullptr;
  EXPECT_EQ(QREG_ConnectRegistry(nullptr, QREG_HKEY_PERFORMANCE_DATA, &key), QREG_SUCCESS);
  EXPECT_EQ(QREG_ConnectRegistry("elsewhere.invalid", QREG_HKEY_LOCAL_MACHINE, &key),
            QREG_BAD_NETPATH);

  QREG_HKEY perflib = nullptr;
  ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib", QREG_KEY_READ,
                         &perflib),
            QREG_SUCCESS);
  uint32_t last = 0, help = 0, type = 0, length = 4;
  ASSERT_EQ(QREG_QueryValue(perflib, "Last Counter", &type, &last, &length), QREG_SUCCESS);
  length = 4;
  ASSERT_EQ(QREG_QueryValue(perflib, "Last Help", &type, &help, &length), QREG_SUCCESS);
  EXPECT_EQ(last, qpdh::LastCounterIndex());
  EXPECT_EQ(help, last + 1);
  uint32_t one = 1;
  EXPECT_EQ(QREG_SetValue(perflib, "Last Counter", QREG_DWORD, &one, 4), QREG_ACCESS_DENIED);
  QREG_CloseKey(perflib);

  // The names, numbered as the counter calls number them; a short buffer asks for more.
  uint32_t size = 0;
  ASSERT_EQ(QREG_QueryValue(QREG_HKEY_PERFORMANCE_DATA, "Counter 009", &type, nullptr, &size),
            QREG_SUCCESS);
  std::u16string names(size / 2, u'\0');
  uint32_t shortSize = size - 2;
  EXPECT_EQ(
      QREG_QueryValue(QREG_HKEY_PERFORMANCE_DATA, "Counter 009", &type, names.data(), &shortSize),
      QREG_MORE_DATA);
  ASSERT_EQ(QREG_QueryValue(QREG_HKEY_PERFORMANCE_DATA, "Counter 009", &type, names.data(), &size),
            QREG_SUCCESS);
  uint32_t pdhSize = 0;
  ASSERT_EQ(qpdh::RegQueryCounter009(nullptr, nullptr, &pdhSize), qpdh::kErrorMoreData);
  std::u16string fromPdh(pdhSize / 2, u'\0');
  ASSERT_EQ(qpdh::RegQueryCounter009(nullptr, fromPdh.data(), &pdhSize), 0u);
  EXPECT_EQ(names, fromPdh);

  uint8_t small[16];
  uint32_t smallSize = sizeof(small);
  EXPECT_EQ(QREG_QueryValue(QREG_HKEY_PERFORMANCE_DATA, "Costly", &type, small, &smallSize),
            QREG_MORE_DATA);
}

// The provider's objects over the system registry.
struct Provider {
  CPerfName names{nullptr};
  Perfsnap snap{names, nullptr, 0, 0};
  CPerfObjectList list{names};
};

// The index of an English name in this machine's table.
uint32_t Index(const char* name) {
  static const CPerfName names(nullptr);
  std::u16string wide(name, name + std::strlen(name));
  for (uint32_t i = 0; i <= names.lastCounter(); ++i)
    if (names.NameOfIndex(i) && names.NameOfIndex(i) == wide) return i;
  return 0;
}

TEST(PerformanceRegistry, CostlyAndIndexListsGiveTheirObjects) {
  Provider provider;
  ASSERT_TRUE(provider.names.HasNames());
  ASSERT_TRUE(provider.snap.Snapshot("Costly"));
  EXPECT_EQ(provider.snap.ObjectCount(), 0u);
  std::string items =
      std::to_string(Index("Memory")) + " " + std::to_string(Index("Processor")) + " Costly";
  ASSERT_TRUE(provider.snap.Snapshot(items.c_str()));
  EXPECT_EQ(provider.snap.ObjectCount(), 2u);
  ASSERT_TRUE(provider.snap.Snapshot("Global"));
  EXPECT_EQ(provider.snap.ObjectCount(), 6u);  // Processor, Memory, System, Process, disks, network
  provider.list.Build(provider.snap);
  EXPECT_EQ(provider.list.ObjectIndexOfName(u"network interface"), Index("Network Interface"));
}

size_t ProcessorCount() {
  std::ifstream stat("/proc/stat");
  std::string line;
  size_t count = 0;
  while (std::getline(stat, line))
    if (line.rfind("cpu", 0) == 0 && line.size() > 3 &&
        isdigit(static_cast<unsigned char>(line[3])))
      ++count;
  return count;
}

// The raw values of one counter definition of every instance of an object.
std::map<std::u16string, std::pair<uint64_t, uint64_t>> RawValues(Perfsnap& snap, uint32_t object,
                                                                  uint32_t counter) {
  std::map<std::u16string, std::pair<uint64_t, uint64_t>> values;
  PerfObjectIterator objects(snap);
  auto view = objects.Find(object);
  if (!view) return values;
  for (auto instance = view->FirstInstance(); instance; instance = view->NextInstance(*instance)) {
    for (auto value = instance->FirstCounter(); value; value = instance->NextCounter(*value)) {
      if (value->index() != counter) continue;
      uint8_t bytes[8] = {}, baseBytes[8] = {};
      uint32_t type = 0;
      value->Read(bytes, 8, &type);
      if (auto base = instance->NextCounter(*value)) base->Read(baseBytes, 8, &type);
      values[instance->Name()] = {qfn::LoadLE64(bytes), qfn::LoadLE64(baseBytes)};
    }
  }
  return values;
}

int64_t BlockPerfTime(const Perfsnap& snap) {
  return static_cast<int64_t>(qfn::LoadLE64(snap.data() + qpdh::perf::kBlockPerfTime));
}

void FeedObject(Provider& provider, CSample* sample) {
  PerfObjectIterator objects(provider.snap);
  auto view = objects.Find(sample->ObjectIndexForQuerying());
  ASSERT_TRUE(view);
  sample->Process(*view, provider.snap);
}

// mpstat's busy share (100 less idle and waiting) per processor, "all" for the total.
std::map<std::string, double> MpstatBusy(const std::string& output) {
  std::map<std::string, double> busy;
  std::istringstream lines(output);
  std::string line;
  std::vector<std::string> header;
  while (std::getline(lines, line)) {
    if (line.rfind("Average:", 0) != 0) continue;
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() > 1 && fields[1] == "CPU") {
      header = fields;
      continue;
    }
    auto column = [&](const char* name) {
      for (size_t i = 0; i < header.size() && i < fields.size(); ++i)
        if (header[i] == name) return std::stod(fields[i]);
      return std::nan("");
    };
    if (!header.empty() && fields.size() == header.size())
      busy[fields[1]] = 100 - column("%idle") - column("%iowait");
  }
  return busy;
}

TEST(ProcessorSample, RowsEqualTheCounterCalculationsAndAgreeWithMpstat) {
  Provider provider;
  ASSERT_TRUE(provider.snap.Snapshot("Global"));
  provider.list.Build(provider.snap);
  CSample sample(0);
  const char* texts[8] = {"2 0 1 Processor(2 % Processor Time,% Processor Time)",
                          "24 8 16",
                          "0 8",
                          "1 1",
                          "100 4",
                          "1 _ROW_",
                          "4",
                          "20"};
  ASSERT_EQ(sample.ProcessRawSampleDescription(texts), S_OK);
  ASSERT_EQ(sample.ConvertNamesToNumbers(provider.list, provider.names), S_OK);
  uint32_t processor = Index("Processor");
  uint32_t busyIndex = Index("% Processor Time");

  // The two snapshots of the Processor object alone, taken right before mpstat starts
  // and right after it ends, cover its interval and a few milliseconds more.
  ASSERT_TRUE(provider.snap.Snapshot(std::to_string(processor).c_str()));
  FeedObject(provider, &sample);
  auto before = RawValues(provider.snap, processor, busyIndex);
  int64_t timeBefore = BlockPerfTime(provider.snap);
  auto mpstat =
      qtest::RunProgram({"/usr/bin/env", "LC_ALL=C", "mpstat", "-P", "ALL", "2", "1"}, "", 30);
  ASSERT_TRUE(mpstat) << "mpstat (sysstat) did not run";
  ASSERT_TRUE(provider.snap.Snapshot(std::to_string(processor).c_str()));
  FeedObject(provider, &sample);
  auto after = RawValues(provider.snap, processor, busyIndex);
  int64_t timeAfter = BlockPerfTime(provider.snap);

  size_t cpus = ProcessorCount();
  ASSERT_EQ(sample.InstanceCount(), cpus + 1);
  std::vector<uint8_t> rows(sample.InstanceCount() * 24);
  sample.WriteRows(rows.data(), rows.size(), 1);

  PDH_HQUERY query = nullptr;
  ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &query), PDH_CSTATUS_VALID_DATA);
  PDH_HCOUNTER counter = nullptr;
  ASSERT_EQ(PdhAddCounterW(query, u"\\Processor(*)\\% Processor Time", 0, &counter),
            PDH_CSTATUS_VALID_DATA);
  std::map<std::string, double> busy = MpstatBusy(*mpstat);
  for (size_t row = 0; row < sample.InstanceCount(); ++row) {
    const uint8_t* at = rows.data() + row * 24;
    std::string name(reinterpret_cast<const char*>(at) + 8, 12);
    name.erase(name.find_last_not_of(' ') + 1);
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<int32_t>(qfn::LoadLE32(at + 20)), static_cast<int32_t>(row + 1));
    EXPECT_EQ(name, row < cpus ? std::to_string(row) : "_Total");
    double value;
    std::memcpy(&value, at, 8);
    std::u16string wide(name.begin(), name.end());
    ASSERT_TRUE(before.count(wide) && after.count(wide));
    // The block carries busy time and its base; the counter calls take idle time.
    auto raw = [&](const std::pair<uint64_t, uint64_t>& pair, int64_t time) {
      PDH_RAW_COUNTER one{};
      one.TimeStamp = time;
      one.FirstValue = static_cast<int64_t>(pair.second - pair.first);
      one.SecondValue = static_cast<int64_t>(pair.second);
      return one;
    };
    PDH_RAW_COUNTER first = raw(before[wide], timeBefore);
    PDH_RAW_COUNTER second = raw(after[wide], timeAfter);
    PDH_FMT_COUNTERVALUE expected{};
    ASSERT_EQ(PdhCalculateCounterFromRawValue(counter, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, &second,
                                              &first, &expected),
              PDH_CSTATUS_VALID_DATA);
    EXPECT_NEAR(value, expected.doubleValue, 1e-9);
    std::string mpstatName = row < cpus ? std::to_string(row) : "all";
    ASSERT_TRUE(busy.count(mpstatName)) << *mpstat;
    EXPECT_NEAR(value, busy[mpstatName], 2.0);
  }
  PdhCloseQuery(query);
}

// The processor time a process has used, in seconds, from /proc/<pid>/stat; -1 when gone.
double ProcessSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  uint64_t user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The command name of a process ("" when gone).
std::string CommandName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// A sample of the Process object's rate, process id and name, fed with snapshots of the
// provider; its rows by process id.
class ProcessRows {
 public:
  struct Row {
    std::string name;
    double rate = std::nan("");
  };

  // False when the provider or the sample cannot be set up.
  bool Start() {
    if (!provider_.snap.Snapshot(items_.c_str())) return false;
    provider_.list.Build(provider_.snap);
    const char* texts[8] = {"3 0 1 Process(3 % Processor Time,ID Process,ID Process)", "32 8 4 16",
                            "0 8 12", "1 1 1", "100 5 3"};
    return sample_.ProcessRawSampleDescription(texts) == S_OK &&
           sample_.ConvertNamesToNumbers(provider_.list, provider_.names) == S_OK;
  }
  void Snapshot() {
    ASSERT_TRUE(provider_.snap.Snapshot(items_.c_str()));
    FeedObject(provider_, &sample_);
  }
  std::map<pid_t, Row> Rows() {
    std::vector<uint8_t> buffer(sample_.InstanceCount() * 32);
    sample_.WriteRows(buffer.data(), buffer.size(), 1);
    std::map<pid_t, Row> rows;
    for (size_t at = 0; at < sample_.InstanceCount(); ++at) {
      const uint8_t* bytes = buffer.data() + at * 32;
      Row& row = rows[static_cast<pid_t>(qfn::LoadLE32(bytes + 8))];
      row.name = std::string(reinterpret_cast<const char*>(bytes) + 12, 16);
      row.name.erase(row.name.find_last_not_of(' ') + 1);
      std::memcpy(&row.rate, bytes, 8);
    }
    return rows;
  }

 private:
  Provider provider_;
  const std::string items_ = std::to_string(Index("Process"));
  CSample sample_{0};
};

// Two processes of one command name, the idle one listed first: when it ends, the busy
// one's rate stays its own, as /proc/<pid>/stat gives it over the same interval.
TEST(ProcessSample, ABusyProcessKeepsItsRateWhenASameNamedOneEnds) {
  const std::filesystem::path dir = qtest::TestCaseRoot();
  std::filesystem::create_directories(dir);
  const std::string program = (dir / "kwtwin").string();
  std::filesystem::remove(program);
  std::filesystem::create_symlink("/bin/sh", program);
  auto idle =
      std::make_unique<qtest::ChildProcess>(std::vector<std::string>{program, "-c", "read x"});
  std::unique_ptr<qtest::ChildProcess> busy;
  // The idle one must come first in the listing, that is have the lower process id.
  // The loop ends with the test's process, should the test end without ending it.
  for (int attempt = 0; attempt < 5 && (!busy || busy->pid() < idle->pid()); ++attempt)
    busy = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{program, "-c", "while kill -0 $PPID; do :; done"});
  ASSERT_TRUE(idle->started() && busy->started());
  const pid_t idlePid = idle->pid(), busyPid = busy->pid();
  ASSERT_GT(busyPid, idlePid);
  // Both have run their program, and carry its name, before the first listing.
  for (int i = 0; i < 500 && (CommandName(idlePid) != "kwtwin" || CommandName(busyPid) != "kwtwin");
       ++i)
    usleep(10000);
  ASSERT_EQ(CommandName(idlePid), "kwtwin");
  ASSERT_EQ(CommandName(busyPid), "kwtwin");
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  int cpu = CPU_SETSIZE - 1;
  while (cpu > 0 && !CPU_ISSET(cpu, &own)) --cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(sched_setaffinity(busyPid, sizeof one, &one), 0);

  ProcessRows sample;
  ASSERT_TRUE(sample.Start());
  auto snapshot = [&](double* seconds, double* used) {
    *used = ProcessSeconds(busyPid);
    *seconds = Seconds();
    sample.Snapshot();
  };
  // Seconds of the busy one's time that a rate taken against the idle one's would show.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double t0 = 0, u0 = 0, t1 = 0, u1 = 0, t2 = 0, u2 = 0;
  snapshot(&t0, &u0);
  auto rows = sample.Rows();
  ASSERT_TRUE(rows.count(idlePid) && rows.count(busyPid));
  EXPECT_NE(rows[idlePid].name, rows[busyPid].name) << "same-named processes are told apart";
  EXPECT_EQ(rows[idlePid].name, "kwtwin");
  EXPECT_EQ(rows[busyPid].name, "kwtwin#" + std::to_string(busyPid));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  idle.reset();  // the first of the two ends
  snapshot(&t1, &u1);
  rows = sample.Rows();
  const double first = rows[busyPid].rate;
  EXPECT_EQ(rows[busyPid].name, "kwtwin#" + std::to_string(busyPid)) << "its name stays";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  snapshot(&t2, &u2);
  const double second = sample.Rows()[busyPid].rate;
  const double proc1 = (u1 - u0) / (t1 - t0) * 100, proc2 = (u2 - u1) / (t2 - t1) * 100;
  std::printf("busy process: %.1f %% and %.1f %%, /proc: %.1f %% and %.1f %%\n", first, second,
              proc1, proc2);
  EXPECT_NEAR(first, proc1, 5.0) << "across the other's end";
  EXPECT_NEAR(second, proc2, 5.0);
}

// A busy program ends and starts again under its name between two snapshots: the new
// process keeps the name, and its first rate is its own (its processor time since it
// started over the interval), not a figure taken against the old process's time.
TEST(ProcessSample, AProgramStartedAgainReadsItsOwnRateAtItsFirstSample) {
  const std::filesystem::path dir = qtest::TestCaseRoot();
  std::filesystem::create_directories(dir);
  const std::string program = (dir / "kwagain").string();
  std::filesystem::remove(program);
  std::filesystem::create_symlink("/bin/sh", program);
  auto start = [&]() {
    auto child = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{program, "-c", "while kill -0 $PPID; do :; done"});
    for (int i = 0; i < 500 && CommandName(child->pid()) != "kwagain"; ++i) usleep(10000);
    return child;
  };
  auto first = start();
  ASSERT_EQ(CommandName(first->pid()), "kwagain");
  ProcessRows sample;
  ASSERT_TRUE(sample.Start());
  // The first one's time grows past what the second will use in its interval.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double t0 = Seconds();
  sample.Snapshot();
  EXPECT_EQ(sample.Rows()[first->pid()].name, "kwagain");
  first.reset();
  auto second = start();
  ASSERT_EQ(CommandName(second->pid()), "kwagain");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = ProcessSeconds(second->pid());
  const double t1 = Seconds();
  sample.Snapshot();
  const ProcessRows::Row row = sample.Rows()[second->pid()];
  const double own = used / (t1 - t0) * 100;
  std::printf("started again: %.1f %%, its own time over the interval %.1f %%\n", row.rate, own);
  EXPECT_EQ(row.name, "kwagain") << "the program keeps its name";
  EXPECT_NEAR(row.rate, own, 5.0);
}

// Available Bytes is a 64-bit counter: read from the block, it is what /proc/meminfo
// gives, even above 2^31 - 1.
TEST(MemorySample, AvailableBytesIsMemAvailable) {
  Provider provider;
  const std::string items = std::to_string(Index("Memory"));
  ASSERT_TRUE(provider.snap.Snapshot(items.c_str()));
  provider.list.Build(provider.snap);
  CSample sample(0);
  const char* texts[8] = {"1 0 1 Memory(1 Available Bytes)", "8 8", "0", "1", "100"};
  ASSERT_EQ(sample.ProcessRawSampleDescription(texts), S_OK);
  ASSERT_EQ(sample.ConvertNamesToNumbers(provider.list, provider.names), S_OK);
  ASSERT_TRUE(provider.snap.Snapshot(items.c_str()));
  FeedObject(provider, &sample);
  double available = 0;
  {
    ASSERT_EQ(sample.InstanceCount(), 1u);
    uint8_t row[8];
    sample.WriteRows(row, sizeof row, 1);
    std::memcpy(&available, row, 8);
  }
  double meminfo = -1;
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("MemAvailable:", 0) == 0) meminfo = std::stod(line.substr(13)) * 1024;
  ASSERT_GT(meminfo, 0) << "no MemAvailable in /proc/meminfo";
  std::printf("Available Bytes %.0f, MemAvailable %.0f\n", available, meminfo);
  EXPECT_NEAR(available, meminfo, meminfo * 0.01);
}

TEST(ProcessSample, TextColumnsEqualUconvConversionsOfTheNames) {
  std::filesystem::path dir = qtest::TestCaseRoot();
  std::filesystem::create_directories(dir);
  std::filesystem::path program = dir / u8"schläfer";
  std::filesystem::copy_file("/bin/sleep", program,
                             std::filesystem::copy_options::overwrite_existing);
  qtest::ChildProcess sleeper({program.string(), "30"});
  ASSERT_TRUE(sleeper.started());
  Provider provider;
  uint32_t processObject = Index("Process");
  std::string items = std::to_string(processObject);
  // The new process shows once it has run its program.
  std::u16string wanted = u"schl\u00e4fer";
  CSample sample(0);
  const char* texts[8] = {"3 0 1 Process(3 ID Process,ID Process,ID Process)", "40 4 16 16",
                          "0 4 20", "1 1 1", "5 3 4"};
  for (int attempt = 0; attempt < 100; ++attempt) {
    ASSERT_TRUE(provider.snap.Snapshot(items.c_str()));
    if (RawValues(provider.snap, processObject, Index("ID Process")).count(wanted)) break;
    usleep(20000);
  }
  provider.list.Build(provider.snap);
  ASSERT_EQ(sample.ProcessRawSampleDescription(texts), S_OK);
  ASSERT_EQ(sample.ConvertNamesToNumbers(provider.list, provider.names), S_OK);
  FeedObject(provider, &sample);
  std::vector<uint8_t> rows(sample.InstanceCount() * 40);
  sample.WriteRows(rows.data(), rows.size(), 1);
  bool seen = false;
  for (size_t row = 0; row < sample.InstanceCount(); ++row) {
    const uint8_t* at = rows.data() + row * 40;
    if (static_cast<pid_t>(qfn::LoadLE32(at)) != sleeper.pid()) continue;
    seen = true;
    std::string utf16le;
    for (char16_t c : wanted) {
      utf16le.push_back(static_cast<char>(c & 0xFF));
      utf16le.push_back(static_cast<char>(c >> 8));
    }
    auto ascii = qtest::RunProgram(
        {"uconv", "-f", "UTF-16LE", "-t", "US-ASCII", "--callback", "substitute"}, utf16le);
    auto utf8 = qtest::RunProgram({"uconv", "-f", "UTF-16LE", "-t", "UTF-8"}, utf16le);
    ASSERT_TRUE(ascii && utf8) << "uconv (icu-devtools) did not run";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at) + 4, 16),
              *ascii + std::string(16 - ascii->size(), ' '));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at) + 20, 16),
              *utf8 + std::string(16 - utf8->size(), ' '));
  }
  EXPECT_TRUE(seen) << "the started process is not among the instances";
}

}  // namespace
}  // namespace qwdc
