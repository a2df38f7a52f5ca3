// The reader of the installation's version files: every installed component leaves a
// small text file in the version directory (under QUENDAL_HOME) naming its version and
// platform. The base class finds the directory and reads files line by line; a derived
// class knows the file names and the record layout.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of version file.
inline constexpr int VERFILE_AGENT = 1;    // the agent's own product
inline constexpr int VERFILE_COMMON = 2;   // the agent common base services
inline constexpr int VERFILE_GLOBAL = 3;   // the global command-line component

// Results of reading a file and of parsing one record.
inline constexpr int VERFILE_GO_ON = 0;   // nothing found (yet)
inline constexpr int VERFILE_ERROR = 1;
inline constexpr int VERFILE_FOUND = 10;

// Room of the fixed text fields, terminator included.
inline constexpr size_t VERFILE_VERSION_SIZE = 9;   // "VV.RR.MM"
inline constexpr size_t VERFILE_LEVEL_SIZE = 40;    // "A=..", "C=..", "G=.." level strings
inline constexpr size_t VERFILE_PATH_SIZE = 256;    // paths hold at most 255 characters
inline constexpr size_t VERFILE_RECORD_SIZE = 256;  // one line of a file

class VersionFileParser {
 public:
  // Finds the home and version directories; a failure is kept as the process error status.
  explicit VersionFileParser(const char* product);
  virtual ~VersionFileParser() = default;
  VersionFileParser(const VersionFileParser&) = delete;
  VersionFileParser& operator=(const VersionFileParser&) = delete;

  // The product's "VV.RR.MM" into buffer (at least 9 bytes): 0 when the agent file gave
  // one, else 1 with an empty buffer (or the process error status). A good agent file
  // is followed by the common and global files, whose outcome does not change the result.
  virtual int GetVersion(char* buffer, size_t size);
  // One line of a file of the given kind (empty at the end of the file): VERFILE_GO_ON,
  // VERFILE_FOUND or VERFILE_ERROR.
  virtual int ParseRecord(int type, const char* record, bool endOfFile) = 0;
  // Tells what a file lacked when reading it found nothing.
  virtual void ShowParseRecordError(int type) { (void)type; }
  // Called before the first record of each file: nothing a file left half-read carries
  // over to the next.
  virtual void BeginFile(int type) { (void)type; }

  // Reads the file at path line by line: VERFILE_FOUND, VERFILE_ERROR or VERFILE_GO_ON.
  // With readAll a find does not end the reading.
  int ReadVersionFile(int type, const char* path, bool readAll);

  uint32_t ProcessStatus() const { return processStatus_; }
  const char* Version() const { return version_; }
  const char* AgentLevel() const { return agentLevel_; }
  const char* CommonVersion() const { return commonVersion_; }
  const char* GlobalVersion() const { return globalVersion_; }
  const char* HomeDirectory() const { return home_; }
  const char* AgentPath() const { return agentPath_; }
  const char* CommonPath() const { return commonPath_; }
  const char* GlobalPath() const { return globalPath_; }

  // Makes path end with a separator: 0, or 1 when path is null, size is 0 or there is
  // no room for the separator and the terminator.
  static int CheckDirSeparator(char* path, size_t size);

 protected:
  int DetermineHome();
  int DeterminePath();
  void SetProcessStatus(uint32_t status);

  uint32_t processStatus_ = 0;
  char product_[3] = {};
  char version_[VERFILE_VERSION_SIZE] = {};
  char agentLevel_[VERFILE_LEVEL_SIZE] = {};
  char commonVersion_[VERFILE_LEVEL_SIZE] = {};
  char globalVersion_[VERFILE_LEVEL_SIZE] = {};
  char home_[VERFILE_PATH_SIZE] = {};
  char agentPath_[VERFILE_PATH_SIZE] = {};
  char commonPath_[VERFILE_PATH_SIZE] = {};
  char globalPath_[VERFILE_PATH_SIZE] = {};
  char agentFile_[VERFILE_PATH_SIZE] = {};
  char commonFile_[VERFILE_PATH_SIZE] = {};
  char globalFile_[VERFILE_PATH_SIZE] = {};
  char record_[VERFILE_RECORD_SIZE] = {};
};
