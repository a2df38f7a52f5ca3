// Reading the product profile file into the table of 50 entries, with the metafile
// agent's own defaults.
#include "xdpudp/product_profile.h"

#include <unicode/uloc.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "util_settings.h"
#include "xdpudp/encodings.h"
#include "xdpudp/files.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB spec_trace = {"QAV0_InitializeProductSpec", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kEntries = 50;
constexpr int kLineSize = 512;
constexpr int kFeatureBytes = 11;
constexpr char kYes[] = "Y";
constexpr char kNo[] = "N";
constexpr char kOwnProduct[] = "VQ";

// Affinity rows (name, 43-character affinity string, text id, group), ending with an
// empty name: the suite's own map.
struct AffinityRow {
  const char* name;
  const char* affinity;
  int text_id;
  int group;
};
constexpr AffinityRow kAffinities[] = {
#include "builtin_affinity_map.inc"
};

constexpr const char* kKeywords[kEntries] = {
    "PACKAGED_SOLUTION", "PRODUCT_CODE", "NODE_TYPE", "PRODUCT_NAME", "AGENT_VUZ_NAME",
    "AGENT_VUZ_STRING", "SUBNODE_VUZ_NAME", "SUBNODE_VUZ_STRING", "SUBNODE_VUZ_FEAT",
    "REGISTER_ZJGENT", "ENABLE_SNMP_TRAP", "ENABLE_SNMP_DISCOVERY", "ENABLE_SNMP_MIBSTATUS",
    "ENABLE_DISCOVERY_DATA_UPDATE", "ENABLE_DPLOG", "ENABLE_METAFILE_COMMANDS",
    "MANAGED_NETWORK_MS", "DP_TO_START", "METAFILES_TO_LOAD", "SNMP_HOTLIST_TO_LOAD",
    "SNMP_HOTLIST_TABLENAME", "DCH_PORT_NUMBER", "DP_PORT_OFFSET", "INITCNFG_FILE_NAME",
    "TRAPCNFG_FILE_NAME", "SNMPCOMM_FILE_NAME", "SNMPLIST_FILE_NAME", "SNMPNAME_FILE_NAME",
    "SNMPNETS_FILE_NAME", "SNMPROUT_FILE_NAME", "SNMPMIBI_FILE_NAME", "QAVATBLS_FILE_NAME",
    "QAVPURLS_FILE_NAME", "INSTANCE_NAME", "ENABLE_CONSOLE_COMMANDS", "SUBNODE_APPEND_APIS",
    "SUBNODE_APPEND_ASFS", "SUBNODE_APPEND_FILE", "SUBNODE_APPEND_HTTP", "SUBNODE_APPEND_ODBC",
    "SUBNODE_APPEND_POST", "SUBNODE_APPEND_SCRP", "SUBNODE_APPEND_SNMP", "SUBNODE_APPEND_SOCK",
    "ADD_SNMP_OBJECTINSTANCE", "ENABLE_GLOBALIZATION", "AGENT_VERSION", "AGENT_LOCALE",
    "ENABLE_AUTOMATION_SERVER", "REPORT_REQUEST_EXPIRATION"};

// Entries that a "N" clears instead of holding the shared "N".
bool ClearedByNo(int index) {
  switch (index) {
    case 10: case 12: case 14: case 15: case 44: case 45: case 48:
      return true;
  }
  return false;
}

constexpr const char* kProviderTypes[] = {"APIS", "ASFS", "FILE", "HTTP", "ODBC",
                                          "POST", "SCRP", "SNMP", "SOCK", "NODP"};

struct Table {
  std::mutex lock;
  const char* entries[kEntries] = {};
  bool initialised = false;
  std::deque<std::string> texts;  // every text ever stored; kept to process end

