// The routines other programs bind by name: libxdpudp.so loaded as the data provider
// loads it (CSV1_Load of "xdpudp.dll", CSV1_Entry of each name) and each one called on
// loopback data, in a child inside network, mount and host-name namespaces with its own
// /etc/hosts. This program does not link the library's code itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qfn/csv1.h"
#include "qtest/child_process.h"
#include "qtest/elf_symbols.h"
#include "qtest/test_directory.h"

namespace {

// The signatures of the twelve entries, as the caller's table declares them.
using IsFullyQualified = bool (*)(const char*);
using IsAddressString = int (*)(const char*);
using FamilyQuery = int (*)();
using InitializeAddress = int (*)(const char*, int, int, int, int, int, int, sockaddr*);
using HostName = const char* (*)();
using Ntoa = const char* (*)(sockaddr*);
using SourceIpv6 = int (*)(char*);
using NameToAddr = int (*)(const char*, int, int, sockaddr*);
using CreateThread = int (*)(void* (*)(void*), void*, int, void*);
using AddrToName = int (*)(const sockaddr*, char**, int);
using QuendalTime = char* (*)(char*);

const char* const kNames[] = {
    "QAV0_IsThisFullyQualifiedName",
    "QAV0_IsThisAddressString",
    "QAV0_UseDefaultIPfamily",
    "QAV0_IsIPv4Available",
    "QAV0_InitializeSocketAddress",
    "QAV0_LocalHostNameString",
    "QAV0_ntoa",
    "QAV0_GetSourceIPv6Address",
    "QAV0_ConvertNameToAddr",
    "QAV0_CreateThread",
    "QAV0_ConvertAddrToName",
    "QAV0_GetQuendalTime",
};

std::atomic<int> thread_ran{0};

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}
// A joined thread is still counted for a moment after its join returns (the join ends when
// the thread clears its id, before it leaves the process): the count once two reads 20 ms
// apart agree.
int SettledThreadCount() {
  int count = ThreadCount();
  for (int i = 0; i < 250; ++i) {
    usleep(20000);
    int now = ThreadCount();
    if (now == count) return count;
    count = now;
  }
  return count;
}
void* Routine(void* argument) {
  thread_ran = *static_cast<int*>(argument);
  return nullptr;
}

