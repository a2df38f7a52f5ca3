// The engine library bound by name at run time: the file name made of the application
// name, the twelve entries of the real libxdpudp.so called through the forwarders, a
// missing library or entry remembered for the process life, and the millisecond stamp.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gnxhost_ping/zj_helper.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

std::string BuildLibraries() {
  const char* dir = std::getenv("QUENDAL_BUILD_LIB");
  return dir != nullptr ? dir : "";
}

TEST(EngineLibrary, FileNameFromTheApplicationName) {
  struct Case {
    const char* application;
    const char* file;
  } cases[] = {
      {"XDP", "libxdpudp.so"},
      {"AB", "libabudp.so"},
      {"", "libxdpudp.so"},
      {nullptr, "libxdpudp.so"},
      {"Kq5Agent", "libkq5udp.so"},
      {"../x", ""},  // never a way out of the library directory
      {"a/b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application != nullptr ? c.application : "(null)");
    EXPECT_EQ(EngineLibrary::FileNameFor(c.application), c.file);
  }
}

TEST(EngineLibrary, TheRealLibraryGivesAllTwelveEntries) {
  ASSERT_FALSE(BuildLibraries().empty()) << "QUENDAL_BUILD_LIB names the build's libraries";
  EngineLibrary library(BuildLibraries());
  EXPECT_EQ(library.state(), EngineLibrary::kNotTried);
  ASSERT_EQ(library.registerLibrary("XDP"), EngineLibrary::kRegistered);
  const EngineEntryPoints& e = library.entries();
  EXPECT_TRUE(e.isThisFullyQualifiedName("C:\\cfg\\nodes.cfg"));
  EXPECT_FALSE(e.isThisFullyQualifiedName("nodes.lst"));
  EXPECT_EQ(e.isThisAddressString("10.1.2.3"), kIPv4AddressString);
  EXPECT_EQ(e.isThisAddressString("2001:db8::2"), kIPv6AddressString);
  sockaddr_storage address{};
  ASSERT_EQ(e.initializeSocketAddress("fd00::2", AF_INET6, 9, IPPROTO_UDP, SOCK_DGRAM, 0, 0,
                                      reinterpret_cast<sockaddr*>(&address)),
            1);
  EXPECT_EQ(address.ss_family, AF_INET6);
  EXPECT_STREQ(e.ntoa(reinterpret_cast<sockaddr*>(&address)), "fd00::2");
  char stamp[32] = "";
  EXPECT_EQ(e.getQuendalTime(stamp), stamp);
  EXPECT_EQ(std::string(stamp).size(), 16u);
}

TEST(EngineLibrary, AFailureIsRememberedWithoutTryingAgain) {
  std::string dir = qtest::NamedDirectory("libraries", true);
  // A library that lacks the entries: the first missing one ends the binding.
  std::filesystem::copy_file(LIBRARY_WITHOUT_ENTRIES, dir + "/libabcudp.so");
  struct Case {
    const char* application;
    const char* trace;
  } cases[] = {
      {"NOP", "Failed to load shared library"},
      {"ABC", "Failed to find QAV0_IsThisFullyQualifiedName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    qtest::TraceCapture trace;
    EngineLibrary library(dir);
    EXPECT_EQ(library.registerLibrary(c.application), EngineLibrary::kFailed);
    EXPECT_TRUE(trace.Has(c.trace));
    EXPECT_EQ(trace.Count("Prepairing to load shared library " + dir + "/lib"), 1);
    // Even with the real library in place now, nothing is loaded again.
    std::filesystem::copy_file(BuildLibraries() + "/libxdpudp.so",
                               dir + "/lib" + std::string("nop") + "udp.so",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(library.registerLibrary(c.application), EngineLibrary::kFailed);
    EXPECT_EQ(trace.Count("Prepairing"), 1);
    std::filesystem::remove(dir + "/libnopudp.so");
  }
}

TEST(EngineLibrary, MillisecondStampIsThePositionInTheMinute) {
  std::tm at{};
  at.tm_hour = 12;
  at.tm_min = 0;
  at.tm_sec = 59;
  EXPECT_EQ(MillisecondStampOf(at, 999), 59999u);
  at.tm_min = 1;
  at.tm_sec = 0;
  EXPECT_EQ(MillisecondStampOf(at, 0), 0u);
  at.tm_sec = 60;  // a leap second stays within the minute's range
  EXPECT_LT(MillisecondStampOf(at, 500), 60000u);
  EXPECT_LT(ZJHelper_GetMillisecondStamp(), 60000u);
}

}  // namespace
}  // namespace gnxhost
