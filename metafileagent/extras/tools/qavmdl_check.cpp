// Checks a metafile from the shell: compiles it as an agent would, with every record
// echoed by number and every error shown, then prints the validation report.
//
//   qavmdl_check <metafile>
//
// The metafile is named by its path (relative to the current folder or absolute). The run
// needs no set-up: the product profile the engine's start reads (unless QAV_PRODSPEC_PATH
// names an installation's own), and the work folder of its temporary copies, are made in a
// private folder that is removed at the end. The report is written where the engine puts
// it, beside the metafile.
//
// Exit codes: 0 the metafile compiled without an error; 1 a record has an error (a message
// of error severity, also where the compiler discarded the record and went on); 2 wrong
// use, or the metafile cannot be read; 3 the engine could not start (why, on standard
// error).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qavengine/extras.h"
#include "qfn/bss1.h"
#include "qfn/owner_only_file.h"
#include "qfn/program_usage.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "xdpudp/messages.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/validation.h"

namespace {

constexpr int kCompiled = 0;
constexpr int kRecordErrors = 1;
constexpr int kWrongUse = 2;
constexpr int kNoStart = 3;

// The product code the profile gives the stand-alone engine.
constexpr char kProfileLines[] = "PRODUCT_CODE=vq";
// The message the engine shows when its runtime did not start.
constexpr int kRuntimeNotStarted = 21;
// The message that names the report written, its insert the report's path.
constexpr int kReportWritten = 90;
// The longest message text the engine formats.
constexpr size_t kMessageSize = 2049;
// The error trace lines kept to say why the engine did not start.
constexpr size_t kKeptTraceLines = 20;

// A folder of this run's own, removed with what it holds.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qavmdl_check.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~PrivateFolder() {
    if (path_.empty()) return;
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir((path_ + "/work/tmpmdl").c_str());
    rmdir((path_ + "/work").c_str());
    rmdir(path_.c_str());
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return path_; }
  void Holds(const std::string& file) { files_.push_back(file); }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

bool WriteProductProfile(PrivateFolder& folder, std::string* error) {
  std::string text;
  size_t tooLong = 0;
  if (!xdpudp::ProductProfileText({kProfileLines}, &text, &tooLong)) {
    *error = "the product profile line is too long";
    return false;
  }
  std::string file = folder.path() + "/QAVPSF";
  std::FILE* out = qfn::OpenOwnerOnly(file.c_str(), "w");
  if (out == nullptr) {
    *error = "cannot write " + file + ": " + strerror(errno);
    return false;
  }
  folder.Holds(file);
  bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
  if (fclose(out) != 0) written = false;
  if (!written) *error = "cannot write " + file;
  return written;
}

// The error lines the engine traces, so that a start that fails can say why.
struct TraceTail {
  std::deque<std::string> lines;
};

void KeepTraceLine(void* context, const char* line, size_t length) {
  auto* tail = static_cast<TraceTail*>(context);
  tail->lines.emplace_back(line, length);
  if (tail->lines.size() > kKeptTraceLines) tail->lines.pop_front();
}

struct Outcome {
  bool runtimeNotStarted = false;
  int errors = 0;      // messages of error severity about the records
  std::string report;  // the report's path, as the engine shows it
};

// A message's severity is the last letter of its identifier ("QAVPV067E ..."): the
// compiler goes on past a record it discards, so an error does not always fail the
// compile.
bool IsError(int number, const char* argument) {
  char text[kMessageSize];
  QAV0_NLS2_Message(QAV_MSG_VALIDATION, text, sizeof text, number, argument, nullptr, nullptr,
                    nullptr, nullptr);
  const char* end = std::strchr(text, ' ');
  return end != nullptr && end > text && end[-1] == 'E';
}

void SeeMessage(void* context, int number, const char* argument) {
  auto* outcome = static_cast<Outcome*>(context);
  if (number == kRuntimeNotStarted) outcome->runtimeNotStarted = true;
  if (number == kReportWritten && argument != nullptr) outcome->report = argument;
  if (IsError(number, argument)) ++outcome->errors;
}

