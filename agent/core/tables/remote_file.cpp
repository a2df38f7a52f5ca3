// "QRM"."RMTFILE": lines of a file on the agent's host, one row per line.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"
#include "qgn/builtin_table.h"
#include "qgn/builtin_tables.h"
#include "qgn/framework.h"
#include "qgn/node.h"

namespace {

constexpr uint32_t kRowSize = 576;
const BuiltinColumn kColumns[] = {{"filerow", "FILEROW", 0, 512, IntfChar},
                                  {"originnode", "ORIGINNODE", 512, 32, IntfChar},
                                  {"rmtfile", "RMTFILE", 544, 32, IntfChar}};
enum { FILEROW, ORIGINNODE, RMTFILE };
enum FileType { kNone = 0, kCatalog = 1, kAttribute = 2, kViewDefinition = 3, kSpecial = 4 };

// The only directory a request naming a file itself may read from.
constexpr qfn::TextSetting kSpecialFileDirectory{
    "VEXO_RMTFILE_DIR", nullptr,
    "directory that file requests naming a path are confined to (default: the install's logs)"};

// The file a request naming a path may read: a relative name that resolves below the
// configured directory (no "..", no link leading out); else nothing.
bool ConfinedPath(const std::string& name, std::string* resolved) {
  bool absolute = name.empty() || name[0] == '/' || name[0] == '\\' ||
                  (name.size() >= 2 && name[1] == ':');
  if (absolute) return false;
  const char* setting = qfn::ReadSetting(kSpecialFileDirectory);
  std::string directory = setting != nullptr && setting[0] != '\0' ? qfn::NativePath(setting)
                                                                   : qfn::InstallPath("logs");
  return qfn::ResolveUnder(qfn::NativePath(name), directory, resolved);
}

TableManager* g_manager = nullptr;
std::string* g_directory = nullptr;
int32_t g_once = 0;

void InitializeRemoteFile(void*) {
  RAS1_DECLARE("QGN");
  const char* setting = BSS1_GetEnv("VEXO_DYNDESCR", "N");
  g_directory = new std::string();
  if (setting != nullptr && strncmp(setting, "PATH:", 5) == 0) {
    *g_directory = setting + 5;
    if (!g_directory->empty() && g_directory->back() != '/' && g_directory->back() != '\\')
      *g_directory += '/';
  }
  RAS1_TRACE(RAS1_DETAIL, "CONFIGPATH is set to <%s>", g_directory->c_str());
}

// A product code is 1 to 8 letters or digits.
bool ProductCode(const char* code) {
  size_t n = strlen(code);
  if (n < 1 || n > 8) return false;
  for (size_t i = 0; i < n; ++i)
    if (!isalnum(static_cast<unsigned char>(code[i]))) return false;
  return true;
}

class qrm_rmtfile_agent : public BuiltinRequest {
 public:
  qrm_rmtfile_agent(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qrm_rmtfile_base", kColumns, 3,
                       kRowSize, 30) {
    RAS1_DECLARE("QGN");
    memset(columns_, ' ', sizeof(columns_));
    std::string origin;
    std::string request;
    bool haveOrigin = false;
    bool haveRequest = false;
    FLT1_FILTERINFO* info = nullptr;
    for (int guard = 0; guard < 64 && GetFilterInfo(&info) == 0 && info != nullptr; ++guard) {
      const char* column = info->columnName != nullptr ? info->columnName : "";
      RAS1_TRACE(RAS1_DETAIL, "Filter for column <%-10.10s>", column);
      std::string value(info->value != nullptr ? static_cast<const char*>(info->value) : "",
                        info->value != nullptr ? info->valueLen : 0);
      if (strncmp(column, "ORIGINNODE", 10) == 0) {
        origin = value;
        haveOrigin = true;
      } else if (strncmp(column, "RMTFILE", 7) == 0) {
        request = value;
        haveRequest = true;
      }
    }
    if (!haveOrigin) {
      origin = Novem_GetOriginnode();
      RAS1_TRACE(RAS1_DETAIL, "ORIGINNODE predicate not set, using <%s> as default.", origin.c_str());
    }
    if (!haveRequest) {
      RAS1_TRACE(RAS1_ERROR, "Invalid request. RMTFILE predicate not set!");
      error_ = true;
      return;
    }
    memcpy(columns_, origin.data(), origin.size() < 32 ? origin.size() : 32);
    memcpy(columns_ + 32, request.data(), request.size() < 32 ? request.size() : 32);
    Parse(request);
    BSS1_InitializeOnce(&g_once, &InitializeRemoteFile, nullptr, __FILE__, __LINE__);
    BuildPath();
  }

