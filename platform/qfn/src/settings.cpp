// Settings: the process environment merged with the program's environment files.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "internal.h"
#include "qfn/bss1.h"
#include "qfn/path.h"

extern char* program_invocation_short_name;

namespace qfn::detail {
namespace {

std::mutex& InternLock() {
  static std::mutex lock;
  return lock;
}

std::string& GivenProgramName() {
  static std::string name;
  return name;
}

// Environment files are read once: the first lookup builds this table.
class EnvironmentFiles {
 public:
  static const EnvironmentFiles& Get() {
    static const EnvironmentFiles files;
    return files;
  }
  const char* Find(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : it->second;
  }

 private:
  EnvironmentFiles() {
    // The first file that sets a name wins, so the explicit file goes first.
    if (const char* explicit_file = std::getenv("QFN_ENVFILE"); explicit_file && *explicit_file)
      Load(NativePath(explicit_file));
    Load(InstallPath("config/" + ProgramName() + ".env"));
  }

  void Load(const std::string& path) {
    std::ifstream in(path);
    std::string line, name, value;
    while (std::getline(in, line)) {
      if (ParseEnvironmentLine(line, &name, &value)) values_.emplace(name, Intern(value));
    }
  }

  std::unordered_map<std::string, const char*> values_;
};

}  // namespace

bool ParseEnvironmentLine(const std::string& line, std::string* name, std::string* value) {
  constexpr size_t kMaxLine = 64 * 1024;
  if (line.size() > kMaxLine) return false;
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] == '#' || line[start] == '*') return false;
  size_t equals = line.find('=', start);
  if (equals == std::string::npos || equals == start) return false;  // no name
  size_t name_end = line.find_last_not_of(" \t", equals - 1);
  if (name_end == std::string::npos || name_end < start) return false;
  *name = line.substr(start, name_end - start + 1);
  *value = line.substr(equals + 1);
  size_t value_end = value->find_last_not_of(" \t\r\n");
  value->erase(value_end == std::string::npos ? 0 : value_end + 1);
  value->erase(0, value->find_first_not_of(" \t"));
  return true;
}

const char* Intern(std::string_view text) {
  std::lock_guard<std::mutex> hold(InternLock());
  static auto* texts = new std::unordered_set<std::string>;  // never freed: texts live for ever
  return texts->emplace(text).first->c_str();
}

std::string ProgramName() {
  std::lock_guard<std::mutex> hold(InternLock());
  if (!GivenProgramName().empty()) return GivenProgramName();
  return program_invocation_short_name ? program_invocation_short_name : "";
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace qfn::detail

using namespace qfn::detail;

extern "C" int BSS1_Main(int* argc, char** argv, const char* program) {
  if (program && *program) {
    std::lock_guard<std::mutex> hold(InternLock());
    GivenProgramName() = program;
  }
  return 0;
}

extern "C" const char* BSS1_LocateEnv(const char* name) {
  if (!name || !*name) return nullptr;
  // The process environment is read afresh, so that a variable set by the program itself
  // is seen; its text is interned so that the pointer outlives later changes.
  if (const char* value = std::getenv(name)) return Intern(value);
  return EnvironmentFiles::Get().Find(name);
}

extern "C" const char* BSS1_GetEnv(const char* names, const char* dflt) {
  if (!names) return dflt;
  std::string_view chain(names);
  while (true) {
    size_t equals = chain.find('=');
    std::string name(chain.substr(0, equals));
    if (const char* value = BSS1_LocateEnv(name.c_str())) return value;
    if (equals == std::string_view::npos) return dflt;
    chain.remove_prefix(equals + 1);
  }
}
