// Read-edit-replace under the file's lock: the edit sees the whole file, a refusal leaves
// it untouched, the backup keeps the old content, and writers in turn lose nothing.
#include "qfn/locked_file.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qfn/profile.h"
#include "qtest/test_directory.h"

namespace {

// Reads in binary mode, so the comparison is byte for byte. A file that cannot be opened gives
// empty text instead of an error.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LockedFile, EditsRefusalsBackupAndLimits) {
  const std::string directory = qtest::FreshDirectory("locked-file");
  const std::string path = directory + "/list.txt";
  // The unnamed stream is destroyed at the end of this statement, which closes the file and puts
  // its content in place before the first update reads it.
  std::ofstream(path) << "one\n";
  qfn::LockedFileOptions options;
  options.backup = directory + "/list.txt~";
  // The callback gets the current content, fills next and returns 0 to have it written. The first
  // edit turns one line into two, and the backup then holds the single line from before.
  EXPECT_EQ(qfn::UpdateLockedFile(path, options,
                                  [](const std::string& current, std::string* next) {
                                    *next = current + "two\n";
                                    return 0;
                                  }),
            0);
  EXPECT_EQ(Read(path), "one\ntwo\n");
  EXPECT_EQ(Read(options.backup), "one\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The options name no mode here, and the rewritten file ends up with 0640. The mask drops the
  // file type bits that st_mode also carries.
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // Any content already put in next is thrown away when the callback returns nonzero, and that
  // number, 3 here, comes back to the caller unchanged.
  EXPECT_EQ(qfn::UpdateLockedFile(path, options,
                                  [](const std::string&, std::string* next) {
                                    *next = "lost";
                                    return 3;
                                  }),
            3);
  EXPECT_EQ(Read(path), "one\ntwo\n");

  // The file is now 8 bytes long, two lines of four, so a limit of 4 refuses it with EFBIG
  // although the callback would return 0.
  options.maxBytes = 4;
  EXPECT_EQ(
      qfn::UpdateLockedFile(path, options, [](const std::string&, std::string*) { return 0; }),
      EFBIG);
  EXPECT_EQ(Read(path), "one\ntwo\n");
  EXPECT_EQ(qfn::UpdateLockedFile(directory + "/none", {},
                                  [](const std::string&, std::string*) { return 0; }),
            ENOENT);
}

// Runs body on a thread whose stack is only kStack bytes, as a service thread's is; a
// helper that puts a large buffer on its stack ends the process there.
void OnSmallStack(void (*body)(void*), void* argument) {
  // The size must not go below PTHREAD_STACK_MIN, or pthread_attr_setstacksize fails and the body
  // never runs.
  constexpr size_t kStack = 48 * 1024;
  // A thread's start routine takes one pointer, so function and argument travel together in this
  // struct. It lives on the caller's stack, which holds only because the thread is joined before
  // the function returns.
  struct Call {
    void (*body)(void*);
    void* argument;
  } call{body, argument};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* raw) -> void* {
                  auto* c = static_cast<Call*>(raw);
                  c->body(c->argument);
                  return nullptr;
                },
                &call),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Files of several read chunks, edited and read on a small stack.
TEST(LockedFile, FileHelpersRunOnASmallThreadStack) {
  struct Work {
    std::string list, profile;
    // Starts at -1 so that a body which never ran is not taken for a successful edit.
    int edited = -1;
    std::string profileValue;
  } work;
  const std::string directory = qtest::FreshDirectory("locked-file-stack");
  work.list = directory + "/list.txt";
  work.profile = directory + "/big.ini";
  // At 300 KiB the content is more than six times the 48 KiB stack, so it cannot be held there
  // whole.
  const std::string big(300 * 1024, 'x');
  std::ofstream(work.list) << big;
  // The wanted key stands behind the long filler line, so the reader has to get through all of it
  // to find the value.
  std::ofstream(work.profile) << "[s]\nfiller=" << big << "\nkey=found\n";
  OnSmallStack(
      [](void* raw) {
        // The results are only stored here; they are checked after the join, on the test's own
        // thread.
        auto* w = static_cast<Work*>(raw);
        w->edited =
            qfn::UpdateLockedFile(w->list, {}, [](const std::string& current, std::string* next) {
              *next = current + "end";
              return 0;
            });
        w->profileValue = qfn::GetProfileString(w->profile, "s", "key", "none");
      },
      &work);
  EXPECT_EQ(work.edited, 0);
  EXPECT_EQ(Read(work.list), big + "end");
  EXPECT_EQ(work.profileValue, "found");
}

// Eight writers append one x ten times each. If two of them read the same content, one append
// would overwrite the other and the final text would be shorter than 80.
TEST(LockedFile, WritersInTurnLoseNothing) {
  const std::string path = qtest::FreshDirectory("locked-file-writers") + "/count.txt";
  // The update answers ENOENT for a missing file, so an empty one must exist before the writers
  // start.
  std::ofstream(path) << "";
  qfn::LockedFileOptions options;
  options.backup = path + "~";
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&] {
      for (int n = 0; n < 10; ++n)
        EXPECT_EQ(qfn::UpdateLockedFile(path, options,
                                        [](const std::string& current, std::string* next) {
                                          *next = current + "x";
                                          return 0;
                                        }),
                  0);
    });
  // The threads use path and options by reference, so they must all end before either goes out of
  // scope.
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(Read(path), std::string(80, 'x'));
}

}  // namespace
