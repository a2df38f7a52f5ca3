// The attribute file loader and its lookups: two arrays sorted ignoring case, searched
// by binary search (full attribute name; table and column key).
#include "qys/attributes.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"

namespace {

// Turns the attribute files into two global arrays and answers lookups in both directions between
// attribute names and table columns. ATTR1_Initialize picks the directory, feeds the lines of its
// files to a Loader, sorts the records by full name and builds keys that refer to those records by
// position. The ATTR1 lookups start with a binary search that relies on this order; the convert
// methods of JQExporterAttribute add trimming, lengths and status codes. A load has to come before
// a lookup, which the JQExporterAttribute constructor sees to. The directory scan shares the
// listing helpers but not the arrays.
struct AttributeRecord {
  std::string fullName;   // up to 128
  std::string group;      // up to 64
  std::string attribute;  // up to 64
  std::string table;      // up to 10
  std::string column;     // up to 10
  std::string appl;       // up to 10
  std::string affinity;   // up to 44
  int16_t scale = 0;
  int16_t precision = 0;
};

struct KeyEntry {
  std::string key;  // TABLE.COLUMN
  std::string table;
  size_t index;     // into the sorted records
};

// Both arrays are replaced together: g_keys holds positions in g_records, so inserting into or
// reordering the records alone would make keys point at the wrong attributes.
std::vector<AttributeRecord> g_records;  // array A
std::vector<KeyEntry> g_keys;            // array B
int32_t g_gate = 0;

// Sorting and searching must use this same order; with a different comparison in either place
// lower_bound would miss names that are present.
bool LessNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

bool StartsNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Collects the lines of the attribute files into records.
class Loader {
 public:
  explicit Loader(bool allowHidden) : allowHidden_(allowHidden) {}

  // A table named in the previous file must not be taken over by entries of this one.
  void StartFile() { currentTable_.clear(); }
  // The last entry has no following "entr" line to complete it, so the end of the file does.
  void EndFile() { Finish(); }

  // A line is a four-letter keyword, one character that is ignored, blanks and a value. "entry
  // HIDDEN" gives the keyword "entr", drops the "y" and leaves "HIDDEN". Keywords are matched with
  // their case, and a line with an unknown one changes nothing. Leading tabs are skipped but
  // leading blanks are not, so an indented line must use tabs.
  void Line(const char* text) {
    RAS1_DECLARE("QYS");
    const char* p = text;
    while (*p == '\t' || *p == '\b') ++p;
    // Zero-filled and one byte longer than a keyword, so it is terminated even when the line is
    // shorter than four characters.
    char keyword[5] = {};
    int k = 0;
    for (; k < 4 && p[k] != '\0' && p[k] != '\n'; ++k) keyword[k] = p[k];
    p += k;
    if (k == 4 && *p != '\0' && *p != '\n') ++p;  // the fifth character is dropped
    while (*p == ' ' || *p == '\t' || *p == '\b') ++p;
    std::string value(p, std::strcspn(p, "\n"));
    // One more than the longest permitted name: a value that is too long still has 129 characters
    // and is caught by the check against 128, while the traced text stays short.
    if (value.size() > 129) value.resize(129);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();

    if (std::strcmp(keyword, "entr") == 0) {
      // The previous entry has to be finished before hidden_ is overwritten, because Finish still
      // tests the flag of that entry.
      Finish();
      hidden_ = strcasecmp(value.c_str(), "HIDDEN") == 0;
    } else if (std::strcmp(keyword, "name") == 0) {
      if (value.size() > 128) RAS1_TRACE(RAS1_ERROR, "ERROR: The name %s is greater than %d", value.c_str(), 128);
      else name_ = value;
    } else if (std::strcmp(keyword, "affi") == 0) {
      if (value.size() > 44) RAS1_TRACE(RAS1_ERROR, "ERROR: The affinity %s is greater than %d", value.c_str(), 44);
      else affinity_ = value;
    } else if (std::strcmp(keyword, "colu") == 0) {
      if (value.size() > 10) RAS1_TRACE(RAS1_ERROR, "ERROR: The column name %s is greater than %d", value.c_str(), 10);
      else column_ = value;
    } else if (std::strcmp(keyword, "tabl") == 0) {
      if (value.size() > 10) {
        RAS1_TRACE(RAS1_ERROR, "ERROR: The table name %s is greater than %d", value.c_str(), 10);
      } else {
        // The value serves this entry and also later ones: entries that follow without a "tabl"
        // line of their own get the table from currentTable_. The "appl" branch works the same
        // way.
        currentTable_ = pendingTable_ = value;
        pendingTableSet_ = true;
      }
    } else if (std::strcmp(keyword, "appl") == 0) {
      if (value.size() > 10) {
        RAS1_TRACE(RAS1_ERROR, "ERROR: The application name %s is greater than %d", value.c_str(), 10);
      } else {
        currentAppl_ = pendingAppl_ = value;
        pendingApplSet_ = true;
      }
    } else if (std::strcmp(keyword, "scal") == 0) {
      // atoi gives 0 for a value that does not start with a number, the same as when the line is
      // absent.
      scale_ = static_cast<int16_t>(std::atoi(value.c_str()));
    } else if (std::strcmp(keyword, "prec") == 0) {
      precision_ = static_cast<int16_t>(std::atoi(value.c_str()));
    }
  }

