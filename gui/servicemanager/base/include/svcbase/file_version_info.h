// Version information of a program or library file. ELF files carry none, so the build
// writes it beside the file as <file>.version:
//   FileVersion=6.30.4.1
//   ProductVersion=6.30.4.1        (defaults to the file version)
//   Translation=0409 04e4          (language, code page; hexadecimal)
//   ProductName=...                (any other Key=Value line is a string value)
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace svcbase {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;
constexpr std::size_t kMaxVersionLineBytes = 4096;

// The 52-byte fixed file-information record.
struct FixedFileInfo {
  uint32_t signature = 0;
  uint32_t structVersion = 0;
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  uint32_t fileDateMS = 0;
  uint32_t fileDateLS = 0;
};
static_assert(sizeof(FixedFileInfo) == 52);

// A version resource read from the text of a version file: blocks by path, such as
// "\\StringFileInfo\\040904e4\\ProductName".
struct VersionResource {
  std::optional<FixedFileInfo> fixed;
  std::optional<std::pair<uint16_t, uint16_t>> translation;  // language, code page
  std::map<std::string, std::string> strings;
};

// Empty for a text over the size limits or without a file version.
std::optional<VersionResource> ParseVersionText(std::string_view text);

class CFileVersionInfo {
 public:
  // With isPath, name is the file; otherwise a module loaded into this process (empty:
  // the program itself). True when the record's signature is the fixed one.
  bool Create(const std::string& name, bool isPath);
  std::string GetValue(const std::string& key) const;

  const FixedFileInfo& fixedInfo() const { return fixed_; }
  uint16_t language() const { return language_; }
  uint16_t codePage() const { return codePage_; }

 private:
  FixedFileInfo fixed_{};
  std::optional<VersionResource> data_;
  uint16_t language_ = 0;
  uint16_t codePage_ = 1252;
};

}  // namespace svcbase
