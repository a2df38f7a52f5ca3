#include "src/process_names.h"

#include <cctype>
#include <set>

namespace qpdh {

namespace {

// Whether the command name has the form of another process's numbered name
// ("<name>#<digits>", the digits not the process's own id).
bool NumberedForAnother(const std::string& comm, int pid) {
  const size_t hash = comm.rfind('#');
  if (hash == std::string::npos || hash + 1 == comm.size()) return false;
  for (size_t i = hash + 1; i < comm.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(comm[i])) == 0) return false;
  return comm.substr(hash + 1) != std::to_string(pid);
}

// The name of a process met for the first time: one no other process of the listing holds.
std::string FreshName(const ListedProcess& process, const std::set<std::string>& held) {
  const std::string own = process.comm + "#" + std::to_string(process.pid);
  std::string name = process.comm;
  if (held.count(name) != 0 || NumberedForAnother(name, process.pid)) name = own;
  for (int n = 2; held.count(name) != 0; ++n) name = own + "#" + std::to_string(n);
  return name;
}

ProcessTotals Sum(const ProcessTotals& a, const ProcessTotals& b) {
  return {a.user_ticks + b.user_ticks, a.system_ticks + b.system_ticks, a.faults + b.faults};
}

}  // namespace

std::vector<NamedProcess> ProcessNames::Name(const std::vector<ListedProcess>& processes) {
  std::lock_guard<std::mutex> hold(lock_);
  std::map<Identity, NamedProcess> kept;
  std::set<std::string> held;
  std::vector<const ListedProcess*> fresh;
  for (const ListedProcess& process : processes) {
    Identity identity{process.pid, process.start_ticks, process.comm};
    auto known = given_.find(identity);
    if (known == given_.end()) {
      fresh.push_back(&process);
      continue;
    }
    held.insert(known->second.name);
    kept.insert(*known);
  }
  for (const ListedProcess* process : fresh) {
    NamedProcess named{FreshName(*process, held), {}};
    held.insert(named.name);
    // Shown last by another process, now gone: its counts go on under the new one.
    if (auto shown = shown_.find(named.name); shown != shown_.end()) named.carried = shown->second;
    kept.emplace(Identity{process->pid, process->start_ticks, process->comm}, std::move(named));
  }
  given_ = std::move(kept);
  shown_.clear();
  std::vector<NamedProcess> names;
  names.reserve(processes.size());
  for (const ListedProcess& process : processes) {
    const NamedProcess& named = given_.at(Identity{process.pid, process.start_ticks, process.comm});
    shown_[named.name] = Sum(process.totals, named.carried);
    names.push_back(named);
  }
  return names;
}

ProcessNames& MachineProcessNames() {
  static ProcessNames names;
  return names;
}

}  // namespace qpdh
