// The version files as the installation writes them: "K<product>WIRZD.VER" for the
// agent, "QBSWIRZD.VER" for the agent common services and "QCLWICLI.VER" for the global
// component, each with a "VRMF=" line of eight digits and a "PlatformArch=" line.
#pragma once

#include "qgn/version_file_parser.h"

// Room of the platform code, terminator included: longer codes are cut to 19 characters.
inline constexpr size_t VERFILE_PLATFORM_SIZE = 20;

class WINVersionFile : public VersionFileParser {
 public:
  explicit WINVersionFile(const char* product);

  int ParseRecord(int type, const char* record, bool endOfFile) override;
  void ShowParseRecordError(int type) override;
  void BeginFile(int type) override;

  const char* AgentFile() const { return agentFile_; }
  const char* CommonFile() const { return commonFile_; }
  const char* GlobalFile() const { return globalFile_; }

 private:
  // Joins the version directory and name into path; 1 when over 255 characters.
  int BuildPath(char* path, char* file, const char* name);
  int ParseVersion(int type, const char* digits);
  void ParsePlatform(const char* text);
  int BuildLevel(int type);
  const char* PathOf(int type) const;

  char platform_[VERFILE_PLATFORM_SIZE] = {};
  bool platformFound_ = false;
  int foundType_ = 0;  // kind of the version pending, 0 none
  char pending_[VERFILE_LEVEL_SIZE] = {};
};
