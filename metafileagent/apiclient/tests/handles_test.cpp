// Handles and work buffers through the exported calls. The same cases run with the
// validation bypass on: the lookups that protect memory hold there too.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "qavclient/qavclient.h"

namespace {

// Drives the exported handle, buffer and session calls and compares the return value and status of
// each with literal numbers. The first test passes freed, forged, null and misplaced pointers, the
// second follows buffers through free and reuse, and the third opens and closes sessions. A
// Listener is a loopback TCP socket on a port the kernel picked; the session test hands that port
// to the library through QAVP_API_DPAPI_PORT, so the socket has to outlive the calls that connect
// to it.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(bool listening) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the room it has, so it must hold the full size before the call.
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The port was left at zero, so bind took a free one and getsockname wrote it back in network
    // order.
    port = ntohs(address.sin_port);
    // Without listen the port stays taken but a connect to it is refused.
    if (listening) ::listen(fd, 4);
  }
  ~Listener() { ::close(fd); }
};

TEST(Handles, InvalidHandlesAndBuffersGiveTheirStatus) {
  int status = -1;
  // The live handle and its buffer are made first: a handle or buffer made after the free
  // could take the freed one's address, and would then rightly be found as live.
  DP_API_Handle* live = dp_AllocateHandle(&status);
  ASSERT_NE(live, nullptr);
  char* owned = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(live, &owned, 10, &status), 1);

  DP_API_Handle* freed = dp_AllocateHandle(&status);
  ASSERT_NE(freed, nullptr);
  char* stale = nullptr;
  // Freeing the handle on the next line must end this buffer too: the case with stale expects 42.
  ASSERT_EQ(dp_AllocateBuffer(freed, &stale, 10, &status), 1);
  ASSERT_EQ(dp_FreeHandle(freed, &status), 1);
  char forged[600] = {};
  auto* forged_handle = reinterpret_cast<DP_API_Handle*>(forged);
  // Worked out before the cases run, so it does not depend on what a refused allocation does with
  // owned.
  char* inside = owned + 1;  // inside a buffer, but not its user position

  struct Case {
    const char* name;
    // Takes the status place as an argument, so one case can run with and without it.
    std::function<int(int*)> call;
    int expected;
  };
  // Status 1 is for a handle that is not live, null included; 40 is for a null buffer, 42 for a
  // pointer that is not the start of a live one, 43 for no place to put the pointer.
  const Case cases[] = {
      {"allocate without a place for the pointer",
       [&](int* s) { return dp_AllocateBuffer(live, nullptr, 10, s); }, 43},
      {"allocate on a freed handle",
       [&](int* s) { return dp_AllocateBuffer(freed, &owned, 10, s); }, 1},
      {"allocate on a forged handle",
       [&](int* s) { return dp_AllocateBuffer(forged_handle, &owned, 10, s); }, 1},
      {"free a freed handle", [&](int* s) { return dp_FreeHandle(freed, s); }, 1},
      {"reset a forged handle", [&](int* s) { return dp_ResetHandle(forged_handle, s); }, 1},
      {"open a session on a forged handle",
       [&](int* s) { return dp_OpenSession(forged_handle, s); }, 1},
      {"close a session on a null handle", [&](int* s) { return dp_CloseSession(nullptr, s); }, 1},
      {"free a null buffer", [&](int* s) { return dp_FreeBuffer(nullptr, s); }, 40},
      {"clear a null buffer", [&](int* s) { return dp_ClearBuffer(nullptr, s); }, 40},
      {"free a forged buffer", [&](int* s) { return dp_FreeBuffer(forged + 52, s); }, 42},
      {"clear a forged buffer", [&](int* s) { return dp_ClearBuffer(forged + 52, s); }, 42},
      {"free a buffer of a freed handle", [&](int* s) { return dp_FreeBuffer(stale, s); }, 42},
      {"clear a pointer inside a buffer", [&](int* s) { return dp_ClearBuffer(inside, s); }, 42},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a call that leaves the status unset is noticed.
    int got = -1;
    EXPECT_EQ(c.call(&got), 0) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(c.call(nullptr), 0) << c.name << " (no status place)";
  }
  // The handle still frees normally, so none of the refused calls harmed it.
  EXPECT_EQ(dp_FreeHandle(live, &status), 1);
}

