// Change notification on a real directory: changes against time-outs, re-arming, and a
// close from another thread that wakes the waiter.
#include "filewatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "qtest/case_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(FileWatch, ChangesTimeOutsAndRearming) {
  std::string dir = qtest::NamedDirectory("watched", true);
  std::ofstream(dir + "/before.log") << "x\n";
  int handle = filewatch::OpenChangeNotification(dir.c_str());
  ASSERT_GT(handle, 0);
  auto start = Clock::now();
  EXPECT_EQ(filewatch::WaitForChange(handle, 100), filewatch::kTimedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));

  std::ofstream(dir + "/before.log", std::ios::app) << "appended\n";
  EXPECT_EQ(filewatch::WaitForChange(handle, 2000), filewatch::kChanged);
  EXPECT_EQ(filewatch::WaitForChange(handle, 0), filewatch::kChanged) << "until re-armed";
  EXPECT_TRUE(filewatch::RearmChangeNotification(handle));
  EXPECT_EQ(filewatch::WaitForChange(handle, 50), filewatch::kTimedOut);

  std::ofstream(dir + "/new.log") << "created\n";
  EXPECT_EQ(filewatch::WaitForChange(handle, 2000), filewatch::kChanged);
  EXPECT_TRUE(filewatch::RearmChangeNotification(handle));
  std::filesystem::remove(dir + "/new.log");
  EXPECT_EQ(filewatch::WaitForChange(handle, 2000), filewatch::kChanged);
  EXPECT_TRUE(filewatch::CloseChangeNotification(handle));
}

