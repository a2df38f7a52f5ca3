// The main of every test program: Google Test's own, plus a record of the cases that
// skipped themselves (a missing tool, no network namespace, no rights), so that a skip
// is never mistaken for a pass.
//
// Each skipped case prints "SKIPPED <suite>.<case>: <reason>" and appends that line to
// the file QUENDAL_SKIP_LOG names, which `make test` shows at the end of the run. Under
// CI (CI=true) a program with a skipped case fails, with the reason in its output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qtest/child_entry.h"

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

// A child entry as the one case of this run.
class ChildCase : public testing::Test {
 public:
  explicit ChildCase(qtest::ChildBody body) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  qtest::ChildBody body_;
};

// With "--child NAME" first: registers that entry as the case Child.NAME and selects
// it alone. 0 when there is no such option, -1 for an unknown entry.
int SelectChild(int* argc, char** argv, std::string* filter) {
  if (*argc < 3 || std::strcmp(argv[1], "--child") != 0) return 0;
  auto entry = qtest::ChildEntries().find(argv[2]);
  if (entry == qtest::ChildEntries().end()) {
    std::fprintf(stderr, "no child entry %s in this program\n", argv[2]);
    return -1;
  }
  qtest::ChildBody body = entry->second;
  testing::RegisterTest("Child", argv[2], nullptr, nullptr, __FILE__, __LINE__,
                        [body]() -> testing::Test* { return new ChildCase(body); });
  *filter = std::string("--gtest_filter=Child.") + argv[2];
  argv[2] = filter->data();
  for (int i = 1; i + 1 < *argc; ++i) argv[i] = argv[i + 1];
  --*argc;
  argv[*argc] = nullptr;
  return 1;
}

}  // namespace

// What the leak check at exit of the sanitizer tree passes over. The system resolver keeps
// a thread's copy of the name-server addresses in that thread's resolver state, and frees
// it after the sanitizer has stopped looking at the ending thread. A thread that ends
// while the process exits (a call that the exit's shutdown ends) leaves that copy
// reachable from nowhere the check looks: the resolver's own memory, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__res_context_send\n"; }

int main(int argc, char** argv) {
  std::string child_filter;
  if (SelectChild(&argc, argv, &child_filter) < 0) return 127;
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
