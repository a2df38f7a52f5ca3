// Puts the test process into a network namespace of its own with only the
// loopback interface up, before main runs and before any thread starts.
// The pipe transport listens on well-known ports of the wildcard address;
// in its own namespace a test binds loopback only and never meets another
// test's ports.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pipe_test {

inline bool enter_own_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  strcpy(request.ifr_name, "lo");
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

// Set once per process by a static initializer of the test program.
inline bool& own_network() {
  static bool entered = enter_own_network();
  return entered;
}

}  // namespace pipe_test

#define PIPE_TEST_OWN_NETWORK() \
  [[maybe_unused]] static const bool pipe_test_network_ = pipe_test::own_network()

#define REQUIRE_OWN_NETWORK() \
  if (!pipe_test::own_network()) GTEST_FAIL() << "no network namespace of its own (unshare --net)"
