// The host's end of a started client's launch socket: the socket pair whose other end is the
// client's standard input. The launch token goes over it; its end then tells the client that
// its registration has been taken (the host has looked at the client's descriptors), so that
// from then on the client may shut other processes of its user out of its memory and its
// descriptors (PR_SET_DUMPABLE). Shared by the client's definition and the owners of its
// groups; closed once the registration passes, or when its last holder lets it go.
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

  // Writes the text without waiting (a few bytes into an empty socket); false when not all
  // of it went, or the channel is closed.
  bool Send(const std::string& text);
  void Close();

 private:
  std::mutex mutex_;
  int fd_;  // -1 once closed
};

}  // namespace gnxhost
