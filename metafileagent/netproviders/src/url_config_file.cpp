// The URL configuration file: one record per URL and owner, read at start and rewritten
// whole (through a temporary file and a rename) whenever the monitored URLs change.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/file_replace.h"
#include "url_trace.h"
#include "xdpudp/files.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"

namespace {

RAS1_EPB config_trace = {"url_config_file", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kRecordSize = 2048;
constexpr size_t kMaxRecordURL = 1024;
constexpr size_t kMaxOwners = 256;  // owners one USER= list may name

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string SkipBlanks(const std::string& text, size_t from) {
  size_t begin = text.find_first_not_of(' ', from);
  return begin == std::string::npos ? "" : text.substr(begin);
}

std::string Word(const std::string& text) { return text.substr(0, text.find(' ')); }

// The text after the keyword's "=" with its leading blanks skipped; nothing when the
// keyword is not in the record.
bool KeywordValue(const std::string& record, const std::string& upper, const char* keyword,
                  std::string* value) {
  size_t at = upper.find(keyword);
  if (at == std::string::npos) return false;
  *value = SkipBlanks(record, at + strlen(keyword));
  return true;
}

int NumberOr(const std::string& record, const std::string& upper, const char* keyword, int dflt,
             const char* what, const std::string& url) {
  std::string value;
  if (!KeywordValue(record, upper, keyword, &value)) return dflt;
  if (value.empty() || !isdigit(static_cast<unsigned char>(value[0]))) {
    URL_TRACE(config_trace, "Non-numeric value specified on %s parameter for URL <%s>\n", what,
              url.c_str());
    return dflt;
  }
  return static_cast<int>(strtol(value.substr(0, 9).c_str(), nullptr, 10));
}

// A record of seven characters or fewer keeps its URL as written.
std::string WithScheme(const std::string& url, size_t recordLength) {
  if (recordLength <= 7) return url;
  std::string upper = Upper(url.substr(0, 8));
  if (upper.starts_with("HTTP://") || upper.starts_with("HTTPS://")) return url;
  if (upper.starts_with("HTTP:\\\\")) return "http://" + url.substr(7);
  return "http://" + url;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

}  // namespace

namespace xdpudp {

int ProcessURLconfigRecord(DP_Anchor* anchor, URLmanagementBlock* block, const char* text) {
  if (block == nullptr || text == nullptr) return 0;
  std::string record = text;
  while (!record.empty() && (record.back() == '\r' || record.back() == '\n')) record.pop_back();
  if (record.empty() || record[0] == '*') return 0;
  record = SkipBlanks(record, 0);
  if (record.empty()) return 0;
  std::string url = Word(record);
  if (record.size() > kMaxRecordURL) {
    URL_TRACE(config_trace,
              "***** Length %d of URL <%.64s...> is too large. Maximum length "
              "allowed: %d\n",
              static_cast<int>(record.size()), url.c_str(), static_cast<int>(kMaxRecordURL));
    return 0;
  }
  url = WithScheme(url, record.size());
  std::string upper = Upper(record);
  std::string alias;
  if (KeywordValue(record, upper, "ALIAS=", &alias)) alias = Word(alias);
  int interval =
      NumberOr(record, upper, "INTERVAL=", block->DefaultSampleInterval, "INTERVAL=", url);
  int cache = NumberOr(record, upper, "CACHE=", 0, "CACHE=", url);
  std::string users;
  std::vector<std::string> owners;
  if (!KeywordValue(record, upper, "USER=", &users) || users.size() < 2 ||
      StartsWithNoCase(users, "ALIAS=") || StartsWithNoCase(users, "CACHE=") ||
      StartsWithNoCase(users, "INTERVAL=")) {
    URL_TRACE(config_trace,
              "USER= parameter is null for URL <%s>, substituting default owner value of %s\n",
              url.c_str(), kConfigFileOwner);
    owners.push_back(kConfigFileOwner);
  } else {
    std::string list = Word(users);
    for (size_t begin = 0; begin <= list.size() && owners.size() < kMaxOwners;) {
      size_t comma = list.find(',', begin);
      if (comma == std::string::npos) comma = list.size();
      owners.push_back(list.substr(begin, comma - begin));
      begin = comma + 1;
    }
  }
  for (const std::string& owner : owners)
    QAVP_AllocateHTTPrequestBlock(anchor, url.c_str(), alias.empty() ? nullptr : alias.c_str(),
                                  interval, owner.c_str(), cache, nullptr);
  return 1;
}

std::string URLconfigurationText(URLmanagementBlock* block) {
  std::string text;
  if (block == nullptr) return text;
  std::lock_guard hold(block->RequestListLock);
  for (const URLrequestEntry* entry = block->pFirstURE; entry != nullptr; entry = entry->pNext) {
    for (const URLownerEntry* owner = entry->pOwner.get(); owner != nullptr;
         owner = owner->pNext.get()) {
      text += entry->URL;
      text += " INTERVAL=" + std::to_string(entry->StatusInterval);
      text += " CACHE=" + std::to_string(entry->CachePercent);
      text += " USER=";
      text += owner->Owner;
      if (strcmp(owner->Alias, kNoAlias) != 0 && owner->Alias[0] != '\0') {
        text += " ALIAS=";
        text += owner->Alias;
      }
      text += '\n';
    }
  }
  return text;
}

}  // namespace xdpudp

void QAVP_ProcessURLconfigFile(URLmanagementBlock* block) {
  if (block == nullptr) return;
  if (block->ConfigFilePath.empty()) {
    URL_TRACE(config_trace, "Loading URL configuration file bypassed\n");
    return;
  }
  FILE* file = nullptr;
  if (QAV0_DynamicOpenFile(&file, block->ConfigFilePath.c_str(), "r") != 0) {
    URL_TRACE(config_trace, "URL configuration file %s open failed, ErrorText <%s>\n",
              block->ConfigFilePath.c_str(), strerror(errno));
    return;
  }
  std::vector<char> record(kRecordSize + 1);
  int records = 0;
  int endOfFile = 0;
  while (QAV0_ReadFileData(&file, record.data(), kRecordSize, &endOfFile) != nullptr) {
    ++records;
    xdpudp::ProcessURLconfigRecord(block->pDPAB, block, record.data());
    if (endOfFile != 0) break;
  }
  URL_TRACE(config_trace, "%d records read from URL configuration file %s\n", records,
            block->ConfigFilePath.c_str());
  QAV0_CloseFile(&file);
  std::lock_guard hold(block->ConfigUpdateLock);
  block->ConfigurationUpdate = 0;
}

void QAVP_UpdateURLconfigurationFile(DP_Anchor* /*anchor*/) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (block == nullptr || block->ConfigFilePath.empty()) {
    URL_TRACE(config_trace, "Update URL configuration file bypassed. No file name defined\n");
    return;
  }
  std::string text = xdpudp::URLconfigurationText(block);
  int failure = qfn::ReplaceFile(block->ConfigFilePath, text, 0600);
  if (failure != 0)
    URL_TRACE(config_trace, "***** URL configuration file %s open failed. ErrorText <%s>\n",
              block->ConfigFilePath.c_str(), strerror(failure));
}
