#include "src/process_names.h"

#include <set>

namespace qpdh {

std::vector<std::string> ProcessNames::Name(const std::vector<ListedProcess>& processes) {
  std::lock_guard<std::mutex> hold(lock_);
  std::map<Identity, std::string> kept;
  std::set<std::string> held;
  std::vector<const ListedProcess*> fresh;
  for (const ListedProcess& process : processes) {
    Identity identity{process.pid, process.start_ticks, process.comm};
    auto known = given_.find(identity);
    if (known == given_.end()) {
      fresh.push_back(&process);
      continue;
    }
    held.insert(known->second);
    kept.insert(*known);
  }
  for (const ListedProcess* process : fresh) {
    std::string name = process->comm;
    if (held.count(name) != 0) name += "#" + std::to_string(process->pid);
    held.insert(name);
    kept.emplace(Identity{process->pid, process->start_ticks, process->comm}, name);
  }
  given_ = std::move(kept);
  std::vector<std::string> names;
  names.reserve(processes.size());
  for (const ListedProcess& process : processes)
    names.push_back(given_.at(Identity{process.pid, process.start_ticks, process.comm}));
  return names;
}

ProcessNames& MachineProcessNames() {
  static ProcessNames names;
  return names;
}

}  // namespace qpdh