TEST(Handles, BuffersCarryTheirRequestTagAndAreReused) {
  int status = -1;
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  DP_API_Handle* other = dp_AllocateHandle(&status);
  ASSERT_NE(handle, nullptr);
  char* first = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(handle, &first, 0, &status), 1);
  EXPECT_EQ(status, 0);
  // The request text lies just before the user area: the tag and a blank call code.
  EXPECT_EQ(std::string(first - 16, 16), "QAVPAPI300      ");
  std::memset(first, 'x', 2565);  // a size below 1 gives the full default area

  ASSERT_EQ(dp_ClearBuffer(first, &status), 1);
  EXPECT_EQ(std::string(first, 2565), std::string(2565, '\0'));
  // Leaves text behind, so the reuse below can only show a zero first byte if the library cleared
  // it.
  std::memcpy(first, "dirty", 5);

  ASSERT_EQ(dp_FreeBuffer(first, &status), 1);
  char* again = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(handle, &again, 100, &status), 1);
  EXPECT_EQ(again, first) << "the free buffer is reused";
  EXPECT_EQ(again[0], '\0') << "and handed out cleared";

  char* second = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(handle, &second, 100, &status), 1);
  EXPECT_NE(second, first) << "a buffer in use is not handed out twice";
  ASSERT_EQ(dp_FreeBuffer(second, &status), 1);
  char* bigger = nullptr;
  // The buffer just freed was asked for with 100 bytes and the first one is in use, so 5000 needs
  // a new one.
  ASSERT_EQ(dp_AllocateBuffer(handle, &bigger, 5000, &status), 1);
  EXPECT_NE(bigger, second) << "a free buffer too small is not reused";
  char* elsewhere = nullptr;
  // second is free and large enough here; only its owner keeps it from being given out.
  ASSERT_EQ(dp_AllocateBuffer(other, &elsewhere, 100, &status), 1);
  EXPECT_NE(elsewhere, second) << "buffers stay with their handle";

  EXPECT_EQ(dp_FreeHandle(handle, &status), 1);
  EXPECT_EQ(dp_FreeHandle(other, &status), 1);
}

TEST(Handles, SessionOpensOnceAndNamesTheServerWhenRefused) {
  int status = -1;
  // The handle exists before either port is set, so the port has to be read when the session
  // opens.
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  ASSERT_NE(handle, nullptr);
  char message[200] = {};
  {
    Listener closed(false);  // bound but not listening: the connection is refused
    ::setenv("QAVP_API_DPAPI_PORT", std::to_string(closed.port).c_str(), 1);
    EXPECT_EQ(dp_OpenSession(handle, &status), 0);
    EXPECT_EQ(status, 25);
    dp_ShowMessage(25, message, sizeof message);
    EXPECT_EQ(std::string(message),
              "QAVPA25E dp_OpenSession connection failed to target API DP server at 127.0.0.1[" +
                  std::to_string(closed.port) + "]");
  }
  // Nobody accepts here: the kernel completes the connects itself, and the three sessions opened
  // below fit in the queue of 4.
  Listener server(true);
  ::setenv("QAVP_API_DPAPI_PORT", std::to_string(server.port).c_str(), 1);
  EXPECT_EQ(dp_OpenSession(handle, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dp_OpenSession(handle, &status), 0);
  EXPECT_EQ(status, 24);
  EXPECT_EQ(dp_CloseSession(handle, &status), 1);
  EXPECT_EQ(dp_OpenSession(handle, &status), 1) << "a closed session can be opened again";
  EXPECT_EQ(dp_ResetHandle(handle, &status), 1);
  EXPECT_EQ(dp_OpenSession(handle, &status), 1) << "a reset handle has no session";
  EXPECT_EQ(dp_FreeHandle(handle, &status), 1);
}

}  // namespace
