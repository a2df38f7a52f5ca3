// The double's report writer on a real pipe: lines come out whole, in the order each
// thread gave them, at once (no later write needed to push them out), all of them when
// the writer ends, and a reader that stops reading holds the writers back instead of
// growing the buffer.
#include "output_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace monitor {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(0, pipe2(fds, O_CLOEXEC)); }
  ~Pipe() {
    CloseWriteEnd();
    close(fds[0]);
  }
  void CloseWriteEnd() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  // What arrives within milliseconds, up to want bytes.
  std::string Read(size_t want, int milliseconds) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (text.size() < want) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd p{fds[0], POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      std::vector<char> chunk(65536);
      ssize_t n = read(fds[0], chunk.data(), std::min(chunk.size(), want - text.size()));
      if (n <= 0) break;
      text.append(chunk.data(), static_cast<size_t>(n));
    }
    return text;
  }
  // Everything up to the end of the output.
  std::string ReadToEnd() {
    std::string text;
    std::vector<char> chunk(65536);
    for (ssize_t n; (n = read(fds[0], chunk.data(), chunk.size())) > 0;)
      text.append(chunk.data(), static_cast<size_t>(n));
    return text;
  }
  int fds[2] = {-1, -1};
};

TEST(OutputWriter, LineComesOutWithoutAnotherWrite) {
  Pipe pipe;
  OutputWriter writer(pipe.fds[1]);
  writer.Write("SAMPLE node=\"N\" proxy=1\n");
  EXPECT_EQ("SAMPLE node=\"N\" proxy=1\n", pipe.Read(24, 5000));
  writer.Write("ROW 0 00\n");
  EXPECT_EQ("ROW 0 00\n", pipe.Read(9, 5000));
}

TEST(OutputWriter, ThreadsLinesWholeInOrderAndAllWrittenAtTheEnd) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  Pipe pipe;
  std::string output;
  std::thread reader([&] { output = pipe.ReadToEnd(); });
  {
    OutputWriter writer(pipe.fds[1], 4096);  // a small cap, so writers wait for room too
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kLines; ++i)
          writer.Write("T" + std::to_string(t) + " " + std::to_string(i) + " " +
                       std::string(static_cast<size_t>(i % 50), 'x') + "\n");
      });
    for (std::thread& thread : threads) thread.join();
  }
  pipe.CloseWriteEnd();
  reader.join();

  std::map<int, int> next;  // per thread, the line number expected next
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    int thread = -1, number = -1;
    char rest[64] = {};
    ASSERT_GE(sscanf(line.c_str(), "T%d %d %63s", &thread, &number, rest), 2) << line;
    EXPECT_EQ(next[thread], number) << line;
    EXPECT_EQ(std::string(static_cast<size_t>(number % 50), 'x'), rest) << line;
    next[thread] = number + 1;
  }
  ASSERT_EQ(static_cast<size_t>(kThreads), next.size());
  for (auto& [thread, count] : next) EXPECT_EQ(kLines, count) << "thread " << thread;
}

TEST(OutputWriter, ReaderThatStopsHoldsWritersBack) {
  Pipe pipe;
  // The pipe takes at most this much before the writer thread blocks in write.
  const int pipeSize = fcntl(pipe.fds[1], F_GETPIPE_SZ);
  ASSERT_GT(pipeSize, 0);
  constexpr size_t kCap = 8192;
  const std::string line(1023, 'r');
  auto writer = std::make_unique<OutputWriter>(pipe.fds[1], kCap);
  std::atomic<int> written{0};
  const int total = (pipeSize + static_cast<int>(kCap)) / 1024 + 64;
  std::thread producer([&] {
    for (int i = 0; i < total; ++i) {
      writer->Write(line + "\n");
      ++written;
    }
  });
  // Nobody reads: the producer stops near what the pipe and the buffer hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int stalled = written.load();
  EXPECT_LT(stalled, total);
  EXPECT_LE(static_cast<size_t>(stalled) * 1024, static_cast<size_t>(pipeSize) + 2 * kCap + 2048);
  // Reading again lets every line through.
  std::string output = pipe.Read(static_cast<size_t>(total) * 1024, 20000);
  producer.join();
  EXPECT_EQ(static_cast<size_t>(total) * 1024, output.size());
  EXPECT_EQ(total, written.load());
  writer.reset();
}

}  // namespace
}  // namespace monitor
