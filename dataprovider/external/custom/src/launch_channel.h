// The host's end of a started client's launch socket: the socket pair whose other end is the
// client's standard input. The launch token and a line feed go over it, and then the
// client's input ends (its reads see the end of file), as for a client that reads all of its
// input for the token. The host keeps its end open until the client's registration has been
// taken (the host has looked at the client's descriptors) and then closes it: the client's
// end hangs up (POLLHUP), which tells it that from then on it may shut other processes of
// its user out of its memory and its descriptors (PR_SET_DUMPABLE). Shared by the client's
// definition and the owners of its groups; closed once the registration passes, or when its
// last holder lets it go.
#pragma once

#include <mutex>
#include <string>

namespace gnxhost {

class LaunchChannel {
 public:
  explicit LaunchChannel(int fd) : fd_(fd) {}
  ~LaunchChannel() { Close(); }
  LaunchChannel(const LaunchChannel&) = delete;
  LaunchChannel& operator=(const LaunchChannel&) = delete;

  // Writes the text without waiting (a few bytes into an empty socket) and ends the
  // client's input after it; false when not all of it went, or the channel is closed.
  bool SendLast(const std::string& text);
  // The client's end hangs up.
  void Close();

 private:
  std::mutex mutex_;
  int fd_;  // -1 once closed
};

}  // namespace gnxhost
