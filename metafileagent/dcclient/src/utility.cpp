// Settings, traced locks, subnode names, checksum text, help-text cleaning and the
// instance name of the data-collector client library.
#include "qavfeed/utility.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qfn/system_error.h"
#include "xdpudp/encodings.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"

namespace {

RAS1_EPB utility_trace = {"utility", __FILE__, "QAVA", 0, 0};

// The library's settings.
constexpr qfn::IntSetting kIpcType = {"QAVA_DCH_IPCTYPE", 1, 0, 2147483647,
                                      "transport: 1 sockets, 2 the stub transport"};
constexpr qfn::TextSetting kVerbose = {"QAVA_VERBOSE", "N",
                                       "first letter Y: debug level 1, D: level 2"};

constexpr size_t kSplitArea = 71;  // work area of the source-name split
constexpr size_t kNameArea = 33;   // work areas of the key split and the construction
constexpr size_t kSourceNameSize = 36;
constexpr int kSubnodeNameMax = 32;
constexpr size_t kInstanceNameSize = 21;

std::atomic<int> ipc_type{0};
std::atomic<char> verbose_letter{0};
char source_name_result[kSourceNameSize];
char checksum_text[64];
char instance_name[kInstanceNameSize];

// The settings lock exists from load on, so the transports can always take it.
struct SettingsLock {
  qth::pthread_mutex_t mutex = nullptr;
  SettingsLock() { QAV0_InitializeMutex(&mutex); }
};
SettingsLock settings_lock;

bool EntryTraceOn() { return ZJ_Debug() == 1; }

}  // namespace

extern "C" {

void ZJ_Debug_Initialize() {
  const char* text = qfn::ReadSetting(kVerbose);
  verbose_letter = text != nullptr && text[0] != '\0' ? text[0] : 'N';
}

int ZJ_Debug() {
  if (verbose_letter == 0) ZJ_Debug_Initialize();
  char letter = verbose_letter;
  return letter == 'Y' ? 1 : letter == 'D' ? 2 : 0;
}

int QAVA_GetIPCtype() {
  if (ipc_type == 0) ipc_type = static_cast<int>(qfn::ReadSetting(kIpcType));
  return ipc_type;
}

int QAVA_GetLock(qth::pthread_mutex_t* mutex, const void* owner) {
  bool traced = EntryTraceOn();
  if (traced) RAS1_Printf(&utility_trace, __LINE__, "<<Entry>>");
  int rc = qth::pthread_mutex_lock(mutex);
  if (rc != 0)
    RAS1_Printf(&utility_trace, __LINE__, "Error: pthread_mutex_lock failed, rc=%d errno=%d [@%p]",
                rc, errno, owner);
  if (traced) RAS1_Printf(&utility_trace, __LINE__, "<<Exit: %d>>", rc);
  return rc;
}

int QAVA_ReleaseLock(qth::pthread_mutex_t* mutex, const void* owner) {
  bool traced = EntryTraceOn();
  if (traced) RAS1_Printf(&utility_trace, __LINE__, "<<Entry>>");
  int rc = qth::pthread_mutex_unlock(mutex);
  if (rc != 0)
    RAS1_Printf(&utility_trace, __LINE__,
                "Error: pthread_mutex_unlock failed, rc=%d errno=%d [@%p]", rc, errno, owner);
  if (traced) RAS1_Printf(&utility_trace, __LINE__, "<<Exit: %d>>", rc);
  return rc;
}

qth::pthread_mutex_t* QAVA_GetEnvVarsInitLock() { return &settings_lock.mutex; }

char* QAVA_GetSrcNameFromSubNodeName(const char* subnode_name) {
  if (subnode_name == nullptr) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: subnodeName was NULL.");
    return nullptr;
  }
  if (strlen(subnode_name) >= kSplitArea) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: subnodeName <%s> is too long", subnode_name);
    return nullptr;
  }
  char copy[kSplitArea];
  snprintf(copy, sizeof copy, "%s", subnode_name);
  if (strchr(copy, ':') == nullptr) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: could not determine sourceName from <%s>",
                subnode_name);
    return nullptr;
  }
  const char* token = QAV0_strtok(copy, ":");
  if (token == nullptr) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: could not find ':' token in <%s>", subnode_name);
    return nullptr;
  }
  if (strlen(token) >= kSourceNameSize) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: sourceName in <%s> is too long", subnode_name);
    return nullptr;
  }
  snprintf(source_name_result, sizeof source_name_result, "%s", token);
  return source_name_result;
}

