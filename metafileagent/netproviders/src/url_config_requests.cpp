// DP_CONFIG requests: the table of requests and products, and URLADD and URLREMOVE. The
// managed node list requests go to the SNMP provider's node lists through the action
// hooks; without the SNMP provider they are refused with a trace.
#include "xdpudp/url_config_requests.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "url_trace.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/console_message.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_manager.h"

namespace {

RAS1_EPB requests_trace = {"url_config_requests", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kProductCodeEntry = 1;
constexpr int kResultLimit = 256;
constexpr int kDefaultInterval = 300;

struct RequestRow {
  const char* name;
  const char* product;
};
constexpr RequestRow kRequests[] = {
    {"MNLADD", "VQ"},    {"MNLREMOVE", "VQ"}, {"URLADD", "VQ"},
    {"URLREMOVE", "VQ"}, {"VZADD", "VZ"},     {"VZREMOVE", "VZ"},
};

void SetResult(ActionEntry* entry, const std::string& text) {
  std::string cut = text.substr(0, kResultLimit);
  if (entry->ActionResult == nullptr)
    entry->ActionResult = static_cast<char*>(QAV0_GetStorage(kResultLimit + 1));
  if (entry->ActionResult == nullptr) return;
  memcpy(entry->ActionResult, cut.c_str(), cut.size() + 1);
  entry->ActionResultLength = static_cast<int32_t>(cut.size());
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

std::string Owner(const ActionEntry* entry) {
  if (entry->ActionOwner == nullptr || entry->ActionOwner[0] == '\0' ||
      strcmp(entry->ActionOwner, "_POLNAME_") == 0)
    return "TAKE_ACTION";
  return entry->ActionOwner;
}

void Console(const std::string& text) {
  QAV0_JQconsoleMessage("ActionStatus", "Notify", text.substr(0, kResultLimit - 1).c_str());
}

// The URL as a console text shows it: cut when the text would pass 255 characters, so
// that the user and the interval stay; a user too long to leave room shows no URL.
std::string ShownURL(const std::string& url, const std::string& user, size_t fixedLength) {
  constexpr size_t kConsoleLimit = kResultLimit - 1;
  if (url.size() + user.size() + fixedLength <= kConsoleLimit) return url;
  size_t room = kConsoleLimit - fixedLength;
  return url.substr(0, user.size() < room ? room - user.size() : 0);
}

void ConfigurationChanged() {
  QAVP_SetURLconfigurationUpdate();
  QAVP_WakeURLmanager();
}

// URLADD and URLREMOVE; false when the request failed without a text of its own.
bool URLrequest(DP_Anchor* anchor, ActionEntry* entry, const std::string& parameter, bool add) {
  std::string url;
  if (!xdpudp::RequestKeyword(parameter, "URL=", &url) || url.empty() ||
      StartsWith(url, "ALIAS=") || StartsWith(url, "USER=")) {
    URL_TRACE(requests_trace, "***** URL not specified on action request\n");
    return false;
  }
  url = xdpudp::NormalisedRequestURL(url);
  std::string alias;
  if (xdpudp::RequestKeyword(parameter, "ALIAS=", &alias) && StartsWith(alias, "INTERVAL="))
    alias.clear();
  int interval = kDefaultInterval;
  if (std::string value; xdpudp::RequestKeyword(parameter, "INTERVAL=", &value) &&
                         !StartsWith(value, "USER=") && !value.empty() &&
                         isdigit(static_cast<unsigned char>(value[0])))
    interval = atoi(value.c_str());
  std::string user;
  bool given = xdpudp::RequestKeyword(parameter, "USER=", &user);
  if (add && (user.empty() || StartsWith(user, "CACHE="))) given = false;
  if (!given || user.empty()) user = Owner(entry);
  if (add) {
    int cache = 0;
    if (size_t at = parameter.find("CACHE="); at != std::string::npos) {
      size_t digits = at + strlen("CACHE=");
      if (digits < parameter.size() && parameter[digits] == ' ') ++digits;
      if (digits < parameter.size() && isdigit(static_cast<unsigned char>(parameter[digits])))
        cache = atoi(parameter.c_str() + digits);
    }
    int already = 0;
    URLrequestEntry* made =
        QAVP_AllocateHTTPrequestBlock(anchor, url.c_str(), alias.empty() ? nullptr : alias.c_str(),
                                      interval, user.c_str(), cache, &already);
    if (made == nullptr && already == 0) return false;
    // 54: the text around the URL and the user, with room for any interval.
    Console("URL " + ShownURL(url, user, 54) + " monitoring started for user " + user +
            " interval " + std::to_string(made != nullptr ? made->StatusInterval : interval));
    ConfigurationChanged();
    return true;
  }
  if (QAVP_StopActionURLrequest(anchor, entry, url.c_str(), user.c_str()) == 0) return false;
  Console("URL " + ShownURL(url, user, 40) + " monitoring stopped for user " + user);
  ConfigurationChanged();
  return true;
}

}  // namespace

namespace xdpudp {

bool RequestKeyword(const std::string& parameter, const char* keyword, std::string* value) {
  size_t at = parameter.find(keyword);
  if (at == std::string::npos) return false;
  size_t begin = parameter.find_first_not_of(' ', at + strlen(keyword));
  if (begin == std::string::npos) {
    value->clear();
    return true;
  }
  *value = parameter.substr(begin, parameter.find(' ', begin) - begin);
  return true;
}

std::string NormalisedRequestURL(const std::string& url) {
  std::string upper = url;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (StartsWith(upper, "HTTP://") || StartsWith(upper, "HTTPS://")) return url;
  if (StartsWith(upper, "HTTP:\\\\")) return "http://" + url.substr(7);
  return "http://" + url;
}

}  // namespace xdpudp

void QAVP_ScheduleDPconfigurationRequest(DP_Anchor* anchor, ActionEntry* entry) {
  if (entry == nullptr) return;
  entry->ActionStatus = 0;
  QAV0_FreeStorage(&entry->ActionResult);
  SetResult(entry, "");
  std::string text = entry->ActionParm != nullptr ? entry->ActionParm : "";
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  size_t blank = text.find(' ');
  std::string name = text.substr(0, blank);
  std::string parameter = blank == std::string::npos ? "" : text.substr(blank + 1);
  const RequestRow* row = nullptr;
  for (const RequestRow& r : kRequests)
    if (name == r.name) row = &r;
  if (row == nullptr) {
    SetResult(entry, "Invalid request " + name + " rejected");
    entry->ActionStatus = -1;
  } else if (blank == std::string::npos) {
    SetResult(entry, "Request parameter not included");
    entry->ActionStatus = -1;
  } else {
    const char* product = QAV0_QueryProductSpec(kProductCodeEntry);
    if (product == nullptr || strcasecmp(product, row->product) != 0) {
      std::string tail = std::string(" unsupported for product ") + row->product;
      SetResult(entry, "Request " + name.substr(0, kResultLimit - 8 - tail.size()) + tail);
      entry->ActionStatus = -1;
    }
  }
  if (entry->ActionStatus == -1) {
    URL_TRACE(requests_trace, "*****%s\n",
              entry->ActionResult != nullptr ? entry->ActionResult : "");
    return;
  }
  bool add = name == "URLADD";
  if (add || name == "URLREMOVE") {
    if (!URLrequest(anchor, entry, parameter, add) && entry->ActionStatus == 0)
      entry->ActionStatus = -1;
  } else if (StartsWith(name, "MNL")) {
    QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
    if (hooks.ManagedNodeListRequest != nullptr) {
      hooks.ManagedNodeListRequest(anchor, entry, name.c_str(), parameter.c_str());
    } else {
      URL_TRACE(requests_trace, "***** Managed node lists are not part of this engine: %s\n",
                name.c_str());
      entry->ActionStatus = -1;
    }
  }
  if (entry->ActionStatus != 0) {
    if (entry->ActionResult == nullptr || entry->ActionResult[0] == '\0')
      SetResult(entry, "Request parameter syntax or value invalid " + parameter);
    if (add)
      URL_TRACE(requests_trace, "*****URL ADD action failed <%s>\n", entry->ActionResult);
    else if (name == "URLREMOVE")
      URL_TRACE(requests_trace, "*****URL REMOVE action failed <%s>\n", entry->ActionResult);
    else
      URL_TRACE(requests_trace, "*****%s\n", entry->ActionResult);
    return;
  }
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResultLength = 0;
}
