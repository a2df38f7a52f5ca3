#include "gnxhost_processes/process_table.h"

#include <string_view>

#include "gnxhost_runtime/trace.h"
#include "procfs/procfs.h"
#include "qfn/fixed_field.h"

namespace gnxhost {
namespace {

// The kernel marks the image link of a program whose file was replaced or removed while
// it runs; the process is still that program.
std::string_view WithoutDeletedMark(std::string_view path) {
  constexpr std::string_view kMark = " (deleted)";
  if (path.size() > kMark.size() && path.substr(path.size() - kMark.size()) == kMark)
    path.remove_suffix(kMark.size());
  return path;
}

}  // namespace

ProcessTable::ProcessTable(std::string proc_root) : root_(std::move(proc_root)) {}

int32_t ProcessTable::GetProcessTotal() const {
  GNX_TRACE_BLOCK();
  const size_t total = procfs::ListProcessIds(root_).size();
  if (total == 0)
    GNX_TRACE(trace::kError, "GetProcessTotal::Failed reading the processes in the system from %s",
              root_.c_str());
  return static_cast<int32_t>(total);
}

void ProcessTable::allocateProcessTable() {
  capacity_ = GetProcessTotal() + kSpareRecords;
  records_ = std::make_unique<ProcessInfo[]>(static_cast<size_t>(capacity_));
  last_ = -1;
}

// A zombie ('Z') or a process being torn down ('X') runs no more.
bool ProcessTable::HasEnded(const procfs::ProcessStat& stat) {
  return stat.state == 'Z' || stat.state == 'X';
}

void ProcessTable::freeProcessTable() {
  records_.reset();
  capacity_ = 0;
  last_ = -1;
}

int32_t ProcessTable::GetProcessList() {
  GNX_TRACE_FUNCTION();
  last_ = -1;
  const std::vector<int> pids = procfs::ListProcessIds(root_);
  if (pids.empty()) {
    GNX_TRACE(trace::kError, "Failed reading the processes in the system from %s", root_.c_str());
    return 0;
  }
  int32_t seen = 0;
  for (int pid : pids) {
    // A process that ended since the directory was listed is not part of the table, nor
    // one that has ended and waits only for its parent to collect its exit status;
    // every other one is recorded, whatever its number.
    std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(pid, root_);
    if (!stat || HasEnded(*stat)) continue;
    ++seen;
    if (last_ + 1 >= capacity_) continue;
    ProcessInfo& record = records_[++last_];
    record = ProcessInfo{};
    record.pid = static_cast<uint32_t>(pid);
    record.parent_pid = static_cast<uint32_t>(stat->ppid);
    fillTexts(pid, *stat, record);
  }
  return seen;
}

int32_t ProcessTable::GetProcessInfo(uint32_t pid, ProcessInfo& record) const {
  GNX_TRACE_BLOCK();
  qfn::CopyToField(record.base_name, "");
  qfn::CopyToField(record.full_name, "");
  qfn::CopyToField(record.command_line, "");
  const int id = static_cast<int>(pid);
  std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(id, root_);
  if (!stat || HasEnded(*stat)) {
    GNX_TRACE(trace::kDetail, "Error: PID %d cannot be read", id);
    return 1;
  }
  fillTexts(id, *stat, record);
  return 0;
}

void ProcessTable::fillTexts(int id, const procfs::ProcessStat& stat, ProcessInfo& record) const {
  GNX_TRACE_BLOCK();
  // The image link is readable only for our own processes (or with the right to trace
  // others); the name the kernel keeps stands in for the base name otherwise.
  const std::string link = procfs::ReadExecutablePath(id, root_);
  const std::string_view image = WithoutDeletedMark(link);
  qfn::CopyToField(record.full_name, image);
  const size_t slash = image.rfind('/');
  qfn::CopyToField(record.base_name,
                   image.empty() ? std::string_view(stat.comm) : image.substr(slash + 1));
  const std::string line = procfs::ReadCommandLine(id, sizeof record.command_line - 1, root_);
  qfn::CopyToField(record.command_line, line);
  GNX_TRACE(trace::kState, "Process name: %s", record.base_name);
  GNX_TRACE(trace::kState, "Command line: %s", record.command_line);
  GNX_TRACE(trace::kState, "Full name   : %s", record.full_name);
}

}  // namespace gnxhost
