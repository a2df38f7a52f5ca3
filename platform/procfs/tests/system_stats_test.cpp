#include "procfs/system_stats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kStat[] =
    "cpu  100 5 30 800 20 1 2 3 0 0\n"
    "cpu0 60 5 20 400 10 1 1 2 0 0\n"
    "cpu1 40 0 10 400 10 0 1 1 0 0\n"
    "intr 12345 0 1 2\n"
    "ctxt 987654\n"
    "btime 1700000000\n"
    "processes 4321\n"
    "procs_running 3\n"
    "procs_blocked 0\n";

TEST(SystemStatTest, ReadsProcessorLinesAndCounts) {
  auto stat = procfs::ParseSystemStat(kStat);
  ASSERT_TRUE(stat);
  ASSERT_EQ(stat->cpus.size(), 3u);
  EXPECT_EQ(stat->cpus[0].name, "cpu");
  EXPECT_EQ(stat->cpus[2].name, "cpu1");
  EXPECT_EQ(stat->cpus[0].Total(), 100u + 5 + 30 + 800 + 20 + 1 + 2 + 3);
  EXPECT_EQ(stat->cpus[1].steal, 2u);
  EXPECT_EQ(stat->context_switches, 987654u);
  EXPECT_EQ(stat->processes_created, 4321u);
  EXPECT_EQ(stat->procs_running, 3u);
}

TEST(SystemStatTest, RefusesMalformedFiles) {
  const char* cases[] = {
      "",                                     // nothing
      "ctxt 5\n",                             // no sum line
      "cpu0 1 2 3 4\ncpu 1 2 3 4\n",          // a processor before the sum
      "cpu 1 2 3\n",                          // too few fields
      "cpu 1 2 x 4\n",                        // not a number
      "cpu 1 2 3 99999999999999999999999\n",  // beyond 64 bits
      "cpu 1 2 3 4\nctxt many\n",             // a count that is not a number
  };
  for (const char* text : cases) EXPECT_FALSE(procfs::ParseSystemStat(text)) << text;
}

TEST(SystemStatTest, AFileCutInsideALineKeepsWhatIsWhole) {
  // The kernel's text never ends in the middle of a number, but a cap can cut it.
  std::string cut = std::string(kStat).substr(0, std::string(kStat).find("cpu1") + 9);
  auto stat = procfs::ParseSystemStat(cut);
  EXPECT_FALSE(stat) << "a cut processor line has too few fields";
  auto whole =
      procfs::ParseSystemStat(std::string(kStat).substr(0, std::string(kStat).find("ctxt")));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->cpus.size(), 3u);
}

TEST(MeminfoTest, MultipliesKilobytesAndKeepsCounts) {
  auto info = procfs::ParseMeminfo(
      "MemTotal:       16000000 kB\n"
      "MemAvailable:    8000000 kB\n"
      "HugePages_Total:       7\n");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->at("MemTotal"), 16000000ull * 1024);
  EXPECT_EQ(info->at("MemAvailable"), 8000000ull * 1024);
  EXPECT_EQ(info->at("HugePages_Total"), 7u);
  for (const char* bad : {"MemTotal 5 kB\n", "MemTotal: 5 MB\n", "MemTotal: x kB\n", ":5\n",
                          "MemTotal: 99999999999999999 kB\n", ""})
    EXPECT_FALSE(procfs::ParseMeminfo(bad)) << bad;
}

TEST(NetDevTest, ReadsEachInterfaceAfterTheHeadings) {
  auto interfaces = procfs::ParseNetDev(
      "Inter-|   Receive                            |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
      "errs drop fifo colls carrier compressed\n"
      "    lo:  1000      10    0    0    0     0          0         0     1000      10    0 "
      "   0    0     0       0          0\n"
      "  eth0:5000 50 1 2 0 0 0 0 7000 70 3 4 0 0 0 0\n");
  ASSERT_TRUE(interfaces);
  ASSERT_EQ(interfaces->size(), 2u);
  const auto& eth = (*interfaces)[1];
  EXPECT_EQ(eth.name, "eth0");
  EXPECT_EQ(eth.rx_bytes, 5000u);
  EXPECT_EQ(eth.rx_errors, 1u);
  EXPECT_EQ(eth.rx_dropped, 2u);
  EXPECT_EQ(eth.tx_bytes, 7000u);
  EXPECT_EQ(eth.tx_packets, 70u);
  EXPECT_EQ(eth.tx_dropped, 4u);
  EXPECT_FALSE(procfs::ParseNetDev("eth0: 1 2 3\n"));
  EXPECT_FALSE(procfs::ParseNetDev("a b: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"));
}

TEST(LoadAverageAndUptimeTest, ReadTheirFields) {
  auto load = procfs::ParseLoadAverage("0.50 0.40 0.30 2/345 6789\n");
  ASSERT_TRUE(load);
  EXPECT_DOUBLE_EQ(load->one_minute, 0.5);
  EXPECT_EQ(load->runnable, 2u);
  EXPECT_EQ(load->threads, 345u);
  for (const char* bad : {"0.5 0.4 0.3\n", "0.5 0.4 0.3 2-345 1\n", "x 0.4 0.3 2/3 1\n"})
    EXPECT_FALSE(procfs::ParseLoadAverage(bad)) << bad;
  EXPECT_DOUBLE_EQ(*procfs::ParseUptime("12345.67 890.12\n"), 12345.67);
  EXPECT_FALSE(procfs::ParseUptime("-1 2\n"));
  EXPECT_FALSE(procfs::ParseUptime(""));
}

TEST(MountsTest, DecodesEscapedBlanksInMountPoints) {
  auto mounts = procfs::ParseMounts(
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /mnt/with\\040blank xfs rw 0 0\n"
      "/dev/sdc1 /mnt/trailing\\04 xfs rw 0 0\n");
  ASSERT_TRUE(mounts);
  ASSERT_EQ(mounts->size(), 3u);
  EXPECT_EQ((*mounts)[1].mount_point, "/mnt/with blank");
  EXPECT_EQ((*mounts)[1].type, "xfs");
  EXPECT_EQ((*mounts)[2].mount_point, "/mnt/trailing\\04") << "a cut escape stays as it is";
  EXPECT_FALSE(procfs::ParseMounts("/dev/sda1 /\n"));
}

TEST(SystemFilesTest, TheLiveFilesParse) {
  auto stat = procfs::ReadSystemStat();
  ASSERT_TRUE(stat);
  EXPECT_GE(stat->cpus.size(), 2u);
  auto memory = procfs::ReadMeminfo();
  ASSERT_TRUE(memory);
  EXPECT_GT(memory->count("MemAvailable"), 0u);
  EXPECT_TRUE(procfs::ReadNetDev());
  EXPECT_TRUE(procfs::ReadLoadAverage());
  EXPECT_TRUE(procfs::ReadUptime());
  auto mounts = procfs::ReadMounts();
  ASSERT_TRUE(mounts);
  EXPECT_FALSE(mounts->empty());
  auto space = procfs::ReadFileSystemSpace("/");
  ASSERT_TRUE(space);
  EXPECT_GE(space->total_bytes, space->free_bytes);
  EXPECT_FALSE(procfs::ReadFileSystemSpace("/no/such/directory"));
}

}  // namespace
