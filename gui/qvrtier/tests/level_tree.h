// Fixture trees of level files for the lister's tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qvrtier_test {

struct TreeFile {
  std::string path;  // relative to the tree's root; one ending in "/" is a directory
  std::string text;
};

inline void WriteTree(const std::filesystem::path& root, const std::vector<TreeFile>& files) {
  std::filesystem::create_directories(root);
  for (const TreeFile& file : files) {
    const std::filesystem::path path = root / file.path;
    if (!file.path.empty() && file.path.back() == '/') {
      std::filesystem::create_directories(path);
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << file.text;
  }
}

// The tree of the golden listing: level files in two levels of subdirectories and in the
// root, names in both cases, a file that shows nothing, and files that are no level files.
inline std::vector<TreeFile> GoldenTree() {
  return {
      {"Vantor.lvl", "Sarvik Vantor Core\nBuild 0412 Level B217\n\n[Files]\nqvrcore.so\n"},
      {"agents/Alpha.LVL",
       "  Alpha Agent  \r\n\r\n\tDriver QA B310 Size 4 Built 2026/11/02 10:00:00\r\n"},
      {"agents/beta.lvl", "\n   \n[Only]\nnothing shown\n"},
      {"agents/nested/deep.lvl", "Deep Component"},
      {"Brokers/x.lvl", "Broker\nLevel 7\n"},
      {"notes.txt", "Not a level file\n"},
      {"readme.lvl.bak", "Not a level file either\n"},
  };
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qvrtier_test