  // Moves the records out and leaves the loader without them, so it is called once, after the last
  // EndFile.
  std::vector<AttributeRecord> Take() { return std::move(records_); }

 private:
  // The entry collected so far becomes a record when it is complete and allowed.
  void Finish() {
    // The "entr" line that opens a file finds no column collected yet and therefore adds no
    // record.
    if (!column_.empty() && !name_.empty() && (!hidden_ || allowHidden_)) {
      AttributeRecord r;
      r.table = pendingTableSet_ ? pendingTable_ : currentTable_;
      r.appl = pendingApplSet_ ? pendingAppl_ : currentAppl_;
      SplitName(name_, &r);
      r.scale = scale_;
      r.precision = precision_;
      r.column = column_;
      r.affinity = affinity_;
      records_.push_back(std::move(r));
      pendingTableSet_ = pendingApplSet_ = false;
    }
    scale_ = precision_ = 0;
    // Without this the next call, such as the one for the first "entr" of the following file,
    // would add the same entry again.
    column_.clear();
  }

  // Splits at the first dot. "Disk . Free space" has one word before the dot and becomes group
  // "Disk", attribute "Free" and full name "Disk.Free". "Disk Usage.Free space" has two words
  // there, so its parts and full name keep their blanks. A name without a dot, "Free", gets an
  // empty group and the full name " .Free".
  static void SplitName(const std::string& name, AttributeRecord* r) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) {
      r->attribute = name;
      r->fullName = " ." + name;
    } else {
      std::string before = name.substr(0, dot);
      size_t word = before.find(' ');
      // One word means that the text before the dot does not start with a blank and has nothing
      // but blanks after its first word.
      bool oneWord = !before.empty() && before[0] != ' ' &&
                     (word == std::string::npos || before.find_first_not_of(' ', word) == std::string::npos);
      if (oneWord) {
        r->group = before.substr(0, word);
        size_t start = name.find_first_not_of(' ', dot + 1);
        if (start == std::string::npos) start = name.size();
        size_t end = name.find(' ', start);
        r->attribute = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        r->fullName = r->group + "." + r->attribute;
      } else {
        r->fullName = name;
        r->group = before;
        r->attribute = name.substr(dot + 1);
      }
    }
    // The cut comes after fullName is built, so the full name used for searching keeps the uncut
    // parts.
    if (r->group.size() > 64) r->group.resize(64);
    if (r->attribute.size() > 64) r->attribute.resize(64);
  }

  bool allowHidden_;
  bool hidden_ = false;
  std::string name_, column_, affinity_, currentTable_, currentAppl_, pendingTable_, pendingAppl_;
  bool pendingTableSet_ = false, pendingApplSet_ = false;
  int16_t scale_ = 0, precision_ = 0;
  std::vector<AttributeRecord> records_;
};

