#include "svcbase/file_version_info.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "svcbase/module_name.h"

namespace svcbase {

namespace {

RAS1_EPB version_trace = {"file_version_info", __FILE__, "SVCPANEL", 0, 0};

std::string StringBlock(uint16_t language, uint16_t codePage) {
  char block[32] = {};
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", language, codePage);
  return block;
}

// "a.b.c.d" as the two 32-bit halves of a version number.
bool ParseVersionNumber(std::string_view text, uint32_t& high, uint32_t& low) {
  uint32_t parts[4] = {};
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < 4) {
    std::size_t digits = 0;
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 5) {
      value = value * 10 + static_cast<uint32_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 0xFFFF) return false;
    parts[count++] = value;
    if (at == text.size()) break;
    if (text[at] != '.') return false;
    ++at;
  }
  if (at != text.size()) return false;
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

bool ParseHex16(std::string_view text, uint16_t& value) {
  if (text.empty() || text.size() > 4) return false;
  uint32_t result = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  value = static_cast<uint16_t>(result);
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<VersionResource> ParseVersionText(std::string_view text) {
  if (text.size() > kMaxVersionFileBytes) {
    RAS1_Printf(&version_trace, __LINE__, "version file of %zu bytes ignored\n", text.size());
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  std::string productVersion;
  uint32_t fileMS = 0, fileLS = 0;
  bool haveFileVersion = false;
  VersionResource resource;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() > kMaxVersionLineBytes) {
      RAS1_Printf(&version_trace, __LINE__, "version file with a line of %zu bytes ignored\n",
                  line.size());
      return std::nullopt;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key(Trim(line.substr(0, equals)));
    std::string_view value = Trim(line.substr(equals + 1));
    if (key.empty()) continue;
    if (key == "Translation") {
      std::size_t blank = value.find_first_of(" \t");
      uint16_t language = 0, codePage = 0;
      if (blank != std::string_view::npos && ParseHex16(value.substr(0, blank), language) &&
          ParseHex16(Trim(value.substr(blank)), codePage))
        resource.translation = std::make_pair(language, codePage);
      continue;
    }
    if (key == "FileVersion") haveFileVersion = ParseVersionNumber(value, fileMS, fileLS);
    if (key == "ProductVersion") productVersion = value;
    values[key] = std::string(value);
  }
  if (!haveFileVersion) return std::nullopt;
  FixedFileInfo fixed;
  fixed.signature = kFixedInfoSignature;
  fixed.structVersion = 0x00010000;
  fixed.fileVersionMS = fixed.productVersionMS = fileMS;
  fixed.fileVersionLS = fixed.productVersionLS = fileLS;
  if (!productVersion.empty())
    ParseVersionNumber(productVersion, fixed.productVersionMS, fixed.productVersionLS);
  fixed.fileOS = 0x00040004;  // 32-bit Windows NT, as the readers of the record expect
  fixed.fileType = 1;         // an application
  resource.fixed = fixed;
  // The string values belong to the block of the file's translation, or of the default
  // one when it names none.
  uint16_t language = resource.translation ? resource.translation->first : 0;
  uint16_t codePage = resource.translation ? resource.translation->second : 1252;
  std::string block = StringBlock(language, codePage);
  for (auto& [key, value] : values) resource.strings[block + key] = std::move(value);
  return resource;
}

bool CFileVersionInfo::Create(const std::string& name, bool isPath) {
  codePage_ = 1252;
  language_ = 0;
  fixed_ = FixedFileInfo{};
  data_.reset();
  std::string file = isPath ? name : FindLoadedModule(name);
  if (file.empty()) return false;
  // Only a regular file: a FIFO or a device beside the module would hold the reader.
  const int fd = qfn::OpenRegularFile(file + ".version");
  if (fd < 0) return false;
  // One byte more than the largest version file, so that a larger one reads as too large.
  std::string text;
  const int error = qfn::ReadToEnd(fd, kMaxVersionFileBytes + 1, &text);
  ::close(fd);
  if (error != 0 && error != EFBIG) return false;
  data_ = ParseVersionText(text);
  if (!data_ || !data_->fixed) return false;
  fixed_ = *data_->fixed;
  if (data_->translation) {
    language_ = data_->translation->first;
    codePage_ = data_->translation->second;
  }
  return fixed_.signature == kFixedInfoSignature;
}

std::string CFileVersionInfo::GetValue(const std::string& key) const {
  if (!data_) return {};
  auto found = data_->strings.find(StringBlock(language_, codePage_) + key);
  return found == data_->strings.end() ? std::string() : found->second;
}

}  // namespace svcbase
