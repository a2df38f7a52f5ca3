// The table of running processes that availability collection matches its process
// rules against: identifiers, base names, image paths and command lines, filled from
// /proc once per collection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace procfs {
struct ProcessStat;
}

namespace gnxhost {

// One record of the process table. Texts are UTF-8 and NUL-terminated; a process whose
// details cannot be read keeps empty texts.
struct ProcessInfo {
  uint32_t pid = 0;
  char base_name[256] = {};
  char full_name[260] = {};
  char command_line[1024] = {};
  uint32_t parent_pid = 0;
};

class ProcessTable {
 public:
  // Records beyond the count taken just before filling, for processes started meanwhile.
  static constexpr int32_t kSpareRecords = 5;

  // proc_root: where the kernel's process directories are (tests point it elsewhere).
  explicit ProcessTable(std::string proc_root = "/proc");

  // The number of processes now; 0 when the process directory cannot be read.
  int32_t GetProcessTotal() const;
  // Room for GetProcessTotal() + kSpareRecords records; the table is empty afterwards.
  void allocateProcessTable();
  void freeProcessTable();
  // Fills the table with the processes running now, in pid order, and returns how many
  // were seen; processes beyond the capacity are counted but not recorded.
  int32_t GetProcessList();
  // Fills the texts of one record: 0 on success, non-zero when the process is gone.
  int32_t GetProcessInfo(uint32_t pid, ProcessInfo& record) const;

  int32_t capacity() const { return capacity_; }
  // Index of the last filled record; -1 when the table is empty.
  int32_t lastIndex() const { return last_; }
  const ProcessInfo& record(int32_t index) const { return records_[index]; }

 private:
  // Base name, full name and command line of process id, whose stat is read already.
  void fillTexts(int id, const procfs::ProcessStat& stat, ProcessInfo& record) const;
  static bool HasEnded(const procfs::ProcessStat& stat);

  std::string root_;
  std::unique_ptr<ProcessInfo[]> records_;
  int32_t capacity_ = 0;
  int32_t last_ = -1;
};

}  // namespace gnxhost