  const char* Keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

Table& TheTable() {
  static Table* table = new Table;  // kept to process end: queries hand out its texts
  return *table;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

class Reader {
 public:
  Reader(Table& table, const char* instance_name) : table_(table), instance_(instance_name) {}

  bool Initialise(bool common_provider) {
    for (const char*& entry : table_.entries) entry = nullptr;
    if (common_provider) {
      table_.entries[1] = kOwnProduct;
    } else if (!ReadFile()) {
      return false;
    }
    return Settle();
  }

 private:
  const char*& At(int index) { return table_.entries[index]; }

  bool ReadFile() {
    // The directory setting is taken with or without its closing separator.
    const char* directory = xdpudp::ReadUtilSetting(xdpudp::settings::kProductProfilePath);
    std::string checked;
    if (directory != nullptr) {
      std::string copy = directory;
      char* spec = QAV0_CheckPathSpec(copy.data());
      if (spec == nullptr) return false;
      checked = spec;
      if (spec != copy.data()) QAV0_FreeStorage(&spec);
    }
    char* path = QAV0_ConstructFullyQualifiedName(
        directory != nullptr ? checked.c_str() : nullptr,
        xdpudp::ReadUtilSetting(xdpudp::settings::kProductProfileName));
    if (path == nullptr) return false;
    file_name_ = path;
    QAV0_FreeStorage(&path);
    std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(file_name_), &fclose);
    if (!file) {
      RAS1_Printf(&spec_trace, __LINE__,
                  "*****ERROR: Product Profile File %s open failed, ErrorText <%s>\n",
                  file_name_.c_str(), strerror(errno));
      return false;
    }
    return ReadStream(file.get());
  }

 public:
  // The lines of an open product profile file.
  bool ReadStream(FILE* file) {
    char line[kLineSize];
    if (fgets(line, sizeof line, file) == nullptr || strncmp(line, "//PSF", 5) != 0) {
      QAV0_RemoveCRandLF(line, 'B');
      RAS1_Printf(&spec_trace, __LINE__, "*****ERROR: Invalid product profile file ID <%s>\n",
                  line);
      return false;
    }
    for (int record = 2; fgets(line, sizeof line, file) != nullptr; ++record) {
      size_t length = strcspn(line, "\r\n");
      QAV0_DecipherMetaRecord(line, xdpudp::ProductSpecSeed(length, record));
      QAV0_RemoveCRandLF(line, 'B');
      ReadLine(line);
    }
    return true;
  }

  // The table settled after reading: checks, defaults and derived entries.
  bool Settle() {
    if (!SettleEntries()) return false;
    List();
    return true;
  }

 private:
  void ReadLine(char* line) {
    while (*line == ' ') ++line;
    if (*line == '\0') return;
    char* equals = strchr(line, '=');
    if (equals == nullptr) {
      RAS1_Printf(&spec_trace, __LINE__, "*****Product Profile syntax error. Ignored\n");
      return;
    }
    std::string keyword = Upper(std::string(line, equals));
    int index = 0;
    for (int i = 1; i < kEntries; ++i)
      if (keyword == kKeywords[i]) index = i;
    if (index == 0 || index == 5 || index == 7) {  // entries 5 and 7 are derived, never read
      RAS1_Printf(&spec_trace, __LINE__, "*****Unrecognized product profile keyword %s. Ignored\n",
                  keyword.c_str());
      return;
    }
    const char* value = equals + 1;
    while (*value == ' ') ++value;
    if (*value == '\0') return;
    std::string first_word = Upper(std::string(value, strcspn(value, " ")));
    if (first_word == "NO" || first_word == "N") {
      At(index) = kNo;
      return;
    }
    if (index == 46 && (strlen(value) != 6 || !isNumeric(value))) {
      RAS1_Printf(&spec_trace, __LINE__,
                  "*****ERROR: PSF file %s specifies invalid AGENT_VERSION=%s; value must be 6 "
                  "digits - padded w/ leading/trailing zeroes , as needed\n",
                  file_name_.c_str(), value);
      At(index) = nullptr;
      return;
    }
    At(index) = table_.Keep(value);
  }

  bool SettleEntries() {
    if (At(1) == nullptr) {
      RAS1_Printf(&spec_trace, __LINE__, "*****Error: Product Code not specified\n");
      return false;
    }
    At(1) = table_.Keep(Upper(At(1)));
    bool own = strcmp(At(1), kOwnProduct) == 0;
    if (!own) {
      for (int required : {2, 3, 4, 6, 17, 21, 22, 23, 31}) {
        if (At(required) == nullptr) {
          RAS1_Printf(&spec_trace, __LINE__,
                      "*****Required product profile entries not defined for non-ZJ product.\n");
          return false;
        }
      }
      At(0) = kYes;
      Default(8, "00000000000");  // a packaged solution's own feature default
    } else {
      Defaults();
    }
    DpToStart();
    if (At(8) == nullptr || strlen(At(8)) != kFeatureBytes) {
      RAS1_Printf(&spec_trace, __LINE__,
                  "*****Error: Affinity feature length %d error. Must be "
                  "VUZ_FEATURE_BYTES\n",
                  At(8) != nullptr ? static_cast<int>(strlen(At(8))) : 0);
      return false;
    }
    if (!DeriveAffinity(4, 5, "*****Error: Agent affinity name invalid <%s>\n") ||
        !DeriveAffinity(6, 7, "*****Error: Subnode affinity name invalid <%s>\n"))
      return false;
    const char* name_setting = QAV0_GetEnv(xdpudp::settings::kProductProfileName.name, nullptr);
    if (name_setting != nullptr && strcmp(name_setting, "QAVPSF") == 0 && !own) {
      RAS1_Printf(&spec_trace, __LINE__,
                  "*****Error: Override ZJ product profile file with packaged solution not "
                  "allowed\n");
      return false;
    }
    return true;
  }

  void Default(int index, const char* value) {
    if (At(index) == nullptr) At(index) = value;
  }

  void Defaults() {
    if (instance_ != nullptr && *instance_ != '\0') At(33) = table_.Keep(instance_);
    Default(2, "ZJ");
    Default(3, "Quillax");
    Default(4, "VUZ_OMNEX");
    Default(6, "VUZ_OMNEX_DATA");
    Default(8, "0000000u071");
    for (int index = 9; index <= 16; ++index) Default(index, kYes);
    Default(21, "1919");
    Default(22, "0");
    static constexpr const char* kFileNames[] = {"QAVPCNFG", "TRAPCNFG", "QAVSCOMM", "QAVSLIST",
                                                 "QAVSNAME", "QAVSNETS", "QAVSROUT", "QAVSMIBI",
                                                 "QAVATBLS", "QAVPURLS"};
    bool instance = At(33) != nullptr && *At(33) != '\0' && At(33) != kNo;
    for (int i = 0; i < 10; ++i) {
      if (At(23 + i) != nullptr) continue;
      At(23 + i) = instance ? table_.Keep(std::string(kFileNames[i]) + "_" + At(33)) : kFileNames[i];
    }
    Default(34, kYes);
    Default(45, kYes);
    const char* locale = uloc_getDefault();
    if (locale != nullptr && *locale != '\0') Default(47, table_.Keep(locale));
    Default(48, kYes);
    Default(49, "15");
  }

  void DpToStart() {
    if (At(17) == nullptr || At(17) == kNo) return;
    std::string list = Upper(At(17));
    std::string indexes;
    size_t from = 0;
    while (from <= list.size()) {
      size_t comma = list.find(',', from);
      std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      int found = -1;
      for (int i = 0; i < 10; ++i)
        if (name == kProviderTypes[i]) found = i;
      if (found == 9) RAS1_Printf(&spec_trace, __LINE__, "NODP was specified in DP_TO_START\n");
      if (found < 0) {
        RAS1_Printf(&spec_trace, __LINE__, "*****Error: Invalid DP [%s], ignored\n", name.c_str());
      } else {
        indexes += (indexes.empty() ? "" : ",") + std::to_string(found);
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    At(17) = indexes.empty() ? nullptr : table_.Keep(indexes);
  }

  bool DeriveAffinity(int name_index, int string_index, const char* error) {
    const char* name = At(name_index);
    if (name != nullptr && name[0] == '%') {
      At(string_index) = table_.Keep(name);
      return true;
    }
    for (const AffinityRow& row : kAffinities) {
      if (name != nullptr && row.name[0] != '\0' && strcmp(row.name, name) == 0) {
        At(string_index) = row.affinity;
        return true;
      }
    }
    RAS1_Printf(&spec_trace, __LINE__, error, name != nullptr ? name : "");
    return false;
  }

  void List() {
    RAS1_Printf(&spec_trace, __LINE__, "The following Product Profile Parameters are in effect:\n");
    for (int index = 1; index < kEntries; ++index) {
      const char* value = At(index);
      if (value == kNo) {
        RAS1_Printf(&spec_trace, __LINE__, "%s=N\n", kKeywords[index]);
        if (ClearedByNo(index)) At(index) = nullptr;
      } else if (value == nullptr && (index == 34 || index == 45 || index == 48)) {
        At(index) = kYes;
        RAS1_Printf(&spec_trace, __LINE__, "%s=Not Specified, default to Yes\n", kKeywords[index]);
      } else if (value == nullptr) {
        RAS1_Printf(&spec_trace, __LINE__, "%s=Not Specified, default to No\n", kKeywords[index]);
      } else if (value == kYes) {
        RAS1_Printf(&spec_trace, __LINE__, "%s=Y\n", kKeywords[index]);
      } else {
        RAS1_Printf(&spec_trace, __LINE__, "%s=%s\n", kKeywords[index], value);
      }
    }
  }

  Table& table_;
  const char* instance_;
  std::string file_name_;
};

bool ValidIndex(int index) {
  if (index >= 0 && index < kEntries) return true;
  RAS1_Printf(&spec_trace, __LINE__, "*****Input Product Profile %d is invalid\n", index);
  return false;
}

}  // namespace

namespace xdpudp {
namespace internal {
// Reads and settles a product profile stream into a table of its own, leaving the
// process's table alone (for the fuzz target).
bool ReadProductSpecStream(FILE* stream, const char* instance_name) {
  Table table;
  Reader reader(table, instance_name);
  return reader.ReadStream(stream) && reader.Settle();
}
}  // namespace internal

// Ours: any rule works as long as the writer uses the same one.
int32_t ProductSpecSeed(size_t line_length, int record_number) {
  return static_cast<int32_t>((line_length % 4099) * 131 + static_cast<size_t>(record_number % 65521) * 7);
}

bool ProductProfileText(const std::vector<std::string>& lines, std::string* text,
                        size_t* too_long) {
  text->assign("//PSF product profile\n");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.size() > kMaxProductSpecLine) {
      *too_long = i;
      return false;
    }
    // The first line of the file is record 1, so the keyword lines count from 2.
    QAV0_EncipherRecord(line.data(), ProductSpecSeed(line.size(), static_cast<int>(i) + 2));
    text->append(line).push_back('\n');
  }
  return true;
}
}  // namespace xdpudp

