// The inventory's readers, its display section and file sections for a fixed inventory,
// the file store, and a real gathering against the system's own tools.
#include "qvrlogin/sys_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "langkit/langkit.h"
#include "qfn/profile.h"
#include "qfn/system_error.h"
#include "qtest/case_directory.h"
#include "qvrlogin/gathering.h"
#include "qvrlogin/messages.h"
#include "qvrlogin/sys_info_file.h"
#include "tool_output.h"

namespace {

using qvrlogin_test::FirstWord;
using qvrlogin_test::Output;
namespace fs = std::filesystem;

qvrlogin::SysInfo FixedInventory() {
  qvrlogin::SysInfo info;
  info.hostName = "box7";
  info.hostAddress = "10.1.2.3";
  info.userName = "ada";
  info.administrator = true;
  qvrlogin::ReadKernelRelease("6.8.12-generic", info);
  info.osDescription = "Debian GNU/Linux 13 (trixie) 6.8.12-generic";
  info.processors = 8;
  info.processorIdentifier = "Family 6 Model 158 Stepping 10";
  info.vendorIdentifier = "GenuineIntel";
  info.processorName = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";
  info.totalPhysical = 16ULL << 30;
  info.availablePhysical = (9ULL << 30) + 12345;
  info.totalPageFile = 2ULL << 30;
  info.availablePageFile = 1ULL << 20;
  info.totalVirtual = 1ULL << 47;
  info.availableVirtual = (1ULL << 47) - (300ULL << 20);
  return info;
}

TEST(QvrloginSysInfo, ReadersTakeTheSystemsTexts) {
  const struct {
    const char* release;
    int major, minor, build;
  } releases[] = {{"6.8.12-generic", 6, 8, 12},
                  {"5.15.0-105-generic", 5, 15, 0},
                  {"6.1", 6, 1, 0},
                  {"", 0, 0, 0},
                  {"4.19.325+deb10", 4, 19, 325}};
  for (const auto& r : releases) {
    qvrlogin::SysInfo info;
    qvrlogin::ReadKernelRelease(r.release, info);
    EXPECT_EQ(info.osMajor, r.major) << r.release;
    EXPECT_EQ(info.osMinor, r.minor) << r.release;
    EXPECT_EQ(info.osBuild, r.build) << r.release;
    EXPECT_EQ(info.servicePack, 0);
  }
  EXPECT_EQ(qvrlogin::PrettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 13\"\n"),
            "Debian GNU/Linux 13");
  EXPECT_EQ(qvrlogin::PrettyName("PRETTY_NAME=Plain\n"), "Plain");
  EXPECT_EQ(qvrlogin::PrettyName("NAME=x\n"), "");

  qvrlogin::SysInfo cpu;
  qvrlogin::ReadCpuInfo(
      "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 33\n"
      "model name\t: AMD Ryzen 9 5950X 16-Core Processor  \nstepping\t: 0\n"
      "cpu MHz\t\t: 3399.5\n\nprocessor\t: 1\nmodel name\t: Second\n",
      cpu);
  EXPECT_EQ(cpu.processorIdentifier, "Family 25 Model 33 Stepping 0");
  EXPECT_EQ(cpu.vendorIdentifier, "AuthenticAMD");
  EXPECT_EQ(cpu.processorName, "AMD Ryzen 9 5950X 16-Core Processor");
  EXPECT_EQ(cpu.processorMhz, 3400);
  // A processor that tells nothing of itself (some virtual machines and other kernels).
  qvrlogin::SysInfo bare;
  qvrlogin::ReadCpuInfo("processor\t: 0\nmodel name\t:\n", bare);
  EXPECT_EQ(bare.processorIdentifier, "Unavailable");
  EXPECT_EQ(bare.vendorIdentifier, "Unavailable");
  EXPECT_EQ(bare.processorName, "Unavailable");
  EXPECT_EQ(bare.processorMhz, 0);

