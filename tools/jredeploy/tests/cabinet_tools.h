// Real cabinet tools for the tests: a missing one fails the test with its package's name.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "qfn/spawn.h"

namespace jredeploy_test {

// The tool's path; a test failure and "" when it is not installed.
inline std::string Tool(const char* name) {
  int error = 0;
  const char* path = std::getenv("PATH");
  std::string found = qfn::FindProgram(name, path != nullptr ? path : "/usr/bin:/bin", &error);
  if (found.empty()) ADD_FAILURE() << name << " is not installed (Debian package " << name << ")";
  return found;
}

// Runs the words in directory; the exit status.
inline int RunTool(const std::vector<std::string>& words, const std::string& directory = "",
                   const std::vector<std::string>& environment = {}) {
  qfn::SpawnRequest request;
  request.program = words[0];
  request.argv = words;
  request.workingDirectory = directory;
  request.stderrFd = 2;
  if (!environment.empty()) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) all.push_back(*entry);
    all.insert(all.end(), environment.begin(), environment.end());
    request.environment = all;
  }
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return -1;
  int error = 0;
  std::optional<int32_t> code =
      qfn::WaitForExitCodeWithin(child.pid, std::chrono::seconds(60), &error);
  return code.value_or(-2);
}

struct FileState {
  std::string bytes;
  int64_t mtime;
  bool operator==(const FileState& other) const {
    return bytes == other.bytes && mtime == other.mtime;
  }
};

// Every regular file below root by its relative path, with its bytes and modification time.
inline std::map<std::string, FileState> TreeOf(const std::string& root) {
  std::map<std::string, FileState> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat info {};
    stat(entry.path().c_str(), &info);
    files[std::filesystem::relative(entry.path(), root).string()] = {bytes, info.st_mtime};
  }
  return files;
}

// A fixture tree: subdirectories, a read-only file, even-second times (the cabinet keeps
// two-second steps). The relative names of its files.
inline std::vector<std::string> MakeFixtureTree(const std::string& root) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"bin/java", std::string(70000, 'j') + "end"},
      {"lib/rt/classes.txt", "class list\n"},
      {"lib/readonly.cfg", "frozen=1\n"},
      {"README", ""},
  };
  std::vector<std::string> names;
  int64_t when = 1700000000;  // an even number of seconds
  for (const auto& [name, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
    std::ofstream(root + "/" + name, std::ios::binary) << text;
    when += 86400 * 3 + 3600 + 62;
    const timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, (root + "/" + name).c_str(), times, 0);
    names.push_back(name);
  }
  chmod((root + "/lib/readonly.cfg").c_str(), 0444);
  return names;
}

// One file of a hand-made cabinet: its name and its range of the folder's bytes.
struct CabinetEntry {
  std::string name;
  uint32_t offset;
  uint32_t length;
};

// A cabinet written byte by byte as the format lays it out, not by a cabinet tool, so that
// its files may name any ranges: one folder holding data stored as it is (in blocks of
// 32 KiB without checksums), the files dated 1 January 2020.
inline std::string HandMadeCabinet(const std::vector<CabinetEntry>& entries,
                                   const std::string& data) {
  auto put16 = [](std::string& out, uint16_t value) {
    uint8_t bytes[2];
    qfn::StoreLE16(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 2);
  };
  auto put32 = [](std::string& out, uint32_t value) {
    uint8_t bytes[4];
    qfn::StoreLE32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
  };
  constexpr size_t kHeader = 36, kFolder = 8, kBlock = 32768;
  std::string files;
  for (const CabinetEntry& entry : entries) {
    put32(files, entry.length);
    put32(files, entry.offset);
    put16(files, 0);                                // the first folder
    put16(files, (2020 - 1980) << 9 | 1 << 5 | 1);  // 2020-01-01
    put16(files, 0);                                // 00:00:00
    put16(files, 0x20);                             // archive
    files += entry.name + '\0';
  }
  std::string blocks;
  uint16_t blockCount = 0;
  for (size_t at = 0; at < data.size(); at += kBlock, ++blockCount) {
    const std::string piece = data.substr(at, kBlock);
    put32(blocks, 0);  // no checksum
    put16(blocks, static_cast<uint16_t>(piece.size()));
    put16(blocks, static_cast<uint16_t>(piece.size()));
    blocks += piece;
  }
  const size_t dataStart = kHeader + kFolder + files.size();
  std::string cabinet = "MSCF";
  put32(cabinet, 0);
  put32(cabinet, static_cast<uint32_t>(dataStart + blocks.size()));
  put32(cabinet, 0);
  put32(cabinet, kHeader + kFolder);  // the first file entry
  put32(cabinet, 0);
  cabinet += '\3';  // version 1.3
  cabinet += '\1';
  put16(cabinet, 1);  // folders
  put16(cabinet, static_cast<uint16_t>(entries.size()));
  put16(cabinet, 0);  // flags
  put16(cabinet, 0x4A52);
  put16(cabinet, 0);
  put32(cabinet, static_cast<uint32_t>(dataStart));
  put16(cabinet, blockCount);
  put16(cabinet, 0);  // stored
  return cabinet + files + blocks;
}

}  // namespace jredeploy_test
