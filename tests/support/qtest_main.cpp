// The main of every test program: Google Test's own, plus a record of the cases that
// skipped themselves (a missing tool, no network namespace, no rights), so that a skip
// is never mistaken for a pass.
//
// Each skipped case prints "SKIPPED <suite>.<case>: <reason>" and appends that line to
// the file QUENDAL_SKIP_LOG names, which `make test` shows at the end of the run. Under
// CI (CI=true) a program with a skipped case fails, with the reason in its output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

class SkipRecorder : public testing::EmptyTestEventListener {
 public:
  int skipped() const { return skipped_; }

 private:
  void OnTestStart(const testing::TestInfo&) override { reason_.clear(); }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (result.skipped() && reason_.empty()) reason_ = result.message();
  }
  void OnTestEnd(const testing::TestInfo& info) override {
    if (!info.result()->Skipped()) return;
    ++skipped_;
    std::string reason = reason_.empty() ? "no reason given" : reason_;
    for (char& c : reason)
      if (c == '\n') c = ' ';
    const std::string line =
        std::string("SKIPPED ") + info.test_suite_name() + "." + info.name() + ": " + reason + "\n";
    std::fputs(line.c_str(), stderr);
    if (const char* log = std::getenv("QUENDAL_SKIP_LOG"); log != nullptr && *log != '\0') {
      // One write per line with O_APPEND: parallel test processes do not interleave.
      int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ssize_t written = write(fd, line.data(), line.size());
        (void)written;
        close(fd);
      }
    }
  }

  std::string reason_;
  int skipped_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto* recorder = new SkipRecorder;  // owned by the listener list
  testing::UnitTest::GetInstance()->listeners().Append(recorder);
  int status = RUN_ALL_TESTS();
  if (status == 0 && recorder->skipped() > 0 && UnderCi()) {
    std::fprintf(stderr, "%d test case(s) skipped: under CI a test that cannot run fails\n",
                 recorder->skipped());
    return 1;
  }
  return status;
}
