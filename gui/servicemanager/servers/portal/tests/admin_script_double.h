// The portal's admin script stood in for by a shell script at its place in a test install
// tree: it records its words, /proc/<its pid>/cmdline and its process group under
// <root>/record, the password it was handed (the key file's or the administrator's) apart
// in record/password, writes a line to each stream and then does what record/mode says:
// "exit <n> <mark>", "hold <n> <mark>" (the same once the test lets it go, Release(), or
// after 30 s; Holding() tells that it waits) or "hang", the mark written to both streams.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace svcportal_testing {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AdminScriptDouble {
 public:
  explicit AdminScriptDouble(const std::filesystem::path& root) : root_(root) {
    std::filesystem::create_directories(root / "CINDRAXJ/bin");
    std::filesystem::create_directories(root / "logs");
    std::filesystem::create_directories(root / "record");
    const auto script = root / "CINDRAXJ/bin/gantadm.bat";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "record=\""
        << (root / "record").string()
        << "\"\n"
           ": > \"$record/args\"\n"
           "for word in \"$@\"; do printf '%s\\n' \"$word\" >> \"$record/args\"; done\n"
           "printf '%s%s' \"$QPS_KEYFILE_PASSWORD\" \"$QPS_ADMIN_PASSWORD\" > "
           "\"$record/password\"\n"
           "tr '\\000' '\\n' < /proc/$$/cmdline > \"$record/cmdline\"\n"
           "ps -o pgid= -p $$ | tr -d ' ' > \"$record/group\"\n"
           "read what value mark < \"$record/mode\"\n"
           "echo \"out $mark\"\n"
           "echo \"err $mark\" >&2\n"
           "[ \"$what\" = hang ] && { sleep 60; exit 0; }\n"
           "if [ \"$what\" = hold ]; then\n"
           "  : > \"$record/holding\"\n"
           "  n=0\n"
           "  while [ ! -e \"$record/release\" ] && [ $n -lt 300 ]; do\n"
           "    sleep 0.1\n"
           "    n=$((n + 1))\n"
           "  done\n"
           "fi\n"
           "exit \"$value\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    SetMode("exit 0");
  }

  // The encoder script beside it: it records its words under record/encoder and exits with
  // record/encoder_exit (0 when there is none).
  void AddEncoder() const {
    const auto script = root_ / "CINDRAXJ/bin/Maskwright.bat";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "record=\""
        << (root_ / "record").string()
        << "\"\n"
           ": > \"$record/encoder\"\n"
           "for word in \"$@\"; do printf '%s\\n' \"$word\" >> \"$record/encoder\"; "
           "done\n"
           "exit $(cat \"$record/encoder_exit\" 2>/dev/null || echo 0)\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  void SetMode(const std::string& mode) const {
    std::ofstream(root_ / "record/mode") << mode << "\n";
  }

  // Whether a script in "hold" mode waits to be let go.
  bool Holding() const { return std::filesystem::exists(root_ / "record/holding"); }
  void Release() const { std::ofstream(root_ / "record/release") << "go\n"; }

  std::vector<std::string> Lines(const char* name) const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "record" / name);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The password the script got; its record is removed, so that no file of the run holds
  // it afterwards unless the code under test wrote it.
  std::string TakePassword() const {
    const auto path = root_ / "record/password";
    std::string text = ReadText(path);
    std::filesystem::remove(path);
    return text;
  }

  // Every file under the root, one after the other.
  std::string AllWritten() const {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) text += ReadText(entry.path());
    }
    return text;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace svcportal_testing