  qvrlogin::SysInfo memory;
  qvrlogin::ReadMemInfo(
      "MemTotal:  1000 kB\nMemFree: 10 kB\nMemAvailable:  250 kB\n"
      "SwapTotal: 400 kB\nSwapFree: 100 kB\n",
      memory);
  EXPECT_EQ(memory.totalPhysical, 1024000u);
  EXPECT_EQ(memory.availablePhysical, 256000u);
  EXPECT_EQ(memory.totalPageFile, 409600u);
  EXPECT_EQ(memory.availablePageFile, 102400u);
  EXPECT_EQ(memory.memoryLoad, 75);
}

TEST(QvrloginSysInfo, DisplaySectionOfAFixedInventory) {
  EXPECT_EQ(qvrlogin::DisplaySection(FixedInventory()),
            "\r\nSYSTEM INFORMATION:\r\n"
            "\r\nLocal host name = box7"
            "\r\nLocal Host IP Address: 10.1.2.3\r\n"
            "\r\nLogged in user name: ada\r\n"
            "\r\nHas Admin Privileges? YES\r\n"
            "\r\nDebian GNU/Linux 13 (trixie) 6.8.12-generic build=12\r\n"
            "\r\nInternet Explorer is either not installed or not installed properly"
            "\r\nIE version: 0.0.0.0\r\n"
            "\r\nCPUs: 8\r\n"
            "\r\nTotal Physical memory = 16384M"
            "\r\nAvailable Physical memory = 9216M\r\n"
            "\r\nTotal Virtual memory = 134217728M"
            "\r\nAvailable Virtual memory = 134217428M\r\n"
            "\r\nTotal page memory = 2048M"
            "\r\nAvailable page memory = 1M\r\n"
            "\r\nCurrent JAVA version = No current version specified");
  qvrlogin::SysInfo plain = FixedInventory();
  plain.administrator = false;
  EXPECT_NE(qvrlogin::DisplaySection(plain).find("\r\nHas Admin Privileges? NO\r\n"),
            std::string::npos);
}

constexpr const char* kFixedFile =
    "[Helmora Sarvik SysInfo Version]\nVersion=1\n\n"
    "[Local Hostname]\nHost=box7\n\n"
    "[Local Host IP Address]\nIP Address=10.1.2.3\n\n"
    "[Windows OS]\nMajor Version=6\nMinor Version=8\nBuild Number=12\nService Pack=0\n"
    "Description=Debian GNU/Linux 13 (trixie) 6.8.12-generic\n\n"
    "[Internet Explorer]\nVersion=0.0.0.0\n"
    "Description=Internet Explorer is either not installed or not installed properly\n\n"
    "[JAVA]\nCurrent Version=No current version specified\n\n"
    "[Memory]\nPhysical=16384M\nAvailable Physical=9216M\nTotal Virtual=134217728M\n"
    "Available Virtual=134217428M\nTotal PageFile=2048M\nAvailable PageFile=1M\n\n"
    "[Processors]\nNumber=8\nSpeed=Value not stored\nCPU Identifier=Family 6 Model 158 Stepping "
    "10\n"
    "CPU Vendor Identifier=GenuineIntel\nCPU Name=Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n";

TEST(QvrloginSysInfo, FileSectionsOfAFixedInventory) {
  EXPECT_EQ(qvrlogin::SectionsText(qvrlogin::InventorySections(FixedInventory())), kFixedFile);
  qvrlogin::SysInfo fast = FixedInventory();
  fast.processorMhz = 3192;
  fast.hostAddress.clear();  // a host named by its address
  const std::string text = qvrlogin::SectionsText(qvrlogin::InventorySections(fast));
  EXPECT_NE(text.find("\nSpeed=3192MHz\n"), std::string::npos);
  EXPECT_NE(text.find("\nIP Address=\n"), std::string::npos);
}

