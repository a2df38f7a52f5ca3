// URL monitoring's state: the management block (one per process), the request entry of
// each monitored URL with the owners that asked for it, and the URL configuration file
// that keeps the monitored URLs across restarts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xdpudp/url_fetch.h"

struct DP_Anchor;
struct ActionEntry;
struct ProcessEntry;

inline constexpr int kURLfieldSize = 1028;  // a URL of this many characters or more is refused
inline constexpr int kURLownerSize = 32;
inline constexpr int kISPnameSize = 64;
inline constexpr const char* kNoAlias = "    ";
inline constexpr const char* kConfigFileOwner = "INITCNFG";

struct URLownerEntry {
  std::unique_ptr<URLownerEntry> pNext;
  int32_t OwnerLength = 0;
  int32_t AliasLength = 0;
  char Owner[kURLownerSize + 1] = {};
  char Alias[kURLownerSize + 1] = {};  // four blanks: no alias
};

struct URLrequestEntry {
  URLrequestEntry* pNext = nullptr;  // list order is allocation order
  char URL[kURLfieldSize] = {};
  char ServerType[68] = {};
  time_t LastStatusTime = 0;
  time_t NextStatusTime = 0;
  int32_t URLlength = 0;
  int32_t ServerTypeLength = 0;
  int32_t StatusInterval = 0;
  int32_t SampleSetSize = 0;
  int32_t OwnerCount = 0;
  int32_t PageBufferSize = 0;
  char* PageBuffer = nullptr;  // lent by a client task while the page is fetched
  // A page larger than the lent buffer is read into this one; its client task adopts it.
  std::vector<char> ReplacementPage;
  int32_t CachePercent = 0;
  int32_t ObjConfirmCount = 0;
  int32_t ObjRequestOutstanding = 0;
  int32_t ObjGetDelay = 1;
  int32_t OutputCountdown = 2;
  int32_t ResponseTimeSlot = 0;
  int32_t HTTPversion = 1;  // 1 HTTP/1.1, 0 HTTP/1.0
  int32_t SavedActivityStatus = 0;
  std::vector<int32_t> CurrentRespTimeArray;  // SampleSetSize response times, ms
  int32_t MaxResponseTime = 0;
  int32_t AvgResponseTime = 0;
  int64_t PageSize = 0;
  int32_t PageObjects = 0;
  int64_t TotalObjectSize = 0;
  int64_t TotalSamples = 0;
  int64_t TotalResponseTime = 0;
  std::unique_ptr<URLownerEntry> pOwner;
  char PageTitle[256] = {};
  std::string ObjectOutputDir, Charset, Language;
  timespec BeginReqTime{}, EndReqTime{};
  std::mutex EntryLock;
  std::mutex ConfirmMutex;
  std::condition_variable ConfirmCondition;
  uint16_t ContentOutput = 0;
  uint16_t ValidURLstat = 0;  // 1 while a fetched result waits for the data collector
  uint16_t HTTP10retried = 0;
};

struct URLmanagementBlock {
  uint16_t Debug = 0;
  int32_t MaxReplyWait = 0;
  int32_t MaxFreeSubtaskWait = 0;
  int32_t InitTasks = 0;
  int32_t ActivitySubtaskCount = 0;
  int32_t ClientTaskCount = 0;
  uint16_t ConfigurationUpdate = 0;  // guarded by ConfigUpdateLock
  uint16_t PageObjectsReport = 0;
  uint16_t StatisticsOutput = 0;
  uint16_t PageOutput = 0;
  uint16_t ContentOutput = 0;
  int32_t DatasetPeriod = 0;
  int32_t MinSamples = 0;
  int32_t DefaultSampleInterval = 0;
  int32_t ManagedURLcount = 0;
  int32_t URLsPerClientTask = 0;
  char ISPname[kISPnameSize + 1] = {};
  int32_t ISPnameLength = 0;
  std::string ConfigFilePath;  // empty: no configuration file
  std::string OutputDirectory;
  std::string StatisticsFilePath;
  std::string ProxyUserID;
  std::string ProxyPassword;  // never traced nor dumped in clear
  ProcessEntry* pManagerPE = nullptr;
  DP_Anchor* pDPAB = nullptr;
  URLrequestEntry* pFirstURE = nullptr;  // guarded by RequestListLock
  URLrequestEntry* CurrentURE = nullptr;
  std::mutex RequestListLock;
  std::mutex ActivityListLock;
  std::mutex ClientListLock;
  std::mutex ConfigUpdateLock;
  // Serialises the rows sent on the Managed_URL source (deletions and updates).
  std::mutex HTTPsourceLock;
  std::mutex ObjectSourceLock;  // the URL_Objects source's rows
  std::mutex AllocationMutex;
  std::condition_variable AllocationCondition;
  uint64_t AllocationGeneration = 0;  // guarded by AllocationMutex: a subtask became free
  std::vector<std::unique_ptr<URLactivityTaskBlock>> ActivityTasks;  // ActivityListLock
  // Entries no longer monitored: a subtask or client task may still hold their address,
  // so they are freed with the block (guarded by RequestListLock).
  std::vector<std::unique_ptr<URLrequestEntry>> RetiredEntries;
  std::atomic<bool> Stopping{false};  // the manager task is ending
  std::mutex OutputMutex;
  std::condition_variable OutputCondition;
};

// The process's block, null before QAVP_InitializeUMB.
URLmanagementBlock* QAVP_URLmanagementBlock();

// Creates the block once per process from the settings and loads the configuration file.
void QAVP_InitializeUMB(DP_Anchor* anchor);
// Frees every entry and the block (the end of the HTTP provider).
void QAVP_ReleaseUMB();

// Starts monitoring a URL; the new entry, or null. *alreadyMonitored (may be null) is 1
// when the URL (compared case-blind) is monitored already.
URLrequestEntry* QAVP_AllocateHTTPrequestBlock(DP_Anchor* anchor, const char* url,
                                               const char* alias, int interval, const char* owner,
                                               int cachePercent, int* alreadyMonitored);
void QAVP_DetermineURLsampleSetValues(URLrequestEntry* entry, int interval);
// 1 while the entry is in the list; takes the request list lock (not to be held).
int QAVP_FindURE(const URLrequestEntry* entry);
void QAVP_StopSitHTTPrequest(DP_Anchor* anchor, const char* owner);
int QAVP_StopActionURLrequest(DP_Anchor* anchor, ActionEntry* action, const char* url,
                              const char* owner);
// Sends the URL's deletion row and frees the entry; called with the entry unlinked and
// the request list lock held.
void QAVP_DeleteHTTPrequestBlock(DP_Anchor* anchor, URLrequestEntry* entry, const char* owner);

void QAVP_ProcessURLconfigFile(URLmanagementBlock* block);
void QAVP_UpdateURLconfigurationFile(DP_Anchor* anchor);
void QAVP_SetURLconfigurationUpdate();

namespace xdpudp {
// The ISP name of one ISP file record: the first word, "" when none.
std::string ISPnameFromRecord(const char* record);
// One record of the configuration file into its allocation calls; 0 when skipped.
int ProcessURLconfigRecord(DP_Anchor* anchor, URLmanagementBlock* block, const char* record);
// The configuration file's content for the current list.
std::string URLconfigurationText(URLmanagementBlock* block);
// True when the text holds no control character and no blank (the URL goes into
// every request line).
bool IsSafeURLtext(const char* text);
}  // namespace xdpudp