// A watch of one entry wakes for that entry's writes, its deletion and a file moved onto
// it, never for its neighbours; a file's creation, its close and its attributes are no
// change, for a watch of one entry or of all: its first write is.
TEST(FileWatch, AWatchOfOneEntryTakesOnlyThatEntrysChanges) {
  std::string dir = qtest::NamedDirectory("one_entry", true);
  std::ofstream(dir + "/mine.log") << "x\n";
  std::ofstream(dir + "/other.log") << "x\n";
  for (const char* entry : {"mine.log", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(entry != nullptr ? entry : "every entry");
    int handle = filewatch::OpenChangeNotification(dir.c_str(), entry);
    ASSERT_GT(handle, 0);
    std::ofstream(dir + "/new.log").close();
    std::filesystem::permissions(dir + "/mine.log", std::filesystem::perms::owner_all);
    EXPECT_EQ(filewatch::WaitForChange(handle, 100), filewatch::kTimedOut);
    if (entry != nullptr) {
      std::filesystem::rename(dir + "/mine.log", dir + "/mine.log.1");
      std::ofstream(dir + "/mine.log").close();  // a create rotation before its first line
      std::ofstream(dir + "/other.log", std::ios::app) << "neighbour\n";
      EXPECT_EQ(filewatch::WaitForChange(handle, 100), filewatch::kTimedOut);
    }
    EXPECT_TRUE(filewatch::RearmChangeNotification(handle));
    const struct {
      const char* what;
      std::function<void()> change;
    } changes[] = {
        {"a write", [&] { std::ofstream(dir + "/mine.log", std::ios::app) << "line\n"; }},
        {"a truncation", [&] { std::filesystem::resize_file(dir + "/mine.log", 0); }},
        {"a deletion", [&] { std::filesystem::remove(dir + "/mine.log"); }},
        {"a file moved onto it",
         [&] {
           std::ofstream(dir + "/staged.tmp") << "whole\n";
           std::filesystem::rename(dir + "/staged.tmp", dir + "/mine.log");
         }},
        {"a write to the file moved onto it",
         [&] { std::ofstream(dir + "/mine.log", std::ios::app) << "line\n"; }},
        {"a create rotation written before the watcher looks",
         [&] {
           std::filesystem::rename(dir + "/mine.log", dir + "/mine.log.2");
           std::ofstream(dir + "/mine.log") << "first\n";
         }},
        {"a write after that rotation",
         [&] { std::ofstream(dir + "/mine.log", std::ios::app) << "line\n"; }}};
    for (const auto& c : changes) {
      c.change();
      EXPECT_EQ(filewatch::WaitForChange(handle, 2000), filewatch::kChanged) << c.what;
      EXPECT_TRUE(filewatch::RearmChangeNotification(handle));
    }
    std::filesystem::remove(dir + "/new.log");
    std::filesystem::remove(dir + "/mine.log.1");
    std::filesystem::remove(dir + "/mine.log.2");
    EXPECT_TRUE(filewatch::CloseChangeNotification(handle));
  }
}

// The old name of a rotated file is no longer the entry's: its writer's last lines wake
// nobody who follows the name.
TEST(FileWatch, AWatchOfOneEntryLeavesTheFileRotatedAway) {
  std::string dir = qtest::NamedDirectory("rotated_away", true);
  std::ofstream(dir + "/mine.log") << "x\n";
  int handle = filewatch::OpenChangeNotification(dir.c_str(), "mine.log");
  ASSERT_GT(handle, 0);
  std::ofstream old(dir + "/mine.log", std::ios::app);
  std::filesystem::rename(dir + "/mine.log", dir + "/mine.log.1");
  std::ofstream(dir + "/mine.log").close();
  EXPECT_EQ(filewatch::WaitForChange(handle, 100), filewatch::kTimedOut);
  old << "late line\n" << std::flush;
  EXPECT_EQ(filewatch::WaitForChange(handle, 100), filewatch::kTimedOut);
  std::ofstream(dir + "/mine.log", std::ios::app) << "line\n";
  EXPECT_EQ(filewatch::WaitForChange(handle, 2000), filewatch::kChanged);
  EXPECT_TRUE(filewatch::CloseChangeNotification(handle));
}

// Neighbours written more often than the kernel queues events for one watch: a watch of
// one entry holds none of their events, so no lost queue wakes it as a change of every
// entry.
TEST(FileWatch, NeighboursWritesFillNoQueueOfAWatchOfOneEntry) {
  std::string dir = qtest::NamedDirectory("busy_neighbours", true);
  std::ofstream(dir + "/mine.log") << "x\n";
  long queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  int quiet = filewatch::OpenChangeNotification(dir.c_str(), "mine.log");
  ASSERT_GT(quiet, 0);
  {
    // Two neighbours in turn, since the kernel folds a repeated event into one.
    std::ofstream first(dir + "/a.log"), second(dir + "/b.log");
    for (long i = 0; i <= queued; ++i) {
      first << "a\n" << std::flush;
      second << "b\n" << std::flush;
    }
  }
  EXPECT_EQ(filewatch::WaitForChange(quiet, 0), filewatch::kTimedOut);
  std::ofstream(dir + "/mine.log", std::ios::app) << "line\n";
  EXPECT_EQ(filewatch::WaitForChange(quiet, 2000), filewatch::kChanged);
  EXPECT_TRUE(filewatch::CloseChangeNotification(quiet));
}

TEST(FileWatch, ASubdirectoryIsNotWatched) {
  std::string dir = qtest::NamedDirectory("outer", true);
  std::filesystem::create_directories(dir + "/inner");
  int handle = filewatch::OpenChangeNotification(dir.c_str());
  ASSERT_GT(handle, 0);
  std::ofstream(dir + "/inner/deep.log") << "x\n";
  EXPECT_EQ(filewatch::WaitForChange(handle, 100), filewatch::kTimedOut);
  EXPECT_TRUE(filewatch::CloseChangeNotification(handle));
}

TEST(FileWatch, ACloseFromAnotherThreadWakesTheWaiter) {
  std::string dir = qtest::NamedDirectory("closed", true);
  int handle = filewatch::OpenChangeNotification(dir.c_str());
  ASSERT_GT(handle, 0);
  auto start = Clock::now();
  std::thread closer([handle] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    filewatch::CloseChangeNotification(handle);
  });
  EXPECT_EQ(filewatch::WaitForChange(handle, 10000), filewatch::kClosed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  closer.join();
  EXPECT_EQ(filewatch::WaitForChange(handle, 0), filewatch::kClosed);
  EXPECT_FALSE(filewatch::RearmChangeNotification(handle));
  EXPECT_FALSE(filewatch::CloseChangeNotification(handle));
}

TEST(FileWatch, WhatCannotBeWatched) {
  EXPECT_EQ(filewatch::OpenChangeNotification(nullptr), -1);
  EXPECT_EQ(filewatch::OpenChangeNotification(""), -1);
  EXPECT_EQ(filewatch::OpenChangeNotification("/no/such/directory"), -1);
  std::string dir = qtest::NamedDirectory("plain", true);
  std::ofstream(dir + "/file") << "x";
  EXPECT_EQ(filewatch::OpenChangeNotification((dir + "/file").c_str()), -1) << "not a directory";
  EXPECT_EQ(filewatch::WaitForChange(123456, 0), filewatch::kClosed);
}

}  // namespace
