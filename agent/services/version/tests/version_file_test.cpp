// The version files: each test writes its own installation under QUENDAL_HOME and reads
// it back through the reader and through the node identity call that uses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qgn/node.h"
#include "qgn/win_version_file.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

namespace fs = std::filesystem;

// An installation of its own: QUENDAL_HOME points at it while the object lives.
class Installation {
 public:
  explicit Installation(const std::string& home = qtest::FreshDirectory("version"))
      : home_(home) {
    setenv("QUENDAL_HOME", home_.c_str(), 1);
  }
  ~Installation() { unsetenv("QUENDAL_HOME"); }
  // Writes a version file of the installation.
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories(Directory());
    std::ofstream(Directory() / name, std::ios::binary) << text;
  }
  fs::path Directory() const { return fs::path(home_) / "INSTALLMOVANTA" / "VER"; }

 private:
  std::string home_;
};

TEST(VersionFile, FileNamesAndPathsUnderTheHome) {
  Installation install;
  WINVersionFile reader("UX");
  ASSERT_EQ(0u, reader.ProcessStatus());
  EXPECT_STREQ("KUXWIRZD.VER", reader.AgentFile());
  EXPECT_STREQ("QBSWIRZD.VER", reader.CommonFile());
  EXPECT_STREQ("QCLWICLI.VER", reader.GlobalFile());
  EXPECT_EQ((install.Directory() / "KUXWIRZD.VER").string(), reader.AgentPath());
  EXPECT_EQ((install.Directory() / "QBSWIRZD.VER").string(), reader.CommonPath());
  EXPECT_EQ((install.Directory() / "QCLWICLI.VER").string(), reader.GlobalPath());
}

TEST(VersionFile, AgentFileRecords) {
  const std::string overlong = std::string(255, '#') + "VRMF=99999999\nVRMF=06200001\n";
  struct Case {
    const char* name;
    const char* text;  // null: no agent file
    int result;
    const char* version;
    const char* level;
  } cases[] = {
      {"both keys", "VRMF=06200001\nPlatformArch=WINNT\n", 0, "06.20.00", "A=01:WINNT"},
      {"no platform line", "VRMF=06200001\n", 0, "06.20.00", "A=01:WINNT"},
      {"keys reversed, other lines around",
       "# built\nPlatformArch=LINUX\nNAME=x\nVRMF=07010203\nEND\n", 0, "07.01.02", "A=03:LINUX"},
      {"no newline at the end", "PlatformArch=sunos5\r\nVRMF=06200001", 0, "06.20.00",
       "A=01:sunos5"},
      {"digits after the eighth ignored", "VRMF=0620000199\nPlatformArch=X\n", 0, "06.20.00",
       "A=01:X"},
      {"platform code cut to 19", "PlatformArch=ABCDEFGHIJKLMNOPQRSTUVWXYZ\nVRMF=06200001\n", 0,
       "06.20.00", "A=01:ABCDEFGHIJKLMNOPQRS"},
      // A line longer than a record is read in pieces; its rest is no record of its own.
      {"overlong line first", overlong.c_str(), 0, "06.20.00", "A=01:WINNT"},
      {"VRMF too short", "VRMF=0620\nPlatformArch=WINNT\n", 1, "", ""},
      {"VRMF not digits", "VRMF=06a00001\n", 1, "", ""},
      {"no VRMF line", "PlatformArch=WINNT\n", 1, "", ""},
      {"empty file", "", 1, "", ""},
      {"no agent file", nullptr, 1, "", ""},
  };
  for (const Case& c : cases) {
    Installation install;
    if (c.text != nullptr) install.Write("KUXWIRZD.VER", c.text);
    WINVersionFile reader("UX");
    char buffer[16] = "garbage";
    EXPECT_EQ(c.result, reader.GetVersion(buffer, sizeof buffer)) << c.name;
    EXPECT_STREQ(c.result == 0 ? c.version : "", buffer) << c.name;
    EXPECT_STREQ(c.level, reader.AgentLevel()) << c.name;
  }
}

