// Peer programs that serve on loopback ports the test chooses. Another process may take
// a port between the choice and the peer's bind; the peer then fails to start on it, and
// other ports are tried. That the port answers does not show that the peer serves: the
// process that took it answers as well, so the peer's own sockets are looked at.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace qtest {

namespace peer_port_detail {

// The whole of a /proc file, "" when it cannot be read. Plain reads: the process may end
// while its file is read, and the read then fails (a file stream would throw).
inline std::string ProcFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The inodes of the sockets of type on port in the network of process pid (its own view:
// it may be in another network namespace), stream sockets only while they listen.
inline std::vector<std::string> SocketsOnPort(pid_t pid, int type, uint16_t port) {
  std::vector<std::string> inodes;
  char local_port[8];
  std::snprintf(local_port, sizeof local_port, ":%04X", port);
  const bool stream = type == SOCK_STREAM;
  for (const char* table :
       stream ? std::vector<const char*>{"tcp", "tcp6"} : std::vector<const char*>{"udp", "udp6"}) {
    std::istringstream in(ProcFile("/proc/" + std::to_string(pid) + "/net/" + table));
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      bool on_port = local.size() > 5 && local.compare(local.size() - 5, 5, local_port) == 0;
      if (on_port && (!stream || state == "0A") && inode != "0") inodes.push_back(inode);
    }
  }
  return inodes;
}

// Whether one of the descriptors of process pid is a socket of inodes.
inline bool HasSocket(pid_t pid, const std::vector<std::string>& inodes) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(fds)) {
    char target[64];
    ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string text(target, static_cast<size_t>(n));
    for (const std::string& inode : inodes) found = found || text == "socket:[" + inode + "]";
    if (found) break;
  }
  closedir(fds);
  return found;
}

// The process group of process pid, -1 when it is gone.
inline pid_t GroupOf(pid_t pid) {
  std::string stat = ProcFile("/proc/" + std::to_string(pid) + "/stat");
  size_t name_end = stat.rfind(')');  // the command name may hold anything
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  long parent = 0, group = -1;
  fields >> state >> parent >> group;
  return state == "Z" ? -1 : static_cast<pid_t>(group);
}

}  // namespace peer_port_detail

// Whether process group (a ChildProcess's pid: what it starts stays in its group) or a
// process of its group holds a socket of type on port, a listening one for a stream
// socket. A socket of a process outside the group does not count. The kernel hands out
// its socket tables a page at a time, and a look while other sockets come and go may miss
// one (never find one that is not there): WaitUntilHolds looks again.
inline bool GroupHoldsPort(pid_t group, int type, uint16_t port) {
  if (group <= 0) return false;
  std::vector<pid_t> members;
  if (DIR* processes = opendir("/proc")) {
    while (dirent* entry = readdir(processes)) {
      pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
      if (pid > 0 && peer_port_detail::GroupOf(pid) == group) members.push_back(pid);
    }
    closedir(processes);
  }
  for (pid_t pid : members) {
    std::vector<std::string> inodes = peer_port_detail::SocketsOnPort(pid, type, port);
    if (!inodes.empty() && peer_port_detail::HasSocket(pid, inodes)) return true;
  }
  return false;
}

// Waits until child (or a process of its group) holds port as GroupHoldsPort tells; false
// when the child ended first or seconds passed.
inline bool WaitUntilHolds(ChildProcess& child, int type, uint16_t port, int seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!child.Ended()) {
    if (GroupHoldsPort(child.pid(), type, port)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Starts a peer on count distinct loopback ports of type that are free right now:
// start(ports) starts it and returns it (a pointer to it) once it serves on them, or null
// when it could not (it is ended then). Another set of ports is tried then; null after
// five sets.
template <typename Start>
auto StartOnFreePorts(int count, int type, Start start)
    -> decltype(start(std::vector<uint16_t>{})) {
  using Started = decltype(start(std::vector<uint16_t>{}));
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<uint16_t> ports;
    while (static_cast<int>(ports.size()) < count) {
      uint16_t port = FreeLoopbackPort(type);
      if (port == 0) return Started();
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    if (Started child = start(ports)) return child;
  }
  return Started();
}

namespace peer_port_detail {

// Starts arguments followed by "-port P" and waits until the peer prints a line starting
// with ready; null when it does not.
inline std::unique_ptr<ChildProcess> StartWithPort(
    std::vector<std::string> arguments, uint16_t port, const std::vector<std::string>& env,
    const std::string& directory, std::string* ready_line, const std::string& ready) {
  arguments.push_back("-port");
  arguments.push_back(std::to_string(port));
  auto peer = std::make_unique<ChildProcess>(arguments, env, directory);
  std::string line = peer->WaitFor(ready, 10);
  if (line.empty()) return nullptr;
  if (ready_line != nullptr) *ready_line = line;
  return peer;
}

}  // namespace peer_port_detail

// Starts arguments followed by "-port P", P a UDP loopback port free right now, until
// the peer prints a line starting with ready. port receives P, ready_line (when given)
// that line. Null after five ports the peer could not serve on.
inline std::unique_ptr<ChildProcess> StartOnFreeUdpPort(std::vector<std::string> arguments,
                                                        const std::vector<std::string>& env,
                                                        const std::string& directory,
                                                        std::string* port,
                                                        std::string* ready_line = nullptr,
                                                        const std::string& ready = "READY") {
  return StartOnFreePorts(1, SOCK_DGRAM, [&](const std::vector<uint16_t>& ports) {
    *port = std::to_string(ports[0]);
    return peer_port_detail::StartWithPort(arguments, ports[0], env, directory, ready_line, ready);
  });
}

// As StartOnFreeUdpPort, for a peer that binds a second datagram port named in its
// environment (the site of the location brokers it hosts): environment(site) gives the
// entries for a site port drawn free along with P, and site receives it. A peer that
// cannot bind either port does not get ready, and two other ports are tried.
template <typename Environment>
std::unique_ptr<ChildProcess> StartOnFreeUdpPortAndSite(std::vector<std::string> arguments,
                                                        Environment environment,
                                                        const std::string& directory,
                                                        std::string* port, uint16_t* site,
                                                        std::string* ready_line = nullptr,
                                                        const std::string& ready = "READY") {
  return StartOnFreePorts(2, SOCK_DGRAM, [&](const std::vector<uint16_t>& ports) {
    *port = std::to_string(ports[0]);
    *site = ports[1];
    return peer_port_detail::StartWithPort(arguments, ports[0], environment(ports[1]), directory,
                                           ready_line, ready);
  });
}

}  // namespace qtest