TEST(ExportsChild, Run) {
  if (std::getenv("XDPUDP_EXPORTS_CHILD") == nullptr) GTEST_SUCCEED() << "runs only as the child";
  if (std::getenv("XDPUDP_EXPORTS_CHILD") == nullptr) return;
  CSV1_Handle library = nullptr;
  ASSERT_EQ(CSV1_Load(&library, "xdpudp.dll"), 0) << "libxdpudp.so in QUENDAL_LIB_DIR";
  void* entries[12] = {};
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(CSV1_Entry(library, kNames[i], &entries[i]), 0) << kNames[i];
  void* hidden = nullptr;
  EXPECT_NE(CSV1_Entry(library, "QAV0_StringToAddress", &hidden), 0)
      << "everything else stays hidden";

  EXPECT_TRUE(reinterpret_cast<IsFullyQualified>(entries[0])("/var/nodes.txt"));
  EXPECT_EQ(reinterpret_cast<IsAddressString>(entries[1])("127.0.0.1"), 3);
  EXPECT_EQ(reinterpret_cast<FamilyQuery>(entries[2])(), AF_INET);
  EXPECT_EQ(reinterpret_cast<FamilyQuery>(entries[3])(), 1);
  sockaddr_in6 address{};
  auto* record = reinterpret_cast<sockaddr*>(&address);
  ASSERT_EQ(reinterpret_cast<InitializeAddress>(entries[4])("127.0.0.1", AF_INET, 1918, IPPROTO_TCP,
                                                            SOCK_STREAM, 0, 0, record),
            1);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port), 1918);
  EXPECT_STREQ(reinterpret_cast<HostName>(entries[5])(), "host");
  EXPECT_STREQ(reinterpret_cast<Ntoa>(entries[6])(record), "127.0.0.1");
  char source[256];
  EXPECT_EQ(reinterpret_cast<SourceIpv6>(entries[7])(source), 1);
  EXPECT_STREQ(source, "");  // only loopback addresses here
  sockaddr_in6 resolved{};
  ASSERT_EQ(reinterpret_cast<NameToAddr>(entries[8])("host", AF_INET6, 7,
                                                     reinterpret_cast<sockaddr*>(&resolved)),
            1);
  EXPECT_EQ(resolved.sin6_family, AF_INET6);
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&resolved.sin6_addr));
  // A run-time that starts a helper with the first thread (ThreadSanitizer's background
  // thread) has it running before the count.
  std::thread([] {}).join();
  int threads_before = SettledThreadCount();
  int value = 42;
  unsigned long thread[2] = {};
  ASSERT_EQ(reinterpret_cast<CreateThread>(entries[9])(Routine, &value, 1, thread), 0);
  for (int i = 0; i < 500 && thread_ran == 0; ++i) usleep(10000);
  EXPECT_EQ(thread_ran, 42);
  // The library is unloaded below: the detached thread must have ended by then.
  for (int i = 0; i < 500 && ThreadCount() > threads_before; ++i) usleep(10000);
  EXPECT_EQ(ThreadCount(), threads_before);
  char* name = nullptr;
  ASSERT_EQ(reinterpret_cast<AddrToName>(entries[10])(record, &name, 1), 1);
  EXPECT_STREQ(name, "localhost");
  free(name);  // storage the library hands out is released with free
  char stamp[17];
  ASSERT_EQ(reinterpret_cast<QuendalTime>(entries[11])(stamp), stamp);
  EXPECT_EQ(strlen(stamp), 16u);
  EXPECT_EQ(CSV1_Unload(library), 0);
  fflush(stdout);
}

std::string SelfPath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

TEST(Exports, OnlyTheNamedEntriesAreVisible) {
  const char* libraries = std::getenv("QUENDAL_BUILD_LIB");
  ASSERT_NE(libraries, nullptr)
      << "QUENDAL_BUILD_LIB names the build's library directory (ctest sets it)";
  std::set<std::string> expected(std::begin(kNames), std::end(kNames));
  for (const char* name :
       {"QAVP_LoadMetafile", "QAVP_StartCommonProvider", "QAVP_StopCommonProvider",
        "QAVP_RegisterDataCallback", "QAVP_RegisterStatusCallback", "QAVP_RegisterMatchCallback"})
    expected.insert(name);
  std::set<std::string> defined = qtest::DefinedCNames(std::string(libraries) + "/libxdpudp.so");
  ASSERT_FALSE(defined.empty()) << "libxdpudp.so not readable as an ELF shared object";
  EXPECT_EQ(defined, expected);
}

TEST(Exports, TwelveEntriesBoundByName) {
  const char* libraries = std::getenv("QUENDAL_BUILD_LIB");
  ASSERT_NE(libraries, nullptr)
      << "QUENDAL_BUILD_LIB names the build's library directory (ctest sets it)";
  std::string dir = qtest::FreshDirectory("exports");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/hosts") << "127.0.0.1 localhost host\n::1 localhost host\n";
  std::string script = "set -e; ip link set lo up; hostname host; mount --bind '" + dir +
                       "/hosts' /etc/hosts; exec \"$0\" --gtest_filter=ExportsChild.Run";
  qtest::ChildProcess child(
      {"unshare", "--net", "--mount", "--uts", "--", "sh", "-c", script, SelfPath()},
      {"XDPUDP_EXPORTS_CHILD=1", "QAV_USE_DOMAIN_NAME=N",
       "QUENDAL_LIB_DIR=" + std::string(libraries)});
  ASSERT_TRUE(child.started()) << "unshare did not start (util-linux is needed)";
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 60));
  EXPECT_EQ(child.Finish(30), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