// The sorted names of the directory matching mask.
std::vector<std::string> ListDirectory(const std::string& directory, const char* mask, bool historyFiles) {
  std::vector<std::string> names;
  DIR* dir = opendir(qfn::NativePath(directory).c_str());
  // A directory that cannot be opened looks like an empty one to the callers.
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (std::strlen(name) > 1023) continue;
    // History files are recognised by name and type: no lower-case letter, no dot, and a regular
    // file. "DISKIO" qualifies, "DISKIO.hdr" and "readme" do not. The mask is not looked at here,
    // which is why it may be null.
    if (historyFiles) {
      bool plain = true;
      for (const char* p = name; *p; ++p)
        if (std::islower(static_cast<unsigned char>(*p)) || *p == '.') plain = false;
      struct stat info {};
      std::string path = qfn::NativePath(directory) + "/" + name;
      if (!plain || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    } else if (fnmatch(mask, name, 0) != 0) {
      continue;
    }
    names.emplace_back(name);
  }
  closedir(dir);
  // readdir promises no order. Sorting makes the load order repeatable, and that order decides
  // which of several equal names a lookup finds.
  std::sort(names.begin(), names.end());
  return names;
}

// The second mask also matches whatever the first one does, so its list is the one returned
// whenever it has entries; it adds names such as "disk.atr2".
std::vector<std::string> ListAttributeFiles(const std::string& directory, int* total) {
  RAS1_DECLARE("QYS");
  std::vector<std::string> first = ListDirectory(directory, "*.atr", false);
  if (first.empty()) RAS1_TRACE(RAS1_DETAIL, "No files for mask %s!\n", "*.atr");
  std::vector<std::string> second = ListDirectory(directory, "*atr*", false);
  if (second.empty()) RAS1_TRACE(RAS1_DETAIL, "No files for mask %s!\n", "*atr*");
  *total = static_cast<int>(first.size() + second.size());
  return second.empty() ? first : second;
}

// Lets the lookups accept null for an output the caller does not want.
void CopyOut(char* out, size_t room, const std::string& text) {
  if (out != nullptr) qfn::CopyToField(out, room, text);
}

// Gives the first record with this name, ignoring case, or null. The pointer leads into g_records
// and does not survive another ATTR1_Initialize.
const AttributeRecord* FindFullName(const std::string& name) {
  auto it = std::lower_bound(g_records.begin(), g_records.end(), name,
                             [](const AttributeRecord& r, const std::string& n) { return LessNoCase(r.fullName, n); });
  if (it != g_records.end() && strcasecmp(it->fullName.c_str(), name.c_str()) == 0) return &*it;
  return nullptr;
}

// Adapts ATTR1_Initialize to the callback form of BSS1_InitializeOnce; the result of the load is
// not passed on.
void LoadOnce(void*) { ATTR1_Initialize(); }

// The directory above the one that holds path ("<tree>/bin/x" -> "<tree>/"), empty when
// path has no two parts.
std::string TreeOf(const std::string& path) {
  size_t last = path.find_last_of('/');
  // "/x" has no directory above its own. The test for 0 also keeps last - 1 from wrapping around
  // to npos.
  if (last == std::string::npos || last == 0) return "";
  size_t parent = path.find_last_of('/', last - 1);
  return parent == std::string::npos ? "" : path.substr(0, parent + 1);
}