TEST(QvrloginSysInfo, SaveWritesOwnerOnlyAndASecondSaveReplacesTheSections) {
  const fs::path folder = qtest::NamedDirectory("save", true);
  const fs::path file = folder / qvrlogin::kSysInfoFileName;
  std::ofstream(file) << "[Kept]\nnote=by hand\n\n[memory]\nPhysical=1M\n";
  ::chmod(file.c_str(), 0644);
  qvrlogin::SysInfo info = FixedInventory();
  auto saved = qvrlogin::SaveInventory(info, folder.string() + "/");
  ASSERT_EQ(saved.error, 0);
  ASSERT_EQ(saved.flushError, 0);
  EXPECT_EQ(saved.path, file.string());
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // A section of another name stays; one of the same name (any case) is replaced in place.
  EXPECT_EQ(qfn::GetProfileString(file, "Kept", "note", ""), "by hand");
  EXPECT_EQ(qfn::GetProfileString(file, "Memory", "Physical", ""), "16384M");
  EXPECT_EQ(qfn::GetProfileSectionNames(file).size(), 9u);
  info.hostName = "box8";
  info.processors = 12;
  saved = qvrlogin::SaveInventory(info, folder.string() + "/");
  ASSERT_EQ(saved.error + saved.flushError, 0);
  EXPECT_EQ(qfn::GetProfileString(file, "Local Hostname", "Host", ""), "box8");
  EXPECT_EQ(qfn::GetProfileString(file, "Processors", "Number", ""), "12");
  EXPECT_EQ(qfn::GetProfileSectionNames(file).size(), 9u);

  // A fresh folder: the file is made, and holds exactly the sections.
  const fs::path fresh = qtest::NamedDirectory("fresh", true);
  ASSERT_EQ(qvrlogin::SaveInventory(FixedInventory(), fresh.string() + "/").error, 0);
  EXPECT_EQ(qvrlogin_test::ReadFile(fresh / qvrlogin::kSysInfoFileName), kFixedFile);
}

TEST(QvrloginSysInfo, StoreReportsTheErrnoOfAFailedStep) {
  const fs::path folder = qtest::NamedDirectory("fail", true);
  qvrlogin::SysInfoFile missingFolder;
  EXPECT_EQ(missingFolder.Open((folder / "none" / "x.dat").string()), ENOENT);
  EXPECT_TRUE(missingFolder.Sections().empty());
  // A folder where the file should be: opened empty, but it cannot be replaced.
  fs::create_directory(folder / "dir.dat");
  qvrlogin::SysInfoFile store;
  ASSERT_EQ(store.Open((folder / "dir.dat").string()), 0);
  EXPECT_EQ(store.AddSection({"A", {{"k", "v"}}}), -1);
  EXPECT_EQ(store.AddSection({"a", {{"k", "w"}}}), 0);
  EXPECT_NE(store.Flush(), 0);
  // A FIFO planted at the path is read as no sections without waiting for a writer.
  const std::string fifo = (folder / "fifo.dat").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  qvrlogin::SysInfoFile planted;
  ASSERT_EQ(planted.Open(fifo), 0);
  EXPECT_TRUE(planted.Sections().empty());
}

TEST(QvrloginSysInfo, TheFileGoesBesideTheProgram) {
  EXPECT_EQ(qvrlogin::ProgramDirectory(),
            fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST(QvrloginSysInfo, MessagesComeFromTheCatalogue) {
  uint32_t status = 0;
  InitThreadNLS(nullptr, 0x402, &status);
  EXPECT_LE(status, 3u);
  EXPECT_EQ(qvrlogin::UnresolvedHostMessage("nohost"),
            "QMXCF6100E Unable to resolve host name: nohost");
  EXPECT_EQ(qvrlogin::WriteFailedMessage(), "QMXCF6101E WritePrivateProfileSection failed.");
  EXPECT_EQ(qvrlogin::WrittenMessage("/opt/x/qvrloginSysInfo.dat"),
            "Data successfully written to /opt/x/qvrloginSysInfo.dat");
}

}  // namespace
