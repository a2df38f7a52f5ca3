// QPL::Util: the product's directories, path tests and directory creation, whole-file
// reads and writes, copies, running a command with its output captured, the Java home,
// the deploy depot home and the reserved-column parser. Also the free functions readFile,
// writeFile and deleteFile.
//
// Paths are native: the path helper accepts both separators, and every directory a
// lookup returns ends with "/". The install home is QUENDAL_HOME; the agents' directory
// below it is "MUDARN6", the installer tools' "INSTALLMOVANTA".
#pragma once

#include <cstddef>
#include <string>

#include "qpl/string.h"

namespace QPL {

inline constexpr char kAgentsDirectory[] = "MUDARN6";
inline constexpr char kInstallerDirectory[] = "INSTALLMOVANTA";

class Util {
 public:
  Util() = delete;

  // ---- Directories and paths ----
  static bool getQuendalHomeDir(String& home);
  static bool getQuendalConfigDir(String& directory);
  static bool getAgentDepotDir(String& directory);
  static String getHostName();
  static bool pathExists(const String& path);
  // 0 directory, 1 exists and is not a directory, 2 does not exist. The buffer loses
  // surrounding quotes and trailing separators first.
  static int fso_test(char* path);
  // Creates every missing directory of the path, parents first: 0, 1 (no separator),
  // 2 (no memory) or errno of the level that failed (EEXIST for an existing final one).
  static int createDir(char* path);

  // ---- Files ----
  // 0 and a malloc'ed, NUL-terminated buffer (null for an empty file), else errno.
  static int readFile(const char* path, char** buffer);
  static bool deleteFile(const String& path);
  // Copies source into directory under its own name; 5 when the source has no separator.
  static int copyFile(const String& source, const String& directory);
  static int copyFile(const String& source, const String& directory, const String& name);
  // Cuts the text at its first line end.
  static void stripNewlineCharsFromOutput(String& text);

  // ---- Commands ----
  // Runs the command line (no command interpreter), feeds it input, and gathers both
  // output streams while it runs. True once the child was started and waited for,
  // whatever its exit code; false when it could not start or ran past its time-out.
  static bool runCommand(const String& command, int& exitCode, String& out, String& err,
                         const String& input, bool unused);
  // What a trace shows of a child's output where the output may hold secrets: the caller
  // that knows the output's form passes the function that masks them.
  using OutputForTrace = std::string (*)(const std::string& output);
  // What runCommand keeps of each of a child's output streams, by default.
  static constexpr size_t kDefaultOutputCap = size_t(256) << 20;
  // As runCommand, with the child's environment (null: the caller's own); with forTrace
  // given, every trace line of the output shows it through forTrace. A child that writes
  // more than outputCap bytes to either stream is ended with its group as at the time-out:
  // the output stays cut at the cap, exitCode is Process::kTimedOutExitCode, and the result
  // is false.
  static bool runCommandEnv(const String& command, char** environment, int& exitCode, String& out,
                            String& err, const String& input, bool unused,
                            OutputForTrace forTrace = nullptr,
                            size_t outputCap = kDefaultOutputCap);
  static bool getJavaHome(const String& home, String& javaHome);

  // ---- Depot home and reserved column ----
  // home: the install home with its separator on entry, the depot home on return.
  // 0 found or created, 1 not found or not created, 2 the server's name was not found.
  static int getDepotHome(String& home, bool packages, bool create);
  static bool parseReserved(const String& reserved, String& agentLevel, String& agentArch,
                            String& axVersion, String& axArch, String& commonVersion);

 private:
  friend class UtilTestPeer;  // tests reach the depot layout that Linux does not use

  static bool initQuendalHomeDir(String& home);
  static bool initQuendalConfigDir(String& directory);
  static bool initAgentDepotDir(String& directory);
  static int _copyFile(const String& source, const String& destination);
  // The two depot layouts: below MALVO, and below tables/<server name>.
  static int getDepotHomeFromMalvo(String& home, bool packages, bool create);
  static int getDepotHomeFromTables(String& home, bool packages, bool create);
  static int finishDepotHome(String& home, bool create);
};

// The whole file converted from the local code page; empty when it cannot be read.
String readFile(String path);
bool writeFile(const String& path, const String& text);
bool deleteFile(String path);

}  // namespace QPL