// Without ATTRLIB: the working directory's ATTRLIB as before, else the ATTRLIB of the tree
// that holds the running program or this library (the build and the install tree keep
// the attribute files there), else the install home's; the first that holds a *.atr file.
std::string DefaultAttributeDirectory() {
  std::vector<std::string> candidates = {"./ATTRLIB/"};
  char program[4096];
  // readlink does not terminate its result, so one byte is kept back for the NUL.
  ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    program[length] = '\0';
    if (std::string tree = TreeOf(program); !tree.empty()) candidates.push_back(tree + "ATTRLIB/");
  }
  Dl_info library{};
  // Looks up the module that contains ATTR1_Initialize, which is the shared library when the code
  // runs from one, and can lie in another tree than the program.
  if (dladdr(reinterpret_cast<void*>(&ATTR1_Initialize), &library) != 0 &&
      library.dli_fname != nullptr)
    if (std::string tree = TreeOf(library.dli_fname); !tree.empty())
      candidates.push_back(tree + "ATTRLIB/");
  candidates.push_back(qfn::HomeDirectory() + "/ATTRLIB/");
  for (const std::string& directory : candidates)
    if (!ListDirectory(directory, "*.atr", false).empty()) return directory;
  // No candidate has a matching file: the working directory's ATTRLIB is used, and the load then
  // usually ends with empty arrays.
  return candidates.front();
}

}  // namespace

// Returns 0, or 1 when a listed file cannot be opened. A directory without attribute files is no
// error and yields empty arrays.
extern "C" int ATTR1_Initialize(void) {
  RAS1_DECLARE("QYS");
  const char* hiddenSetting = BSS1_GetEnv("QYS_EXPORT_HIDDEN", "Y");
  // Only the first letter counts: "n" and "No" exclude hidden entries, other values allow them.
  bool allowHidden = !(hiddenSetting[0] == 'n' || hiddenSetting[0] == 'N');
  RAS1_TRACE(RAS1_FLOW, allowHidden ? "Allow hidden attributes in export.\n" : "Excluding hidden attributes from export.\n");
  std::string directory;
  if (const char* lib = BSS1_GetEnv("ATTRLIB", nullptr)) {
    directory = lib;
    if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) directory += "\\";
    RAS1_TRACE(RAS1_FLOW, "Found %s as ATTRLIB\n", directory.c_str());
  } else {
    RAS1_TRACE(RAS1_FLOW, "ATTRLIB was not defined.\n");
    directory = DefaultAttributeDirectory();
    if (directory == "./ATTRLIB/") RAS1_TRACE(RAS1_FLOW, "Using working directory as default\n");
  }
  RAS1_TRACE(RAS1_FLOW, "Using %s as ATTRLIB\n", directory.c_str());
  int total = 0;
  std::vector<std::string> files = ListAttributeFiles(directory, &total);
  RAS1_TRACE(RAS1_FLOW, "There were %d entries for various attribute files\n", total);

  Loader loader(allowHidden);
  for (const std::string& file : files) {
    // fnmatch without flags lets "*" match a leading dot, so names such as ".disk.atr" reach this
    // list and are left out here.
    if (file[0] == '.') continue;
    std::string path = qfn::NativePath(directory + file);
    RAS1_TRACE(RAS1_FLOW, "Loading %s", path.c_str());
    FILE* stream = qfn::OpenRegularStream(path);
    if (stream == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Error %d opening attribute file %s\n", errno, path.c_str());
      RAS1_TRACE(RAS1_ERROR, "Error building the attribute table!\n");
      RAS1_TRACE(RAS1_ERROR, "Historical warehousing will not operate properly!\n");
      // The global arrays have not been touched yet, so a failed load leaves them as they were and
      // drops the records read so far.
      return 1;
    }
    loader.StartFile();
    // fgets takes up to 4096 characters at a time; the rest of a longer line is passed to Line as
    // a line of its own.
    char line[4097];
    while (std::fgets(line, sizeof line, stream) != nullptr) loader.Line(line);
    loader.EndFile();
    std::fclose(stream);
  }
  std::vector<AttributeRecord> records = loader.Take();
  // The sort is stable so that records with equal names keep their load order and FindFullName
  // returns the one read first.
  std::stable_sort(records.begin(), records.end(),
                   [](const AttributeRecord& a, const AttributeRecord& b) { return LessNoCase(a.fullName, b.fullName); });
  std::vector<KeyEntry> keys;
  keys.reserve(records.size());
  // The positions are taken after the records are sorted and before the keys are; sorting the
  // records later would invalidate them.
  for (size_t i = 0; i < records.size(); ++i)
    keys.push_back(KeyEntry{records[i].table.substr(0, 10) + "." + records[i].column.substr(0, 10),
                            records[i].table.substr(0, 10), i});
  std::stable_sort(keys.begin(), keys.end(), [](const KeyEntry& a, const KeyEntry& b) { return LessNoCase(a.key, b.key); });
  g_records = std::move(records);
  g_keys = std::move(keys);
  return 0;
}