TEST(VersionFile, CommonAndGlobalLevelsFollowAGoodAgentFile) {
  struct Case {
    const char* name;
    const char* agent;   // null: none
    const char* common;  // null: none
    const char* global;  // null: none
    int result;
    const char* commonLevel;
    const char* globalLevel;
  } cases[] = {
      {"all three", "VRMF=06200001\n", "VRMF=06200003\nPlatformArch=TESTPLAT\n",
       "PlatformArch=LINUX\nVRMF=06100204\n", 0, "C=06.20.00.03:TESTPLAT", "G=06.10.02.04:LINUX"},
      {"no common file", "VRMF=06200001\n", nullptr, "VRMF=06100204\n", 0, "", "G=06.10.02.04:WINNT"},
      {"no global file", "VRMF=06200001\n", "VRMF=06200003\n", nullptr, 0, "C=06.20.00.03:WINNT", ""},
      {"bad common file", "VRMF=06200001\n", "VRMF=062\n", "VRMF=06100204\n", 0, "", "G=06.10.02.04:WINNT"},
      // The platform of one file never carries over to the next.
      {"platform without version", "VRMF=06200001\n", "PlatformArch=ONLYHERE\n", "VRMF=06100204\n", 0,
       "", "G=06.10.02.04:WINNT"},
      {"no agent file: the others are not read", nullptr, "VRMF=06200003\n", "VRMF=06100204\n", 1,
       "", ""},
  };
  for (const Case& c : cases) {
    Installation install;
    if (c.agent != nullptr) install.Write("KUXWIRZD.VER", c.agent);
    if (c.common != nullptr) install.Write("QBSWIRZD.VER", c.common);
    if (c.global != nullptr) install.Write("QCLWICLI.VER", c.global);
    WINVersionFile reader("UX");
    char buffer[9];
    EXPECT_EQ(c.result, reader.GetVersion(buffer, sizeof buffer)) << c.name;
    EXPECT_STREQ(c.commonLevel, reader.CommonVersion()) << c.name;
    EXPECT_STREQ(c.globalLevel, reader.GlobalVersion()) << c.name;
  }
}

TEST(VersionFile, CallerBuffer) {
  Installation install;
  install.Write("KUXWIRZD.VER", "VRMF=06200001\n");
  WINVersionFile reader("UX");
  char buffer[9];
  EXPECT_EQ(1, reader.GetVersion(nullptr, 9));
  EXPECT_EQ(1, reader.GetVersion(buffer, 8));
  EXPECT_STREQ("", reader.Version());  // nothing was read
  EXPECT_EQ(0, reader.GetVersion(buffer, 9));
  EXPECT_STREQ("06.20.00", buffer);
}

TEST(VersionFile, HomeAndPathLimits) {
  // The version directory adds a separator and 19 characters to the home directory, a file
  // name 12 more.
  auto homeOf = [](size_t length) {
    std::string base = qtest::FreshDirectory("versionlimits");
    std::string home = base + "/";
    while (home.size() < length) home += 'h';
    return home;
  };
  struct Case {
    const char* name;
    bool set;
    size_t homeLength;  // 0: the fresh directory as it is
    uint32_t status;
  } cases[] = {
      {"missing home", false, 0, 1},
      {"home of 256 characters", true, 256, 1},
      {"version directory over 255", true, 240, 1},
      {"file path over 255", true, 230, 1},  // the directory fits, the file name does not
      {"file path of 255", true, 223, 0},
  };
  for (const Case& c : cases) {
    if (c.set) {
      std::string home = homeOf(c.homeLength);
      ASSERT_EQ(c.homeLength, home.size());
      setenv("QUENDAL_HOME", home.c_str(), 1);
    } else {
      unsetenv("QUENDAL_HOME");
    }
    qtest::TraceCapture trace("ERROR");
    WINVersionFile reader("UX");
    EXPECT_EQ(c.status, reader.ProcessStatus()) << c.name;
    char buffer[9];
    if (c.status != 0) {
      EXPECT_EQ(static_cast<int>(c.status), reader.GetVersion(buffer, sizeof buffer)) << c.name;
      EXPECT_TRUE(trace.Has("Unable to continue due to previous process status 1!")) << c.name;
      EXPECT_FALSE(trace.Has("opening file")) << c.name;  // no file is tried
    } else {
      EXPECT_EQ(255u, strlen(reader.AgentPath())) << c.name;
    }
    unsetenv("QUENDAL_HOME");
  }
}

