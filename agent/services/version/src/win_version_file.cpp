// The installation's version files: their names and the two records they hold.
#include "qgn/win_version_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"

namespace {

const char kDefaultPlatform[] = "WINNT";
const char kVrmfKey[] = "VRMF=";
const char kPlatformKey[] = "PlatformArch=";
constexpr size_t kVrmfDigits = 8;

bool StartsWith(const char* text, const char* key) {
  return strncmp(text, key, strlen(key)) == 0;
}

const char* KindName(int type) {
  switch (type) {
    case VERFILE_AGENT: return "agent";
    case VERFILE_COMMON: return "agent common";
    case VERFILE_GLOBAL: return "global";
    default: return "unknown";
  }
}

}  // namespace

WINVersionFile::WINVersionFile(const char* product) : VersionFileParser(product) {
  RAS1_DECLARE("QGN");
  snprintf(platform_, sizeof platform_, "%s", kDefaultPlatform);
  if (processStatus_ != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to determine VER file name for product %s!", product_);
    return;
  }
  char agentName[16];
  snprintf(agentName, sizeof agentName, "K%sWIRZD.VER", product_);
  int status = BuildPath(agentPath_, agentFile_, agentName);
  if (status == 0) status = BuildPath(commonPath_, commonFile_, "QBSWIRZD.VER");
  if (status == 0) status = BuildPath(globalPath_, globalFile_, "QCLWICLI.VER");
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to determine VER file name for product %s!", product_);
    SetProcessStatus(static_cast<uint32_t>(status));
    return;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using VER file name \"%s\" ", agentFile_);
  RAS1_TRACE(RAS1_DETAIL, "Using Agent common VER file name \"%s\" ", commonFile_);
  RAS1_TRACE(RAS1_DETAIL, "Using Agent global VER file name \"%s\" ", globalFile_);
}

const char* WINVersionFile::PathOf(int type) const {
  switch (type) {
    case VERFILE_AGENT: return agentPath_;
    case VERFILE_COMMON: return commonPath_;
    case VERFILE_GLOBAL: return globalPath_;
    default: return "";
  }
}

int WINVersionFile::BuildPath(char* path, char* file, const char* name) {
  RAS1_DECLARE("QGN");
  snprintf(file, VERFILE_PATH_SIZE, "%s", name);
  size_t needed = strlen(path) + strlen(name) + 1;
  // A path that does not fit is refused: a cut one would name another file.
  if (needed > VERFILE_PATH_SIZE) {
    RAS1_TRACE(RAS1_ERROR, "Filename buffer of %d bytes is too small! Needs %d bytes!",
               static_cast<int>(VERFILE_PATH_SIZE), static_cast<int>(needed));
    return 1;
  }
  strcat(path, name);
  return 0;
}

int WINVersionFile::ParseRecord(int type, const char* record, bool endOfFile) {
  RAS1_DECLARE("QGN");
  int result = VERFILE_GO_ON;
  if (endOfFile) {
    RAS1_TRACE(RAS1_DETAIL, "**End-Of-File**");
    if (!platformFound_) {
      RAS1_TRACE(RAS1_DETAIL, "No \"%s\" entry in %s version file %s, using platform %s",
                 kPlatformKey, KindName(type), PathOf(type), kDefaultPlatform);
      snprintf(platform_, sizeof platform_, "%s", kDefaultPlatform);
      platformFound_ = true;
    }
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Read record: \"%s\"", record);
    if (StartsWith(record, kVrmfKey)) {
      result = ParseVersion(type, record + strlen(kVrmfKey));
    } else if (StartsWith(record, kPlatformKey)) {
      ParsePlatform(record + strlen(kPlatformKey));
    }
  }
  if (result == VERFILE_GO_ON && foundType_ != 0 && platformFound_) result = BuildLevel(type);
  return result;
}

int WINVersionFile::ParseVersion(int type, const char* digits) {
  RAS1_DECLARE("QGN");
  for (size_t i = 0; i < kVrmfDigits; ++i) {
    if (!isdigit(static_cast<unsigned char>(digits[i]))) {
      RAS1_TRACE(RAS1_ERROR, "Found unexpected string in type %d token \"%s\" ", type, digits);
      return VERFILE_ERROR;
    }
  }
  const char* d = digits;
  switch (type) {
    case VERFILE_AGENT:
      snprintf(version_, sizeof version_, "%.2s.%.2s.%.2s", d, d + 2, d + 4);
      snprintf(pending_, sizeof pending_, "A=%.2s:", d + 6);
      RAS1_TRACE(RAS1_DETAIL, "Found agent version string \"%s\", level \"%s\" ", version_,
                 pending_);
      break;
    case VERFILE_COMMON:
    case VERFILE_GLOBAL:
      snprintf(pending_, sizeof pending_, "%c=%.2s.%.2s.%.2s.%.2s:",
               type == VERFILE_COMMON ? 'C' : 'G', d, d + 2, d + 4, d + 6);
      RAS1_TRACE(RAS1_DETAIL,
                 type == VERFILE_COMMON ? "Found common version string %s"
                                        : "Found global version string %s",
                 pending_);
      break;
    default:
      RAS1_TRACE(RAS1_ERROR, "Unknown version file type %d encountered!", type);
      return VERFILE_ERROR;
  }
  foundType_ = type;
  return VERFILE_GO_ON;
}

void WINVersionFile::ParsePlatform(const char* text) {
  RAS1_DECLARE("QGN");
  size_t length = 0;
  while (text[length] != '\0' && !iscntrl(static_cast<unsigned char>(text[length]))) ++length;
  RAS1_TRACE(RAS1_DETAIL, "platform string length is %d", static_cast<int>(length));
  // A longer code is cut to the field.
  if (length >= sizeof platform_) length = sizeof platform_ - 1;
  memcpy(platform_, text, length);
  platform_[length] = '\0';
  RAS1_TRACE(RAS1_DETAIL, "Found platform code \"%s\" ", platform_);
  platformFound_ = true;
}

void WINVersionFile::BeginFile(int) {
  pending_[0] = '\0';
  foundType_ = 0;
  platformFound_ = false;
  snprintf(platform_, sizeof platform_, "%s", kDefaultPlatform);
}

int WINVersionFile::BuildLevel(int type) {
  RAS1_DECLARE("QGN");
  int result = VERFILE_FOUND;
  switch (type) {
    case VERFILE_AGENT:
      snprintf(agentLevel_, sizeof agentLevel_, "%s%s", pending_, platform_);
      RAS1_TRACE(RAS1_DETAIL, "Built agent level string %s", agentLevel_);
      break;
    case VERFILE_COMMON:
      snprintf(commonVersion_, sizeof commonVersion_, "%s%s", pending_, platform_);
      RAS1_TRACE(RAS1_DETAIL, "Built agent common version string %s", commonVersion_);
      break;
    case VERFILE_GLOBAL:
      snprintf(globalVersion_, sizeof globalVersion_, "%s%s", pending_, platform_);
      RAS1_TRACE(RAS1_DETAIL, "Built global common version string %s", globalVersion_);
      break;
    default:
      RAS1_TRACE(RAS1_ERROR, "Unknown version file type %d encountered!", type);
      result = VERFILE_ERROR;
  }
  BeginFile(type);
  return result;
}

void WINVersionFile::ShowParseRecordError(int type) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "Required string \"%s\" not found! Version info may be wrong!",
             foundType_ == 0 ? kVrmfKey : kPlatformKey);
  RAS1_TRACE(RAS1_ERROR, "Version file \"%s\"", PathOf(type));
}