int InitializeAttributes() {
  BSS1_InitializeOnce(&g_gate, LoadOnce, nullptr, __FILE__, __LINE__);
  return 0;
}

extern "C" int QYS_AttrInitialize(void) { return InitializeAttributes(); }

// Finds table and column for a name in the form SplitName stores, such as "Disk.Free". Returns 1
// when found and 0 when not, leaving the outputs untouched in that case. Each output is null or
// has room for 11 bytes.
extern "C" int ATTR1_GetTableColumn(const char* attribute, char* table, char* column) {
  if (attribute == nullptr) return 0;
  std::string name = attribute;
  // Names without a group are stored with " ." in front, so the search key needs it too.
  if (name.find('.') == std::string::npos) name = " ." + name;
  const AttributeRecord* r = FindFullName(name);
  if (r == nullptr) return 0;
  CopyOut(table, 11, r->table);
  CopyOut(column, 11, r->column);
  return 1;
}

// Answers from the first record of the group in name order; the other records of the group are not
// compared with it.
extern "C" int ATTR1_GetApplTable(const char* group, char* application, char* table) {
  if (group == nullptr || *group == '\0') return 0;
  std::string prefix = std::string(group) + ".";
  auto it = std::lower_bound(g_records.begin(), g_records.end(), prefix,
                             [](const AttributeRecord& r, const std::string& n) { return LessNoCase(r.fullName, n); });
  for (; it != g_records.end() && StartsNoCase(it->fullName, prefix); ++it) {
    // The prefix alone is not enough, because a full name may have further dots. Group "A.B" gives
    // the prefix "A.B.", which also fits "A.B.C", whose group is "A".
    if (strcasecmp(it->group.c_str(), group) != 0) continue;
    CopyOut(application, 11, it->appl);
    CopyOut(table, 11, it->table);
    return 1;
  }
  return 0;
}

// The key has the form "TABLE.COLUMN" and is compared ignoring case. attribute needs 65 bytes;
// each of the three outputs may be null.
extern "C" int ATTR1_GetAttributeName(const char* key, char* attribute, int16_t* scale, int16_t* precision) {
  if (key == nullptr) return 0;
  std::string wanted = key;
  auto it = std::lower_bound(g_keys.begin(), g_keys.end(), wanted,
                             [](const KeyEntry& e, const std::string& k) { return LessNoCase(e.key, k); });
  if (it == g_keys.end() || strcasecmp(it->key.c_str(), key) != 0) return 0;
  const AttributeRecord& r = g_records[it->index];
  CopyOut(attribute, 65, r.attribute);
  if (scale) *scale = r.scale;
  if (precision) *precision = r.precision;
  return 1;
}