int QAV0_InitializeProductSpec(const char* instance_name, int common_provider) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  if (table.initialised) return 1;
  bool ok = Reader(table, instance_name).Initialise(common_provider != 0);
  table.initialised = ok;
  RAS1_Printf(&spec_trace, __LINE__,
              ok ? "Product profile initialization successful\n"
                 : "*****Product profile initialization failed\n");
  return ok ? 1 : 0;
}

const char* QAV0_QueryProductSpec(int index) {
  if (!ValidIndex(index)) return nullptr;
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  if (!table.initialised) {
    if (index != 33)
      RAS1_Printf(&spec_trace, __LINE__,
                  "*****Logic error. Product Profile %d not yet initialized\n", index);
    return nullptr;
  }
  return table.entries[index];
}

int QAV0_UpdateProductSpec(int index, const char* value) {
  if (!ValidIndex(index)) return 0;
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  if (!table.initialised) {
    RAS1_Printf(&spec_trace, __LINE__, "*****Logic error. Product Profile %d not yet initialized\n",
                index);
    return 0;
  }
  if (value != nullptr && value[0] == 'N' && ClearedByNo(index)) {
    table.entries[index] = nullptr;
  } else {
    // The earlier text stays stored: a reader may still hold it.
    table.entries[index] = value != nullptr ? table.Keep(value) : nullptr;
  }
  return 1;
}

int xdpudp::ProductPortOffset(const char* text) {
  return static_cast<int>(qfn::ReadSetting(xdpudp::settings::kPortOffset, text));
}

int32_t xdpudp::ProductReportExpiration(const char* text) {
  return static_cast<int32_t>(qfn::ReadSetting(xdpudp::settings::kReportExpiration, text));
}

bool isNumeric(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}
