// The application auto-load: every metafile of the metafile directory's member set,
// compiled in name order when nothing else said what to load.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "extras_trace.h"
#include "qbscore/memberlib.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/legacy_stubs.h"

namespace {

RAS1_EPB autoload_trace = {"application_autoload", __FILE__, "QAVENGINE", 0, 0};

constexpr size_t kMemberNameSize = 256;
constexpr size_t kFullNameLimit = 511;
constexpr size_t kSetNameLimit = 259;

// Without a metafile directory the set is the current directory's, which holds more than
// metafiles: only names ending in ".mdl", or names without an extension that are not the
// engine's own files (QAV..., and the attribute, catalogue and definition files).
bool LooksLikeMetafile(const std::string& name) {
  size_t dot = name.find('.');
  if (dot != std::string::npos) return strcasecmp(name.c_str() + dot + 1, "MDL") == 0;
  if (name.compare(0, 3, "QAV") == 0 || name.compare(0, 3, "qav") == 0) return false;
  std::string kind = name.size() > 3 ? name.substr(3, 3) : "";
  for (const char* own : {"ATR", "CAT", "VDF", "atr", "cat", "vdf"})
    if (kind == own) return false;
  return true;
}

// The set name: the metafile directory's setting, else the current directory's last part.
bool SetName(const DP_Anchor* anchor, std::string* name) {
  if (anchor->MetaPath != nullptr) {
    *name = "QAVP_META_PATH";
    return true;
  }
  char current[kSetNameLimit + 1] = {};
  if (getcwd(current, sizeof current) == nullptr || strchr(current, '/') == nullptr) {
    QAVENGINE_ERROR(autoload_trace, "*** No valid current directory. Exiting\n");
    return false;
  }
  *name = strrchr(current, '/') + 1;
  return true;
}

}  // namespace

void QAVP_DoApplicationAutoLoad(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  std::string setName;
  if (!SetName(anchor, &setName)) return;
  qbs_library_t* set = nullptr;
  if (uint32_t status = qbsqpopd(setName.c_str(), 'R', &set); status != 0) {
    QAVENGINE_ERROR(autoload_trace, "Metafile directory %s open failed. STC1 status %d\n",
                    setName.c_str(), static_cast<int>(status));
    return;
  }
  char member[kMemberNameSize + 1] = {};
  qbs_member_seq_t* sequence = nullptr;
  while (qbsqprdd(set, member, &sequence) == 0) {
    member[kMemberNameSize] = '\0';
    size_t length = strnlen(member, kMemberNameSize);
    while (length > 0 && isspace(static_cast<unsigned char>(member[length - 1]))) --length;
    std::string name(member, length);
    memset(member, 0, sizeof member);
    if (name.empty()) continue;
    std::string full;
    if (anchor->MetaPath != nullptr) {
      full = std::string(anchor->MetaPath) + name;
    } else {
      if (!LooksLikeMetafile(name)) continue;
      full = name;
    }
    if (full.size() > kFullNameLimit) {
      QAVENGINE_ERROR(autoload_trace, "*** Metafile name <%s> too long, not loaded\n",
                      full.c_str());
      continue;
    }
    int reason = 0;
    int already = 0;
    QAVP_ConstructApplDataModel(anchor, full.c_str(), -1, 0, &reason, &already, 0);
  }
  qbsqpcld(set);
}