// Takes group and affinity from the first key of the table, that is, from its lowest column name.
// The dot in the prefix keeps "DISK" from matching keys of "DISKIO".
extern "C" int ATTR1_GetAttributeTableName(const char* table, char* group, char* affinity) {
  if (table == nullptr || *table == '\0') return 0;
  std::string prefix = std::string(table) + ".";
  auto it = std::lower_bound(g_keys.begin(), g_keys.end(), prefix,
                             [](const KeyEntry& e, const std::string& k) { return LessNoCase(e.key, k); });
  if (it == g_keys.end() || !StartsNoCase(it->key, prefix)) return 0;
  const AttributeRecord& r = g_records[it->index];
  // Attributes stored without a group give no object name, so the table counts as not found.
  if (r.group.empty()) return 0;
  CopyOut(group, 65, r.group);
  if (affinity != nullptr) {
    // affinity is a fixed field of 44 bytes, padded with zeros; a value that fills it has no
    // terminating NUL.
    std::memset(affinity, 0, 44);
    std::memcpy(affinity, r.affinity.data(), std::min<size_t>(44, r.affinity.size()));
  }
  return 1;
}

// Mode 0 lists attribute files, any other mode history files. Returns the number of entries linked
// into the list, which the caller releases with QYS_freeDpList. When memory runs out, the entries
// made so far are kept and counted.
extern "C" int QYS_ScanDirectory(const char* directory, QYS_DpEntry** list, int mode) {
  *list = nullptr;
  if (directory == nullptr) return 0;
  int total = 0;
  std::vector<std::string> names =
      mode == 0 ? ListAttributeFiles(directory, &total) : ListDirectory(directory, nullptr, true);
  // Points at the link to fill next, first the caller's list pointer and then the next field of
  // the last entry, so names keep their sorted order without a special case for the first.
  QYS_DpEntry** tail = list;
  int count = 0;
  for (const std::string& name : names) {
    auto* entry = static_cast<QYS_DpEntry*>(JQMalloc(sizeof(QYS_DpEntry)));
    if (entry == nullptr) break;
    CopyOut(entry->name, sizeof entry->name, name);
    *tail = entry;
    tail = &entry->next;
    ++count;
  }
  return count;
}

extern "C" void QYS_freeDpList(QYS_DpEntry* list) {
  while (list != nullptr) {
    // The link must be read before the entry that holds it is released.
    QYS_DpEntry* next = list->next;
    JQFree(list);
    list = next;
  }
}

// Makes sure the load has been requested before a convert method of the object can search the
// arrays.
JQExporterAttribute::JQExporterAttribute() { InitializeAttributes(); }

