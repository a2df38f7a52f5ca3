// The version-file reader's platform-independent part: the home and version directories
// and the line-by-line reading of one file.
#include "qgn/version_file_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"

namespace {

const char kHomeSetting[] = "QUENDAL_HOME";
// The version directory below the home directory, as the installation names it.
const char kVersionDirectory[] = "INSTALLMOVANTA\\VER\\";
const char kSeparator = '/';

}  // namespace

VersionFileParser::VersionFileParser(const char* product) {
  RAS1_DECLARE("QGN");
  qfn::CopyToField(product_, product != nullptr ? product : "");
  int status = DetermineHome();
  if (status == 0) status = DeterminePath();
  if (status != 0) {
    SetProcessStatus(static_cast<uint32_t>(status));
    return;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using agent verfile path of %s", agentPath_);
}

void VersionFileParser::SetProcessStatus(uint32_t status) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "Setting process error status %d", static_cast<int>(status));
  processStatus_ = status;
}

int VersionFileParser::CheckDirSeparator(char* path, size_t size) {
  RAS1_DECLARE("QGN");
  if (path == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input path pointer is NULL!");
    return 1;
  }
  if (size == 0) {
    RAS1_TRACE(RAS1_ERROR, "Input parm length is invalid!");
    return 1;
  }
  size_t length = strnlen(path, size);
  if (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\')) return 0;
  if (length + 2 > size) {
    RAS1_TRACE(RAS1_ERROR, "Input path buffer of %d bytes is too small!", static_cast<int>(size));
    RAS1_TRACE(RAS1_ERROR, "Needs %d bytes for \"%.*s\" ", static_cast<int>(length + 2),
               static_cast<int>(length), path);
    return 1;
  }
  path[length] = kSeparator;
  path[length + 1] = '\0';
  return 0;
}

int VersionFileParser::DetermineHome() {
  RAS1_DECLARE("QGN");
  const char* home = BSS1_GetEnv(kHomeSetting, nullptr);
  if (home == nullptr || home[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Required configuration variable \"%s\" not found!", kHomeSetting);
    return 1;
  }
  std::string native = qfn::NativePath(home);
  if (native.size() >= sizeof home_) {
    RAS1_TRACE(RAS1_ERROR, "Path buffer of %d bytes is too small for \"%s\", length: %d!",
               static_cast<int>(sizeof home_), kHomeSetting, static_cast<int>(native.size()));
    return 1;
  }
  qfn::CopyToField(home_, native);
  if (CheckDirSeparator(home_, sizeof home_) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Path buffer too small! Unable to continue!");
    home_[0] = '\0';
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "Install home path is %s", home_);
  return 0;
}

int VersionFileParser::DeterminePath() {
  RAS1_DECLARE("QGN");
  if (home_[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Error, home path is not set. Can't continue!");
    return 1;
  }
  std::string directory = qfn::NativePath(std::string(home_) + kVersionDirectory);
  if (directory.size() >= sizeof agentPath_) {
    RAS1_TRACE(RAS1_ERROR, "Filename buffer of %d bytes is too small! Needs %d bytes!",
               static_cast<int>(sizeof agentPath_), static_cast<int>(directory.size() + 1));
    return 1;
  }
  qfn::CopyToField(agentPath_, directory);
  qfn::CopyToField(commonPath_, agentPath_);
  qfn::CopyToField(globalPath_, agentPath_);
  return 0;
}

int VersionFileParser::GetVersion(char* buffer, size_t size) {
  RAS1_DECLARE("QGN");
  if (buffer == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input version buffer is NULL!");
    return 1;
  }
  if (size < VERFILE_VERSION_SIZE) {
    RAS1_TRACE(RAS1_ERROR, "Input version buffer is too small! Requires %d bytes min!",
               static_cast<int>(VERFILE_VERSION_SIZE));
    return 1;
  }
  memset(buffer, 0, size);
  if (processStatus_ != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to continue due to previous process status %d!",
               static_cast<int>(processStatus_));
    return static_cast<int>(processStatus_);
  }
  version_[0] = agentLevel_[0] = commonVersion_[0] = globalVersion_[0] = '\0';
  if (ReadVersionFile(VERFILE_AGENT, agentPath_, false) != VERFILE_FOUND || version_[0] == '\0')
    return 1;
  qfn::CopyToField(buffer, size, version_);
  // The shared components' levels are reported when present; their absence is no failure.
  ReadVersionFile(VERFILE_COMMON, commonPath_, false);
  ReadVersionFile(VERFILE_GLOBAL, globalPath_, false);
  return 0;
}

int VersionFileParser::ReadVersionFile(int type, const char* path, bool readAll) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Reading file %s", path);
  FILE* file = qfn::OpenRegularStream(path);
  if (file == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "error %d opening file %s", errno, path);
    return VERFILE_ERROR;
  }
  BeginFile(type);
  int result = VERFILE_GO_ON;
  bool found = false;
  int records = 0;
  bool continued = false;  // the record read last ended inside an overlong line
  for (;;) {
    memset(record_, 0, sizeof record_);
    bool end = fgets(record_, sizeof record_, file) == nullptr;
    if (end && ferror(file)) {
      RAS1_TRACE(RAS1_ERROR, "error reading file \"%s\" ", path);
      result = VERFILE_ERROR;
      break;
    }
    // The rest of a line longer than a record is no record of its own.
    bool rest = continued;
    continued = !end && strchr(record_, '\n') == nullptr && !feof(file);
    if (rest) continue;
    if (!end) ++records;
    result = ParseRecord(type, record_, end);
    if (result == VERFILE_FOUND && readAll) {
      RAS1_TRACE(RAS1_DETAIL, "read_all = true, status = found");
      found = true;
      result = VERFILE_GO_ON;
    }
    if (result != VERFILE_GO_ON || end) break;
  }
  if (result != VERFILE_FOUND && !found) ShowParseRecordError(type);
  RAS1_TRACE(RAS1_DETAIL, "Read %d records", records);
  fclose(file);
  if (found) {
    RAS1_TRACE(RAS1_DETAIL, "returning final status of found, for saved found status!");
    return VERFILE_FOUND;
  }
  return result;
}
