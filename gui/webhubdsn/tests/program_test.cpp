// The real webhubdsn without a display: "-?" prints its options on standard output, a run
// that shows dialogs says there is no display and ends with 2 (never aborts).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

namespace fs = std::filesystem;

// The code stays -1 if the program could not be started or its output not read; err is then empty
// too.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Removes the display variables with env, then lets a shell send standard error to a file, so that
// Exchange collects standard output alone. In the shell $0 is the program and $1 the file; after
// the shift "$@" holds just the options, for example "-?". The exec makes the exit code that of
// the program.
Ran RunWithoutDisplay(const fs::path& root, const std::vector<std::string>& options) {
  const fs::path err = root / "stderr.txt";
  std::vector<std::string> words = {"env",
                                    "-u",
                                    "DISPLAY",
                                    "-u",
                                    "WAYLAND_DISPLAY",
                                    "-u",
                                    "QT_QPA_PLATFORM",
                                    "QUENDAL_REGISTRY_DB=" + (root / "registry.db").string(),
                                    "QUENDAL_HOME=" + (root / "home").string(),
                                    "/bin/sh",
                                    "-c",
                                    "err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\"",
                                    WEBHUBDSN_PROGRAM,
                                    err.string()};
  words.insert(words.end(), options.begin(), options.end());
  qtest::ChildProcess child(words);
  Ran ran;
  if (!child.started() || !child.Exchange("", &ran.out, 60)) return ran;
  ran.code = child.Finish(30);
  // Read only after Finish, when the program has ended and the file is complete.
  std::ifstream in(err);
  ran.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return ran;
}

TEST(WebhubdsnProgram, WithoutADisplayTheOptionsPrintAndDialogsSaySo) {
  const fs::path root = qtest::TestCaseRoot();
  // Clears what an earlier run of the test left, so that no old registry or error text is read.
  fs::remove_all(root);
  fs::create_directories(root / "home");
  Ran help = RunWithoutDisplay(root, {"-?"});
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_NE(help.out.find("Available Options:"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-b\t\tBatch mode"), std::string::npos) << help.out;
  // An empty command line and one with only a name both lack -b, so both lead to dialogs.
  for (const std::vector<std::string>& dialogs :
       {std::vector<std::string>{}, std::vector<std::string>{"-dPortal"}}) {
    Ran ran = RunWithoutDisplay(root, dialogs);
    EXPECT_EQ(ran.code, 2) << ran.err;
    EXPECT_NE(ran.err.find("webhubdsn: this command line opens a window or dialog, and there is "
                           "no display"),
              std::string::npos)
        << ran.err;
  }
}

}  // namespace
