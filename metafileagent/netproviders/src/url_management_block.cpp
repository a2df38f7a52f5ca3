// The process's URL management block: its settings, ISP name and paths, and its end.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "url_settings.h"
#include "url_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"

namespace {

// Builds the one URL management block from the product settings, publishes it through an atomic
// pointer and takes it down again. The block is filled in while still private, so routines that
// load the pointer without a lock see either null or finished settings. The URL configuration file
// is processed after publication and outside block_lock. Release withdraws the pointer first, then
// stops the subtasks and last deletes the entries they worked on; a pointer loaded earlier must
// not be used after that.
RAS1_EPB umb_trace = {"url_management_block", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kURLconfigFileSpec = 32;  // product profile entry of the configuration file

std::mutex block_lock;  // guards the creation and release of the block
// Read without the lock by every routine of URL monitoring.
std::atomic<URLmanagementBlock*> umb{nullptr};

// A work file's full name, "" when it cannot be made.
std::string WorkFile(const char* directory, const char* name) {
  char* full = QAV0_ConstructFullyQualifiedName(directory, name);
  std::string path = full != nullptr ? full : "";
  QAV0_FreeStorage(&full);
  return path;
}

// The configured name comes first, then the first record of the ISP file, then "LAN". An
// unreadable file or a blank record leaves "LAN" in place.
void ReadISPname(URLmanagementBlock* block) {
  std::string name = "LAN";
  if (const char* configured = xdpudp::url_settings::Read(xdpudp::url_settings::kISPname);
      configured != nullptr && configured[0] != '\0') {
    // Cut to kISPnameSize, so that ISPname, which needs one byte more, also has room for the
    // terminating zero.
    name = std::string(configured).substr(0, kISPnameSize);
  } else {
    std::string path =
        WorkFile(nullptr, xdpudp::url_settings::Read(xdpudp::url_settings::kISPfileName));
    if (FILE* file = path.empty() ? nullptr : qfn::OpenRegularStream(path); file != nullptr) {
      char record[kISPnameSize + 1] = {};
      if (fgets(record, sizeof record, file) != nullptr) {
        std::string first = xdpudp::ISPnameFromRecord(record);
        if (!first.empty()) name = first;
      }
      fclose(file);
    } else {
      URL_TRACE(umb_trace, "ISP file <%s> not available, ISP name %s\n", path.c_str(),
                name.c_str());
    }
  }
  memcpy(block->ISPname, name.data(), name.size());
  block->ISPname[name.size()] = '\0';
  block->ISPnameLength = static_cast<int32_t>(name.size());
}

// A user id given as \\DOMAIN\user is used without its two leading backslashes.
std::string ProxyUserID(const char* value) {
  if (value == nullptr) return "";
  std::string id = value;
  if (id.size() >= 4 && id[0] == '\\' && id[1] == '\\' && id.find('\\', 2) != std::string::npos)
    id.erase(0, 2);
  return id;
}

void ReadSettings(URLmanagementBlock* block) {
  using namespace xdpudp::url_settings;
  block->Debug = Read(kHttpDebug) ? 1 : 0;
  block->PageObjectsReport = Read(kPageObjectsReport) ? 1 : 0;
  block->StatisticsOutput = Read(kOutputStat) ? 1 : 0;
  block->PageOutput = Read(kOutputHtml) ? 1 : 0;
  block->ContentOutput = Read(kOutputContent) ? 1 : 0;
  block->URLsPerClientTask = static_cast<int32_t>(Read(kPerClientTask));
  block->MaxReplyWait = static_cast<int32_t>(Read(kMaxReplyWait));
  block->MaxFreeSubtaskWait = static_cast<int32_t>(Read(kMaxFreeSubtaskWait));
  block->InitTasks = static_cast<int32_t>(Read(kInitTasks));
  block->DatasetPeriod = static_cast<int32_t>(Read(kDatasetPeriod));
  block->MinSamples = static_cast<int32_t>(Read(kDatasetMinSamples));
  // A period of 3600 with 12 samples gives an interval of 300; the division drops a remainder, and
  // a MinSamples of 0 gives 0 instead of a division by zero.
  block->DefaultSampleInterval =
      block->MinSamples > 0 ? block->DatasetPeriod / block->MinSamples : 0;
  ReadISPname(block);
  if (const char* dir = Read(kOutputDir); dir != nullptr && dir[0] != '\0') {
    std::string copy = dir;
    char* normalised = QAV0_CheckPathSpec(copy.data());
    // The result may point into copy or to separate storage. It is copied in both cases, and only
    // separate storage is freed.
    block->OutputDirectory = normalised != nullptr ? normalised : copy;
    if (normalised != nullptr && normalised != copy.data()) QAV0_FreeStorage(&normalised);
  }
  // Built from OutputDirectory, so the directory must be settled first.
  block->StatisticsFilePath = WorkFile(
      block->OutputDirectory.empty() ? nullptr : block->OutputDirectory.c_str(), "URLSTATS.csv");
  const char* fileName = QAV0_QueryProductSpec(kURLconfigFileSpec);
  if (fileName != nullptr && fileName[0] != '\0')
    block->ConfigFilePath = WorkFile(nullptr, fileName);
  block->ProxyUserID = ProxyUserID(Read(kProxyUserID));
  if (const char* password = Read(kProxyPassword); password != nullptr)
    block->ProxyPassword = password;
  URL_TRACE(umb_trace,
            "URL monitoring: ISP <%s> DatasetPeriod %d MinSamples %d DefaultInterval %d "
            "ConfigFile <%s> ProxyUser <%s> ProxyPassword <%s>\n",
            block->ISPname, block->DatasetPeriod, block->MinSamples, block->DefaultSampleInterval,
            block->ConfigFilePath.c_str(), block->ProxyUserID.c_str(),
            qfn::MaskSecret(block->ProxyPassword).c_str());
}

}  // namespace

namespace xdpudp {

bool URLdebugOn() {
  const URLmanagementBlock* block = umb.load();
  return block != nullptr && block->Debug != 0;
}

// Gives the first word of the record: "  ISP1 east" becomes "ISP1". The cut to kISPnameSize comes
// first, so leading blanks use up part of it. Null, blank or a bare line end gives "".
std::string ISPnameFromRecord(const char* record) {
  std::string text = record != nullptr ? record : "";
  text = text.substr(0, kISPnameSize);
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  text.erase(0, begin);
  text = text.substr(0, text.find(' '));
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

}  // namespace xdpudp

URLmanagementBlock* QAVP_URLmanagementBlock() { return umb.load(); }

void QAVP_InitializeUMB(DP_Anchor* anchor) {
  URLmanagementBlock* block = nullptr;
  {
    std::lock_guard hold(block_lock);
    // A second call keeps the existing block and does not read the configuration file again.
    if (umb != nullptr) return;
    auto made = std::make_unique<URLmanagementBlock>();
    made->pDPAB = anchor;
    ReadSettings(made.get());
    block = made.release();
    umb = block;
  }
  QAVP_ProcessURLconfigFile(block);
}

void QAVP_ReleaseUMB() {
  std::unique_ptr<URLmanagementBlock> block;
  {
    std::lock_guard hold(block_lock);
    // The exchange gives the block to one caller; a repeated release finds null and returns.
    block.reset(umb.exchange(nullptr));
  }
  if (block == nullptr) return;
  // Set before the subtasks are ended, so that waits for a free subtask or a confirmation stop
  // early.
  block->Stopping = true;
  // Joins the threads, which may still use entries, before the entries are deleted below.
  xdpudp::EndActivitySubtasks(block.get());
  // Declared after block and therefore unlocked before the block holding this mutex is destroyed.
  std::lock_guard hold(block->RequestListLock);
  for (URLrequestEntry* entry = block->pFirstURE; entry != nullptr;) {
    URLrequestEntry* next = entry->pNext;
    delete entry;
    entry = next;
  }
  block->pFirstURE = nullptr;
}

// Only leaves a mark under ConfigUpdateLock; without a block the call has no effect.
void QAVP_SetURLconfigurationUpdate() {
  URLmanagementBlock* block = umb.load();
  if (block == nullptr) return;
  std::lock_guard hold(block->ConfigUpdateLock);
  block->ConfigurationUpdate = 1;
}
