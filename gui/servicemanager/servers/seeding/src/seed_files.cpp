/*
 * Finds the .sql seed files of a directory and decides which of them apply to the mode, the
 * products and the upgrade state. FindSqlFiles lists the names, narrows them by name and file
 * type, sends them through KeepSeedFile and appends the survivors with their write times to two
 * parallel vectors. The searches for the tool, the sqllib directory and the previous version's
 * file go through FindIgnoringCase, because the case of those names on disk may differ.
 */
#include "svcseed/seed_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "svcbase/log.h"
#include "svccomponents/text_file.h"

namespace svcseed {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
  // which a plain char above 0x7f can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string WithSlash(const std::string& directory) {
  // An empty directory stays empty, so that joining a name gives a path relative to the current
  // directory and not one below the root.
  if (directory.empty() || directory.back() == '/') return directory;
  return directory + "/";
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The directory's names, in name order.
std::vector<std::string> ListNames(const std::string& directory) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  // A directory that cannot be opened looks the same to callers as an empty one.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) names.emplace_back(entry->d_name);
  // readdir promises no order. Sorting makes the result repeatable and settles which entry
  // FindIgnoringCase takes when several differ only in case.
  std::sort(names.begin(), names.end());
  return names;
}

// The entry of directory whose name equals name ignoring case; the exact name first.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so even a dangling link counts as found here; callers that need a
  // real file or directory check with stat afterwards.
  if (lstat((WithSlash(directory) + name).c_str(), &st) == 0) return WithSlash(directory) + name;
  const std::string wanted = Lower(name);
  for (const std::string& entry : ListNames(directory))
    if (Lower(entry) == wanted) return WithSlash(directory) + entry;
  return std::string();
}

bool IsRegular(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WantedName(const std::string& name) {
  const std::string lower = Lower(name);
  // The length test comes first because size() - 4 would wrap around for shorter names. The
  // shortest name accepted is "q.sql".
  return lower.size() >= 5 && lower[0] == 'q' && lower.compare(lower.size() - 4, 4, ".sql") == 0;
}

}  // namespace

// Walks down from the install home one component at a time, each matched ignoring case, and gives
// up with an empty string at the first one missing. For code "QHB" the last component looked for
// is "QHBWIMALVO.VER".
std::string PreviousVersionFile(const SeedFileRules& rules, const std::string& code) {
  if (rules.installHome.empty() || rules.versionDate.empty() || code.empty()) return {};
  std::string path = rules.installHome;
  for (const std::string& part : {std::string("InstallMovanta"), std::string("VerPrevInstall"),
                                  rules.versionDate, code + "WIMALVO.VER"}) {
    path = FindIgnoringCase(path, part);
    if (path.empty()) return {};
  }
  return IsRegular(path) ? path : std::string();
}

// Applies the rules in turn, and the first that objects drops the file. upgradeSkip may be null;
// it is only ever set to true here, so the caller has to clear it beforehand.
bool KeepSeedFile(const std::string& name, const SeedFileRules& rules, bool* upgradeSkip) {
  const std::string lower = Lower(name);
  if (!rules.products.empty()) {
    // The product code is the first three characters, so "QHB_upg.sql" belongs to product "qhb".
    // An empty product list lets every code through.
    const std::string code = lower.substr(0, 3);
    bool named = false;
    for (const std::string& product : rules.products) named = named || Lower(product) == code;
    if (!named) return false;
  }
  const unsigned mode = rules.mode;
  // Modes 1 and 10 leave out the "_qps" files, modes 2 and 20 take nothing else, and other modes
  // accept both kinds.
  if ((mode == 1 || mode == 10) && Has(lower, "_qps")) return false;
  if ((mode == 2 || mode == 20) && !Has(lower, "_qps")) return false;
  if (lower == "migrate-clean.sql" || lower == "qeb_initial.sql" || lower == "qeb_updates.sql" ||
      lower.rfind("seed", 0) == 0 || lower.rfind("sav", 0) == 0 || Has(lower, "_qeb") ||
      Has(lower, "_pres") || Has(lower, "_links"))
    return false;
  if (rules.upgrade) {
    // In an upgrade the previous version's file picks the variant: with QHBWIMALVO.VER present
    // "qhb_upg.sql" passes and "qhb.sql" is skipped and reported through upgradeSkip; without it
    // the choice is reversed and nothing is reported.
    const bool installed = !PreviousVersionFile(rules, name.substr(0, 3)).empty();
    const bool upgradeFile = Has(lower, "_upg");
    if (!installed && upgradeFile) return false;
    if (installed && !upgradeFile) {
      if (upgradeSkip) *upgradeSkip = true;
      return false;
    }
  }
  // Modes 1 to 3 refuse names with "del" in them, while all other modes require "_del".
  if (mode >= 1 && mode <= 3) return lower != "qhbmalvo.sql" && !Has(lower, "del");
  return Has(lower, "_del");
}

void SelectSqlFiles(const std::vector<std::string>& candidates, const SeedFileRules& rules,
                    std::vector<std::string>* names, bool* upgradeSkip) {
  for (const std::string& name : candidates)
    if (WantedName(name) && KeepSeedFile(name, rules, upgradeSkip)) names->push_back(name);
}

bool FindSqlFiles(const std::string& directory, const SeedFileRules& rules,
                  std::vector<std::string>* names, std::vector<svcfiles::FileTime>* times,
                  bool* upgradeSkip) {
  if (upgradeSkip) *upgradeSkip = false;
  std::vector<std::string> candidates;
  for (std::string& name : ListNames(directory))
    if (WantedName(name) && IsRegular(WithSlash(directory) + name))
      candidates.push_back(std::move(name));
  std::vector<std::string> kept;
  SelectSqlFiles(candidates, rules, &kept, upgradeSkip);
  // The vectors may already hold entries from the caller; the reordering below must touch only
  // those appended from here on.
  const size_t first = names->size();
  for (const std::string& name : kept) {
    svcfiles::FileTime time;
    svcfiles::GetFileWriteTime(WithSlash(directory) + name, &time);
    names->push_back(name);
    times->push_back(time);
    svcbase::LogWrite("FindSqlFiles: " + WithSlash(directory) + name + "\n");
  }
  // Brings the first "qps_qps" file to the front of the new entries. Names and times are swapped
  // together, since callers pair them by index.
  for (size_t i = first; i < names->size(); ++i)
    if (Has((*names)[i], "qps_qps") || Has((*names)[i], "QPS_QPS")) {
      std::swap((*names)[first], (*names)[i]);
      std::swap((*times)[first], (*times)[i]);
      break;
    }
  return !kept.empty();
}

std::string SqllibDirectory(const std::string& installDirectory) {
  const std::string found = FindIgnoringCase(installDirectory, "sqllib");
  struct stat st {};
  // An entry of that name that is not a directory is passed over, and the default path returned
  // instead may not exist.
  if (!found.empty() && stat(found.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return found + "/";
  return WithSlash(installDirectory) + "sqllib/";
}

std::string FindTool(const std::string& directory) {
  // Without this test an empty directory would make the search run in the current directory.
  if (directory.empty()) return {};
  const std::string path = FindIgnoringCase(directory, "qlbtool");
  return !path.empty() && IsRegular(path) ? path : std::string();
}

// The text is matched with its case, and reading stops at the first file that has it.
bool CheckForAgentAdvisor(const std::string& directory, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::vector<std::string> lines;
    svccomponents::ReadTextLines(WithSlash(directory) + name, &lines);
    for (const std::string& line : lines)
      if (Has(line, "QXADVISOR")) return true;
  }
  return false;
}

}  // namespace svcseed