int QAVA_GetApplKeyFromSubNodeName(const char* subnode_name, char* key) {
  if (subnode_name == nullptr || key == nullptr) {
    if (subnode_name != nullptr)
      RAS1_Printf(&utility_trace, __LINE__,
                  "Error: application key not provided for subnodeName [%s]", subnode_name);
    else if (key != nullptr)
      RAS1_Printf(&utility_trace, __LINE__,
                  "Error: subnodeName not provided for application key [%p]",
                  static_cast<void*>(key));  // the area is output, its bytes unset
    else
      RAS1_Printf(&utility_trace, __LINE__,
                  "Error: subnodeName and application key were not provided");
    return 1;
  }
  if (strlen(subnode_name) >= kNameArea) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: subnodeName [%s] is too long", subnode_name);
    return 1;
  }
  char copy[kNameArea];
  snprintf(copy, sizeof copy, "%s", subnode_name);
  if (strchr(copy, ':') == nullptr) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: could not determine sourceName from [%s]",
                subnode_name);
    return 1;
  }
  QAV0_strtok(copy, ":");
  const char* rest = QAV0_strtok(nullptr, ":");
  const char* token = rest != nullptr ? QAV0_strtok(const_cast<char*>(rest), "\n") : nullptr;
  if (token == nullptr) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: could not determine application key from [%s]",
                subnode_name);
    return 1;
  }
  snprintf(key, 4, "%.3s", token);
  return 0;
}

int QAVA_SetSubnodeName(const char* application_name, const char* attribute_group,
                        const char* source_name, const char* rr, char* subnode_name,
                        char* unchanged_name, const char* suffix) {
  if (application_name == nullptr || attribute_group == nullptr || source_name == nullptr ||
      rr == nullptr || subnode_name == nullptr) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: subnode name parts not provided");
    return 1;
  }
  if (strlen(source_name) >= kNameArea || strlen(attribute_group) >= kNameArea) {
    RAS1_Printf(&utility_trace, __LINE__, "Error: sourceName <%s> or attribute group <%s> too long",
                source_name, attribute_group);
    return 1;
  }
  char source[kNameArea];
  char group[kNameArea];
  snprintf(source, sizeof source, "%s", source_name);
  snprintf(group, sizeof group, "%s", attribute_group);
  int source_length = static_cast<int>(strlen(source));
  int application_length = static_cast<int>(strlen(application_name));
  if (unchanged_name != nullptr) {
    int group_length = static_cast<int>(strlen(group));
    int rr_length = static_cast<int>(strlen(rr));
    if (source_length + application_length + group_length + rr_length + 2 > 69) {
      RAS1_Printf(&utility_trace, __LINE__, "Error: Length ([%d] + [%d] +[%d] +[%d])",
                  source_length, application_length, group_length, rr_length);
      return 1;
    }
    snprintf(unchanged_name, 70, "%s:%s%s%s", source, application_name, group, rr);
  }
  // Two characters are counted for RR, one for the colon, and an underscore with a suffix.
  int needed = source_length + application_length +
               (suffix != nullptr ? static_cast<int>(strlen(suffix)) + 4 : 3);
  if (needed > kSubnodeNameMax) {
    int available = source_length - (needed - kSubnodeNameMax);
    if (available < 0) {
      RAS1_Printf(&utility_trace, __LINE__, "Error: no room for sourceName <%s>", source);
      return 1;
    }
    RAS1_Printf(&utility_trace, __LINE__, "Truncating sourceName <%s> length: %d, available: %d",
                source, source_length, available);
    QAV0_TruncateFromLeft(source, source_length, available);
    RAS1_Printf(&utility_trace, __LINE__, "sourceName truncated. New name <%s>", source);
  }
  if (suffix != nullptr)
    snprintf(subnode_name, kSubnodeNameMax + 1, "%s:%s%.2s_%s", source, application_name, rr,
             suffix);
  else
    snprintf(subnode_name, kSubnodeNameMax + 1, "%s:%s%.2s", source, application_name, rr);
  return 0;
}

char* QAVA_ComputeChecksumOnAttrGroup(const char* text) {
  uint16_t sum =
      text != nullptr ? QAV0_ComputeCheckSum(text, static_cast<int>(strlen(text)), 0) : 0;
  snprintf(checksum_text, sizeof checksum_text, "%u", static_cast<unsigned>(sum));
  return checksum_text;
}

void QAVA_validateHelpText(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p)
    if (strchr(",:;'\"", *p) != nullptr) *p = ' ';
}

void QAVA_PrintErrorStr(int error) {
  std::string message = qfn::SystemErrorText(error);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  RAS1_Printf(&utility_trace, __LINE__, "Error: [%d] <%-*.*s>", error,
              static_cast<int>(message.size()), static_cast<int>(message.size()), message.c_str());
}

void QAVA_SetInstanceName(const char* name) {
  const char* start = name != nullptr ? name : "";
  while (*start == ' ') ++start;
  if (*start == '\0') {
    instance_name[0] = '\0';
    RAS1_Printf(&utility_trace, __LINE__, "*****Nothing stored in InstanceName variable for <%s>",
                name != nullptr ? name : "");
    return;
  }
  snprintf(instance_name, sizeof instance_name, "%s", start);
}

const char* QAVA_GetInstanceName() { return instance_name; }
}