namespace {
// A positive length limits a text that may lack a NUL; with 0 or less the text must be terminated.
// "DISK    " with length 8 gives "DISK". Null gives an empty string, which the lookups then do not
// find.
std::string Trimmed(const char* text, int length, size_t limit) {
  if (text == nullptr) return {};
  std::string s = length > 0 ? std::string(text, strnlen(text, static_cast<size_t>(length))) : std::string(text);
  if (s.size() > limit) s.resize(limit);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

// On failure group is left unchanged and only the length is set to 0.
JQXCode JQExporterAttribute::convertTableToObject(const char* table, int tableLength, char* group,
                                                  int16_t* groupLength) {
  RAS1_DECLARE("QYS");
  std::string name = Trimmed(table, tableLength, 64);
  char found[65] = {};
  if (!ATTR1_GetAttributeTableName(name.c_str(), found, nullptr)) {
    RAS1_TRACE(RAS1_DETAIL, "Object name not found for table <%s>!", name.c_str());
    if (groupLength) *groupLength = 0;
    return JQX_NameNotFound;
  }
  size_t n = std::strlen(found);
  // Up to 64 bytes are written and group must not be null. As no NUL follows, the caller needs
  // groupLength to know where the name ends.
  std::memcpy(group, found, n);  // without a terminating NUL
  if (groupLength) *groupLength = static_cast<int16_t>(n);
  RAS1_TRACE(RAS1_DETAIL, "Table name converted from <%s> to <%s>", name.c_str(), found);
  return 0;
}

// appl and table need 11 bytes each or may be null. When the group is unknown, the outputs given
// are set to empty texts and zero lengths.
JQXCode JQExporterAttribute::convertObjectToTable(const char* group, int groupLength, char* appl,
                                                  int16_t* applLength, char* table, int16_t* tableLength) {
  RAS1_DECLARE("QYS");
  std::string name = Trimmed(group, groupLength, 64);
  char a[11] = {}, t[11] = {};
  if (!ATTR1_GetApplTable(name.c_str(), a, t)) {
    RAS1_TRACE(RAS1_DETAIL, "Appl/Table name not found for object <%s>!", name.c_str());
    if (appl) appl[0] = '\0';
    if (table) table[0] = '\0';
    if (applLength) *applLength = 0;
    if (tableLength) *tableLength = 0;
    return JQX_NameNotFound;
  }
  CopyOut(appl, 11, a);
  CopyOut(table, 11, t);
  if (applLength) *applLength = static_cast<int16_t>(std::strlen(a));
  if (tableLength) *tableLength = static_cast<int16_t>(std::strlen(t));
  RAS1_TRACE(RAS1_DETAIL, "Object name converted from <%s> to <%s.%s>", name.c_str(), a, t);
  return 0;
}

JQXCode JQExporterAttribute::convertColumnToProperty(const char* table, int tableLength, const char* column,
                                                     int columnLength, char* attribute, int16_t* attributeLength,
                                                     int16_t* scale, int16_t* precision) {
  RAS1_DECLARE("QYS");
  // The parts are trimmed one by one, since blanks padding the table name would otherwise stand
  // before the dot and no key would match.
  std::string key = Trimmed(table, tableLength, 64) + "." + Trimmed(column, columnLength, 64);
  char found[65] = {};
  int16_t s = 0, p = 0;
  if (!ATTR1_GetAttributeName(key.c_str(), found, &s, &p)) {
    RAS1_TRACE(RAS1_DETAIL, "Column name <%s> not converted.", key.c_str());
    if (attribute) attribute[0] = '\0';
    if (attributeLength) *attributeLength = 0;
    if (scale) *scale = 0;
    if (precision) *precision = 0;
    return JQX_NameNotFound;
  }
  CopyOut(attribute, 65, found);
  if (attributeLength) *attributeLength = static_cast<int16_t>(std::strlen(found));
  if (scale) *scale = s;
  if (precision) *precision = p;
  RAS1_TRACE(RAS1_DETAIL, "Column name converted from <%s> to <%s>", key.c_str(), found);
  return 0;
}

// The two lengths are ignored: group and attribute must end with a NUL and are searched as given,
// without trimming. The table that is found along with the column is not returned.
JQXCode JQExporterAttribute::convertPropertyToColumn(const char* group, int, const char* attribute, int,
                                                     char* column, int16_t* columnLength) {
  RAS1_DECLARE("QYS");
  if (attribute == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input property name is NULL. Exiting with error.");
    return JQX_InvalidParameter;
  }
  // A null group selects the attributes stored without one, whose full names start with " .".
  std::string key = group != nullptr ? std::string(group) + "." + attribute : std::string(" .") + attribute;
  char table[11] = {}, found[11] = {};
  if (!ATTR1_GetTableColumn(key.c_str(), table, found)) {
    RAS1_TRACE(RAS1_DETAIL, "Column name not found for property <%s>!", key.c_str());
    if (column) column[0] = '\0';
    if (columnLength) *columnLength = 0;
    return JQX_NameNotFound;
  }
  CopyOut(column, 65, found);
  if (columnLength) *columnLength = static_cast<int16_t>(std::strlen(found));
  RAS1_TRACE(RAS1_DETAIL, "Property name converted from <%s> to column <%s>", key.c_str(), found);
  return 0;
}
