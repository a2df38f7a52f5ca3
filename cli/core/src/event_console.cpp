// validateEvantra and its helpers: the SITINFO settings of the event console, checked
// against the usage catalogue's keyword texts and the hub's event destinations.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/hub_failure.h"
#include "qclcore/messages.h"
#include "qclcore/soap_request.h"
#include "qclcore/soap_response.h"
#include "qclcore/text_utilities.h"
#include "qfn/ras1.h"

namespace {

constexpr int kMostDestinations = 5;
constexpr const char* kSeverities[] = {"Fatal",   "Minor",    "Critical",
                                       "Warning", "Harmless", "Unknown"};

enum Result {
  kGood = 0,
  kBadSeverity = 1,
  kBadForward = 2,
  kBadDestination = 3,
  kBadCount = 5,
  kUnknownEntry = 6
};

struct Kind {
  const char* keyword;
  const char* messageId;  // the text that an entry of this kind contains
  Result wrong;
};
constexpr Kind kKinds[] = {
    {"SEV", "042U", kBadSeverity}, {"TFWD", "043U", kBadForward}, {"TDST", "044U", kBadDestination},
    {"ATOM", "053U", kGood},       {"COUNT", "054U", kBadCount},
};

// A usage text, returned rather than printed; empty when the catalogue has none.
std::string UsageText(const char* id) {
  std::unique_ptr<char, decltype(&std::free)> text(
      displayMsg(id, nullptr, QCL_USAGE_CATALOGUE, 0, 0, 0), &std::free);
  return text ? std::string(text.get()) : std::string();
}

std::vector<std::string> Split(const std::string& text, char at, bool keepEmpty) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(at, start);
    const std::string part = text.substr(start, end == std::string::npos ? end : end - start);
    if (keepEmpty || !part.empty()) parts.push_back(part);
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The sorted ids without duplicates, or none when one is unknown.
bool KnownIds(const std::string& text, const std::vector<std::string>& known, std::string* joined) {
  std::vector<std::string> ids = Split(text, ',', true);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  joined->clear();
  for (const std::string& id : ids) {
    if (std::find(known.begin(), known.end(), id) == known.end()) return false;
    if (!joined->empty()) *joined += ',';
    *joined += id;
  }
  return true;
}

}  // namespace

int validateEvantra(char* sitinfo, const std::vector<std::string>& knownIds, char* out) {
  RAS1_DECLARE("QCL");
  if (sitinfo == nullptr || out == nullptr) return kUnknownEntry;
  if (char* tilde = std::strchr(sitinfo, '~')) *tilde = '\0';
  const std::vector<std::string> entries = Split(sitinfo, ';', false);
  std::string texts[std::size(kKinds)];
  if (!entries.empty())
    for (size_t k = 0; k < std::size(kKinds); ++k) texts[k] = UsageText(kKinds[k].messageId);
  std::string normalised;
  for (const std::string& entry : entries) {
    size_t k = 0;
    while (k < std::size(kKinds) && (texts[k].empty() || entry.find(texts[k]) == std::string::npos))
      ++k;
    if (k == std::size(kKinds) || entry.substr(0, entry.find('=')) != kKinds[k].keyword) {
      RAS1_TRACE(RAS1_ERROR, "Invalid PARAMETERS for SITINFO");
      return kUnknownEntry;
    }
    const size_t lastEquals = entry.rfind('=');
    const std::string value = lastEquals == std::string::npos ? "" : entry.substr(lastEquals + 1);
    const Kind& kind = kKinds[k];
    if (std::strcmp(kind.keyword, "SEV") == 0) {
      if (std::find(std::begin(kSeverities), std::end(kSeverities), value) ==
          std::end(kSeverities)) {
        RAS1_TRACE(RAS1_ERROR, "Invalid argument for SEV %s", value.c_str());
        return kind.wrong;
      }
    } else if (std::strcmp(kind.keyword, "TFWD") == 0) {
      const std::string yes = UsageText("051U"), no = UsageText("052U");
      if (value.empty() || (strcasecmp(value.c_str(), yes.c_str()) != 0 &&
                            strcasecmp(value.c_str(), no.c_str()) != 0)) {
        RAS1_TRACE(RAS1_ERROR, "Invalid argument for TFWD %s", value.c_str());
        return kind.wrong;
      }
    } else if (std::strcmp(kind.keyword, "TDST") == 0) {
      std::string ids;
      if (value.empty() || Noofdelims(value.c_str(), ",") > kMostDestinations - 1 ||
          !KnownIds(value, knownIds, &ids))
        return kind.wrong;
      normalised += "TDST=" + ids + ";";
      continue;
    } else if (std::strcmp(kind.keyword, "COUNT") == 0) {
      const int digits = Noofdigits(value.c_str());
      if (digits < 1 || digits > 3 || value[0] == '0') {
        RAS1_TRACE(RAS1_ERROR, "Invalid value for COUNT");
        return kind.wrong;
      }
    }
    normalised += entry + ";";
  }
  std::memcpy(out, normalised.c_str(), normalised.size() + 1);
  return kGood;
}

int GetEventID(std::vector<std::string>* ids, const QCL_Connection* connection,
               std::string* failure) {
  char* response = nullptr;
  int sent = 0;
  const int status =
      issueSoapRequest(connection, "SELECT ID FROM Y7SRV.EVNTSERVER", nullptr, &response, &sent);
  std::unique_ptr<char, decltype(&std::free)> answer(response, &std::free);
  const std::string reason = qcl::HubFailureReason(connection, status, response);
  if (!reason.empty()) {
    if (failure != nullptr) *failure = reason;
    return 8;
  }
  int count = 0;
  char** rows = nullptr;
  if (parseSoapResponseIntoArray(response, &count, 1, &rows) != 0) return 8;
  for (int r = 0; r < count; ++r) {
    if (ids != nullptr) ids->push_back(rows[r]);
    std::free(rows[r]);
  }
  std::free(rows);
  return count > 0 ? 0 : 8;
}

int validateEventID(const char* text, const std::vector<std::string>& knownIds, char* out) {
  std::string ids;
  if (text == nullptr || out == nullptr || !KnownIds(text, knownIds, &ids)) return 1;
  std::memcpy(out, ids.c_str(), ids.size() + 1);
  return 0;
}

int Noofdelims(const char* text, const char* delimiter) {
  if (text == nullptr || delimiter == nullptr || delimiter[0] == '\0') return 0;
  return static_cast<int>(std::count(text, text + std::strlen(text), delimiter[0]));
}

int Noofdigits(const char* text) {
  if (text == nullptr) return -1;
  const size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i)
    if (text[i] < '0' || text[i] > '9') return -1;
  return static_cast<int>(length);
}
