// The standard error of one script run copied into the provider log, read on a thread of
// its own. It ends at the end of the pipe, or when the run is over and what the pipe
// holds is read (a grandchild may keep the pipe open); it is always joined, never killed.
#pragma once

#include <atomic>
#include <thread>

struct DP_Anchor;
struct SourceEntry;

namespace xdpudp {

class ScriptStderrReader {
 public:
  ScriptStderrReader(DP_Anchor* anchor, SourceEntry* source, int fd);
  ~ScriptStderrReader();
  ScriptStderrReader(const ScriptStderrReader&) = delete;
  ScriptStderrReader& operator=(const ScriptStderrReader&) = delete;

  // The run is over: reads what is left and joins the thread.
  void Finish();

 private:
  void Run();

  DP_Anchor* anchor_;
  SourceEntry* source_;
  int fd_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace xdpudp
