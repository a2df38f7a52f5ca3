// The path helper and shell quoting.
#include "qfn/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qfn/safety.h"

namespace {

namespace fs = std::filesystem;

// A drive letter with its colon is dropped and backslashes become slashes, with a doubled
// backslash giving a single slash. A path relative to a drive stays relative: "d:rel" becomes
// "rel".
TEST(QfnPath, WindowsFormsBecomeNative) {
  struct Case {
    const char* given;
    const char* native;
  } cases[] = {
      {"C:\\logs\\x.log", "/logs/x.log"}, {"etc\\qtr.env", "etc/qtr.env"}, {"\\\\a\\\\b", "/a/b"},
      {"/already/native", "/already/native"}, {"mixed\\and/forward", "mixed/and/forward"},
      {"d:rel", "rel"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(qfn::NativePath(c.given), c.native) << c.given;
}

// The settings are changed between calls within one process, so the functions must read them anew
// each time instead of keeping the first answer. Both are cleared first, so that values from
// outside cannot hide the defaults, and again at the end for the tests that follow.
TEST(QfnPath, HomeAndLibraryDirectoryFollowTheirSettings) {
  unsetenv("QUENDAL_HOME");
  unsetenv("QUENDAL_LIB_DIR");
  EXPECT_EQ(qfn::HomeDirectory(), "/opt/quendal");
  EXPECT_EQ(qfn::LibraryDirectory(), "/opt/quendal/lib");
  setenv("QUENDAL_HOME", "/srv/q/", 1);
  // The trailing slash of the setting is removed, so joined paths do not get a double one.
  EXPECT_EQ(qfn::HomeDirectory(), "/srv/q");
  EXPECT_EQ(qfn::InstallPath("config\\agent.env"), "/srv/q/config/agent.env");
  // A leading slash does not make the path absolute here; it is still placed under the home
  // directory.
  EXPECT_EQ(qfn::InstallPath("/config/agent.env"), "/srv/q/config/agent.env");
  setenv("QUENDAL_LIB_DIR", "/other/lib", 1);
  // The library setting wins over the lib directory below QUENDAL_HOME, which is still set at this
  // point.
  EXPECT_EQ(qfn::LibraryDirectory(), "/other/lib");
  unsetenv("QUENDAL_HOME");
  unsetenv("QUENDAL_LIB_DIR");
}

TEST(QfnPath, LoadedLibraryDirectoryHoldsTheBaseLibraryWhateverTheSettingsSay) {
  setenv("QUENDAL_LIB_DIR", "/other/lib", 1);
  const std::string directory = qfn::LoadedLibraryDirectory();
  // Cleared before the first assertion, since a failing ASSERT leaves the test at once and would
  // leave the setting behind.
  unsetenv("QUENDAL_LIB_DIR");
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.front(), '/');
  EXPECT_NE(directory.back(), '/');
  EXPECT_TRUE(fs::exists(fs::path(directory) / "libqfn.so")) << directory;
}

// Builds a small tree for each test: a base directory, a directory outside it, links that stay in,
// lead out or point at nothing, and a sibling whose name starts like the base.
class QfnResolveUnder : public testing::Test {
 protected:
  void SetUp() override {
    // QUENDAL_TEST_ROOT must be set, because a path cannot be made from a null pointer. The
    // process id in the name keeps test processes that run at the same time out of each other's
    // trees.
    root_ = fs::path(std::getenv("QUENDAL_TEST_ROOT")) / ("resolve" + std::to_string(getpid()));
    // Process ids are used again, so a tree left by an earlier run is removed first; otherwise
    // creating the links would fail on names that exist.
    fs::remove_all(root_);
    fs::create_directories(root_ / "base" / "sub");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "base" / "sub" / "file.txt") << "x";
    fs::create_symlink(root_ / "outside", root_ / "base" / "escape");
    fs::create_symlink(root_ / "base" / "sub", root_ / "base" / "inner");
    fs::create_symlink(root_ / "outside" / "not-yet", root_ / "base" / "dangling");
    fs::create_directories(root_ / "base2");
  }
  // Links are removed as links; their targets are not followed.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(QfnResolveUnder, AcceptsInsideRefusesEscapes) {
  std::string base = (root_ / "base").string();
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {"sub/file.txt", true},
      {"sub\\file.txt", true},
      {"new/not/yet.txt", true},                     // need not exist
      {"inner/file.txt", true},                       // a link that stays inside
      {"escape/x.txt", false},                        // a link that leads out
      {"dangling", false},                            // would create a file outside
      {"sub/../../outside", false},                   // ".." is refused outright
      {"..", false},
      {(root_ / "base" / "sub").string(), true},      // absolute, inside
      {(root_ / "base2" / "x").string(), false},      // a sibling with the same prefix
      {"/etc/passwd", false},
      {"", false},
  };
  // The base2 row is the reason why comparing plain text is not enough: its path begins with the
  // very characters of base, yet lies beside it, so the match has to end at a whole path
  // component.
  for (const Case& c : cases) {
    std::string resolved;
    EXPECT_EQ(qfn::ResolveUnder(c.path, base, &resolved), c.inside) << c.path;
    if (c.inside) {
      // The base is made canonical for the comparison because the resolved path has its links
      // replaced, and the test root itself may be reached through a link.
      EXPECT_EQ(resolved.rfind(fs::canonical(base).string(), 0), 0u) << resolved;
    }
  }
}