  int TakeSample() override {
    RAS1_DECLARE("QGN");
    ClearCount();
    if (error_) {
      RAS1_TRACE(RAS1_ERROR, "TakeSample aborted due to processing error!");
      return 0;
    }
    RAS1_TRACE(RAS1_DETAIL, "Opening file <%s>", fullPath_.c_str());
    // A path of the request's own is resolved at every pass, so a link changed since
    // the last one cannot lead out of the directory either.
    std::string confined;
    bool allowed = type_ != kSpecial || ConfinedPath(fileName_, &confined);
    FILE* file =
        allowed ? qfn::OpenRegularStream(type_ == kSpecial ? confined.c_str() : fullPath_.c_str())
                : nullptr;
    if (file == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Error opening file <%s>, errno=%d. Unable to process request.",
                 fullPath_.c_str(), allowed ? errno : EACCES);
      return 0;
    }
    char piece[512];
    int rows = 0;
    while (fgets(piece, sizeof(piece), file) != nullptr) {
      size_t n = strlen(piece);
      for (size_t k = 0; k < 2 && n > 0; ++k) {
        if (piece[n - 1] == '\n' || piece[n - 1] == '\r')
          piece[--n] = '\0';
        else
          break;
      }
      char row[kRowSize];
      memset(row, 0, 512);
      memcpy(row, piece, n);
      memcpy(row + 512, columns_, 64);
      AddData(row, 1);
      ++rows;
    }
    RAS1_TRACE(RAS1_DETAIL, "[@%p] emitted %d records", static_cast<void*>(this), rows);
    fclose(file);
    return 0;
  }

  const std::string& FullPath() const { return fullPath_; }

 private:
  void Parse(const std::string& value) {
    RAS1_DECLARE("QGN");
    struct Prefix {
      const char* text;
      FileType type;
    };
    const Prefix prefixes[] = {{"*CAT:", kCatalog}, {"*ATTR:", kAttribute}, {"*VDF:", kViewDefinition}};
    for (const Prefix& p : prefixes) {
      size_t n = strlen(p.text);
      if (value.compare(0, n, p.text) == 0) {
        type_ = p.type;
        product_ = value.substr(n, 8);
        return;
      }
    }
    type_ = kSpecial;
    fileName_ = value;
    RAS1_TRACE(RAS1_DETAIL, "[@%p] Special Request for file <%s>.", static_cast<void*>(this),
               value.c_str());
  }

  void BuildPath() {
    RAS1_DECLARE("QGN");
    if (type_ == kSpecial) {
      fullPath_ = fileName_;
      return;
    }
    if (!ProductCode(product_.c_str())) {
      // Anything else could climb out of the configured directory.
      RAS1_TRACE(RAS1_ERROR, "Product code <%s> refused.", product_.c_str());
      error_ = true;
      return;
    }
    for (char& c : product_) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const char* suffix = type_ == kCatalog ? "cat" : type_ == kAttribute ? "atr" : "vdf";
    fileName_ = product_ + "." + suffix;
    fullPath_ = (g_directory->empty() ? std::string("./") : *g_directory) + fileName_;
    RAS1_TRACE(RAS1_DETAIL, "Derived fully qualified path <%s>", fullPath_.c_str());
  }

  char columns_[64];  // ORIGINNODE and RMTFILE, blank-padded
  FileType type_ = kNone;
  std::string product_;
  std::string fileName_;
  std::string fullPath_;
  bool error_ = false;
};

}  // namespace

uint32_t Register_RMTFILE() { return BuiltinRegister<qrm_rmtfile_agent>(&g_manager, "QRM", "RMTFILE"); }