TEST(VersionFile, HomeInEitherSeparatorForm) {
  std::string base = qtest::FreshDirectory("versionhome");
  for (const std::string& home : {base, base + "/", base + "\\"}) {
    Installation install(home);
    install.Write("KUXWIRZD.VER", "VRMF=06200001\n");
    WINVersionFile reader("UX");
    EXPECT_EQ(base + "/INSTALLMOVANTA/VER/KUXWIRZD.VER", reader.AgentPath()) << home;
    char buffer[9];
    EXPECT_EQ(0, reader.GetVersion(buffer, sizeof buffer)) << home;
  }
}

TEST(VersionFile, ShortVrmfIsTracedWithItsToken) {
  Installation install;
  install.Write("KUXWIRZD.VER", "VRMF=0620\n");
  qtest::TraceCapture trace("ERROR");
  WINVersionFile reader("UX");
  char buffer[9];
  EXPECT_EQ(1, reader.GetVersion(buffer, sizeof buffer));
  EXPECT_TRUE(trace.Has("Found unexpected string in type 1 token \"0620"));
  EXPECT_TRUE(trace.Has("Required string \"VRMF=\" not found!"));
}

// The node identity takes its version and patch levels from the files.
TEST(NodeVersionFromFiles, VersionAndPatchLevels) {
  Installation install;
  install.Write("KUXWIRZD.VER", "VRMF=06200001\nPlatformArch=WINNT\n");
  install.Write("QBSWIRZD.VER", "VRMF=06200003\nPlatformArch=TESTPLAT\n");
  install.Write("QCLWICLI.VER", "VRMF=06100204\n");
  char buffer[9];
  EXPECT_EQ(0, Novem_SetVersionUsingProduct("UX", buffer, sizeof buffer));
  EXPECT_STREQ("06.20.00", buffer);
  EXPECT_STREQ("06.20.00", Novem_GetVersion());
  EXPECT_STREQ("UX", Novem_GetProductName());
  EXPECT_STREQ("A=01:WINNT", Novem_GetProductLL());
  EXPECT_STREQ("C=06.20.00.03:TESTPLAT", Novem_GetCommonVRML());
  EXPECT_STREQ("G=06.10.02.04:WINNT", Novem_GetGlobalCommonVRML());
  EXPECT_STREQ("A=01:WINNT;C=06.20.00.03:TESTPLAT;G=06.10.02.04:WINNT;", Novem_GetPatchLevels());
}

TEST(NodeVersionFromFiles, RefusedInputAndMissingFiles) {
  Installation install;
  char buffer[9];
  // A buffer of 8 bytes is refused and leaves the version as it was.
  const std::string before = Novem_GetVersion();
  EXPECT_EQ(1, Novem_SetVersionUsingProduct("UX", buffer, 8));
  EXPECT_EQ(before, Novem_GetVersion());
  EXPECT_EQ(1, Novem_SetVersionUsingProduct("UXY", buffer, sizeof buffer));
  EXPECT_EQ(1, Novem_SetVersionUsingProduct("UX", nullptr, 9));
  // Without a version file the version is unknown.
  EXPECT_EQ(1, Novem_SetVersionUsingProduct("UX", buffer, sizeof buffer));
  EXPECT_STREQ("XX.XX.XX", Novem_GetVersion());
  EXPECT_STREQ("", Novem_GetPatchLevels());
}

}  // namespace
