// The unmatch log's worker on real files: order, cut texts, a missing directory, a stop
// with records still queued, the queue's cap, and paths that are no regular file.
#include "unmatch_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qtest/case_directory.h"

namespace xdpudp {
namespace {

namespace fs = std::filesystem;

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Queue(UnmatchLogBlock& block, const std::string& text) {
  WriteBufferToUnmatchLog(block, text.data(), text.size());
}

TEST(UnmatchLog, RecordsAreAppendedInOrderUpToAZeroByte) {
  std::string path = qtest::NamedDirectory("unmatch", true) + "/miss.log";
  std::ofstream(path) << "kept\n";
  UnmatchLogBlock block;
  initializeUnmatchLog(block, path.c_str());
  EXPECT_TRUE(block.UnmatchLogActive);
  Queue(block, "first");
  Queue(block, std::string("second\0hidden", 13));
  Queue(block, "third");
  shutdownUnmatchLog(block);
  EXPECT_FALSE(block.UnmatchLogActive);
  EXPECT_EQ(Content(path), "kept\nfirst\nsecond\nthird\n");
  shutdownUnmatchLog(block);  // a second stop finds nothing to do
}

TEST(UnmatchLog, AStopWritesEveryQueuedRecordThenEnds) {
  std::string path = qtest::NamedDirectory("unmatch", true) + "/miss.log";
  UnmatchLogBlock block;
  initializeUnmatchLog(block, path.c_str());
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    Queue(block, "record " + std::to_string(i));
    expected += "record " + std::to_string(i) + "\n";
  }
  shutdownUnmatchLog(block);
  EXPECT_EQ(Content(path), expected);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777 & ~0600, 0u) << "created for its owner only";

  UnmatchLogBlock idle;
  initializeUnmatchLog(idle, path.c_str());
  shutdownUnmatchLog(idle);  // an empty queue: the stop marker alone ends the worker
  EXPECT_EQ(Content(path), expected);
}

TEST(UnmatchLog, AFullQueueDropsAndCounts) {
  std::string path = qtest::NamedDirectory("unmatch", true) + "/miss.log";
  UnmatchLogBlock block;  // no worker yet: nothing leaves the queue
  for (size_t i = 0; i < UnmatchLogBlock::kQueueLimit + 25; ++i) Queue(block, "r");
  EXPECT_EQ(block.queue.size(), UnmatchLogBlock::kQueueLimit);
  EXPECT_EQ(block.dropped, 25u);
  initializeUnmatchLog(block, path.c_str());
  shutdownUnmatchLog(block);
  EXPECT_EQ(Content(path).size(), 2 * UnmatchLogBlock::kQueueLimit);
}

TEST(UnmatchLog, OnlyARegularFileIsWritten) {
  std::string directory = qtest::NamedDirectory("unmatch", true);
  std::string target = directory + "/target.log";
  std::ofstream(target) << "target\n";
  fs::create_symlink(target, directory + "/link.log");
  ASSERT_EQ(mkfifo((directory + "/fifo.log").c_str(), 0600), 0);
  fs::create_directory(directory + "/dir.log");
  for (std::string name : {"link.log", "fifo.log", "dir.log", "missing/miss.log"}) {
    SCOPED_TRACE(name);
    UnmatchLogBlock block;
    initializeUnmatchLog(block, (directory + "/" + name).c_str());
    Queue(block, "unmatched");
    shutdownUnmatchLog(block);  // returns: a FIFO without a reader never blocks the worker
  }
  EXPECT_EQ(Content(target), "target\n") << "a symbolic link is never followed";
  EXPECT_FALSE(fs::exists(directory + "/missing"));
}

TEST(UnmatchLog, ALongPathIsCut) {
  UnmatchLogBlock block;
  std::string path(700, 'p');
  initializeUnmatchLog(block, path.c_str());
  EXPECT_EQ(block.UnmatchLogPath.size(), UnmatchLogBlock::kPathLimit);
  shutdownUnmatchLog(block);
}

}  // namespace
}  // namespace xdpudp