// The metafile's folder (absolute) and its name in it.
bool SplitPath(const std::string& path, std::string* folder, std::string* name) {
  size_t slash = path.find_last_of('/');
  std::string given = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(given.c_str(), resolved) == nullptr) return false;
  *folder = resolved;
  return !name->empty();
}

// The engine's message bundle beside this program's build or install: <dir>/../rb.
std::string BundleFolder() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  self[length] = '\0';
  std::string program(self);
  size_t slash = program.find_last_of('/');
  if (slash == std::string::npos) return "";
  return program.substr(0, slash) + "/../rb";
}

void PutSetting(const std::string& name, const std::string& value) {
  BSS1_PutEnv((name + "=" + value).c_str());
}

// A check's report is text of a line per finding.
constexpr size_t kMaxReportBytes = 16u << 20;

void PrintReport(const std::string& path) {
  // Only a regular file: a FIFO or a device at the path would hold the tool.
  std::string text;
  if (qfn::ReadRegularFile(path, kMaxReportBytes, &text) != 0) return;
  std::printf("\n%s", text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = std::string("usage: ") + argv[0] + " <metafile>";
  if (argc == 2 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(usage);
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "%s\n", usage.c_str());
    return kWrongUse;
  }
  if (argv[1][0] == '-') return qfn::UnknownOption(argv[0], argv[1], usage);
  const std::string path = argv[1];
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], path.c_str(), strerror(errno));
    return kWrongUse;
  }
  // A FIFO or a device would leave the compiler waiting on its first read.
  if (!S_ISREG(status.st_mode)) {
    std::fprintf(stderr, "%s: %s is not a regular file\n", argv[0], path.c_str());
    return kWrongUse;
  }
  std::string folder, name;
  if (!SplitPath(path, &folder, &name)) {
    std::fprintf(stderr, "%s: cannot find the folder of %s\n", argv[0], path.c_str());
    return kWrongUse;
  }

  PrivateFolder privateFolder;
  if (privateFolder.path().empty()) {
    std::fprintf(stderr, "%s: cannot make a private folder: %s\n", argv[0], strerror(errno));
    return kNoStart;
  }
  // An installation's own product profile is used where the environment names one.
  const char* profile = BSS1_GetEnv("QAV_PRODSPEC_PATH", nullptr);
  if (profile == nullptr || *profile == '\0') {
    std::string error;
    if (!WriteProductProfile(privateFolder, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return kNoStart;
    }
    PutSetting("QAV_PRODSPEC_PATH", privateFolder.path() + "/");
  }
  PutSetting("QAV_WORK_PATH", privateFolder.path() + "/work/");
  PutSetting("QAVP_META_PATH", folder + "/");
  const char* bundles = BSS1_GetEnv("QAVP_RB_PATH", nullptr);
  if (bundles == nullptr || *bundles == '\0') PutSetting("QAVP_RB_PATH", BundleFolder());

  TraceTail trace;
  RAS1_SetWriter(KeepTraceLine, &trace);
  RAS1_SetClasses(0x80);  // errors only
  Outcome outcome;
  xdpudp::SetValidationHook(SeeMessage, &outcome);

  int result = QAVP_ValidateMetaFile(name.c_str());

  xdpudp::SetValidationHook(nullptr, nullptr);
  RAS1_SetWriter(nullptr, nullptr);
  if (outcome.runtimeNotStarted) {
    std::fprintf(stderr, "%s: the metafile engine could not start; what it traced:\n", argv[0]);
    for (const std::string& line : trace.lines) std::fprintf(stderr, "  %s\n", line.c_str());
    return kNoStart;
  }
  if (!outcome.report.empty()) PrintReport(outcome.report);
  if (result != 0 || outcome.errors > 0) {
    std::fprintf(stderr, "%s: %s has %d error(s)\n", argv[0], path.c_str(),
                 outcome.errors > 0 ? outcome.errors : 1);
    return kRecordErrors;
  }
  return kCompiled;
}
