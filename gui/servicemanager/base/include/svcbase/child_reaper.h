// The children the service manager starts and never waits for itself (the services it
// starts, the viewers and the page opener it leaves running) are reaped as they end, so
// that none stays a zombie while the program runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace svcbase {

// The most children watched at once; one more is reaped only when the program ends.
inline constexpr size_t kWatchedChildrenCap = 4096;

// One thread waits for the end of every child handed over and reaps it; the destructor
// stops and joins it.
class ChildReaper {
 public:
  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // The child is this reaper's to reap: nobody else may wait for it.
  void Add(pid_t pid);

 private:
  struct Child {
    pid_t pid;
    int pidfd;  // -1: looked at once a second
  };
  void Run();
  void Wake();

  int wake_ = -1;    // an eventfd
  std::mutex lock_;  // guards added_, watched_ and stop_
  std::vector<Child> added_;
  size_t watched_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// The program's reaper, started with the first child handed to it.
ChildReaper& TheChildReaper();

// TheChildReaper().Add(pid).
void ReapWhenEnded(pid_t pid);

}  // namespace svcbase