// Opening beneath a directory: the kernel's confined open and the walk that stands in for
// it on older kernels refuse the same things with the same errors.
TEST_F(QfnResolveUnder, OpenBeneathRefusesLinksAndWaysOut) {
  // An O_PATH descriptor is enough as a starting point for opening relative paths; it cannot be
  // used to read the directory.
  int base = open((root_ / "base").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  struct Case {
    std::string path;
    int error;  // 0: opened
  } cases[] = {
      {"sub/file.txt", 0},
      {"./sub//file.txt", 0},
      {"sub", 0},
      {"inner/file.txt", ELOOP},  // even a link that stays inside
      {"escape/x.txt", ELOOP},
      {"dangling", ELOOP},
      {"sub/missing.txt", ENOENT},
      {"sub/file.txt/x", ENOTDIR},
      {"sub/../sub/file.txt", EXDEV},
      {"..", EXDEV},
      {(root_ / "base" / "sub" / "file.txt").string(), EXDEV},  // absolute
  };
  using Open = int (*)(int, std::string_view, int);
  // The casts give both functions the same pointer type, so one table of cases runs against each
  // of them.
  for (Open opener : {Open(qfn::OpenBeneath), Open(qfn::OpenBeneathByWalk)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path + (opener == Open(qfn::OpenBeneath) ? " (openat2)" : " (walk)"));
      errno = 0;
      int fd = opener(base, c.path, O_RDONLY);
      EXPECT_EQ(fd >= 0 ? 0 : errno, c.error);
      if (fd >= 0) {
        // The caller passed just O_RDONLY, so both openers must add close-on-exec themselves.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        close(fd);
      }
    }
  }
  close(base);
}

// Nothing is special to the shell within single quotes except the quote itself. It is written by
// closing the quotes, adding an escaped quote and opening them again, so it's becomes 'it'\''s'.
TEST(QfnSafety, ShellQuoteMakesOneWord) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"plain", "'plain'"}, {"", "''"}, {"a b", "'a b'"}, {"it's", "'it'\\''s'"},
      {"$(rm -rf /); `x` \"y\" \\", "'$(rm -rf /); `x` \"y\" \\'"},
  };
  for (const Case& c : cases) EXPECT_EQ(qfn::ShellQuote(c.text), c.quoted) << c.text;
}

TEST(QfnSafety, ShellQuoteSurvivesARealShell) {
  const std::string nasty = "a'b \"c\" $(echo no) `echo no` ; \\ *";
  // The format %s without a newline makes the output exactly the word the shell passed on.
  std::string command = "printf '%s' " + qfn::ShellQuote(nasty);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), nasty);
}

// Two secrets of different length must give the same mask, so the mask tells nothing about the
// length. An empty secret stays empty, which shows that none is set.
TEST(QfnSafety, MaskHidesContentAndLength) {
  EXPECT_EQ(qfn::MaskSecret("secret"), qfn::MaskSecret("a much longer secret"));
  EXPECT_EQ(qfn::MaskSecret("secret").find("secret"), std::string::npos);
  EXPECT_EQ(qfn::MaskSecret(""), "");
}

}  // namespace
