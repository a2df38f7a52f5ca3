// Each case gets its own XDG_RUNTIME_DIR and current directory, and raw clients that
// connect to a pipe's socket as a hostile sender would.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "pipe_place.h"
#include "qbsmem/malvomsg.h"

namespace pipe_test {

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pipes_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    runtime_ = root_ + "/run";
    work_ = root_ + "/work";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    previous_ = previous;
    ASSERT_EQ(chdir(work_.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // The socket file of a pipe named from the current directory.
  static std::string SocketOf(const char* name) { return qbsmem::PlaceOf(name).socket; }
  // A raw client connected to the pipe's socket, or -1.
  static int Connect(const char* name) { return ConnectTo(SocketOf(name)); }
  static int ConnectTo(const std::string& file) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  std::string root_, runtime_, work_, previous_;
};

// Receives one message: its status and text.
struct Received {
  int32_t status = -1;
  std::string text;
};
inline Received ReceiveOne(MALVOMSG_Pipe* pipe, uint32_t room) {
  std::string buffer(room, '\0');
  uint32_t length = 0;
  Received received;
  received.status = MALVOMSG_Receive(pipe, buffer.data(), &length);
  received.text = buffer.substr(0, length);
  return received;
}

}  // namespace pipe_test
