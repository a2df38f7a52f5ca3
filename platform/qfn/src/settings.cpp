// Settings: the process environment merged with the program's environment files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "internal.h"
#include "qfn/bss1.h"
#include "qfn/environment.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "qfn/safety.h"

extern char* program_invocation_short_name;

namespace qfn::detail {
namespace {

// An environment file is a few hundred settings.
constexpr size_t kMaxEnvironmentFileBytes = 1u << 20;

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
    static const auto* files = new EnvironmentFiles;  // never freed: lookups may run until exit
    return *files;
  }
  const char* Find(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : it->second;
  }
  const std::unordered_map<std::string, const char*>& All() const { return values_; }
  const std::string& Notes() const { return notes_; }

 private:
  EnvironmentFiles() {
    // The first file that sets a name wins, so the explicit file goes first.
    if (const char* explicit_file = std::getenv("QFN_ENVFILE"); explicit_file && *explicit_file)
      Load(NativePath(explicit_file));
    Load(InstallPath("config/" + ProgramName() + ".env"));
  }

  void Load(const std::string& path) {
    // Only a regular file: a FIFO or a device at the path would hold every setting's reader.
    std::string text;
    if (const int error = ReadRegularFile(path, kMaxEnvironmentFileBytes, &text); error != 0) {
      // A file over its cap is no file of settings; the user hears why none of it holds,
      // on standard error now (nothing is traced before the settings are read) and in the
      // trace once it starts.
      if (error == EFBIG) {
        const std::string note = "the environment file " + path + " passes " +
                                 std::to_string(kMaxEnvironmentFileBytes >> 20) +
                                 " MiB: none of its settings is used\n";
        std::fputs(("qfn: " + note).c_str(), stderr);
        notes_ += note;
      }
      return;
    }
    std::istringstream in(text);
    std::string line, name, value;
    while (std::getline(in, line)) {
      if (ParseEnvironmentLine(line, &name, &value)) values_.emplace(name, Intern(value));
    }
  }

  std::unordered_map<std::string, const char*> values_;
  std::string notes_;
};

// Values given to BSS1_PutEnv: interned texts, so that a replaced value stays valid.
class PutValues {
 public:
  static PutValues& Get() {
    static auto* values = new PutValues;  // never freed: lookups may run until exit
    return *values;
  }
  void Put(std::string name, const char* value) {
    std::lock_guard<std::mutex> hold(lock_);
    values_[std::move(name)] = value;
  }
  const char* Find(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : it->second;
  }
  std::unordered_map<std::string, const char*> Snapshot() {
    std::lock_guard<std::mutex> hold(lock_);
    return values_;
  }

 private:
  std::mutex lock_;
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

const char* PutValue(const char* name) { return PutValues::Get().Find(name); }

const std::string& EnvironmentFileNotes() { return EnvironmentFiles::Get().Notes(); }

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
  if (const char* put = PutValues::Get().Find(name)) return put;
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

extern "C" int BSS1_PutEnv(const char* assignment) {
  if (!assignment) return 1;
  const char* equals = std::strchr(assignment, '=');
  if (!equals || equals == assignment) return 1;
  PutValues::Get().Put(std::string(assignment, static_cast<size_t>(equals - assignment)), Intern(equals + 1));
  return 0;
}

extern "C" int BSS1_SetEnv(const char* name, int nameLength, const char* value, int valueLength) {
  if (!name || nameLength <= 0 || nameLength > 4096 || valueLength < 0 ||
      (!value && valueLength > 0))
    return 1;
  const std::string key(name, static_cast<size_t>(nameLength));
  if (key.find('=') != std::string::npos) return 1;
  const std::string text = value ? std::string(value, static_cast<size_t>(valueLength)) : "";
  return BSS1_PutEnv((key + "=" + text).c_str());
}

extern char** environ;

namespace qfn {

std::vector<std::string> MergedEnvironment(std::string_view command) {
  std::unordered_map<std::string, std::string> merged;
  std::vector<std::string> order;
  auto set = [&](const std::string& name, const std::string& value, bool replace) {
    auto [it, added] = merged.emplace(name, value);
    if (added)
      order.push_back(name);
    else if (replace)
      it->second = value;
  };
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (!equals || equals == *entry) continue;
    set(std::string(*entry, static_cast<size_t>(equals - *entry)), equals + 1, false);
  }
  for (const auto& [name, value] : EnvironmentFiles::Get().All()) set(name, value, false);
  for (const auto& [name, value] : PutValues::Get().Snapshot()) set(name, value, true);
  std::vector<std::string> texts;
  texts.reserve(order.size());
  for (const std::string& name : order) {
    // A deciphered secret reaches only the child whose command asks for it by name.
    if (IsNotedEnciphered(name) && !CommandNames(command, name)) continue;
    texts.push_back(name + "=" + merged[name]);
  }
  return texts;
}

EnvironmentBlock::EnvironmentBlock(std::string_view command) : texts_(MergedEnvironment(command)) {
  pointers_.reserve(texts_.size() + 1);
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace qfn
