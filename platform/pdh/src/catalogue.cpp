/*
 * Builds a fixed list of performance objects from procfs readings and gives their names index
 * numbers. MakeObject ties a listing function, which reads one source value per instance, to small
 * readers that turn such a value into a RawPair; calling an object's sample runs the listing first
 * and then the readers. No rate or percentage is worked out here: the pairs stay raw and the
 * CounterType tells the consumer how to combine them. The object list and the name list are built
 * on first use and stay unchanged, so pointers to their elements may be kept. The index numbers
 * follow from the order of both.
 */
#include "src/catalogue.h"

#include <time.h>
#include <unistd.h>

#include <map>
#include <set>

#include "procfs/procfs.h"
#include "procfs/system_stats.h"
#include "src/process_names.h"

namespace qpdh {

namespace {

constexpr int64_t k100nsPerSecond = 10000000;

// Divides before multiplying, so the factor is a whole number of units per tick: at 100 ticks per
// second it is 100000, and 250 ticks become 25000000, which is 2.5 seconds.
int64_t TicksTo100ns(uint64_t ticks) {
  return static_cast<int64_t>(ticks * (k100nsPerSecond / procfs::TicksPerSecond()));
}

// Values above INT64_MAX stop there; a plain cast would turn them negative, and a later difference
// or fraction would come out with the wrong sign.
int64_t Clamp64(uint64_t value) {
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

// A counter of an object whose instances are read into Source values.
template <class Source>
struct Counter {
  // Only the pointer is kept, here and in CounterDefinition, so the text must outlive the
  // catalogue; string literals do.
  const char* name;
  CounterType type;
  // A plain function pointer, so a reader can be a lambda only if it captures nothing; all it
  // needs must be in the Source.
  RawPair (*read)(const Source&);
};

// Pairs of instance name and source. Objects without instances hold one pair with an empty name.
template <class Source>
using InstanceList = std::vector<std::pair<std::string, Source>>;

// Turns typed readers into an ObjectDefinition that no longer mentions Source. The list function
// returns false when the reading fails; block_name may be null, which leaves that name empty for
// the object's instances.
template <class Source>
ObjectDefinition MakeObject(const char* name, bool has_instances,
                            std::vector<Counter<Source>> counters,
                            bool (*list)(InstanceList<Source>*),
                            std::string (*block_name)(const Source&) = nullptr) {
  ObjectDefinition object;
  object.name = name;
  object.has_instances = has_instances;
  // Definitions are added in the order in which the sampler below pushes values, so a position
  // found by FindCounter also indexes InstanceSample::values.
  for (const auto& counter : counters) object.counters.push_back({counter.name, counter.type});
  // Captures by value, because the function is stored in the catalogue and runs long after the
  // arguments of MakeObject are gone.
  object.sample = [counters, list, block_name](ObjectSample* sample) {
    InstanceList<Source> sources;
    sample->time_stamp = Now100ns();
    // On failure the time stamp is already set but the instances are left as they were, so a
    // caller that goes on with the sample has to clear them itself.
    if (!list(&sources)) return false;
    sample->instances.clear();
    sample->instances.reserve(sources.size());
    for (const auto& [instance, source] : sources) {
      InstanceSample one{instance, block_name ? block_name(source) : std::string(), {}};
      one.values.reserve(counters.size());
      for (const auto& counter : counters) one.values.push_back(counter.read(source));
      sample->instances.push_back(std::move(one));
    }
    return true;
  };
  return object;
}

// ---- Processor: one instance per processor, "_Total" for their sum ----
// The time base of the percentages is the processor's own tick total, so that a share
// is of the time the processor was accounted for.

bool ListProcessors(InstanceList<procfs::CpuTimes>* out) {
  // Relies on entry 0 of the processor list being the sum over the machine and on the later
  // entries being single processors.
  auto stat = procfs::ReadSystemStat();
  if (!stat) return false;
  // Starts at 1 to skip the sum, and drops the three-letter prefix: "cpu3" becomes the instance
  // "3".
  for (size_t i = 1; i < stat->cpus.size(); ++i)
    out->emplace_back(stat->cpus[i].name.substr(3), stat->cpus[i]);
  out->emplace_back("_Total", stat->cpus[0]);
  return true;
}

// Both halves come from the same reading and go through the same conversion, so their differences
// between two samples can be divided directly: 30 ticks out of 100 give 30 percent.
RawPair CpuShare(const procfs::CpuTimes& cpu, uint64_t ticks) {
  return {TicksTo100ns(ticks), TicksTo100ns(cpu.Total())};
}

// "% Processor Time" hands over the idle ticks, the same pair as "% Idle Time", and leaves it to
// the inverse type to subtract the share from 100. With 30 of 100 ticks idle, the two show 70 and
// 30.
ObjectDefinition ProcessorObject() {
  using C = procfs::CpuTimes;
  return MakeObject<C>("Processor", true,
                       {
                           {"% Processor Time", CounterType::kTimer100nsInverse,
                            [](const C& c) { return CpuShare(c, c.idle + c.iowait); }},
                           {"% User Time", CounterType::kTimer100ns,
                            [](const C& c) { return CpuShare(c, c.user + c.nice); }},
                           {"% Privileged Time", CounterType::kTimer100ns,
                            [](const C& c) { return CpuShare(c, c.system + c.irq + c.softirq); }},
                           {"% Idle Time", CounterType::kTimer100ns,
                            [](const C& c) { return CpuShare(c, c.idle + c.iowait); }},
                           {"% Interrupt Time", CounterType::kTimer100ns,
                            [](const C& c) { return CpuShare(c, c.irq); }},
                           {"% DPC Time", CounterType::kTimer100ns,
                            [](const C& c) { return CpuShare(c, c.softirq); }},
                       },
                       ListProcessors);
}

// ---- Memory: no instances ----

using MemoryInfo = std::map<std::string, uint64_t>;

// Yields a single instance with an empty name that carries the whole table; the readers pick their
// fields from it later.
bool ReadMemory(InstanceList<MemoryInfo>* out) {
  auto info = procfs::ReadMeminfo();
  if (!info) return false;
  out->emplace_back(std::string(), std::move(*info));
  return true;
}

// A field the kernel does not report reads as 0 and not as a failure. For a denominator such as
// CommitLimit this means that the fraction cannot be calculated.
uint64_t MemoryValue(const MemoryInfo& info, const char* name) {
  auto it = info.find(name);
  return it == info.end() ? 0 : it->second;
}

// The table's values are taken as bytes, and the KBytes and MBytes counters shift them down:
// 3221225472 bytes are 3145728 KBytes and 3072 MBytes. The shifts drop the remainder.
ObjectDefinition MemoryObject() {
  using M = MemoryInfo;
  return MakeObject<M>("Memory", false,
                       {
                           {"Available Bytes", CounterType::kRaw64,
                            [](const M& m) {
                              return RawPair{Clamp64(MemoryValue(m, "MemAvailable")), 0};
                            }},
                           {"Available KBytes", CounterType::kRaw64,
                            [](const M& m) {
                              return RawPair{Clamp64(MemoryValue(m, "MemAvailable") >> 10), 0};
                            }},
                           {"Available MBytes", CounterType::kRaw64,
                            [](const M& m) {
                              return RawPair{Clamp64(MemoryValue(m, "MemAvailable") >> 20), 0};
                            }},
                           {"Committed Bytes", CounterType::kRaw64,
                            [](const M& m) {
                              return RawPair{Clamp64(MemoryValue(m, "Committed_AS")), 0};
                            }},
                           {"Commit Limit", CounterType::kRaw64,
                            [](const M& m) {
                              return RawPair{Clamp64(MemoryValue(m, "CommitLimit")), 0};
                            }},
                           {"% Committed Bytes In Use", CounterType::kRawFraction,
                            [](const M& m) {
                              // For a fraction the second value is the denominator from the same
                              // reading, so one sample is enough.
                              return RawPair{Clamp64(MemoryValue(m, "Committed_AS")),
                                             Clamp64(MemoryValue(m, "CommitLimit"))};
                            }},
                           {"Cache Bytes", CounterType::kRaw64,
                            [](const M& m) {
                              return RawPair{Clamp64(MemoryValue(m, "Cached")), 0};
                            }},
                       },
                       ReadMemory);
}

// ---- System: no instances ----

struct SystemSource {
  // Gathered once per sample, so that the counters of the object share one set of readings.
  procfs::SystemStat stat;
  procfs::LoadAverage load;
  // In seconds, with a fraction that the counter drops.
  double uptime = 0;
  size_t processes = 0;
};

// All or nothing: if one of the three readings fails, no instance is added and the whole object
// counts as unreadable.
bool ReadSystem(InstanceList<SystemSource>* out) {
  SystemSource source;
  auto stat = procfs::ReadSystemStat();
  auto load = procfs::ReadLoadAverage();
  auto uptime = procfs::ReadUptime();
  // Must come before the dereferences below, since an empty optional may not be read.
  if (!stat || !load || !uptime) return false;
  source.stat = std::move(*stat);
  source.load = *load;
  source.uptime = *uptime;
  // Counted from a separate listing, so the number of processes may belong to a slightly different
  // moment than the number of threads.
  source.processes = procfs::ListProcessIds().size();
  out->emplace_back(std::string(), std::move(source));
  return true;
}

// Context switches are handed over as a running total; the rate arises later from two samples and
// their time stamps, which is why the second value stays 0.
ObjectDefinition SystemObject() {
  using S = SystemSource;
  return MakeObject<S>("System", false,
                       {
                           {"Context Switches/sec", CounterType::kPerSecond,
                            [](const S& s) {
                              return RawPair{Clamp64(s.stat.context_switches), 0};
                            }},
                           {"Processes", CounterType::kRaw32,
                            [](const S& s) {
                              return RawPair{static_cast<int64_t>(s.processes), 0};
                            }},
                           {"Threads", CounterType::kRaw32,
                            [](const S& s) {
                              return RawPair{Clamp64(s.load.threads), 0};
                            }},
                           {"Processor Queue Length", CounterType::kRaw32,
                            [](const S& s) {
                              return RawPair{Clamp64(s.stat.procs_running), 0};
                            }},
                           {"System Up Time", CounterType::kRaw64,
                            [](const S& s) {
                              // The cast cuts to whole seconds: 93784.57 becomes 93784.
                              return RawPair{static_cast<int64_t>(s.uptime), 0};
                            }},
                       },
                       ReadSystem);
}

// ---- Process: one instance per process, named by its command name ----
// The time base of the percentages is the time stamp of the sample, so that a process
// running on several processors shows more than 100. In performance data blocks a process
// whose command name another one holds is named apart, and one that takes over the name
// of a process that ended carries on that name's counts (process_names.h).

struct ProcessSource {
  procfs::ProcessStat stat;
  // The time base of the percentage counters, the same for all processes of one listing.
  int64_t time_stamp = 0;
  // Stays empty while the process goes by its plain command name.
  std::string block_name;
  ProcessTotals carried;  // the counts its name showed before it (process_names.h)
  // Adding the carried counts keeps a name's total from falling when another process takes it
  // over: with 500 ticks carried and 20 of its own it shows 520, and the next difference is not
  // negative.
  uint64_t UserTicks() const { return stat.user_ticks + carried.user_ticks; }
  uint64_t SystemTicks() const { return stat.system_ticks + carried.system_ticks; }
  uint64_t Faults() const { return stat.minor_faults + stat.major_faults + carried.faults; }
};

// Works in two passes, because names can only be told apart once the whole listing is known: the
// first collects the processes, the second adds the carried counts and differing names.
bool ListProcesses(InstanceList<ProcessSource>* out) {
  // Read once before the loop, so that the processes share a time base however long the reading
  // takes.
  int64_t now = Now100ns();
  std::vector<ListedProcess> listed;
  for (int pid : procfs::ListProcessIds()) {
    // A process that ended since the listing is simply not there.
    if (auto stat = procfs::ReadProcessStat(pid)) {
      listed.push_back(
          {stat->pid,
           stat->start_ticks,
           stat->comm,
           {stat->user_ticks, stat->system_ticks, stat->minor_faults + stat->major_faults}});
      // Filled in step with listed, one entry each per process found, so that the index i below
      // means the same process in both. The instance name is the command name, so it can occur
      // several times.
      out->emplace_back(stat->comm, ProcessSource{*stat, now, {}, {}});
    }
  }
  // The result is used by position, so it has to hold one entry per listed process in the same
  // order.
  std::vector<NamedProcess> names = MachineProcessNames().Name(listed);
  for (size_t i = 0; i < out->size(); ++i) {
    ProcessSource& source = (*out)[i].second;
    source.carried = names[i].carried;
    // The comparison has to come before the move, which empties the name it is given.
    if (names[i].name != (*out)[i].first) source.block_name = std::move(names[i].name);
  }
  return true;
}

// Asked of the system once and then kept, as the page size does not change while the process runs.
int64_t PageSize() {
  static const int64_t size = sysconf(_SC_PAGESIZE);
  return size;
}

// The last argument passes the block name on, which no other object here does. Its percentages
// pair tick totals with the listing's time stamp instead of a tick total.
ObjectDefinition ProcessObject() {
  using P = ProcessSource;
  return MakeObject<P>(
      "Process", true,
      {
          {"ID Process", CounterType::kRaw32,
           [](const P& p) {
             return RawPair{p.stat.pid, 0};
           }},
          {"Virtual Bytes", CounterType::kRaw64,
           [](const P& p) {
             return RawPair{Clamp64(p.stat.virtual_bytes), 0};
           }},
          {"Page Faults/sec", CounterType::kPerSecond,
           [](const P& p) {
             return RawPair{Clamp64(p.Faults()), 0};
           }},
          {"Working Set", CounterType::kRaw64,
           [](const P& p) {
             // Resident memory is counted in pages: 1000 pages of 4096 bytes give 4096000.
             return RawPair{Clamp64(p.stat.resident_pages * static_cast<uint64_t>(PageSize())), 0};
           }},
          {"Thread Count", CounterType::kRaw32,
           [](const P& p) {
             return RawPair{p.stat.threads, 0};
           }},
          {"% Privileged Time", CounterType::kTimer100ns,
           [](const P& p) {
             return RawPair{TicksTo100ns(p.SystemTicks()), p.time_stamp};
           }},
          {"% User Time", CounterType::kTimer100ns,
           [](const P& p) {
             return RawPair{TicksTo100ns(p.UserTicks()), p.time_stamp};
           }},
          {"% Processor Time", CounterType::kTimer100ns,
           [](const P& p) {
             // Adds the ticks before converting, and both sums already include the carried counts.
             return RawPair{TicksTo100ns(p.UserTicks() + p.SystemTicks()), p.time_stamp};
           }},
          {"Creating Process ID", CounterType::kRaw32,
           [](const P& p) {
             return RawPair{p.stat.ppid, 0};
           }},
      },
      ListProcesses, [](const P& p) { return p.block_name; });
}

// ---- LogicalDisk: one instance per mounted block device, and "_Total" ----

bool ListDisks(InstanceList<procfs::FileSystemSpace>* out) {
  // Fails only if the mount table cannot be read; a single file system that gives no answer is
  // left out below.
  auto mounts = procfs::ReadMounts();
  if (!mounts) return false;
  std::set<std::string> seen;
  procfs::FileSystemSpace total;
  for (const auto& mount : *mounts) {
    // Keeps mounts whose device is a path, which leaves out kernel file systems such as proc or
    // sysfs.
    if (mount.device.empty() || mount.device[0] != '/') continue;
    // A mount point listed more than once counts only the first time, so its space goes into the
    // total once.
    if (!seen.insert(mount.mount_point).second) continue;
    auto space = procfs::ReadFileSystemSpace(mount.mount_point);
    // Without a size there is no fraction to calculate, so such a file system gets no instance.
    if (!space || space->total_bytes == 0) continue;
    total.total_bytes += space->total_bytes;
    total.free_bytes += space->free_bytes;
    out->emplace_back(mount.mount_point, *space);
  }
  // Added even when no disk was found. Its sizes are then 0, and calculating "% Free Space"
  // reports a bad denominator.
  out->emplace_back("_Total", total);
  return true;
}

// "% Free Space" needs both sizes from one reading; "Free Megabytes" drops the part below a full
// 1048576 bytes.
ObjectDefinition LogicalDiskObject() {
  using D = procfs::FileSystemSpace;
  return MakeObject<D>("LogicalDisk", true,
                       {
                           {"% Free Space", CounterType::kRawFraction,
                            [](const D& d) {
                              return RawPair{Clamp64(d.free_bytes), Clamp64(d.total_bytes)};
                            }},
                           {"Free Megabytes", CounterType::kRaw32,
                            [](const D& d) {
                              return RawPair{Clamp64(d.free_bytes >> 20), 0};
                            }},
                       },
                       ListDisks);
}

// ---- Network Interface: one instance per interface ----

bool ListInterfaces(InstanceList<procfs::InterfaceCounters>* out) {
  // An interface's counters go in under its own name, and there is no "_Total" instance here.
  auto interfaces = procfs::ReadNetDev();
  if (!interfaces) return false;
  for (auto& counters : *interfaces) out->emplace_back(counters.name, counters);
  return true;
}

// The values are running totals. The "/sec" counters become rates from two samples, while the
// error and discard counters show the total as it stands.
ObjectDefinition NetworkObject() {
  using N = procfs::InterfaceCounters;
  return MakeObject<N>("Network Interface", true,
                       {
                           {"Bytes Received/sec", CounterType::kPerSecond,
                            [](const N& n) {
                              return RawPair{Clamp64(n.rx_bytes), 0};
                            }},
                           {"Bytes Sent/sec", CounterType::kPerSecond,
                            [](const N& n) {
                              return RawPair{Clamp64(n.tx_bytes), 0};
                            }},
                           {"Bytes Total/sec", CounterType::kPerSecond,
                            [](const N& n) {
                              return RawPair{Clamp64(n.rx_bytes + n.tx_bytes), 0};
                            }},
                           {"Packets Received/sec", CounterType::kPerSecond,
                            [](const N& n) {
                              return RawPair{Clamp64(n.rx_packets), 0};
                            }},
                           {"Packets Sent/sec", CounterType::kPerSecond,
                            [](const N& n) {
                              return RawPair{Clamp64(n.tx_packets), 0};
                            }},
                           {"Packets Received Errors", CounterType::kRaw64,
                            [](const N& n) {
                              return RawPair{Clamp64(n.rx_errors), 0};
                            }},
                           {"Packets Outbound Errors", CounterType::kRaw64,
                            [](const N& n) {
                              return RawPair{Clamp64(n.tx_errors), 0};
                            }},
                           {"Packets Received Discarded", CounterType::kRaw64,
                            [](const N& n) {
                              return RawPair{Clamp64(n.rx_dropped), 0};
                            }},
                           {"Packets Outbound Discarded", CounterType::kRaw64,
                            [](const N& n) {
                              return RawPair{Clamp64(n.tx_dropped), 0};
                            }},
                       },
                       ListInterfaces);
}

// Names in index order.
const std::vector<std::string>& IndexedNames() {
  // Built once from Objects(). Reordering or inserting objects or counters shifts the numbers of
  // the names behind them.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    std::set<std::string> seen;
    // With the present order System gets 2, Memory 4 and Network Interface 12.
    for (const auto& object : Objects())
      if (seen.insert(object.name).second) list.push_back(object.name);
    // Counter numbers follow on, from "Context Switches/sec" at 14. A name shared by two objects,
    // such as "% User Time", keeps the number of its first place.
    for (const auto& object : Objects())
      for (const auto& counter : object.counters)
        if (seen.insert(counter.name).second) list.push_back(counter.name);
    return list;
  }();
  return names;
}

// Widens byte by byte, so it suits ASCII only. The NUL it adds is what separates the strings of
// the list.
void AppendAscii(std::u16string* out, std::string_view text) {
  for (char c : text) out->push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  out->push_back(u'\0');
}

}  // namespace

// Must name each type whose calculation reads the previous sample, because the calculation relies
// on this test before it follows that pointer.
bool NeedsPreviousSample(CounterType type) {
  return type == CounterType::kPerSecond || type == CounterType::kTimer100ns ||
         type == CounterType::kTimer100nsInverse;
}

// Decides which results are capped at 100 unless the caller asks otherwise.
bool IsPercentage(CounterType type) {
  return type == CounterType::kTimer100ns || type == CounterType::kTimer100nsInverse ||
         type == CounterType::kRawFraction;
}

// Compares exactly, including case. The position also holds for the values of a sample.
int ObjectDefinition::FindCounter(std::string_view counter) const {
  for (size_t i = 0; i < counters.size(); ++i)
    if (counter == counters[i].name) return static_cast<int>(i);
  return -1;
}

// The order here sets the index numbers. The vector is never changed after it is built, so callers
// may keep pointers to its elements.
const std::vector<ObjectDefinition>& Objects() {
  static const std::vector<ObjectDefinition> objects = {
      SystemObject(),  MemoryObject(),      ProcessorObject(),
      ProcessObject(), LogicalDiskObject(), NetworkObject(),
  };
  return objects;
}

// The pointer stays valid beyond the call, since it refers to the static list; null means that no
// object has exactly this name.
const ObjectDefinition* FindObject(std::string_view name) {
  for (const auto& object : Objects())
    if (object.name == name) return &object;
  return nullptr;
}

// Position i maps to 2 * (i + 1), so the first name has index 2 and 0 remains free to mean
// unknown.
uint32_t IndexOfName(std::string_view name) {
  const auto& names = IndexedNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<uint32_t>(2 * (i + 1));
  return 0;
}

// Reverses IndexOfName: index 6 gives position 2, "Processor". The returned text belongs to the
// static list and must not be freed.
const char* NameOfIndex(uint32_t index) {
  const auto& names = IndexedNames();
  // Refuses 0, odd numbers and numbers past the last name before the subtraction below, which
  // would wrap around for index 0.
  if (index < 2 || index % 2 != 0 || index / 2 > names.size()) return nullptr;
  return names[index / 2 - 1].c_str();
}

// The text holds NULs throughout, so its length has to come from size() and not from a search for
// the first NUL.
std::u16string Counter009() {
  const auto& names = IndexedNames();
  std::u16string text;
  AppendAscii(&text, "1");
  AppendAscii(&text, std::to_string(2 * names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    AppendAscii(&text, std::to_string(2 * (i + 1)));
    AppendAscii(&text, names[i]);
  }
  // Together with the NUL of the last name this forms the empty string that ends the list.
  text.push_back(u'\0');
  return text;
}

// Unaffected by changes to the wall clock, so differences between samples never turn negative. The
// value counts from an arbitrary start: 3 s and 250 ns give 30000002.
int64_t Now100ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * k100nsPerSecond + now.tv_nsec / 100;
}

}  // namespace qpdh
